// The "vw" handler: wall positions of receivers, the wall's source, bezel gaps and stretch types.
#include "kxcmdvwhandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntregistry.h"

#include <cstdlib>

namespace
{
const char* const kUnknownCommand = "unknown command";
const char* const kSuccess = "success";

// atoi of the word, kept only within 0-65535.
bool WordToU16(const std::string& i_strWord, UInt16& o_u16Value)
{
    // strtoll reads a leading number and gives 0 for a word without one, so "abc" counts as 0
    // while "-1" and "70000" are refused.
    const long long llValue = strtoll(i_strWord.c_str(), nullptr, 10);
    if (llValue < 0 || llValue > 65535)
    {
        return false;
    }
    o_u16Value = UInt16(llValue);
    return true;
}

// Returns true only for a non-empty word made of printable ASCII characters other than space.
bool IsVisibleWord(const std::string& i_strWord)
{
    for (char c : i_strWord)
    {
        if ((unsigned char)c < 0x21 || (unsigned char)c > 0x7e)
        {
            return false;
        }
    }
    return !i_strWord.empty();
}
} // namespace

CKXCmdVWHandler::~CKXCmdVWHandler() = default;

// Word 1 picks the subcommand, and any other word 1 is taken as the first receiver name of a
// wall-position list. Every form needs at least four words.
void CKXCmdVWHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdVWHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = kUnknownCommand;
    if (m_vecWords.empty())
    {
        SplitWords();
    }
    if (m_vecWords.size() <= 3)
    {
        return;
    }
    CQlntRegistryLock objLock;
    const std::string& strSub = m_vecWords[1];
    if (strSub == "change")
    {
        DoChange(o_strRsp);
    }
    else if (strSub == "bezelgap")
    {
        DoBezelGap(o_strRsp);
    }
    else if (strSub == "stretch")
    {
        DoStretch(o_strRsp);
    }
    else
    {
        DoWallPosition(o_strRsp);
    }
}

void CKXCmdVWHandler::DoWallPosition(std::string& o_strRsp)
{
    // The words after "vw" come in groups of five: "<receiver> <rows> <cols> <row> <col>". For
    // example, "vw rx1 2 2 1 1 rx2 2 2 1 2" has 11 words, (11-1)%5 is 0, and it gives rx1 row 1,
    // col 1 and rx2 row 1, col 2 of a 2 by 2 grid.
    if ((m_vecWords.size() - 1) % 5 != 0)
    {
        return;
    }
    for (size_t i = 1; i + 4 < m_vecWords.size(); i += 5)
    {
        CQlntDevice* pRx = FindQlntDeviceByName(m_vecWords[i]);
        if (pRx == nullptr)
        {
            continue;
        }
        UInt16 u16Rows = 0, u16Cols = 0, u16Row = 0, u16Col = 0;
        if (!WordToU16(m_vecWords[i + 1], u16Rows) || !WordToU16(m_vecWords[i + 2], u16Cols) ||
            !WordToU16(m_vecWords[i + 3], u16Row) || !WordToU16(m_vecWords[i + 4], u16Col))
        {
            LOG_ERROR("vw [%s]: wall numbers outside 0-65535, skipped", m_vecWords[i].c_str());
            continue;
        }
        // A row or column above its count is skipped without a log line, and the reply is still
        // "success".
        if (u16Row <= u16Rows && u16Col <= u16Cols)
        {
            pRx->SetWallGrid(u16Rows, u16Cols, u16Row, u16Col);
            QueueQlntReceiverAllJoins(pRx);
        }
    }
    SetChanged();
    o_strRsp = kSuccess;
}

void CKXCmdVWHandler::DoChange(std::string& o_strRsp)
{
    if (m_vecWords.size() != 4)
    {
        return;
    }
    CQlntDevice* pRx = FindQlntDeviceByName(m_vecWords[2]);
    if (pRx == nullptr)
    {
        return;
    }
    // A transmitter word for which GetDeviceKey returns no key is stored as "NULL".
    std::string strKey = GetDeviceKey(m_vecWords[3]);
    if (strKey.empty())
    {
        strKey = "NULL";
    }
    CQlntDevice* pTx = FindQlntDeviceByName(m_vecWords[3]);
    if (pTx != nullptr)
    {
        QueueQlntVideoStart(pTx);
    }
    // The receiver's wall grid is zeroed before its sources are set and its joins are queued.
    pRx->SetWallGrid(0, 0, 0, 0);
    pRx->SetAllSources(strKey, true);
    QueueQlntReceiverAllJoins(pRx);
    SetChanged();
    o_strRsp = kSuccess;
}

void CKXCmdVWHandler::DoBezelGap(std::string& o_strRsp)
{
    if (m_vecWords.size() < 7)
    {
        return;
    }
    // The form is "vw bezelgap <s0> <s1> <s2> <s3> <receiver>...". One size out of range ends the
    // command before any receiver changes.
    UInt16 au16Size[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i)
    {
        if (!WordToU16(m_vecWords[2 + i], au16Size[i]))
        {
            LOG_ERROR("vw bezelgap: size [%s] outside 0-65535", m_vecWords[2 + i].c_str());
            return;
        }
    }
    for (size_t i = 6; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pRx = FindQlntDeviceByName(m_vecWords[i]);
        if (pRx != nullptr)
        {
            pRx->SetWallOutputSize(au16Size[0], au16Size[1], au16Size[2], au16Size[3]);
        }
    }
    SetChanged();
    o_strRsp = kSuccess;
}

void CKXCmdVWHandler::DoStretch(std::string& o_strRsp)
{
    if (m_vecWords.size() < 4)
    {
        return;
    }
    // The stretch type is saved and sent in the receiver's video lines.
    if (!IsVisibleWord(m_vecWords[2]))
    {
        LOG_ERROR("vw stretch: type with a byte outside 0x21-0x7E refused");
        return;
    }
    // Every named receiver gets the same type, and unknown names are skipped.
    for (size_t i = 3; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pRx = FindQlntDeviceByName(m_vecWords[i]);
        if (pRx != nullptr)
        {
            pRx->SetWallStretchType(m_vecWords[2]);
        }
    }
    SetChanged();
    o_strRsp = kSuccess;
}
