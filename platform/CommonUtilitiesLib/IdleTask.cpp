// The idle thread: a heap of wake-up times, each due entry signals its task with kIdleEvent.
#include "IdleTask.h"

#include "MyAssert.h"
#include "OS.h"

#include <atomic>

namespace
{
// Set once the idle thread runs.
std::atomic<IdleTaskThread*> s_pIdleThread{nullptr};

OSMutex& InitMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
} // namespace

IdleTaskThread::~IdleTaskThread()
{
    SendStopRequest();
    {
        OSMutexLocker locker(&fHeapMutex);
        fHeapCond.Signal();
    }
    StopAndWaitForThread();
}

void IdleTaskThread::SetIdleTimer(IdleTask* i_pTask, SInt64 i_s64Milliseconds)
{
    OSMutexLocker locker(&fHeapMutex);
    fIdleHeap.Remove(&i_pTask->fIdleElem);
    i_pTask->fIdleElem.SetValue(OS::Milliseconds() + i_s64Milliseconds);
    fIdleHeap.Insert(&i_pTask->fIdleElem);
    fHeapCond.Signal();
}

void IdleTaskThread::CancelTimeout(IdleTask* i_pTask)
{
    OSMutexLocker locker(&fHeapMutex);
    fIdleHeap.Remove(&i_pTask->fIdleElem);
}

void IdleTaskThread::Entry()
{
    OSMutexLocker locker(&fHeapMutex);
    while (!IsStopRequested())
    {
        if (fIdleHeap.CurrentHeapSize() == 0)
        {
            fHeapCond.Wait(&fHeapMutex);
            continue;
        }
        SInt64 s64Now = OS::Milliseconds();
        while (fIdleHeap.CurrentHeapSize() > 0 && fIdleHeap.PeekMin()->GetValue() <= s64Now)
        {
            IdleTask* pTask = static_cast<IdleTask*>(fIdleHeap.ExtractMin()->GetEnclosingObject());
            KX_ASSERT(pTask != nullptr);
            pTask->Signal(Task::kIdleEvent);
        }
        if (fIdleHeap.CurrentHeapSize() > 0)
        {
            SInt64 s64Wait = fIdleHeap.PeekMin()->GetValue() - s64Now;
            KX_ASSERT(s64Wait > 0);
            fHeapCond.TimedWait(&fHeapMutex, (SInt32)s64Wait);
        }
    }
}

void IdleTask::Initialize()
{
    OSMutexLocker locker(&InitMutex());
    if (s_pIdleThread.load() != nullptr)
    {
        return;
    }
    IdleTaskThread* pThread = new IdleTaskThread();
    pThread->Start();
    s_pIdleThread.store(pThread);
}

IdleTask::~IdleTask()
{
    CancelTimeout();
}

void IdleTask::SetIdleTimer(SInt64 i_s64Milliseconds)
{
    IdleTaskThread* pThread = s_pIdleThread.load();
    KX_ASSERT(pThread != nullptr);
    pThread->SetIdleTimer(this, i_s64Milliseconds);
}

void IdleTask::CancelTimeout()
{
    IdleTaskThread* pThread = s_pIdleThread.load();
    if (pThread != nullptr)
    {
        pThread->CancelTimeout(this);
    }
}
