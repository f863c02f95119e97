// The event set of pool N: one-shot epoll watches of the pool's contexts, the id of the context
// behind each descriptor, and descriptors waiting to be closed by the event thread once its wait has
// returned (so no event is handed out under a number already reused); a pipe wakes it for those.
#ifndef KXIHEV_H
#define KXIHEV_H

#include "OSHeaders.h"
#include "SelectEvents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

// One event: filled by KXIHev::WaitEvent, and kept by each context for its watch.
struct KXIHEventReq
{
    SInt32 s32Type;      // 1: a descriptor
    SInt32 s32Handle;    // the descriptor
    UInt32 u32Data;      // id of the watching context
    SInt32 s32ReadCount; // the three counters stay 0
    SInt32 s32WriteCount;
    SInt32 s32ExceptCount;
    SInt32 s32EventBits; // 1 readable, 2 writable
};

template <SInt32 N> class KXIHev
{
  public:
    enum
    {
        kEventTypeFd = 1,
        kReadable = SelectEvents::kReadable,
        kWritable = SelectEvents::kWritable,
    };

    // Clears the watches, the id table and the close list and makes the epoll set and the wake-up
    // pipe; once per pool.
    static void StartEvents() { Events().Start(); }

    // Watches the record's descriptor for the mask (1 readable, 2 writable) and stores the record's
    // id for it; never wakes the event thread. Returns 0, or EMFILE for a descriptor out of
    // select()'s range (negative or at least FD_SETSIZE): such a descriptor is never watched.
    static int ModifyWatch(KXIHEventReq* i_pReq, int i_s32Mask)
    {
        return Events().ModifyWatch(i_pReq->s32Handle, i_pReq->u32Data, i_s32Mask);
    }

    // Stops watching the descriptor (an event already found for it is dropped) and leaves it to the
    // event thread to close.
    static int RemoveWatch(int i_s32Fd) { return Events().RemoveWatch(i_s32Fd); }

    // Event thread only. Returns 0 with one ready descriptor in the record, EINTR (4) when the
    // caller should call again, or a negative value (errno set) when the wait failed. Of what one
    // wait found, readable descriptors are handed out first in ascending order, then writable ones;
    // a handed-out descriptor is not watched again until its context asks.
    static int WaitEvent(KXIHEventReq* o_pReq)
    {
        SelectEvents::Event stEvent;
        int err = Events().WaitEvent(&stEvent);
        if (err != 0)
        {
            return err;
        }
        memset(o_pReq, 0, sizeof(*o_pReq));
        o_pReq->s32Type = kEventTypeFd;
        o_pReq->s32Handle = stEvent.fd;
        o_pReq->u32Data = stEvent.id;
        o_pReq->s32EventBits = stEvent.bits;
        return 0;
    }

    // The id stored for a descriptor (0: none).
    static UInt32 GetId(int i_s32Fd) { return Events().GetId(i_s32Fd); }

    // The pool's own event set.
    static SelectEvents& EventSet()
    {
        static SelectEvents* s_pEvents = new SelectEvents();
        return *s_pEvents;
    }

  private:
    static SelectEvents& Events() { return EventSet(); }
};

#endif
