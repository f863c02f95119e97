// Unit-test support for the task/socket library and the pool templates built on it: a task that
// records each run, bounded waits, a one-shot gate, loopback datagrams and the descriptor set-up of
// the tests that go past select()'s reach.
#ifndef KXTEST_TASKTEST_H
#define KXTEST_TASKTEST_H

#include "IdleTask.h"
#include "OS.h"
#include "OSHeaders.h"
#include "OSThread.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "ev.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// ---- Runs and waits ------------------------------------------------------------------------------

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

// The task library started as a program starts it, once per test process. Its threads live for the
// process: the program takes its main() from kxtasktest_main (or kxtestkit_main_quickexit in a lab).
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

// A task of the base class (the library's Task or a pool's task) that records every run except the
// kill run (which deletes it and sets *i_pDeleted when given); the behaviour decides Run's result.
template <class BaseT> class RecordingTaskOf : public BaseT
{
  public:
    using Behaviour = std::function<SInt64(UInt32 i_u32Events, size_t i_uRunIndex)>;

    RecordingTaskOf(RunLog* i_pLog, std::atomic<bool>* i_pDeleted = nullptr, Behaviour i_fnBehaviour = {})
        : m_pLog(i_pLog), m_pDeleted(i_pDeleted), m_fnBehaviour(std::move(i_fnBehaviour))
    {
    }
    ~RecordingTaskOf() override
    {
        if (m_pDeleted != nullptr)
        {
            m_pDeleted->store(true);
        }
    }

    SInt64 Run() override
    {
        UInt32 u32Events = this->GetEvents();
        if (u32Events & BaseT::kKillEvent)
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

// ---- Sockets and descriptors ---------------------------------------------------------------------

const UInt32 kLoopback = 0x7F000001;

// One datagram to 127.0.0.1 from a socket of its own.
inline void SendDatagram(UInt16 i_u16Port, const char* i_pszText)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(i_u16Port);
    addr.sin_addr.s_addr = htonl(kLoopback);
    sendto(fd, i_pszText, strlen(i_pszText), 0, (sockaddr*)&addr, sizeof(addr));
    close(fd);
}

// Lets the process open descriptors past select()'s reach (soft limit FD_SETSIZE + 64) while it
// lives; the soft limit is put back after. Possible() is false when the hard limit is too low.
class DescriptorsPastSelect
{
  public:
    DescriptorsPastSelect()
    {
        getrlimit(RLIMIT_NOFILE, &m_stOld);
        if (!Possible())
        {
            return;
        }
        rlimit stLimit = m_stOld;
        stLimit.rlim_cur = FD_SETSIZE + 64;
        m_bRaised = setrlimit(RLIMIT_NOFILE, &stLimit) == 0;
    }
    ~DescriptorsPastSelect()
    {
        if (m_bRaised)
        {
            setrlimit(RLIMIT_NOFILE, &m_stOld);
        }
    }
    DescriptorsPastSelect(const DescriptorsPastSelect&) = delete;
    DescriptorsPastSelect& operator=(const DescriptorsPastSelect&) = delete;
    bool Possible() const { return m_stOld.rlim_max >= FD_SETSIZE + 64; }
    bool Raised() const { return m_bRaised; }

  private:
    rlimit m_stOld{};
    bool m_bRaised = false;
};

// Takes every free descriptor below FD_SETSIZE (the last one opened reaches it) while it lives.
class LowDescriptorsTaken
{
  public:
    LowDescriptorsTaken()
    {
        int fd = open("/dev/null", O_RDONLY);
        for (; fd >= 0 && fd < FD_SETSIZE; fd = open("/dev/null", O_RDONLY))
        {
            m_vecFds.push_back(fd);
        }
        if (fd >= 0)
        {
            m_vecFds.push_back(fd);
        }
    }
    ~LowDescriptorsTaken()
    {
        for (int fd : m_vecFds)
        {
            close(fd);
        }
    }
    LowDescriptorsTaken(const LowDescriptorsTaken&) = delete;
    LowDescriptorsTaken& operator=(const LowDescriptorsTaken&) = delete;

  private:
    std::vector<int> m_vecFds;
};

#endif
