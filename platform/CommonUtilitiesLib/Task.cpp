// The library's task pool: per-thread task queues and delay heaps, round-robin thread selection.
#include "Task.h"

#include "MyAssert.h"
#include "OS.h"
#include "atomic.h"

TaskThread** TaskThreadPool::sTaskThreadArray = nullptr;
std::atomic<UInt32> TaskThreadPool::sNumTaskThreads{0};
UInt32 TaskThreadPool::sThreadPicker = 0;

namespace
{
OSMutex& PoolMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
} // namespace

Task::Task() : fEvents(0), fDead(false), fTimerHeapElem(this), fTaskQueueElem(this) {}

Task::~Task() {}

void Task::Signal(UInt32 i_u32Events)
{
    {
        OSMutexLocker locker(&fMutex);
        if (fDead)
        {
            return;
        }
        UInt32 u32Old = fEvents;
        fEvents |= i_u32Events | kAliveBit;
        if (u32Old & kAliveBit)
        {
            return; // queued, running or waiting: it will see the new bits
        }
    }
    UInt32 u32Count = TaskThreadPool::sNumTaskThreads.load();
    if (u32Count == 0)
    {
        return;
    }
    UInt32 u32Index = kx_atomic_add(&TaskThreadPool::sThreadPicker, 1) % u32Count;
    TaskThreadPool::sTaskThreadArray[u32Index]->GetQueue()->EnQueue(&fTaskQueueElem);
}

UInt32 Task::GetEvents()
{
    OSMutexLocker locker(&fMutex);
    UInt32 u32Events = fEvents & ~kAliveBit;
    fEvents &= kAliveBit;
    return u32Events;
}

TaskThread::TaskThread() : fHeap(1024), fLastCheck(0), fCheckCount(0) {}

TaskThread::~TaskThread()
{
    StopAndWaitForThread();
    // Tasks still waiting here are abandoned with the thread (shutdown).
    while (fHeap.ExtractMin() != nullptr)
    {
    }
    while (fTaskQueue.DeQueue() != nullptr)
    {
    }
}

Task* TaskThread::WaitForTask()
{
    for (;;)
    {
        SInt64 s64Now = OS::Milliseconds();
        if (s64Now - fLastCheck > 1999)
        {
            // Due delays kept this thread busy: give queued tasks their turn first, for a while.
            if (++fCheckCount > 10)
            {
                fLastCheck = s64Now;
                fCheckCount = 0;
            }
            OSQueueElem* pElem = fTaskQueue.DeQueue();
            if (pElem != nullptr)
            {
                return static_cast<Task*>(pElem->GetEnclosingObject());
            }
            fLastCheck = s64Now;
            fCheckCount = 0;
        }
        else if (fHeap.CurrentHeapSize() > 0 && fHeap.PeekMin()->GetValue() <= s64Now)
        {
            return static_cast<Task*>(fHeap.ExtractMin()->GetEnclosingObject());
        }
        else
        {
            SInt64 s64Wait = fHeap.CurrentHeapSize() > 0 ? fHeap.PeekMin()->GetValue() - s64Now : 0;
            KX_ASSERT(s64Wait >= 0);
            if (s64Wait < 10)
            {
                s64Wait = 10;
            }
            fLastCheck = s64Now;
            OSQueueElem* pElem = fTaskQueue.DeQueueBlocking(this, (SInt32)s64Wait);
            if (pElem != nullptr)
            {
                return static_cast<Task*>(pElem->GetEnclosingObject());
            }
        }
        if (IsStopRequested())
        {
            return nullptr;
        }
    }
}

void TaskThread::Entry()
{
    for (;;)
    {
        Task* pTask = WaitForTask();
        if (pTask == nullptr)
        {
            return;
        }
        for (;;)
        {
            JobBeginMonitor(0);
            SInt64 s64Result = pTask->Run();
            JobEndMonitor();
            if (s64Result < 0)
            {
                {
                    OSMutexLocker locker(&pTask->fMutex);
                    pTask->fDead = true;
                }
                delete pTask;
                break;
            }
            if (s64Result == 0)
            {
                OSMutexLocker locker(&pTask->fMutex);
                if (pTask->fEvents == Task::kAliveBit)
                {
                    pTask->fEvents = 0;
                    break;
                }
                continue; // events came while it ran: run it again here
            }
            pTask->fTimerHeapElem.SetValue(OS::Milliseconds() + s64Result);
            fHeap.Insert(&pTask->fTimerHeapElem);
            OSMutexLocker locker(&pTask->fMutex);
            pTask->fEvents |= Task::kIdleEvent;
            break;
        }
        ThreadYield();
    }
}

Bool16 TaskThreadPool::AddThreads(UInt32 i_u32NumThreads)
{
    OSMutexLocker locker(&PoolMutex());
    if (sTaskThreadArray != nullptr || i_u32NumThreads == 0)
    {
        return true;
    }
    TaskThread** ppThreads = new TaskThread*[i_u32NumThreads];
    for (UInt32 i = 0; i < i_u32NumThreads; ++i)
    {
        ppThreads[i] = new TaskThread();
        ppThreads[i]->Start();
    }
    sTaskThreadArray = ppThreads;
    sNumTaskThreads.store(i_u32NumThreads);
    return true;
}

void TaskThreadPool::RemoveThreads()
{
    OSMutexLocker locker(&PoolMutex());
    UInt32 u32Count = sNumTaskThreads.exchange(0);
    for (UInt32 i = 0; i < u32Count; ++i)
    {
        TaskThread* pThread = sTaskThreadArray[i];
        pThread->SendStopRequest();
        OSMutexLocker queueLocker(pThread->GetQueue()->GetMutex());
        pThread->GetQueue()->GetCond()->Signal();
    }
    for (UInt32 i = 0; i < u32Count; ++i)
    {
        delete sTaskThreadArray[i];
    }
    delete[] sTaskThreadArray;
    sTaskThreadArray = nullptr;
}

TaskThread* TaskThreadPool::GetThread(UInt32 i_u32Index)
{
    OSMutexLocker locker(&PoolMutex());
    return i_u32Index < sNumTaskThreads.load() ? sTaskThreadArray[i_u32Index] : nullptr;
}
