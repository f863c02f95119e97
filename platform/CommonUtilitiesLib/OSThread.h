// Base of the library's threads: a derived class supplies Entry; stop requests are cooperative.
#ifndef OSTHREAD_H
#define OSTHREAD_H

#include "OSHeaders.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

class OSThread
{
  public:
    // Stack size in bytes of the threads started afterwards (0: the system's default).
    static void Initialize(UInt32 i_u32StackSize);

    OSThread();
    // Stops the thread and waits for it. A derived class whose Entry uses its own members must call
    // StopAndWaitForThread in its own destructor, before those members go.
    virtual ~OSThread();
    OSThread(const OSThread&) = delete;
    OSThread& operator=(const OSThread&) = delete;

    virtual void Entry() = 0;
    // The task pool this thread serves; -1 for a plain thread.
    virtual SInt32 GetTemplateID() { return -1; }

    void Start();
    // Also ends a WaitForWake of the thread.
    void SendStopRequest();
    Bool16 IsStopRequested() const { return fStopRequested.load(); }
    // On the thread itself: returns after the milliseconds (0: no limit), at a Wake or at a stop
    // request, whichever comes first; a Wake given while the thread was not waiting ends the next wait
    // at once. True when a stop is requested.
    Bool16 WaitForWake(UInt32 i_u32Milliseconds);
    // From any thread: ends the thread's current or next WaitForWake.
    void Wake();
    // Asks the thread to stop and waits until its Entry has returned; no effect on the thread itself.
    void StopAndWaitForThread();

    // Nice value of this thread (Linux: per-thread); taken when the thread starts if not yet running.
    Bool16 SetPriority(SInt32 i_s32Nice);

    // Bracket one job (one task run); nothing watches jobs here, so they cost nothing.
    void JobBeginMonitor(int /*i_s32JobType*/) {}
    void JobEndMonitor() {}

    static void Sleep(UInt32 i_u32Milliseconds);
    static void ThreadYield();
    // The OSThread running the caller, null for threads not started by this class.
    static OSThread* GetCurrent();

  private:
    static void* EntryPoint(void* i_pThread);

    pthread_t fThreadID;
    Bool16 fJoinable;
    std::atomic<bool> fStopRequested;
    std::atomic<pid_t> fKernelTid;
    std::atomic<SInt32> fNice;
    std::mutex fWakeMutex;
    std::condition_variable fWakeCond;
    bool fWoken;

    static UInt32 sStackSize;
};

#endif
