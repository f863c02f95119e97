// System information sampler: CPU usage from the "cpu " line of /proc/stat every 3 s, memory figures
// from /proc/meminfo on request, answered as styled JSON with CR LF line ends and tab indentation.
#include "sysinfomgr.h"

#include "StringUtils.h"
#include "stringsplitter.h"
#include "textutils.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
// The first sample comes one interval after the thread starts, with the previous counters still
// zero, so it covers the time since boot.
const UInt32 kSampleMs = 3000;

// This one mutex guards the instance pointer and both file paths.
std::mutex s_mtxInstance;
CSysInfoMgr* s_pInstance = nullptr;
std::string s_strStatPath = "/proc/stat";
std::string s_strMemInfoPath = "/proc/meminfo";

std::string StatPath()
{
    std::lock_guard<std::mutex> objLock(s_mtxInstance);
    return s_strStatPath;
}

// Tabs count as blanks and CR is dropped, so files with either read alike.
std::string ReadProcFile(const std::string& i_strPath, bool& o_bRead)
{
    std::string strText;
    o_bRead = StringUtils::FileToString(i_strPath, strText);
    // The text is returned even when the read fails; callers decide by o_bRead.
    return ReplaceAll(ReplaceAll(strText, "\t", " "), "\r", "");
}

std::string MemInfoPath()
{
    std::lock_guard<std::mutex> objLock(s_mtxInstance);
    return s_strMemInfoPath;
}

// JSON doubles as "%.2g" (with jsoncpp's ".0" for whole numbers) in the styled writer's layout.
std::string FormatDoubleLines(const std::string& i_strText)
{
    std::vector<std::string> vecLines = CStringSplitter::Words(i_strText, "\n");
    std::string strOut;
    for (std::string& strLine : vecLines)
    {
        // A line counts as a number when it has a '.' after the key's colon and no quote after it.
        // Whole numbers written without a '.' are left as they are.
        size_t nColon = strLine.find("\" : ");
        bool bNumber = nColon != std::string::npos && strLine.find('.', nColon) != std::string::npos &&
                       strLine.find('"', nColon + 1) == std::string::npos;
        if (bNumber)
        {
            size_t nValue = nColon + 4;
            bool bComma = !strLine.empty() && strLine.back() == ',';
            std::string strValue = strLine.substr(nValue, strLine.size() - nValue - (bComma ? 1 : 0));
            char szValue[64];
            // For example "12.3," becomes "12" and then "12.0,", and "0.5" stays "0.5".
            snprintf(szValue, sizeof(szValue), "%.2g", strtod(strValue.c_str(), nullptr));
            std::string strNew = szValue;
            if (strNew.find_first_of(".e") == std::string::npos)
            {
                strNew += ".0";
            }
            strLine = strLine.substr(0, nValue) + strNew + (bComma ? "," : "");
        }
        strOut += strLine + "\n";
    }
    return strOut;
}
} // namespace

void CSysInfoMgr::SetProcPaths(const std::string& i_strStat, const std::string& i_strMemInfo)
{
    std::lock_guard<std::mutex> objLock(s_mtxInstance);
    s_strStatPath = i_strStat;
    s_strMemInfoPath = i_strMemInfo;
}

void CSysInfoMgr::Start()
{
    std::lock_guard<std::mutex> objLock(s_mtxInstance);
    if (s_pInstance != nullptr)
    {
        return;
    }
    s_pInstance = new CSysInfoMgr();
    // The thread is started while the lock is held, so two callers cannot both create a sampler.
    s_pInstance->OSThread::Start();
}

std::string CSysInfoMgr::GetSysInfo()
{
    CSysInfoMgr* pInstance;
    {
        std::lock_guard<std::mutex> objLock(s_mtxInstance);
        pInstance = s_pInstance;
    }
    // BuildInfo runs outside the lock.
    return pInstance == nullptr ? std::string() : pInstance->BuildInfo();
}

CSysInfoMgr::CSysInfoMgr() = default;

void CSysInfoMgr::Entry()
{
    while (!IsStopRequested())
    {
        OSThread::Sleep(kSampleMs);
        Sample();
    }
}

