// Tasks that can ask to be woken with the idle event after a delay, by the library's idle thread (the
// shared scheduler's idle thread).
#ifndef IDLETASK_H
#define IDLETASK_H

#include "OSHeap.h"
#include "Task.h"
#include "TaskCore.h"

class IdleTaskThread : public CoreIdleThread
{
  public:
    IdleTaskThread() = default;
};

class IdleTask : public Task
{
  public:
    // Creates and starts the idle thread, once.
    static void Initialize();

    IdleTask() : fIdleElem(static_cast<CoreTask*>(this)) {}
    ~IdleTask() override;

    // Signals this task with kIdleEvent once the milliseconds have passed (replaces an earlier wake-up).
    void SetIdleTimer(SInt64 i_s64Milliseconds);
    void CancelTimeout();

  private:
    OSHeapElem fIdleElem;
};

#endif
