// The library's event loop: one-shot epoll watches, deferred closes and a wake-up pipe for them. The
// socket event thread alone waits; other threads arm watches without waking it.
#ifndef EV_H
#define EV_H

#include "OSHeaders.h"

class SelectEvents;

enum
{
    EV_FD = 1, // er_type: a descriptor
    EV_RE = 1, // readable
    EV_WR = 2, // writable
};

struct eventreq
{
    int er_type;
    int er_handle;  // the descriptor
    UInt32 er_data; // id of the watching context
    int er_rcnt;    // unused counters, always 0
    int er_wcnt;
    int er_ecnt;
    int er_eventbits; // EV_RE or EV_WR
};

// Sets up the epoll set, the id table, the close list and the wake-up pipe; once at start-up.
void select_startevents();

// Watches the request's descriptor for the bits of the mask (the next event only). Returns 0, or
// EMFILE for a descriptor out of select()'s range (negative or at least FD_SETSIZE).
int select_modwatch(struct eventreq* io_pReq, int i_s32Mask);

// Stops watching the descriptor; the event thread closes it once its current wait returned.
int select_removeevent(int i_s32FileDesc);

// The event set behind these calls (once select_startevents has made it).
SelectEvents& select_events();

// Event thread only: 0 with one ready descriptor in the request, EINTR when the caller should call
// again, or a negative value (errno set) when the wait failed.
int select_waitevent(struct eventreq* o_pReq);

#endif
