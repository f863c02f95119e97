// Stand-ins for the pass-through receive paths and RS-232 pacing and the stream repair as the device
// database calls them: each does nothing until its own unit replaces it.
#include "device_pending.h"

void rs232_received_event(Device* device, packet* p)
{
    (void)device;
    (void)p;
}

void infrared_received_event(Device* device, packet* p)
{
    (void)device;
    (void)p;
}

void cec_received_event(Device* device, packet* p)
{
    (void)device;
    (void)p;
}

void rs232_pacing_tick(Device* device)
{
    (void)device;
}
