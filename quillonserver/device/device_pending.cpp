// Stand-ins for the pass-through receive paths and RS-232 pacing, the multicast check and the stream
// repair as the device database calls them: each does the least (nothing; the multicast check reports
// no conflict) until its own unit replaces it.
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

int multicast_update_from_device(Device* device, const void* entries, int count)
{
    (void)device;
    (void)entries;
    (void)count;
    return 1;
}

void device_fix_stream_addresses(Device* device)
{
    (void)device;
}

void rs232_pacing_tick(Device* device)
{
    (void)device;
}
