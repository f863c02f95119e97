// Reader/writer mutex.
#include "OSMutexRW.h"

OSMutexRW::OSMutexRW()
{
    pthread_rwlock_init(&fLock, nullptr);
}

OSMutexRW::~OSMutexRW()
{
    pthread_rwlock_destroy(&fLock);
}

void OSMutexRW::LockRead()
{
    pthread_rwlock_rdlock(&fLock);
}

void OSMutexRW::LockWrite()
{
    pthread_rwlock_wrlock(&fLock);
}

// pthread_rwlock_unlock serves both modes, so one call releases a read or a write hold; the caller
// must hold it.
void OSMutexRW::Unlock()
{
    pthread_rwlock_unlock(&fLock);
}
