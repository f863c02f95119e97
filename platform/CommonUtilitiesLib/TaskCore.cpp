// The one scheduler behind every task pool: signal rule, pool thread wait and run loop, thread pick.
#include "TaskCore.h"

#include "MyAssert.h"
#include "OS.h"
#include "atomic.h"

CoreTask::CoreTask(CoreTaskPool* i_pPool)
    : fEvents(0), fDead(false), fPool(i_pPool), fTimerHeapElem(this), fTaskQueueElem(this)
{
}

CoreTask::~CoreTask() {}

void CoreTask::SignalTask(UInt32 i_u32Events, Bool16 i_bToLast)
{
    {
        OSMutexLocker locker(&fEventMutex);
        if (fDead)
        {
            return;
        }
        UInt32 u32Old = fEvents;
        // kAliveBit marks the task as already in the scheduler's hands. Example: fEvents 0 and
        // kReadEvent give 0x80000010 and the task is queued; a following kTimeoutEvent gives
        // 0x80000018 and returns here without queueing it twice.
        fEvents |= i_u32Events | kAliveBit;
        if (u32Old & kAliveBit)
        {
            return; // queued, running or waiting: it sees the new bits
        }
    }
    // The thread is picked outside the event mutex. A task waiting for its delay also has
    // kAliveBit, so a signal then does not wake it early.
    CoreTaskThread* pThread = fPool->PickThread(i_bToLast);
    if (pThread != nullptr)
    {
        pThread->GetQueue()->EnQueue(&fTaskQueueElem);
    }
}

UInt32 CoreTask::TakeEvents()
{
    OSMutexLocker locker(&fEventMutex);
    UInt32 u32Events = fEvents & ~kAliveBit;
    // kAliveBit is kept so that signals arriving while Run works only add bits and do not queue
    // the task again.
    fEvents &= kAliveBit;
    return u32Events;
}

CoreTaskThread::CoreTaskThread(OSMutexRW* i_pRunLock)
    : fRunLock(i_pRunLock), fHeap(1024), fLastCheck(0), fCheckCount(0)
{
}

CoreTaskThread::~CoreTaskThread()
{
    // The thread is stopped before the heap and queue are emptied, so its loop can no longer touch
    // them; the tasks in them are not deleted.
    StopAndWaitForThread();
    while (fHeap.ExtractMin() != nullptr)
    {
    }
    while (fTaskQueue.DeQueue() != nullptr)
    {
    }
}

CoreTask* CoreTaskThread::WaitForTask()
{
    for (;;)
    {
        SInt64 s64Now = OS::Milliseconds();
        // Taken when at least 2000 ms have passed since this thread last waited on its queue.
        if (s64Now - fLastCheck > 1999)
        {
            // Due delays kept this thread busy: give queued tasks their turn first, for a while.
            if (++fCheckCount > 10)
            {
                // After 11 passes in this branch the window closes; an empty queue closes it at
                // once (below).
                fLastCheck = s64Now;
                fCheckCount = 0;
            }
            OSQueueElem* pElem = fTaskQueue.DeQueue();
            if (pElem != nullptr)
            {
                return static_cast<CoreTask*>(pElem->GetEnclosingObject());
            }
            fLastCheck = s64Now;
            fCheckCount = 0;
        }
        else if (fHeap.CurrentHeapSize() > 0 && fHeap.PeekMin()->GetValue() <= s64Now)
        {
            return static_cast<CoreTask*>(fHeap.ExtractMin()->GetEnclosingObject());
        }
        else
        {
            // Until the next due time, or (nothing due) until a task is queued or a stop is asked for:
            // only this thread puts tasks on its heap, so nothing else can fall due meanwhile.
            SInt64 s64Wait = fHeap.CurrentHeapSize() > 0 ? fHeap.PeekMin()->GetValue() - s64Now : 0;
            KX_ASSERT(s64Wait >= 0);
            // A due time that is already now or past is waited 1 ms, because a wait of 0 means no
            // limit.
            if (fHeap.CurrentHeapSize() > 0 && s64Wait < 1)
            {
                s64Wait = 1;
            }
            // Capped so the cast to SInt32 below keeps the value positive.
            if (s64Wait > 0x7FFFFFFF)
            {
                s64Wait = 0x7FFFFFFF;
            }
            // Waiting on the queue counts as a queue check for the 2 s rule above.
            fLastCheck = s64Now;
            OSQueueElem* pElem = fTaskQueue.DeQueueBlocking(this, (SInt32)s64Wait);
            if (pElem != nullptr)
            {
                return static_cast<CoreTask*>(pElem->GetEnclosingObject());
            }
        }
        // Checked after every pass, so a stop request that wakes the wait ends the loop with null.
        if (IsStopRequested())
        {
            return nullptr;
        }
    }
}

