// One select() event set: the descriptors to watch, a wake-up pipe, the id of the context behind each
// descriptor, and descriptors waiting to be closed once select() has returned (so select() never
// watches a number already reused). One thread alone waits; other threads change the watch and
// wake it through the pipe when it is inside select(). The library's event loop and every pool's
// event loop each own one.
#ifndef SELECTEVENTS_H
#define SELECTEVENTS_H

#include "OSHeaders.h"
#include "OSMutex.h"

#include <atomic>

#include <sys/select.h>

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

    // Clears the sets, the id table and the close list; creates the wake-up pipe the first time. With
    // no descriptor left for the pipe it logs a warning and the waiting thread tries again on each pass,
    // waiting at most 100 ms at a time meanwhile (changes of the watches are seen that late).
    void Start();

    // Watches the descriptor for the mask (the next event only) under the id (not 0). Returns 0, or
    // EMFILE when select() cannot watch the descriptor (negative or at least FD_SETSIZE): such a
    // descriptor never goes into a set.
    int ModifyWatch(int i_s32Fd, UInt32 i_u32Id, int i_s32Mask);

    // Stops watching the descriptor (an event already found for it is dropped) and leaves it to the
    // waiting thread to close after its current select() returned.
    int RemoveWatch(int i_s32Fd);

    // Waiting thread only. Returns 0 with one ready descriptor in the event, EINTR when the caller
    // should call again, or a negative value (errno set) when select() failed. Readable descriptors
    // are handed out first in ascending order, then writable ones, before the next select(); a
    // handed-out descriptor is not watched again until its context asks.
    int WaitEvent(Event* o_pEvent);

    // The id stored for a descriptor (0: none).
    UInt32 GetId(int i_s32Fd);

  private:
    void WakeUp();
    bool OpenPipe();
    void CloseLeftDescriptors();
    int HandOut(Event* o_pEvent, int i_s32Fd, int i_s32Bits);
    int TakeReady(fd_set* i_pRead, fd_set* i_pWrite, int i_s32MaxFd);

    OSMutex fMutex;
    fd_set fWatchRead;
    fd_set fWatchWrite;
    fd_set fReadyRead; // what select() found, still to hand out
    fd_set fReadyWrite;
    UInt32 fIdTable[FD_SETSIZE];
    int fCloseList[FD_SETSIZE];
    int fPipeRead;               // under fMutex
    std::atomic<int> fPipeWrite; // -1 while there is no pipe
    int fMaxFd;
    int fScanPos;
    int fNumReady;
    int fNumHandedOut;
    bool fScanRead;
    bool fInSelect; // the waiting thread is in select() (or about to enter it) with copies of the sets
};

#endif
