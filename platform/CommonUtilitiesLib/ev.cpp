// The library's event loop: one event set, handed out in the form of an eventreq.
#include "ev.h"

#include "MyAssert.h"
#include "SelectEvents.h"

#include <cstring>

namespace
{
// Set once by select_startevents and never freed.
SelectEvents* s_pEvents = nullptr;

SelectEvents& Events()
{
    KX_ASSERT(s_pEvents != nullptr);
    return *s_pEvents;
}
} // namespace

void select_startevents()
{
    KX_ASSERT(s_pEvents == nullptr);
    SelectEvents* pEvents = new SelectEvents();
    // Started before the pointer is stored, so Events() never hands out a set that is not running.
    pEvents->Start();
    s_pEvents = pEvents;
}

SelectEvents& select_events()
{
    return Events();
}

int select_modwatch(struct eventreq* io_pReq, int i_s32Mask)
{
    // The id in er_data goes with the descriptor, so the event comes back tagged with its watching
    // context.
    return Events().ModifyWatch(io_pReq->er_handle, io_pReq->er_data, i_s32Mask);
}

int select_removeevent(int i_s32FileDesc)
{
    return Events().RemoveWatch(i_s32FileDesc);
}

int select_waitevent(struct eventreq* o_pReq)
{
    SelectEvents::Event stEvent;
    int err = Events().WaitEvent(&stEvent);
    if (err != 0)
    {
        // On error the request is left as it was.
        return err;
    }
    // Cleared so the unused counters read 0.
    memset(o_pReq, 0, sizeof(*o_pReq));
    o_pReq->er_type = EV_FD;
    o_pReq->er_handle = stEvent.fd;
    o_pReq->er_data = stEvent.id;
    o_pReq->er_eventbits = stEvent.bits;
    return 0;
}
