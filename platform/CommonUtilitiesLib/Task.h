// Tasks of the library's own thread pool: a task runs whenever it has been signalled with events or
// when a delay it asked for has passed. Run's result: negative deletes the task, 0 waits for the next
// Signal, positive runs it again after that many milliseconds.
#ifndef TASK_H
#define TASK_H

#include "OSHeap.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSQueue.h"
#include "OSThread.h"

#include <atomic>

class Task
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

    Task();
    // Only the pool thread deletes a task (after a negative Run); code that deletes one itself must
    // be sure it is neither queued, running nor waiting for its delay.
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual SInt64 Run() = 0;

    // Adds the events and makes sure the task will run; callable from any thread.
    void Signal(UInt32 i_u32Events);
    // The pending events (cleared); call it in Run, normally first.
    UInt32 GetEvents();

  private:
    friend class TaskThread;

    OSMutex fMutex;
    UInt32 fEvents;
    Bool16 fDead;
    OSHeapElem fTimerHeapElem;
    OSQueueElem fTaskQueueElem;
};

class TaskThread : public OSThread
{
  public:
    TaskThread();
    ~TaskThread() override;

    void Entry() override;
    OSQueue_Blocking* GetQueue() { return &fTaskQueue; }

  private:
    Task* WaitForTask();

    OSHeap fHeap;
    OSQueue_Blocking fTaskQueue;
    SInt64 fLastCheck;
    UInt32 fCheckCount;
};

class TaskThreadPool
{
  public:
    // Creates and starts the threads, once; later calls change nothing. Returns true.
    static Bool16 AddThreads(UInt32 i_u32NumThreads);
    // Stops and deletes every thread (shutdown only).
    static void RemoveThreads();
    static UInt32 GetNumThreads() { return sNumTaskThreads.load(); }
    static TaskThread* GetThread(UInt32 i_u32Index);

  private:
    friend class Task;

    static TaskThread** sTaskThreadArray;
    static std::atomic<UInt32> sNumTaskThreads;
    static UInt32 sThreadPicker;
};

#endif
