// Stand-in for the stream repair as the device database calls it: it does nothing until its own unit
// replaces it.
#include "device_pending.h"

void device_fix_stream_addresses(Device* device)
{
    (void)device;
}

