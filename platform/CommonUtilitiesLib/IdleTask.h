// Tasks that can ask to be woken with the idle event after a delay, by the library's idle thread.
#ifndef IDLETASK_H
#define IDLETASK_H

#include "OSCond.h"
#include "OSHeap.h"
#include "OSMutex.h"
#include "OSThread.h"
#include "Task.h"

class IdleTask;

class IdleTaskThread : public OSThread
{
  public:
    IdleTaskThread() : fIdleHeap(1024) {}
    ~IdleTaskThread() override;

    void Entry() override;

  private:
    friend class IdleTask;

    void SetIdleTimer(IdleTask* i_pTask, SInt64 i_s64Milliseconds);
    void CancelTimeout(IdleTask* i_pTask);

    OSHeap fIdleHeap;
    OSMutex fHeapMutex;
    OSCond fHeapCond;
};

class IdleTask : public Task
{
  public:
    // Creates and starts the idle thread, once.
    static void Initialize();

    IdleTask() : fIdleElem(this) {}
    ~IdleTask() override;

    // Signals this task with kIdleEvent once the milliseconds have passed (replaces an earlier wake-up).
    void SetIdleTimer(SInt64 i_s64Milliseconds);
    void CancelTimeout();

  private:
    friend class IdleTaskThread;

    OSHeapElem fIdleElem;
};

#endif