void CoreTaskThread::RunTask(CoreTask* i_pTask)
{
    for (;;)
    {
        if (fRunLock != nullptr)
        {
            // Run holds the lock shared, so whoever takes it exclusively waits until no task is
            // running.
            fRunLock->LockRead();
        }
        JobBeginMonitor(0);
        SInt64 s64Result = i_pTask->Run();
        JobEndMonitor();
        if (fRunLock != nullptr)
        {
            fRunLock->Unlock();
        }

        if (s64Result < 0)
        {
            {
                OSMutexLocker locker(&i_pTask->fEventMutex);
                // Set under the mutex, so any later SignalTask returns at once instead of queueing
                // a deleted task.
                i_pTask->fDead = true;
            }
            delete i_pTask;
            return;
        }
        if (s64Result == 0)
        {
            OSMutexLocker locker(&i_pTask->fEventMutex);
            // Exactly kAliveBit means no event came during Run; clearing the word lets the next
            // signal queue the task again.
            if (i_pTask->fEvents == CoreTask::kAliveBit)
            {
                i_pTask->fEvents = 0;
                return;
            }
            continue; // events came while it ran: run it again on this thread
        }
        // Example: Run returns 250 at 10000 ms, so the task falls due at 10250 on this thread's
        // heap, with kAliveBit still set.
        i_pTask->fTimerHeapElem.SetValue(OS::Milliseconds() + s64Result);
        fHeap.Insert(&i_pTask->fTimerHeapElem);
        OSMutexLocker locker(&i_pTask->fEventMutex);
        i_pTask->fEvents |= CoreTask::kIdleEvent;
        return;
    }
}

void CoreTaskThread::Entry()
{
    for (;;)
    {
        CoreTask* pTask = WaitForTask();
        if (pTask == nullptr)
        {
            return;
        }
        RunTask(pTask);
    }
}

void CoreTaskPool::AddThreads(UInt32 i_u32Count, SInt32 i_s32Priority)
{
    OSMutexLocker locker(&fInitMutex);
    if (fThreads != nullptr || i_u32Count == 0)
    {
        return;
    }
    CoreTaskThread** ppThreads = new CoreTaskThread*[i_u32Count];
    for (UInt32 i = 0; i < i_u32Count; ++i)
    {
        ppThreads[i] = fNewThread();
        if (i_s32Priority != 0)
        {
            ppThreads[i]->SetPriority(i_s32Priority);
        }
        ppThreads[i]->Start();
    }
    fThreads = ppThreads;
    // The count is stored last, so PickThread only sees threads once the array is complete.
    fNumThreads.store(i_u32Count);
}

void CoreTaskPool::RemoveThreads()
{
    OSMutexLocker locker(&fInitMutex);
    // Zeroed first, so PickThread returns null from this point on.
    UInt32 u32Count = fNumThreads.exchange(0);
    for (UInt32 i = 0; i < u32Count; ++i)
    {
        CoreTaskThread* pThread = fThreads[i];
        pThread->SendStopRequest();
        // Signalled under the queue mutex, so a thread about to block in DeQueueBlocking cannot
        // miss the wake-up.
        OSMutexLocker queueLocker(pThread->GetQueue()->GetMutex());
        pThread->GetQueue()->GetCond()->Signal();
    }
    for (UInt32 i = 0; i < u32Count; ++i)
    {
        // All stop requests go out before the first delete, so the threads stop side by side while
        // each destructor waits for its own.
        delete fThreads[i];
    }
    delete[] fThreads;
    fThreads = nullptr;
}

CoreTaskThread* CoreTaskPool::GetThread(UInt32 i_u32Index) const
{
    return i_u32Index < fNumThreads.load() ? fThreads[i_u32Index] : nullptr;
}

CoreTaskThread* CoreTaskPool::PickThread(Bool16 i_bToLast)
{
    UInt32 u32Count = fNumThreads.load();
    if (u32Count == 0)
    {
        return nullptr;
    }
    UInt32 u32Counter = kx_atomic_add(&fThreadPicker, 1);
    // Example: with 4 threads and i_bToLast false the index is counter % 3, so thread 3 is never
    // picked; with 2 threads both can be picked.
    UInt32 u32Index = (!i_bToLast && u32Count >= 3) ? u32Counter % (u32Count - 1) : u32Counter % u32Count;
    return fThreads[u32Index];
}

CoreIdleThread::~CoreIdleThread()
{
    SendStopRequest();
    {
        OSMutexLocker locker(&fHeapMutex);
        // Signalled under the heap mutex, so Entry cannot miss the wake-up between checking the
        // stop flag and waiting.
        fHeapCond.Signal();
    }
    StopAndWaitForThread();
}

void CoreIdleThread::SetIdleTimer(OSHeapElem* i_pElem, SInt64 i_s64Milliseconds)
{
    OSMutexLocker locker(&fHeapMutex);
    // Removed first, so that arming again replaces the earlier wake-up; the signal then makes
    // Entry work out its wait again.
    fIdleHeap.Remove(i_pElem);
    i_pElem->SetValue(OS::Milliseconds() + i_s64Milliseconds);
    fIdleHeap.Insert(i_pElem);
    fHeapCond.Signal();
}

void CoreIdleThread::CancelTimeout(OSHeapElem* i_pElem)
{
    OSMutexLocker locker(&fHeapMutex);
    fIdleHeap.Remove(i_pElem);
}

void CoreIdleThread::Entry()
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
            CoreTask* pTask = static_cast<CoreTask*>(fIdleHeap.ExtractMin()->GetEnclosingObject());
            KX_ASSERT(pTask != nullptr);
            // Signalled while fHeapMutex is held; the entry was already extracted, so it fires
            // once per SetIdleTimer.
            pTask->SignalTask(CoreTask::kIdleEvent, true);
        }
        if (fIdleHeap.CurrentHeapSize() > 0)
        {
            SInt64 s64Wait = fIdleHeap.PeekMin()->GetValue() - s64Now;
            // Positive, because every entry due at s64Now or earlier was extracted just above.
            KX_ASSERT(s64Wait > 0);
            fHeapCond.TimedWait(&fHeapMutex, (SInt32)s64Wait);
        }
    }
}
