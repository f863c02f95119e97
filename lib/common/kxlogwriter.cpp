// Log line writers of our own behind log4cpp's category: the pattern layout with a time stamp made once a
// second, and the rolling file without a seek per line.
#include "kxlogwriter.h"

#include "kxlog.h"

#include <log4cpp/Appender.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>

#include <cctype>
#include <cstdio>
#include <typeinfo>
#include <fcntl.h>
#include <unistd.h>

namespace kxlog
{
namespace
{
// log4cpp's names for the time formats it knows by name.
const char* const kIso8601 = "%Y-%m-%d %H:%M:%S,%l";
const char* const kAbsolute = "%H:%M:%S,%l";
const char* const kDate = "%d %b %Y %H:%M:%S,%l";
// log4cpp formats a time stamp into a buffer of this size; a longer one it does not write whole.
const size_t kStampBuffer = 100;

// True when every "%" of a time format starts a plain conversion ("%H", "%%"): such a format
// gives the same text in two pieces as in one, whatever is put between them.
bool PlainTimeFormat(const std::string& i_strFormat)
{
    for (size_t i = 0; i < i_strFormat.size(); ++i)
    {
        if (i_strFormat[i] != '%')
        {
            continue;
        }
        if (i + 1 >= i_strFormat.size())
        {
            return false;
        }
        char c = i_strFormat[i + 1];
        if (c != '%' && (!isalpha(static_cast<unsigned char>(c)) || c == 'E' || c == 'O'))
        {
            return false;
        }
        ++i;
    }
    return true;
}

// strftime into a text; false when there is none (a result too long for the buffer, or an empty one,
// which log4cpp's buffer may show otherwise).
bool FormatTime(const std::string& i_strFormat, const struct tm& i_stTime, std::string& o_strText)
{
    o_strText.clear();
    if (i_strFormat.empty())
    {
        return true;
    }
    char szText[4 * kStampBuffer];
    size_t uLen = strftime(szText, sizeof(szText), i_strFormat.c_str(), &i_stTime);
    o_strText.assign(szText, uLen);
    return uLen > 0;
}

// log4cpp keeps an appender's layout and file name to itself; a member pointer named through a derived
// class reads them from any appender of the base class.
struct T_AppenderPeek : log4cpp::RollingFileAppender
{
    static log4cpp::Layout& LayoutOf(log4cpp::LayoutAppender& i_objAppender)
    {
        return (i_objAppender.*(&T_AppenderPeek::_getLayout))();
    }
    static const std::string& FileNameOf(log4cpp::FileAppender& i_objAppender)
    {
        return i_objAppender.*(&T_AppenderPeek::_fileName);
    }
};

// True when a category other than this one has the appender.
bool SharedAppender(const log4cpp::Category& i_objCategory, log4cpp::Appender* i_pAppender)
{
    std::unique_ptr<std::vector<log4cpp::Category*>> pCategories(log4cpp::Category::getCurrentCategories());
    for (log4cpp::Category* pOther : *pCategories)
    {
        if (pOther != &i_objCategory && pOther->getAppender(i_pAppender->getName()) == i_pAppender)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// ---- CLineLayout -------------------------------------------------------------------------------------

CLineLayout::CLineLayout(const std::string& i_strPattern)
{
    m_objFallback.setConversionPattern(i_strPattern);
}

std::unique_ptr<CLineLayout> CLineLayout::Create(const std::string& i_strPattern)
{
    std::unique_ptr<CLineLayout> pLayout;
    try
    {
        pLayout.reset(new CLineLayout(i_strPattern));
    }
    catch (const log4cpp::ConfigureFailure&)
    {
        return nullptr;
    }
    if (!pLayout->Parse(i_strPattern))
    {
        return nullptr;
    }
    return pLayout;
}

bool CLineLayout::Parse(const std::string& i_strPattern)
{
    std::string strText;
    auto fnPart = [&](E_Part i_ePart, const std::string& i_strWhat)
    {
        if (!strText.empty())
        {
            m_vecParts.push_back(T_Part{PART_TEXT, strText});
            strText.clear();
        }
        m_vecParts.push_back(T_Part{i_ePart, i_strWhat});
    };
    for (size_t i = 0; i < i_strPattern.size(); ++i)
    {
        if (i_strPattern[i] != '%')
        {
            strText += i_strPattern[i];
            continue;
        }
        if (++i >= i_strPattern.size())
        {
            return false;
        }
        char cWhat = i_strPattern[i];
        // log4cpp reads braces after any conversion; only the time stamp's are taken here.
        std::string strBraces;
        bool bBraces = i + 1 < i_strPattern.size() && i_strPattern[i + 1] == '{';
        if (bBraces)
        {
            size_t uEnd = i_strPattern.find('}', i + 2);
            if (uEnd == std::string::npos || cWhat != 'd')
            {
                return false;
            }
            strBraces = i_strPattern.substr(i + 2, uEnd - i - 2);
            i = uEnd;
        }
        switch (cWhat)
        {
        case '%':
            strText += '%';
            break;
        case 'n':
            strText += '\n';
            break;
        case 'm':
            fnPart(PART_MESSAGE, "");
            break;
        case 'p':
            fnPart(PART_PRIORITY, "");
            break;
        case 'd':
        {
            std::string strFormat = strBraces;
            if (strFormat.empty() || strFormat == "ISO8601")
            {
                strFormat = kIso8601;
            }
            else if (strFormat == "ABSOLUTE")
            {
                strFormat = kAbsolute;
            }
            else if (strFormat == "DATE")
            {
                strFormat = kDate;
            }
            T_Time stTime;
            size_t uMillis = strFormat.find("%l");
            stTime.bMillis = uMillis != std::string::npos;
            stTime.strBefore = stTime.bMillis ? strFormat.substr(0, uMillis) : strFormat;
            stTime.strAfter = stTime.bMillis ? strFormat.substr(uMillis + 2) : std::string();
            if (!PlainTimeFormat(stTime.strBefore) || !PlainTimeFormat(stTime.strAfter))
            {
                return false;
            }
            m_vecTimes.push_back(stTime);
            fnPart(PART_TIME, "");
            break;
        }
        default:
            return false; // widths, precisions and other conversions
        }
    }
    if (!strText.empty())
    {
        m_vecParts.push_back(T_Part{PART_TEXT, strText});
    }
    return true;
}

std::string CLineLayout::format(const log4cpp::LoggingEvent& i_stEvent)
{
    std::string strLine;
    AppendTo(i_stEvent, strLine);
    return strLine;
}

void CLineLayout::AppendTo(const log4cpp::LoggingEvent& i_stEvent, std::string& io_strLine)
{
    size_t uStart = io_strLine.size();
    size_t uTime = 0;
    for (const T_Part& stPart : m_vecParts)
    {
        switch (stPart.ePart)
        {
        case PART_TEXT:
            io_strLine += stPart.strText;
            break;
        case PART_MESSAGE:
            io_strLine += i_stEvent.message;
            break;
        case PART_PRIORITY:
            io_strLine += log4cpp::Priority::getPriorityName(i_stEvent.priority);
            break;
        case PART_TIME:
        {
            std::lock_guard<std::mutex> objLock(m_mtxTime);
            T_Time& stTime = m_vecTimes[uTime++];
            AppendTime(stTime, i_stEvent, io_strLine);
            if (!stTime.bFits)
            {
                // A stamp log4cpp would not write whole: its own bytes, whatever they are.
                io_strLine.resize(uStart);
                io_strLine += m_objFallback.format(i_stEvent);
                return;
            }
            break;
        }
        }
    }
}

void CLineLayout::AppendTime(T_Time& io_stTime, const log4cpp::LoggingEvent& i_stEvent,
                             std::string& io_strLine)
{
    time_t tSecond = time_t(i_stEvent.timeStamp.getSeconds());
    if (tSecond != io_stTime.tSecond)
    {
        struct tm stTime;
        localtime_r(&tSecond, &stTime);
        bool bMade = FormatTime(io_stTime.strBefore, stTime, io_stTime.strBeforeText) &&
                     FormatTime(io_stTime.strAfter, stTime, io_stTime.strAfterText);
        size_t uLen =
            io_stTime.strBeforeText.size() + (io_stTime.bMillis ? 3 : 0) + io_stTime.strAfterText.size();
        io_stTime.bFits = bMade && uLen < kStampBuffer;
        io_stTime.tSecond = tSecond;
    }
    io_strLine += io_stTime.strBeforeText;
    if (io_stTime.bMillis)
    {
        int nMillis = i_stEvent.timeStamp.getMilliSeconds();
        char szMillis[16];
        int nLen = snprintf(szMillis, sizeof(szMillis), "%03d", nMillis);
        io_strLine.append(szMillis, size_t(nLen));
    }
    io_strLine += io_stTime.strAfterText;
}

// ---- CRollingFile ------------------------------------------------------------------------------------

CRollingFile::CRollingFile(const std::string& i_strName, const std::string& i_strFileName,
                           size_t i_uMaxFileSize, unsigned int i_uMaxBackupIndex, bool i_bAppend,
                           mode_t i_uMode)
    : log4cpp::RollingFileAppender(i_strName, i_strFileName, i_uMaxFileSize, i_uMaxBackupIndex, i_bAppend,
                                   i_uMode),
      m_pLineLayout(nullptr), m_uSize(0), m_tSizeRead(0), m_uLost(0)
{
    ReadSize();
}

void CRollingFile::setLayout(log4cpp::Layout* i_pLayout)
{
    std::lock_guard<std::mutex> objLock(m_mtx);
    log4cpp::RollingFileAppender::setLayout(i_pLayout);
    m_pLineLayout = dynamic_cast<CLineLayout*>(i_pLayout);
}

void CRollingFile::rollOver()
{
    log4cpp::RollingFileAppender::rollOver();
    ReadSize();
}

bool CRollingFile::reopen()
{
    std::lock_guard<std::mutex> objLock(m_mtx);
    bool bOk = log4cpp::RollingFileAppender::reopen();
    ReadSize();
    return bOk;
}

void CRollingFile::ReadSize()
{
    off_t lSize = lseek(_fd, 0, SEEK_END);
    m_uSize = lSize < 0 ? 0 : size_t(lSize);
}

void CRollingFile::Format(const log4cpp::LoggingEvent& i_stEvent, std::string& o_strLine)
{
    o_strLine.clear();
    if (m_pLineLayout != nullptr)
    {
        m_pLineLayout->AppendTo(i_stEvent, o_strLine);
    }
    else
    {
        o_strLine = _getLayout().format(i_stEvent);
    }
}

bool CRollingFile::OpenAgain(const log4cpp::LoggingEvent& i_stEvent)
{
    _fd = ::open(_fileName.c_str(), _flags, _mode);
    if (_fd < 0)
    {
        ++m_uLost;
        return false;
    }
    ReadSize();
    // Ends like every line of the macros, which cannot be used here: the appender's lock is held.
    log4cpp::LoggingEvent stNote(
        i_stEvent.categoryName,
        "log file opened again after a roll-over that could not open it: " + std::to_string(m_uLost) +
            " lines lost --[" + BaseName(__FILE__) + ":" + std::to_string(__LINE__) + "]",
        i_stEvent.ndc, log4cpp::Priority::WARN);
    stNote.timeStamp = i_stEvent.timeStamp;
    Format(stNote, m_strLine);
    ssize_t nWritten = write(_fd, m_strLine.data(), m_strLine.size());
    if (nWritten > 0)
    {
        m_uSize += size_t(nWritten);
    }
    m_uLost = 0;
    return true;
}

void CRollingFile::_append(const log4cpp::LoggingEvent& i_stEvent)
{
    std::lock_guard<std::mutex> objLock(m_mtx);
    if (_fd < 0 && !OpenAgain(i_stEvent))
    {
        return;
    }
    Format(i_stEvent, m_strLine);
    ssize_t nWritten = write(_fd, m_strLine.data(), m_strLine.size());
    if (nWritten > 0)
    {
        m_uSize += size_t(nWritten);
    }
    time_t tNow = time_t(i_stEvent.timeStamp.getSeconds());
    if (m_uSize >= _maxFileSize || tNow != m_tSizeRead)
    {
        // The file itself decides, as it would after every line.
        m_tSizeRead = tNow;
        ReadSize();
        if (m_uSize >= _maxFileSize)
        {
            rollOver();
        }
    }
    if (m_strLine.capacity() > 64 * 1024)
    {
        std::string().swap(m_strLine); // a long line's room is not kept
    }
}

// ---- Set-up ------------------------------------------------------------------------------------------

void UseOwnWriters(log4cpp::Category& io_objCategory)
{
    log4cpp::AppenderSet setAppenders = io_objCategory.getAllAppenders();
    for (log4cpp::Appender* pAppender : setAppenders)
    {
        auto* pLayoutAppender = dynamic_cast<log4cpp::LayoutAppender*>(pAppender);
        if (pLayoutAppender == nullptr)
        {
            continue;
        }
        auto* pPattern = dynamic_cast<log4cpp::PatternLayout*>(&T_AppenderPeek::LayoutOf(*pLayoutAppender));
        std::unique_ptr<CLineLayout> pLayout =
            pPattern != nullptr ? CLineLayout::Create(pPattern->getConversionPattern()) : nullptr;
        if (pLayout == nullptr)
        {
            continue;
        }
        auto* pRolling = dynamic_cast<log4cpp::RollingFileAppender*>(pAppender);
        if (pRolling == nullptr || typeid(*pRolling) != typeid(log4cpp::RollingFileAppender) ||
            SharedAppender(io_objCategory, pAppender))
        {
            pLayoutAppender->setLayout(pLayout.release());
            continue;
        }
        // The same file, limits and threshold. The old appender goes first, as an appender's name is
        // registered once; the configurator leaves it to the category without handing it over.
        std::string strName = pRolling->getName();
        std::string strFileName = T_AppenderPeek::FileNameOf(*pRolling);
        size_t uMaxSize = pRolling->getMaxFileSize();
        unsigned int uMaxBackup = pRolling->getMaxBackupIndex();
        bool bAppend = pRolling->getAppend();
        mode_t uMode = pRolling->getMode();
        log4cpp::Priority::Value eThreshold = pRolling->getThreshold();
        bool bOwned = io_objCategory.ownsAppender(pRolling);
        io_objCategory.removeAppender(pRolling);
        if (!bOwned)
        {
            delete pRolling;
        }
        auto* pFile = new CRollingFile(strName, strFileName, uMaxSize, uMaxBackup, bAppend, uMode);
        pFile->setThreshold(eThreshold);
        pFile->setLayout(pLayout.release());
        io_objCategory.addAppender(pFile);
    }
}
} // namespace kxlog
