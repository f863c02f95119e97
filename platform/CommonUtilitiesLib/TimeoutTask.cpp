// The library's time-out task: walks the registrations, signals the overdue ones, and runs again
// at the next due time it saw (at least 10 ms, at most 1000 ms later). A registration armed while it
// waits is seen on its next pass, so time-outs are coarse: up to about a second late. With nothing
// armed it waits for the next arming instead of passing.
#include "TimeoutTask.h"

#include "MyAssert.h"
#include "OS.h"

#include <atomic>

namespace
{
std::atomic<TimeoutTaskThread*> s_pTimeoutTask{nullptr};

OSMutex& InitMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

TimeoutTaskThread* GetTimeoutTask()
{
    TimeoutTaskThread* pTask = s_pTimeoutTask.load();
    if (pTask != nullptr)
    {
        return pTask;
    }
    OSMutexLocker locker(&InitMutex());
    pTask = s_pTimeoutTask.load();
    if (pTask == nullptr)
    {
        pTask = new TimeoutTaskThread();
        s_pTimeoutTask.store(pTask);
        pTask->Signal(Task::kStartEvent);
    }
    return pTask;
}
} // namespace

SInt64 TimeoutTaskThread::Run()
{
    OSMutexLocker locker(&fMutex);
    SInt64 s64Now = OS::Milliseconds();
    SInt64 s64Next = 1000;
    bool bArmed = false;
    for (OSQueueIter iter(&fQueue); !iter.IsDone(); iter.Next())
    {
        TimeoutTask* pReg = static_cast<TimeoutTask*>(iter.GetCurrent()->GetEnclosingObject());
        bArmed = bArmed || pReg->fDueTime > 0;
        if (pReg->fDueTime > 0 && s64Now >= pReg->fDueTime)
        {
            if (pReg->fTask != nullptr)
            {
                pReg->fTask->Signal(Task::kTimeoutEvent);
            }
            continue;
        }
        SInt64 s64Left = pReg->fDueTime - s64Now;
        if (pReg->fDueTime > 0 && s64Left < s64Next)
        {
            s64Next = s64Left;
        }
    }
    GetEvents();
    // Nothing armed: the next arming signals this task (a run in progress sees that signal too).
    fWaitsForArming = !bArmed;
    if (!bArmed)
    {
        return 0;
    }
    return s64Next < 10 ? 10 : s64Next;
}

// Under fMutex, after a registration's due time was set.
void TimeoutTaskThread::Armed(SInt64 i_s64DueTime)
{
    if (i_s64DueTime > 0 && fWaitsForArming)
    {
        fWaitsForArming = false;
        Signal(Task::kIdleEvent);
    }
}

void TimeoutTask::Initialize()
{
    GetTimeoutTask();
}

TimeoutTask::TimeoutTask(Task* i_pTask, SInt64 i_s64TimeoutMs)
    : fTask(i_pTask), fQueueElem(this), fDueTime(0), fInterval(0)
{
    TimeoutTaskThread* pThread = GetTimeoutTask();
    OSMutexLocker locker(&pThread->fMutex);
    fInterval = i_s64TimeoutMs;
    fDueTime = i_s64TimeoutMs > 0 ? OS::Milliseconds() + i_s64TimeoutMs : 0;
    pThread->fQueue.EnQueue(&fQueueElem);
    pThread->Armed(fDueTime);
}

TimeoutTask::~TimeoutTask()
{
    TimeoutTaskThread* pThread = s_pTimeoutTask.load();
    OSMutexLocker locker(&pThread->fMutex);
    pThread->fQueue.Remove(&fQueueElem);
}

void TimeoutTask::SetTask(Task* i_pTask)
{
    OSMutexLocker locker(&s_pTimeoutTask.load()->fMutex);
    fTask = i_pTask;
}

void TimeoutTask::SetTimeout(SInt64 i_s64TimeoutMs)
{
    OSMutexLocker locker(&s_pTimeoutTask.load()->fMutex);
    fInterval = i_s64TimeoutMs;
    fDueTime = i_s64TimeoutMs > 0 ? OS::Milliseconds() + i_s64TimeoutMs : 0;
    s_pTimeoutTask.load()->Armed(fDueTime);
}

void TimeoutTask::RefreshTimeout()
{
    TimeoutTaskThread* pThread = s_pTimeoutTask.load();
    OSMutexLocker locker(&pThread->fMutex);
    if (fInterval > 0)
    {
        fDueTime = OS::Milliseconds() + fInterval;
        pThread->Armed(fDueTime);
    }
}
