// Delayed file writer: one pending text (or text builder) per path, the first due one written every
// 500 ms, each due at the latest kMaxPendingMs after its first text; a failed write keeps the texts of
// the files that failed for a later pass and is reported once per outage of its file; the thread sleeps
// while nothing is pending.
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

// The one line of a file's outage, at its first failed write.
void LogFirstFailure(const std::string& i_strPath, const std::string& i_strReason)
{
    LOG_ERROR("file [%s] not written: %s; its text is kept and tried again", i_strPath.c_str(),
              i_strReason.c_str());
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
    Schedule(i_strPath, {{i_strPath, i_strContent, ATOMICFILE_KEEP_MODE}}, nullptr, i_s64DelayMs, 0);
}

void CFileWriteTimer::WriteFileBuilt(const std::string& i_strPath, const FN_BuildText& i_fnBuild,
                                     SInt64 i_s64DelayMs)
{
    FN_BuildFiles fnFiles = [i_strPath, i_fnBuild] {
        return std::vector<T_FileText>{{i_strPath, i_fnBuild()}};
    };
    Schedule(i_strPath, {}, std::move(fnFiles), i_s64DelayMs, 0);
}

void CFileWriteTimer::WriteFilesBuilt(const std::string& i_strKey, const FN_BuildFiles& i_fnBuild,
                                      SInt64 i_s64DelayMs, SInt64 i_s64AgeMs)
{
    Schedule(i_strKey, {}, i_fnBuild, i_s64DelayMs, i_s64AgeMs);
}

void CFileWriteTimer::Schedule(const std::string& i_strPath, std::vector<T_Text> i_vecTexts,
                               FN_BuildFiles i_fnBuild, SInt64 i_s64DelayMs, SInt64 i_s64AgeMs)
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return;
    }
    OSMutexLocker objLock(&pWriter->m_mtxPending);
    pWriter->ScheduleLocked(i_strPath, std::move(i_vecTexts), std::move(i_fnBuild), i_s64DelayMs, i_s64AgeMs);
}

void CFileWriteTimer::ScheduleLocked(const std::string& i_strPath, std::vector<T_Text> i_vecTexts,
                                     FN_BuildFiles i_fnBuild, SInt64 i_s64DelayMs, SInt64 i_s64AgeMs)
{
    SInt64 s64Now = Now();
    SInt64 s64First = s64Now - std::max<SInt64>(i_s64AgeMs, 0);
    auto itWrite = m_mapPending.emplace(i_strPath, T_PendingWrite());
    T_PendingWrite& stWrite = itWrite.first->second;
    if (itWrite.second)
    {
        stWrite.strPath = i_strPath;
        stWrite.s64FirstMs = s64First;
    }
    stWrite.s64FirstMs = std::min(stWrite.s64FirstMs, s64First);
    stWrite.vecTexts.swap(i_vecTexts);
    stWrite.fnBuild.swap(i_fnBuild);
    stWrite.s64DueMs = std::min(s64Now + i_s64DelayMs, stWrite.s64FirstMs + kMaxPendingMs);
    stWrite.s64RetryMs = 0; // a newer text of a file that failed is tried at the next chance
    Wake();
}

bool CFileWriteTimer::WriteNow(const std::string& i_strPath, const std::string& i_strText, int i_nMode)
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter != nullptr)
    {
        OSMutexLocker objLock(&pWriter->m_mtxPending);
        if (pWriter->HasPendingLocked(i_strPath))
        {
            pWriter->ScheduleLocked(i_strPath, {{i_strPath, i_strText, i_nMode}}, nullptr, 0, 0);
            return false;
        }
    }
    std::string strError;
    if (WriteFileAtomic(i_strPath, i_strText, i_nMode, &strError))
    {
        return true;
    }
    KeepFailedWrite(T_Text{i_strPath, i_strText, i_nMode}, strError);
    return false;
}