CSysInfoMgr::T_CpuCounters CSysInfoMgr::ReadCpuCounters()
{
    T_CpuCounters stNow;
    bool bRead = false;
    std::string strText = ReadProcFile(StatPath(), bRead);
    if (!bRead)
    {
        return stNow;
    }
    // The aggregate "cpu " line is wanted, not "cpu0": it is taken either at the start of the text
    // or right after a newline.
    size_t nPos = StartsWith(strText, "cpu ") ? 0 : strText.find("\ncpu ");
    if (nPos == std::string::npos)
    {
        return stNow;
    }
    nPos = strText[nPos] == '\n' ? nPos + 1 : nPos;
    // When it is the last line with no newline, nEnd is npos and substr takes the rest of the
    // text.
    size_t nEnd = strText.find('\n', nPos);
    std::vector<std::string> vecWords = CStringSplitter::Words(strText.substr(nPos, nEnd - nPos), " ");
    // The label plus seven counters are needed; a shorter line returns all zeros.
    if (vecWords.size() <= size_t(kCounters))
    {
        return stNow;
    }
    for (int i = 0; i < kCounters; ++i)
    {
        // The seven counters in order are user, nice, system, idle, iowait, irq and softirq; word
        // 0 is the "cpu" label.
        stNow.au64Value[i] = strtoull(vecWords[size_t(i) + 1].c_str(), nullptr, 10);
    }
    return stNow;
}

void CSysInfoMgr::ComputeCpuUsage(const T_CpuCounters& i_stNow)
{
    SInt64 s64Total = 0;
    for (int i = 0; i < kCounters; ++i)
    {
        // If the read failed, the zero counters give a total of zero or less, so the previous
        // usage is kept. The next good read is then measured against zero.
        s64Total += SInt64(i_stNow.au64Value[i]) - SInt64(m_stPrev.au64Value[i]);
    }
    if (s64Total > 0)
    {
        // user, system, idle, iowait, irq, softirq; nice counts in the total only.
        const int aIndex[6] = {0, 2, 3, 4, 5, 6};
        for (int i = 0; i < 6; ++i)
        {
            SInt64 s64Delta = SInt64(i_stNow.au64Value[aIndex[i]]) - SInt64(m_stPrev.au64Value[aIndex[i]]);
            // The value is an integer per mille truncated, then divided by ten: a delta of 37 in a
            // total of 300 gives 37000 / 300 = 123, so 12.3.
            m_afUsage[i] = float(s64Delta * 1000 / s64Total) / 10;
        }
    }
}

void CSysInfoMgr::Sample()
{
    T_CpuCounters stNow = ReadCpuCounters();
    // The lock covers both the usage and m_stPrev, so BuildInfo never sees half of an update.
    OSMutexLocker objLock(&m_mtxUsage);
    ComputeCpuUsage(stNow);
    m_stPrev = stNow;
}

void CSysInfoMgr::ReadMemInfo()
{
    bool bRead = false;
    std::string strText = ReadProcFile(MemInfoPath(), bRead);
    if (!bRead)
    {
        return;
    }
    for (const std::string& strLine : CStringSplitter::Words(strText, "\n"))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strLine, " ");
        // A line needs a name, a number and a unit such as "kB"; lines without the unit are
        // skipped.
        if (vecWords.size() <= 2)
        {
            continue;
        }
        SInt32 s32Value = SInt32(strtol(vecWords[1].c_str(), nullptr, 10));
        if (StartsWith(strLine, "MemTotal"))
        {
            m_s32Total = s32Value;
        }
        else if (StartsWith(strLine, "MemFree"))
        {
            m_s32Free = s32Value;
        }
        else if (StartsWith(strLine, "Buffers"))
        {
            m_s32Buffers = s32Value;
        }
        else if (StartsWith(strLine, "Cached"))
        {
            m_s32Cached = s32Value;
        }
    }
    // Used is derived as total minus free; buffers and cache are not subtracted.
    m_s32Used = m_s32Total - m_s32Free;
}

std::string CSysInfoMgr::BuildInfo()
{
    Json::Value objInfo;
    {
        OSMutexLocker objLock(&m_mtxUsage);
        const char* const apszNames[6] = {"user", "sys", "idle", "wait", "hi", "si"};
        for (int i = 0; i < 6; ++i)
        {
            objInfo["cpuinfo"][apszNames[i]] = double(m_afUsage[i]);
        }
    }
    ReadMemInfo();
    Json::Value& objMem = objInfo["meminfo"];
    objMem["total"] = m_s32Total;
    objMem["used"] = m_s32Used;
    objMem["free"] = m_s32Free;
    objMem["cached"] = m_s32Cached;
    objMem["buffers"] = m_s32Buffers;
    objMem["shared"] = m_s32Shared;
    Json::StyledWriter objWriter;
    std::string strText = FormatDoubleLines(objWriter.write(objInfo));
    // StyledWriter indents by three spaces, and each run of three spaces becomes a tab after the
    // line ends turn into CR LF.
    return ReplaceAll(ReplaceAll(strText, "\n", "\r\n"), "   ", "\t");
}
