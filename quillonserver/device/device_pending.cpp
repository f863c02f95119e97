// Stand-ins for the event queue, the request engine, the pass-through receive paths, the multicast
// check and the stream repair as the device database calls them: each does the least (nothing; the
// multicast check reports no conflict) until its own unit replaces it.
#include "device_pending.h"

void event_post_device(int kind, Device* device, connection* conn, uint32_t subset)
{
    (void)kind;
    (void)device;
    (void)conn;
    (void)subset;
}

void new_device_request(Device* device, connection* conn)
{
    (void)device;
    (void)conn;
}

void device_requests_fail(Device* device, int error)
{
    (void)device;
    (void)error;
}

void request_update(Device* device, packet* p)
{
    (void)device;
    (void)p;
}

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

void event_collect_i2c(Device* device, packet* p)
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
