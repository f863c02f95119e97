// Condition variable used with OSMutex (monotonic clock for timed waits).
#ifndef OSCOND_H
#define OSCOND_H

#include "OSHeaders.h"
#include "OSMutex.h"

class OSCond
{
  public:
    OSCond();
    ~OSCond();
    OSCond(const OSCond&) = delete;
    OSCond& operator=(const OSCond&) = delete;

    void Signal();
    void Broadcast();

    // Waits until signalled or until the milliseconds have passed; 0 waits without limit. The mutex
    // must be held (at any depth); it is released whole while waiting and taken back as it was.
    void TimedWait(OSMutex* i_pMutex, SInt32 i_s32TimeoutMs);
    void Wait(OSMutex* i_pMutex) { TimedWait(i_pMutex, 0); }

  private:
    pthread_cond_t fCond;
};

#endif
