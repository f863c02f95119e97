// Reader/writer mutex: any number of readers or one writer.
#ifndef OSMUTEXRW_H
#define OSMUTEXRW_H

#include "OSHeaders.h"

#include <pthread.h>

class OSMutexRW
{
  public:
    OSMutexRW();
    ~OSMutexRW();
    OSMutexRW(const OSMutexRW&) = delete;
    OSMutexRW& operator=(const OSMutexRW&) = delete;

    void LockRead();
    void LockWrite();
    // Releases the lock held in either mode.
    void Unlock();

  private:
    pthread_rwlock_t fLock;
};

#endif
