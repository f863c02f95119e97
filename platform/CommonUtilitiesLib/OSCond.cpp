// Condition variable used with OSMutex.
#include "OSCond.h"

#include "MyAssert.h"

#include <ctime>

OSCond::OSCond()
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Timed waits are measured on the monotonic clock, the same clock TimedWait reads for its
    // deadline, so a change of wall-clock time neither stretches nor cuts a wait.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&fCond, &attr);
    pthread_condattr_destroy(&attr);
}

OSCond::~OSCond()
{
    pthread_cond_destroy(&fCond);
}

void OSCond::Signal()
{
    pthread_cond_signal(&fCond);
}

void OSCond::Broadcast()
{
    pthread_cond_broadcast(&fCond);
}

void OSCond::TimedWait(OSMutex* i_pMutex, SInt32 i_s32TimeoutMs)
{
    KX_ASSERT(i_pMutex != nullptr);
    pthread_t self = pthread_self();
    KX_ASSERT(pthread_equal(i_pMutex->fHolder.load(std::memory_order_relaxed), self));

    // Hand the mutex over whole; the pthread wait releases the one real lock underneath.
    UInt32 u32Depth = i_pMutex->fHolderCount;
    // The depth is saved here and restored after the wait, so a thread that held the mutex three
    // times holds it three times again; the holder fields are cleared before the wait releases
    // fMutex.
    i_pMutex->fHolderCount = 0;
    i_pMutex->fHolder.store(pthread_t(), std::memory_order_relaxed);

    if (i_s32TimeoutMs <= 0)
    {
        pthread_cond_wait(&fCond, &i_pMutex->fMutex);
    }
    else
    {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Example: 2500 ms added to 10 s and 800,000,000 ns gives 12 s and 1,300,000,000 ns, which
        // the carry below turns into 13 s and 300,000,000 ns.
        ts.tv_sec += i_s32TimeoutMs / 1000;
        ts.tv_nsec += (long)(i_s32TimeoutMs % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L)
        {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&fCond, &i_pMutex->fMutex, &ts);
    }

    i_pMutex->fHolder.store(self, std::memory_order_relaxed);
    i_pMutex->fHolderCount = u32Depth;
}
