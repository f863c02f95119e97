// Test helpers for the task/socket library: start-up once per process, a recording task, waits.
#ifndef CUL_TEST_UTIL_H
#define CUL_TEST_UTIL_H

#include "EventContext.h"
#include "IdleTask.h"
#include "OS.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The start-up sequence of a program, once per test process.
inline void StartLibrary()
{
    static bool s_bStarted = []
    {
        OS::Initialize();
        OSThread::Initialize(0x200000);
        SocketUtils::Initialize(0);
        TaskThreadPool::AddThreads(4);
        TimeoutTask::Initialize();
        IdleTask::Initialize();
        select_startevents();
        Socket::Initialize();
        Socket::StartThread();
        return true;
    }();
    (void)s_bStarted;
}

struct RunRecord
{
    UInt32 u32Events;
    SInt64 s64Ms;
    OSThread* pThread;
};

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

// Records every run but the kill run (which deletes it); the behaviour decides Run's result.
template <class BaseT> class RecordingTaskOf : public BaseT
{
  public:
    using Behaviour = std::function<SInt64(UInt32 i_u32Events, size_t i_uRunIndex)>;

    RecordingTaskOf(RunLog* i_pLog, std::atomic<bool>* i_pDeleted, Behaviour i_fnBehaviour = {})
        : m_pLog(i_pLog), m_pDeleted(i_pDeleted), m_fnBehaviour(std::move(i_fnBehaviour))
    {
    }
    ~RecordingTaskOf() override { m_pDeleted->store(true); }

    SInt64 Run() override
    {
        UInt32 u32Events = this->GetEvents();
        if (u32Events & Task::kKillEvent)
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

using RecordingTask = RecordingTaskOf<Task>;

// A recording task that the test kills (and waits for) when it goes out of scope.
template <class BaseT = Task> struct ScopedTask
{
    explicit ScopedTask(typename RecordingTaskOf<BaseT>::Behaviour i_fnBehaviour = {})
        : pTask(new RecordingTaskOf<BaseT>(&log, &bDeleted, std::move(i_fnBehaviour)))
    {
    }
    ~ScopedTask()
    {
        pTask->Signal(Task::kKillEvent);
        WaitUntil([&] { return bDeleted.load(); }, 5000);
    }
    RunLog log;
    std::atomic<bool> bDeleted{false};
    RecordingTaskOf<BaseT>* pTask;
};

#endif
