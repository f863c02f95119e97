// The one scheduler behind every task pool: a task's event word and signal rule, a pool thread's wait
// and run loop, and a pool's threads. The library's Task classes and the pool-bound templates wrap it.
#ifndef TASKCORE_H
#define TASKCORE_H

#include "OSCond.h"
#include "OSHeap.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSMutexRW.h"
#include "OSQueue.h"
#include "OSThread.h"

#include <atomic>

class CoreTaskPool;

// A task runs whenever it has been signalled with events or when a delay it asked for has passed.
// Run's result: negative deletes the task, 0 waits for the next Signal, positive runs it again after
// that many milliseconds (with the idle event).
class CoreTask
{
  public:
    enum : UInt32
    {
        kKillEvent = 0x1,
        kIdleEvent = 0x2,
        kStartEvent = 0x4,
        kTimeoutEvent = 0x8,
        kReadEvent = 0x10,
        kAliveBit = 0x80000000,
    };

    // Only a pool thread deletes a task (after a negative Run); code that deletes one itself must be
    // sure it is neither queued, running nor waiting for its delay.
    virtual ~CoreTask();
    CoreTask(const CoreTask&) = delete;
    CoreTask& operator=(const CoreTask&) = delete;

    virtual SInt64 Run() = 0;

  protected:
    explicit CoreTask(CoreTaskPool* i_pPool);

    // Adds the events and makes sure the task will run; any thread may call it. With i_bToLast false
    // and three or more threads in the pool, the pool's last thread is never chosen.
    void SignalTask(UInt32 i_u32Events, Bool16 i_bToLast);
    // The pending events (cleared).
    UInt32 TakeEvents();
    // Guards the event word; a wrapper may guard its own small fields with it too.
    OSMutex* GetEventMutex() { return &fEventMutex; }

  private:
    friend class CoreTaskThread;
    friend class CoreIdleThread;

    OSMutex fEventMutex;
    UInt32 fEvents; // kAliveBit: queued, running or waiting for its delay
    Bool16 fDead;   // Run returned a negative value: signals are ignored
    CoreTaskPool* fPool;
    OSHeapElem fTimerHeapElem;
    OSQueueElem fTaskQueueElem;
};

// One pool thread: a heap of tasks waiting for their due time and a queue of signalled tasks.
class CoreTaskThread : public OSThread
{
  public:
    // Every Run holds i_pRunLock (if any) in shared mode.
    explicit CoreTaskThread(OSMutexRW* i_pRunLock = nullptr);
    // Tasks still waiting here are abandoned with the thread (shutdown).
    ~CoreTaskThread() override;

    void Entry() override;
    OSQueue_Blocking* GetQueue() { return &fTaskQueue; }

  private:
    // Due timers first; but after 2 s without waiting on the queue, queued tasks go first for up to
    // 11 picks. Waits until the next due time, or without limit for a signal when nothing is due. Null
    // once asked to stop.
    CoreTask* WaitForTask();
    // Runs the task until it is deleted, idle or waiting on this thread's heap.
    void RunTask(CoreTask* i_pTask);

    OSMutexRW* fRunLock;
    OSHeap fHeap;
    OSQueue_Blocking fTaskQueue;
    SInt64 fLastCheck;
    UInt32 fCheckCount;
};

// The threads of one pool and the round robin that picks one for a signalled task.
class CoreTaskPool
{
  public:
    typedef CoreTaskThread* (*NewThreadFn)();
    explicit CoreTaskPool(NewThreadFn i_pfnNewThread) : fNewThread(i_pfnNewThread) {}
    CoreTaskPool(const CoreTaskPool&) = delete;
    CoreTaskPool& operator=(const CoreTaskPool&) = delete;

    // Creates and starts the threads, once; a later call changes nothing. A priority of 0 leaves the
    // threads' priority alone (otherwise it is their nice value).
    void AddThreads(UInt32 i_u32Count, SInt32 i_s32Priority);
    // Stops and deletes every thread (shutdown only).
    void RemoveThreads();
    UInt32 GetNumThreads() const { return fNumThreads.load(); }
    CoreTaskThread* GetThread(UInt32 i_u32Index) const;
    // Round robin over the threads with one counter for all tasks of the pool; null without threads.
    CoreTaskThread* PickThread(Bool16 i_bToLast);

  private:
    NewThreadFn fNewThread;
    OSMutex fInitMutex;
    CoreTaskThread** fThreads = nullptr;
    std::atomic<UInt32> fNumThreads{0};
    UInt32 fThreadPicker = 0;
};

// An idle thread: a heap of wake-up times; every due entry signals its task with the idle event. The
// entries live in the tasks, and their enclosing object is the CoreTask.
class CoreIdleThread : public OSThread
{
  public:
    CoreIdleThread() : fIdleHeap(1024) {}
    ~CoreIdleThread() override;

    void Entry() override;
    // Due the milliseconds from now; replaces an earlier wake-up of the entry.
    void SetIdleTimer(OSHeapElem* i_pElem, SInt64 i_s64Milliseconds);
    void CancelTimeout(OSHeapElem* i_pElem);

  private:
    OSHeap fIdleHeap;
    OSMutex fHeapMutex;
    OSCond fHeapCond;
};

#endif