void CFileWriteTimer::KeepFailedWrite(T_Text&& i_stText, const std::string& i_strReason)
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        LOG_ERROR("file [%s] not written: %s", i_stText.strPath.c_str(), i_strReason.c_str());
        return;
    }
    const std::string strPath = i_stText.strPath;
    T_PendingWrite stWrite;
    stWrite.strPath = strPath;
    stWrite.vecTexts.push_back(std::move(i_stText));
    bool bFirst = false;
    {
        OSMutexLocker objLock(&pWriter->m_mtxPending);
        stWrite.s64FirstMs = stWrite.s64DueMs = Now();
        UInt32 u32Failures = 0;
        bFirst = pWriter->NoteOutcomeLocked(strPath, strPath, false, &u32Failures);
        pWriter->KeepLocked(std::move(stWrite));
    }
    if (bFirst)
    {
        LogFirstFailure(strPath, i_strReason);
    }
}

bool CFileWriteTimer::HasPending(const std::string& i_strPath)
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return false;
    }
    OSMutexLocker objLock(&pWriter->m_mtxPending);
    return pWriter->HasPendingLocked(i_strPath);
}

bool CFileWriteTimer::HasPendingLocked(const std::string& i_strPath) const
{
    return m_strWriting == i_strPath || m_mapPending.count(i_strPath) != 0;
}

bool CFileWriteTimer::FlushAll()
{
    CFileWriteTimer* pWriter = GetWriter();
    if (pWriter == nullptr)
    {
        return true;
    }
    OSMutexLocker objWriteLock(&pWriter->m_mtxWrite);
    std::vector<std::string> vecKeys;
    {
        OSMutexLocker objLock(&pWriter->m_mtxPending);
        for (const auto& kv : pWriter->m_mapPending)
        {
            vecKeys.push_back(kv.first);
        }
    }
    // One at a time, the others left in the map, so that HasPending sees every text not yet written.
    bool bAll = true;
    for (const std::string& strKey : vecKeys)
    {
        T_PendingWrite stWrite;
        {
            OSMutexLocker objLock(&pWriter->m_mtxPending);
            auto it = pWriter->m_mapPending.find(strKey);
            if (it == pWriter->m_mapPending.end())
            {
                continue;
            }
            stWrite = std::move(it->second);
            pWriter->m_mapPending.erase(it);
            pWriter->m_strWriting = strKey;
        }
        bool bWritten = pWriter->Write(stWrite);
        pWriter->Settle(std::move(stWrite), bWritten);
        bAll = bAll && bWritten;
    }
    return bAll;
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
    // The files of the dropped text start afresh: a later outage is reported, a later write is no retry.
    for (auto it = pWriter->m_mapFailing.begin(); it != pWriter->m_mapFailing.end();)
    {
        it = it->second.strKey == i_strPath ? pWriter->m_mapFailing.erase(it) : std::next(it);
    }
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
    pWriter->m_mapFailing.clear();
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
        // The first due file in path order; a file whose write failed only when no other is due, the one
        // that has waited longest for its next try first, so that every such file has its turn.
        auto itTake = std::find_if(m_mapPending.begin(), m_mapPending.end(),
                                   [s64Now](const std::pair<const std::string, T_PendingWrite>& kv)
                                   { return !kv.second.bFailed && kv.second.s64DueMs <= s64Now; });
        bool bFresh = itTake != m_mapPending.end();
        for (auto it = m_mapPending.begin(); !bFresh && it != m_mapPending.end(); ++it)
        {
            const T_PendingWrite& stFailed = it->second;
            if (stFailed.bFailed && stFailed.s64DueMs <= s64Now && stFailed.s64RetryMs <= s64Now &&
                (itTake == m_mapPending.end() || stFailed.s64RetryMs < itTake->second.s64RetryMs))
            {
                itTake = it;
            }
        }
        if (itTake == m_mapPending.end())
        {
            return;
        }
        stWrite = std::move(itTake->second);
        m_mapPending.erase(itTake);
        m_strWriting = stWrite.strPath;
    }
    // The file system is touched without the pending-map lock, so WriteFile never waits for it.
    bool bWritten = Write(stWrite);
    Settle(std::move(stWrite), bWritten);
}

bool CFileWriteTimer::NoteOutcomeLocked(const std::string& i_strPath, const std::string& i_strKey,
                                        bool i_bWritten, UInt32* o_pu32Failures)
{
    auto it = m_mapFailing.find(i_strPath);
    if (i_bWritten)
    {
        *o_pu32Failures = it == m_mapFailing.end() ? 0 : it->second.u32Failures;
        if (it != m_mapFailing.end())
        {
            m_mapFailing.erase(it);
        }
        return false;
    }
    if (it == m_mapFailing.end())
    {
        m_mapFailing[i_strPath] = T_Failing{i_strKey, 1};
        *o_pu32Failures = 1;
        return true;
    }
    it->second.strKey = i_strKey;
    *o_pu32Failures = ++it->second.u32Failures;
    return false;
}

