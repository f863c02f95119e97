// Entry points of device control that the database and the receive handler call into and whose full
// behaviour belongs to the event queue, the request engine, the pass-through paths, the multicast
// allocation and the stream repair.
#ifndef QUILLON_DEVICE_PENDING_H
#define QUILLON_DEVICE_PENDING_H

#include "connection.h"
#include "device_json.h"
#include "packet.h"

#include <stdint.h>

struct Device;

#define EVENT_DEVICE_CONNECTED 0
#define EVENT_DEVICE_DISCONNECTED 1
#define EVENT_SETTINGS_CHANGED 4
#define EVENT_FIRMWARE_UPDATE_START 9

// Posts a device event (subset) or, with subset 0, a plain event; conn NULL addresses all connections.
void event_post_device(int kind, Device* device, connection* conn, uint32_t subset);
void new_device_request(Device* device, connection* conn);
void device_requests_fail(Device* device, int error);
void request_update(Device* device, packet* p);
void rs232_received_event(Device* device, packet* p);
void infrared_received_event(Device* device, packet* p);
void cec_received_event(Device* device, packet* p);
void event_collect_i2c(Device* device, packet* p);
// False when a stream address conflicts or is invalid.
int multicast_update_from_device(Device* device, const void* entries, int count);
void device_fix_stream_addresses(Device* device);

#define DEVICE_ERROR_DISCONNECTED 1

#endif
