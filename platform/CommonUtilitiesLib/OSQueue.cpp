// Intrusive FIFO queues.
#include "OSQueue.h"

#include "MyAssert.h"
#include "OSThread.h"

OSQueueElem::~OSQueueElem()
{
    // An element destroyed while queued would leave its neighbours pointing at freed memory, so it
    // must be taken out first.
    KX_ASSERT(fQueue == nullptr);
}

void OSQueueElem::Remove()
{
    if (fQueue != nullptr)
    {
        fQueue->Remove(this);
    }
}

OSQueue::OSQueue() : fLength(0)
{
    // An empty queue is the sentinel linked to itself, so EnQueue and Remove never test for a null
    // neighbour; the sentinel is never counted or handed out.
    fSentinel.fNext = &fSentinel;
    fSentinel.fPrev = &fSentinel;
}

void OSQueue::EnQueue(OSQueueElem* i_pElem)
{
    KX_ASSERT(i_pElem != nullptr);
    KX_ASSERT(i_pElem->fQueue == nullptr);
    // Links in before the sentinel, after the current tail. On an empty queue fSentinel.fPrev is
    // the sentinel itself, so the element becomes both head and tail.
    i_pElem->fNext = &fSentinel;
    i_pElem->fPrev = fSentinel.fPrev;
    fSentinel.fPrev->fNext = i_pElem;
    fSentinel.fPrev = i_pElem;
    i_pElem->fQueue = this;
    ++fLength;
}

OSQueueElem* OSQueue::DeQueue()
{
    if (fLength == 0)
    {
        return nullptr;
    }
    OSQueueElem* pElem = fSentinel.fNext;
    Remove(pElem);
    return pElem;
}

void OSQueue::Remove(OSQueueElem* i_pElem)
{
    if (i_pElem == nullptr || i_pElem->fQueue != this)
    {
        return;
    }
    i_pElem->fPrev->fNext = i_pElem->fNext;
    i_pElem->fNext->fPrev = i_pElem->fPrev;
    // Clearing the links and fQueue lets the element join any queue again and satisfies its
    // destructor's check.
    i_pElem->fNext = nullptr;
    i_pElem->fPrev = nullptr;
    i_pElem->fQueue = nullptr;
    --fLength;
}

void OSQueueIter::Next()
{
    if (fCurrent == nullptr)
    {
        return;
    }
    OSQueueElem* pNext = fCurrent->fNext;
    // Reaching the sentinel ends the walk.
    fCurrent = (pNext == &fQueue->fSentinel || pNext == nullptr) ? nullptr : pNext;
}

void OSQueue_Blocking::EnQueue(OSQueueElem* i_pElem)
{
    {
        OSMutexLocker locker(&fMutex);
        fQueue.EnQueue(i_pElem);
    }
    // Signalled after the unlock, so the woken thread does not block again on the mutex. No wake-up
    // is lost: a waiter looks at the queue under the mutex before it waits.
    fCond.Signal();
}

OSQueueElem* OSQueue_Blocking::DeQueue()
{
    OSMutexLocker locker(&fMutex);
    return fQueue.DeQueue();
}

OSQueueElem* OSQueue_Blocking::DeQueueBlocking(OSThread* i_pThread, SInt32 i_s32TimeoutMs)
{
    OSMutexLocker locker(&fMutex);
    // The length is checked under the mutex, and the wait releases the mutex. The thread waits
    // only once, so it gets null whenever that wait ends with the queue still empty; a timeout of
    // 0 or less waits without limit.
    if (fQueue.GetLength() == 0 && (i_pThread == nullptr || !i_pThread->IsStopRequested()))
    {
        fCond.TimedWait(&fMutex, i_s32TimeoutMs);
    }
    return fQueue.DeQueue();
}

UInt32 OSQueue_Blocking::GetLength()
{
    OSMutexLocker locker(&fMutex);
    return fQueue.GetLength();
}
