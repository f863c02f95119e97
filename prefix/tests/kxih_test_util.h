// Test helpers for the pool templates: a task that records each run, bounded waits, pool start-up.
#ifndef KXIH_TEST_UTIL_H
#define KXIH_TEST_UTIL_H

#include "KXIHEventContext.h"
#include "KXIHSocket.h"
#include "KXIHTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct RunRecord
{
    UInt32 u32Events;
    SInt64 s64Ms;
    OSThread* pThread;
};

// Runs recorded by tasks on pool threads, read by the test thread.
class RunLog
{
  public:
    void Add(const RunRecord& i_stRecord)
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        m_vecRuns.push_back(i_stRecord);
        m_cv.notify_all();
    }
    bool WaitForRuns(size_t i_uCount, int i_s32TimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::milliseconds(i_s32TimeoutMs),
                             [&] { return m_vecRuns.size() >= i_uCount; });
    }
    std::vector<RunRecord> Runs()
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        return m_vecRuns;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        return m_vecRuns.size();
    }

  private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<RunRecord> m_vecRuns;
};

// A one-shot gate: Open once, Wait with a bound.
class Gate
{
  public:
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        m_bOpen = true;
        m_cv.notify_all();
    }
    bool Wait(int i_s32TimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::milliseconds(i_s32TimeoutMs), [&] { return m_bOpen; });
    }

  private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

inline bool WaitUntil(const std::function<bool()>& i_fnDone, int i_s32TimeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(i_s32TimeoutMs);
    while (!i_fnDone())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records every run except the kill run (which deletes it); the behaviour decides Run's result.
template <SInt32 N> class RecordingTask : public KXIHTask<N>
{
  public:
    using Behaviour = std::function<SInt64(UInt32 i_u32Events, size_t i_uRunIndex)>;

    RecordingTask(RunLog* i_pLog, std::atomic<bool>* i_pDeleted = nullptr, Behaviour i_fnBehaviour = {})
        : m_pLog(i_pLog), m_pDeleted(i_pDeleted), m_fnBehaviour(std::move(i_fnBehaviour))
    {
    }
    ~RecordingTask() override
    {
        if (m_pDeleted != nullptr)
        {
            m_pDeleted->store(true);
        }
    }

    SInt64 Run() override
    {
        UInt32 u32Events = this->GetEvents();
        if (u32Events & KXIHBaseTask::kKillEvent)
        {
            return -1;
        }
        size_t uIndex = m_uRuns++;
        m_pLog->Add({u32Events, OS::Milliseconds(), OSThread::GetCurrent()});
        return m_fnBehaviour ? m_fnBehaviour(u32Events, uIndex) : 0;
    }

  private:
    RunLog* m_pLog;
    std::atomic<bool>* m_pDeleted;
    Behaviour m_fnBehaviour;
    size_t m_uRuns = 0;
};

// Kills the task and waits (bounded) until its pool thread deleted it.
template <SInt32 N> bool KillAndWait(KXIHTask<N>* i_pTask, std::atomic<bool>* i_pDeleted)
{
    i_pTask->Signal(KXIHBaseTask::kKillEvent);
    return WaitUntil([&] { return i_pDeleted->load(); }, 5000);
}

// A pool with threads, its event set and a running event thread.
template <SInt32 N> void StartEventPool(UInt32 i_u32Threads)
{
    KXIHTaskThreadPool<N>::AddThreads(i_u32Threads, 0);
    KXIHev<N>::StartEvents();
    KXIHSocket<N>::Initialize();
    KXIHSocket<N>::StartThread();
}

#endif
