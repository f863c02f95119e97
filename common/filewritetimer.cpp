// Delayed file writer: one pending text (or text builder) per path, the first due one written every
// 500 ms, each due at the latest kMaxPendingMs after its first text; the thread sleeps while nothing is
// pending.
#include "filewritetimer.h"

#include "OS.h"
#include "atomicfile.h"
#include "kxlog.h"
#include "replaceableclock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace
{
std::atomic<CFileWriteTimer*> g_pWriter{nullptr};
std::mutex g_mtxStart;

// Never destroyed, so the writer's thread may read it up to the very end.
CReplaceableClock& Clock()
{
    static CReplaceableClock* s_pClock = new CReplaceableClock([] { return SInt64(OS::Milliseconds()); });
    return *s_pClock;
}
} // namespace

void CFileWriteTimer::Start()
{
    std::lock_guard<std::mutex> objLock(g_mtxStart);
    if (g_pWriter.load() != nullptr)
    {
        return;
    }
    CFileWriteTimer* pWriter = new CFileWriteTimer();
    g_pWriter.store(pWriter);
    pWriter->OSThread::Start();
    // A normal exit ends the writer before the static objects made earlier (the log's) are destroyed:
    // a write under way finishes, pending ones are dropped as at any other end of the process.
    std::atexit([] { g_pWriter.load()->StopAndWaitForThread(); });
}

CFileWriteTimer* CFileWriteTimer::GetWriter()
{
    return g_pWriter.load();
}

SInt64 CFileWriteTimer::Now()
{
    return Clock().NowMs();
}

void CFileWriteTimer::SetClock(const std::function<SInt64()>& i_fnNowMs)
{
    Clock().Set(i_fnNowMs);
}

void CFileWriteTimer::RunPass()
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter != nullptr)
    {
        pWriter->WriteDue();
    }
}

CFileWriteTimer::~CFileWriteTimer()
{
    StopAndWaitForThread();
}

void CFileWriteTimer::WriteFile(const std::string& i_strPath, const std::string& i_strContent,
                                SInt64 i_s64DelayMs)
{
    Schedule(i_strPath, i_strContent, nullptr, i_s64DelayMs);
}

void CFileWriteTimer::WriteFileBuilt(const std::string& i_strPath, const FN_BuildText& i_fnBuild,
                                     SInt64 i_s64DelayMs)
{
    FN_BuildFiles fnFiles = [i_strPath, i_fnBuild] {
        return std::vector<T_FileText>{{i_strPath, i_fnBuild()}};
    };
    Schedule(i_strPath, std::string(), std::move(fnFiles), i_s64DelayMs);
}

void CFileWriteTimer::WriteFilesBuilt(const std::string& i_strKey, const FN_BuildFiles& i_fnBuild,
                                      SInt64 i_s64DelayMs)
{
    Schedule(i_strKey, std::string(), i_fnBuild, i_s64DelayMs);
}

void CFileWriteTimer::Schedule(const std::string& i_strPath, std::string i_strContent,
                               FN_BuildFiles i_fnBuild, SInt64 i_s64DelayMs)
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return;
    }
    OSMutexLocker objLock(&pWriter->m_mtxPending);
    SInt64 s64Now = Now();
    auto itWrite = pWriter->m_mapPending.emplace(i_strPath, T_PendingWrite());
    T_PendingWrite& stWrite = itWrite.first->second;
    if (itWrite.second)
    {
        stWrite.strPath = i_strPath;
        stWrite.s64FirstMs = s64Now;
    }
    stWrite.strContent.swap(i_strContent);
    stWrite.fnBuild.swap(i_fnBuild);
    stWrite.s64DueMs = std::min(s64Now + i_s64DelayMs, stWrite.s64FirstMs + kMaxPendingMs);
    pWriter->Wake();
}

void CFileWriteTimer::FlushAll()
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return;
    }
    OSMutexLocker objWriteLock(&pWriter->m_mtxWrite);
    std::map<std::string, T_PendingWrite> mapAll;
    {
        OSMutexLocker objLock(&pWriter->m_mtxPending);
        mapAll.swap(pWriter->m_mapPending);
    }
    for (const auto& kv : mapAll)
    {
        Write(kv.second);
    }
}

void CFileWriteTimer::Cancel(const std::string& i_strPath)
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return;
    }
    OSMutexLocker objWriteLock(&pWriter->m_mtxWrite);
    OSMutexLocker objLock(&pWriter->m_mtxPending);
    pWriter->m_mapPending.erase(i_strPath);
}

void CFileWriteTimer::CancelAll()
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return;
    }
    OSMutexLocker objWriteLock(&pWriter->m_mtxWrite);
    OSMutexLocker objLock(&pWriter->m_mtxPending);
    pWriter->m_mapPending.clear();
}

void CFileWriteTimer::Entry()
{
    while (!IsStopRequested())
    {
        bool bIdle = false;
        {
            OSMutexLocker objLock(&m_mtxPending);
            bIdle = m_mapPending.empty();
        }
        // With nothing pending the thread sleeps until a text is handed in (or a stop is asked for).
        if (bIdle && WaitForWake(0))
        {
            break;
        }
        OSThread::Sleep(kPassMs);
        WriteDue();
    }
}

void CFileWriteTimer::WriteDue()
{
    OSMutexLocker objWriteLock(&m_mtxWrite);
    T_PendingWrite stWrite;
    {
        OSMutexLocker objLock(&m_mtxPending);
        SInt64 s64Now = Now();
        auto it = m_mapPending.begin();
        while (it != m_mapPending.end() && it->second.s64DueMs > s64Now)
        {
            ++it;
        }
        if (it == m_mapPending.end())
        {
            return;
        }
        stWrite = std::move(it->second);
        m_mapPending.erase(it);
    }
    // The file system is touched without the pending-map lock, so WriteFile never waits for it.
    Write(stWrite);
}

void CFileWriteTimer::Write(const T_PendingWrite& i_stWrite)
{
    std::vector<std::pair<std::string, std::string>> vecFiles;
    if (!i_stWrite.fnBuild)
    {
        vecFiles.emplace_back(i_stWrite.strPath, i_stWrite.strContent);
    }
    else
    {
        for (T_FileText& stFile : i_stWrite.fnBuild())
        {
            if (!stFile.strText.empty())
            {
                vecFiles.emplace_back(std::move(stFile.strPath), std::move(stFile.strText));
            }
        }
    }
    if (vecFiles.size() == 1)
    {
        WriteFileAtomic(vecFiles[0].first, vecFiles[0].second);
    }
    else
    {
        WriteFilesAtomic(vecFiles);
    }
    for (const auto& itFile : vecFiles)
    {
        LOG_INFO("write file [%s] after [%lld]", itFile.first.c_str(),
                 (long long)(Now() - i_stWrite.s64DueMs));
    }
}
