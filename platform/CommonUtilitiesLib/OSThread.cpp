// Base of the library's threads.
#include "OSThread.h"

#include "MyAssert.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// 0 keeps pthread's default stack size; Initialize must run before Start for its value to apply.
UInt32 OSThread::sStackSize = 0;

namespace
{
// Set by EntryPoint on each thread this class starts, so GetCurrent stays null on any other
// thread.
thread_local OSThread* t_pCurrentThread = nullptr;
}

void OSThread::Initialize(UInt32 i_u32StackSize)
{
    sStackSize = i_u32StackSize;
}

OSThread::OSThread()
    : fThreadID(), fJoinable(false), fStopRequested(false), fKernelTid(0), fNice(0), fWoken(false)
{
}

OSThread::~OSThread()
{
    StopAndWaitForThread();
}

void OSThread::Start()
{
    KX_ASSERT(!fJoinable);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (sStackSize != 0)
    {
        pthread_attr_setstacksize(&attr, sStackSize);
    }
    int err = pthread_create(&fThreadID, &attr, EntryPoint, this);
    pthread_attr_destroy(&attr);
    KX_ASSERTV(err == 0, err);
    fJoinable = true;
}

void* OSThread::EntryPoint(void* i_pThread)
{
    OSThread* pThread = static_cast<OSThread*>(i_pThread);
    t_pCurrentThread = pThread;
    // The kernel thread id is stored before Entry runs, so SetPriority from another thread can act
    // on this thread. A nice value set before the start is applied here, because setpriority on a
    // Linux thread id affects only that thread.
    pThread->fKernelTid.store((pid_t)syscall(SYS_gettid));
    SInt32 s32Nice = pThread->fNice.load();
    if (s32Nice != 0)
    {
        setpriority(PRIO_PROCESS, (id_t)pThread->fKernelTid.load(), s32Nice);
    }
    pThread->Entry();
    return nullptr;
}

void OSThread::SendStopRequest()
{
    fStopRequested.store(true);
    Wake();
}

void OSThread::Wake()
{
    std::lock_guard<std::mutex> objLock(fWakeMutex);
    // fWoken is written under fWakeMutex, so a Wake that comes before WaitForWake is not lost: the
    // predicate sees it and the next wait returns at once.
    fWoken = true;
    fWakeCond.notify_all();
}

Bool16 OSThread::WaitForWake(UInt32 i_u32Milliseconds)
{
    std::unique_lock<std::mutex> objLock(fWakeMutex);
    // The predicate guards against spurious wake-ups. A stop request also ends the wait, because
    // SendStopRequest calls Wake after setting the flag.
    auto fnDone = [this] { return fWoken || fStopRequested.load(); };
    if (i_u32Milliseconds == 0)
    {
        fWakeCond.wait(objLock, fnDone);
    }
    else
    {
        fWakeCond.wait_for(objLock, std::chrono::milliseconds(i_u32Milliseconds), fnDone);
    }
    // Consumes the wake so the next wait blocks again; a stop request stays set.
    fWoken = false;
    return fStopRequested.load();
}

void OSThread::StopAndWaitForThread()
{
    SendStopRequest();
    // A thread never joins itself, which would deadlock. When it was never started or is already
    // joined, only the stop flag is set.
    if (!fJoinable || pthread_equal(fThreadID, pthread_self()))
    {
        return;
    }
    pthread_join(fThreadID, nullptr);
    fJoinable = false;
}

Bool16 OSThread::SetPriority(SInt32 i_s32Nice)
{
    fNice.store(i_s32Nice);
    pid_t tid = fKernelTid.load();
    // Before the thread runs, only the stored value is kept for EntryPoint to apply, and the call
    // counts as success.
    if (tid == 0)
    {
        return true;
    }
    return setpriority(PRIO_PROCESS, (id_t)tid, i_s32Nice) == 0;
}

void OSThread::Sleep(UInt32 i_u32Milliseconds)
{
    struct timespec ts;
    ts.tv_sec = i_u32Milliseconds / 1000;
    ts.tv_nsec = (long)(i_u32Milliseconds % 1000) * 1000000L;
    // nanosleep writes the remaining time back into ts, so after a signal the sleep resumes for
    // what is left instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

void OSThread::ThreadYield()
{
    sched_yield();
}

OSThread* OSThread::GetCurrent()
{
    return t_pCurrentThread;
}
