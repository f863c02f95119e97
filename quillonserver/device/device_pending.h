// Entry points of device control that the database and the receive handler call into and whose full
// behaviour belongs to the pass-through paths, the multicast allocation and the stream repair.
#ifndef QUILLON_DEVICE_PENDING_H
#define QUILLON_DEVICE_PENDING_H

#include "connection.h"
#include "device_json.h"
#include "event.h"
#include "info_request.h"
#include "request.h"
#include "packet.h"

#include <stdint.h>

struct Device;

void rs232_received_event(Device* device, packet* p);
void infrared_received_event(Device* device, packet* p);
void cec_received_event(Device* device, packet* p);
void rs232_pacing_tick(Device* device);
// False when a stream address conflicts or is invalid.
int multicast_update_from_device(Device* device, const void* entries, int count);
void device_fix_stream_addresses(Device* device);

#endif
