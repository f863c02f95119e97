// Recursive mutex over a plain pthread mutex, with the holder and depth kept here so that a
// condition wait can release every level at once. Only the holder reads or writes the depth; the
// holder field is atomic because other threads compare it with themselves.
#include "OSMutex.h"

#include "MyAssert.h"

OSMutex::OSMutex() : fHolder(pthread_t()), fHolderCount(0)
{
    pthread_mutex_init(&fMutex, nullptr);
}

OSMutex::~OSMutex()
{
    pthread_mutex_destroy(&fMutex);
}

void OSMutex::Lock()
{
    pthread_t self = pthread_self();
    if (pthread_equal(fHolder.load(std::memory_order_relaxed), self))
    {
        ++fHolderCount;
        return;
    }
    pthread_mutex_lock(&fMutex);
    fHolder.store(self, std::memory_order_relaxed);
    fHolderCount = 1;
}

Bool16 OSMutex::TryLock()
{
    pthread_t self = pthread_self();
    if (pthread_equal(fHolder.load(std::memory_order_relaxed), self))
    {
        ++fHolderCount;
        return true;
    }
    if (pthread_mutex_trylock(&fMutex) != 0)
    {
        return false;
    }
    fHolder.store(self, std::memory_order_relaxed);
    fHolderCount = 1;
    return true;
}

void OSMutex::Unlock()
{
    KX_ASSERT(pthread_equal(fHolder.load(std::memory_order_relaxed), pthread_self()));
    if (--fHolderCount > 0)
    {
        return;
    }
    fHolder.store(pthread_t(), std::memory_order_relaxed);
    pthread_mutex_unlock(&fMutex);
}
