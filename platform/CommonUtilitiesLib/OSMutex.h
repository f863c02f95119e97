// Recursive mutex: the thread that holds it may lock it again; OSCond can release it whole.
#ifndef OSMUTEX_H
#define OSMUTEX_H

#include "OSHeaders.h"

#include <atomic>
#include <pthread.h>

class OSMutex
{
  public:
    OSMutex();
    ~OSMutex();
    OSMutex(const OSMutex&) = delete;
    OSMutex& operator=(const OSMutex&) = delete;

    void Lock();
    void Unlock();
    Bool16 TryLock();

    // The same as Lock/Unlock: every lock of this mutex is recursive.
    void RecursiveLock() { Lock(); }
    void RecursiveUnlock() { Unlock(); }

  private:
    friend class OSCond;

    pthread_mutex_t fMutex;
    std::atomic<pthread_t> fHolder;
    UInt32 fHolderCount;
};

// Holds a mutex for the life of a scope; a null mutex is ignored.
class OSMutexLocker
{
  public:
    explicit OSMutexLocker(OSMutex* i_pMutex) : fMutex(i_pMutex)
    {
        if (fMutex)
        {
            fMutex->Lock();
        }
    }
    ~OSMutexLocker()
    {
        if (fMutex)
        {
            fMutex->Unlock();
        }
    }
    OSMutexLocker(const OSMutexLocker&) = delete;
    OSMutexLocker& operator=(const OSMutexLocker&) = delete;

  private:
    OSMutex* fMutex;
};

#endif
