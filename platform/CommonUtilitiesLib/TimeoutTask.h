// Time-out registrations in milliseconds: a registration signals its task with kTimeoutEvent once
// its time has passed, and again about once a second until it is refreshed or disarmed.
#ifndef TIMEOUTTASK_H
#define TIMEOUTTASK_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSQueue.h"
#include "Task.h"

class TimeoutTaskThread : public Task
{
  public:
    TimeoutTaskThread() = default;
    SInt64 Run() override;

  private:
    friend class TimeoutTask;

    void Armed(SInt64 i_s64DueTime);

    OSMutex fMutex;
    OSQueue fQueue;
    bool fWaitsForArming = false;
};

class TimeoutTask
{
  public:
    // Creates the library's time-out task and starts it, once (after TaskThreadPool::AddThreads).
    static void Initialize();

    // A registration for the task; 0 milliseconds leaves it disarmed.
    TimeoutTask(Task* i_pTask, SInt64 i_s64TimeoutMs = 0);
    ~TimeoutTask();
    TimeoutTask(const TimeoutTask&) = delete;
    TimeoutTask& operator=(const TimeoutTask&) = delete;

    void SetTask(Task* i_pTask);
    // Arms the registration for the milliseconds from now; 0 disarms it.
    void SetTimeout(SInt64 i_s64TimeoutMs);
    // Arms it again for its interval from now.
    void RefreshTimeout();

  private:
    friend class TimeoutTaskThread;

    Task* fTask;
    OSQueueElem fQueueElem;
    SInt64 fDueTime;
    SInt64 fInterval;
};

#endif