void CFileWriteTimer::Settle(T_PendingWrite&& io_stWrite, bool i_bWritten)
{
    OSMutexLocker objLock(&m_mtxPending);
    m_strWriting.clear();
    if (!i_bWritten)
    {
        KeepLocked(std::move(io_stWrite));
    }
}

void CFileWriteTimer::KeepLocked(T_PendingWrite&& io_stWrite)
{
    auto it = m_mapPending.find(io_stWrite.strPath);
    if (it != m_mapPending.end())
    {
        // A newer text came meanwhile: it replaces this one, within the older one's bound.
        T_PendingWrite& stNewer = it->second;
        stNewer.s64FirstMs = std::min(stNewer.s64FirstMs, io_stWrite.s64FirstMs);
        stNewer.s64DueMs = std::min(stNewer.s64DueMs, stNewer.s64FirstMs + kMaxPendingMs);
        return;
    }
    // Tried again from now on (a flushed text was written before it was due).
    SInt64 s64Now = Now();
    io_stWrite.bFailed = true;
    io_stWrite.s64DueMs = std::min(io_stWrite.s64DueMs, s64Now);
    io_stWrite.s64RetryMs = s64Now + kRetryMs;
    std::string strKey = io_stWrite.strPath;
    m_mapPending.emplace(std::move(strKey), std::move(io_stWrite));
    // The thread may have found nothing pending while this text was being written.
    Wake();
}

bool CFileWriteTimer::Write(T_PendingWrite& io_stWrite)
{
    if (io_stWrite.fnBuild)
    {
        io_stWrite.vecTexts.clear();
        for (T_FileText& stFile : io_stWrite.fnBuild())
        {
            if (!stFile.strText.empty())
            {
                io_stWrite.vecTexts.push_back(
                    {std::move(stFile.strPath), std::move(stFile.strText), ATOMICFILE_KEEP_MODE});
            }
        }
        io_stWrite.fnBuild = nullptr;
    }
    std::vector<T_Text>& vecTexts = io_stWrite.vecTexts;
    std::vector<std::string> vecErrors(vecTexts.size());
    if (vecTexts.size() == 1)
    {
        WriteFileAtomic(vecTexts[0].strPath, vecTexts[0].strText, vecTexts[0].nMode, &vecErrors[0]);
    }
    else if (!vecTexts.empty())
    {
        // Only a builder gives several files, and those keep their mode.
        std::vector<std::pair<std::string, std::string>> vecFiles;
        for (const T_Text& stText : vecTexts)
        {
            vecFiles.emplace_back(stText.strPath, stText.strText);
        }
        WriteFilesAtomic(vecFiles, &vecErrors);
    }
    // The outcomes under the lock, the log lines after it.
    std::vector<UInt32> vecFailures(vecTexts.size(), 0);
    std::vector<char> vecFirstFailure(vecTexts.size(), 0);
    {
        OSMutexLocker objLock(&m_mtxPending);
        for (size_t i = 0; i < vecTexts.size(); ++i)
        {
            vecFirstFailure[i] = NoteOutcomeLocked(vecTexts[i].strPath, io_stWrite.strPath,
                                                   vecErrors[i].empty(), &vecFailures[i]);
        }
    }
    std::vector<T_Text> vecFailed;
    for (size_t i = 0; i < vecTexts.size(); ++i)
    {
        const char* pszPath = vecTexts[i].strPath.c_str();
        if (!vecErrors[i].empty())
        {
            if (vecFirstFailure[i])
            {
                LogFirstFailure(vecTexts[i].strPath, vecErrors[i]);
            }
            vecFailed.push_back(std::move(vecTexts[i]));
            continue;
        }
        if (vecFailures[i] > 0)
        {
            LOG_INFO("file [%s] written again after [%u] failed tries", pszPath, vecFailures[i]);
        }
        LOG_INFO("write file [%s] after [%lld]", pszPath, (long long)(Now() - io_stWrite.s64DueMs));
    }
    vecTexts.swap(vecFailed);
    return vecTexts.empty();
}
