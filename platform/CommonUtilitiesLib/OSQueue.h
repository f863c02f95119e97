// Intrusive FIFO queues: an element lives inside the object it queues (its enclosing object), so
// queuing allocates nothing. OSQueue_Blocking adds a mutex and a condition for waiting consumers.
#ifndef OSQUEUE_H
#define OSQUEUE_H

#include "OSCond.h"
#include "OSHeaders.h"
#include "OSMutex.h"

class OSQueue;
class OSThread;

class OSQueueElem
{
  public:
    explicit OSQueueElem(void* i_pEnclosingObject = nullptr) : fEnclosingObject(i_pEnclosingObject) {}
    ~OSQueueElem();
    OSQueueElem(const OSQueueElem&) = delete;
    OSQueueElem& operator=(const OSQueueElem&) = delete;

    void* GetEnclosingObject() const { return fEnclosingObject; }
    void SetEnclosingObject(void* i_pObject) { fEnclosingObject = i_pObject; }

    Bool16 IsMember(const OSQueue& i_Queue) const { return fQueue == &i_Queue; }
    Bool16 IsMemberOfAnyQueue() const { return fQueue != nullptr; }
    OSQueue* InQueue() const { return fQueue; }
    // Takes the element out of whatever queue holds it.
    void Remove();

  private:
    friend class OSQueue;
    friend class OSQueueIter;

    OSQueueElem* fNext = nullptr;
    OSQueueElem* fPrev = nullptr;
    OSQueue* fQueue = nullptr;
    void* fEnclosingObject;
};

class OSQueue
{
  public:
    OSQueue();
    OSQueue(const OSQueue&) = delete;
    OSQueue& operator=(const OSQueue&) = delete;

    // Appends at the tail; the element must not be in a queue.
    void EnQueue(OSQueueElem* i_pElem);
    // Takes the head off; null when empty.
    OSQueueElem* DeQueue();
    // Takes the element out; no effect when it is not in this queue.
    void Remove(OSQueueElem* i_pElem);

    OSQueueElem* GetHead() const { return fLength ? fSentinel.fNext : nullptr; }
    OSQueueElem* GetTail() const { return fLength ? fSentinel.fPrev : nullptr; }
    UInt32 GetLength() const { return fLength; }

  private:
    friend class OSQueueIter;

    OSQueueElem fSentinel;
    UInt32 fLength;
};

// Walks a queue from head to tail; the current element may be removed only after Next().
class OSQueueIter
{
  public:
    explicit OSQueueIter(OSQueue* i_pQueue) : fQueue(i_pQueue), fCurrent(i_pQueue->GetHead()) {}

    OSQueueElem* GetCurrent() const { return fCurrent; }
    void Next();
    Bool16 IsDone() const { return fCurrent == nullptr; }

  private:
    OSQueue* fQueue;
    OSQueueElem* fCurrent;
};

class OSQueue_Blocking
{
  public:
    OSQueue_Blocking() = default;

    // Appends and wakes one waiting consumer.
    void EnQueue(OSQueueElem* i_pElem);
    // Takes the head at once; null when empty.
    OSQueueElem* DeQueue();
    // Waits at most the milliseconds for an element; null on time-out, or at once when the given
    // thread has been asked to stop.
    OSQueueElem* DeQueueBlocking(OSThread* i_pThread, SInt32 i_s32TimeoutMs);

    OSMutex* GetMutex() { return &fMutex; }
    OSCond* GetCond() { return &fCond; }
    OSQueue* GetQueue() { return &fQueue; }
    UInt32 GetLength();

  private:
    OSMutex fMutex;
    OSCond fCond;
    OSQueue fQueue;
};

#endif
