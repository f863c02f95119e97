// One event set: an epoll set of one-shot watches, the id of the context behind each descriptor, a
// wake-up pipe, and descriptors waiting to be closed by the waiting thread (so no event of a closed
// descriptor is ever handed out under a number already reused). One thread alone waits; any thread
// arms a watch with one epoll_ctl and never wakes it; the pipe wakes it only for a close. The
// descriptor rule stays select()'s: 0 to FD_SETSIZE - 1. The library's event loop and every pool's
// event loop each own one.
#ifndef SELECTEVENTS_H
#define SELECTEVENTS_H

#include "OSHeaders.h"
#include "OSMutex.h"

#include <atomic>

#include <sys/select.h>

struct epoll_event;

class SelectEvents
{
  public:
    enum
    {
        kReadable = 1,
        kWritable = 2,
    };

    // One ready descriptor as WaitEvent hands it out.
    struct Event
    {
        int fd;
        UInt32 id;
        int bits; // kReadable or kWritable
    };

    SelectEvents();
    SelectEvents(const SelectEvents&) = delete;
    SelectEvents& operator=(const SelectEvents&) = delete;

    // Clears the watches, the id table and the close list; makes the epoll set and the wake-up pipe
    // the first time. With no descriptor left for them it logs a warning and the waiting thread tries
    // again on each pass, looking at the watches every 100 ms meanwhile.
    void Start();

    // Watches the descriptor for the mask (the next event only) under the id (not 0). Returns 0, or
    // EMFILE when the descriptor is out of the range (negative or at least FD_SETSIZE): such a
    // descriptor is never watched.
    int ModifyWatch(int i_s32Fd, UInt32 i_u32Id, int i_s32Mask);

    // Stops watching the descriptor (an event already found for it is dropped) and leaves it to the
    // waiting thread to close once its current wait returned.
    int RemoveWatch(int i_s32Fd);

    // Waiting thread only. Returns 0 with one ready descriptor in the event, EINTR when the caller
    // should call again, or a negative value (errno set) when the wait failed. Of the descriptors
    // one wait found, readable ones are handed out first in ascending order, then writable ones; a
    // handed-out descriptor is not watched again until its context asks.
    int WaitEvent(Event* o_pEvent);

    // The id stored for a descriptor (0: none).
    UInt32 GetId(int i_s32Fd);

    // Writes to the wake-up pipe so far.
    UInt64 GetWakeUps() const { return fWakeUps.load(); }

  private:
    enum
    {
        kMaxBatch = 128, // events taken from one wait
    };

    bool OpenSet();
    bool Arm(int i_s32Fd);
    void WakeUp();
    void CloseLeftDescriptors();
    bool NextReady(Event* o_pEvent);
    void TakeReady(const epoll_event* i_pEvents, int i_s32Count);

    OSMutex fMutex;
    UInt32 fIdTable[FD_SETSIZE];
    UInt8 fMask[FD_SETSIZE]; // armed and not yet reported
    bool fInSet[FD_SETSIZE]; // added to the epoll set
    bool fPlain[FD_SETSIZE]; // a file epoll refuses: always ready, as select() sees it
    int fCloseList[FD_SETSIZE];
    int fNumClose;
    int fNumPlainArmed;
    int fEpoll; // -1 while there is no set
    int fPipeRead;
    std::atomic<int> fPipeWrite; // -1 while there is no set
    std::atomic<UInt64> fWakeUps;
    Event fReady[2 * (kMaxBatch + FD_SETSIZE)]; // found by the last wait, still to hand out
    int fNumReady;
    int fNextReady;
    bool fInWait; // the waiting thread is in epoll_wait (or about to enter it)
};

#endif
