// API events: one global numbered queue of events (device changes, request completions, data received
// from devices, firmware update steps), read by polling or notification and dropped after 600 s.
#ifndef QUILLON_EVENT_H
#define QUILLON_EVENT_H

#include "clock.h"
#include "connection.h"
#include "device.h"
#include "device_info.h"
#include "json.h"
#include "packet.h"
#include "response.h"

#include <stdint.h>

// Event kinds.
#define EVENT_DEVICE_CONNECTED 0
#define EVENT_DEVICE_DISCONNECTED 1
#define EVENT_DEVICE_INFO_AVAILABLE 2
#define EVENT_REQUEST_COMPLETE 3
#define EVENT_SETTINGS_CHANGED 4
#define EVENT_I2C 5
#define EVENT_INFRARED_RECEIVED 6
#define EVENT_RS232_RECEIVED 7
#define EVENT_CEC_RECEIVED 8
#define EVENT_FIRMWARE_UPDATE_START 9
#define EVENT_FIRMWARE_UPDATE_COMPLETE 10
#define EVENT_FIRMWARE_UPDATE_PROGRESS 11

#define EVENT_LIFETIME_TICKS 300 // clean-up ticks of 2000 ms
#define EVENT_CLEANUP_MS 2000

struct request;
struct event;

// The value a data event lists under its member name.
typedef json_value* (*event_data_fn)(event* e);

struct event
{
    response_generator generator;
    int32_t number;
    int32_t expiry_delta;
    timestamp time;
    int32_t kind;
    Device* device; // counted (Device_copy / Device_free); may be NULL
    // Device events: the information at posting time and the subset of its description.
    device_info* info;
    uint32_t subset;
    // Data events.
    event_data_fn data;
    packet* data_packet; // counted
    const char* member;  // static text
    // I2C events.
    int32_t source;
    // Request events.
    request* req; // counted
};

void event_post_device_connected(connection* conn, Device* device);
void event_post_device_disconnected(connection* conn, Device* device);
void event_post_settings_changed(connection* conn, Device* device);
void event_post_data(int kind, event_data_fn data, Device* device, packet* p, const char* member);
void event_post_plain(int kind, response_result_fn result, connection* conn, Device* device);
void event_post_for_request(int kind, connection* conn, Device* device, request* r);
void event_collect_i2c(Device* device, packet* p);

uint32_t event_get_last_id(void);
json_value* event_json_since(connection* conn, uint32_t id);
json_value* event_json_pending(connection* conn);
void event_remove_for_connection(connection* conn);
// Drops the queued events about the device (its record leaves the table unannounced).
void event_remove_for_device(Device* device);
void event_cleanup_tick(void);

// The description of one event: device_id, event_id, event_type, timestamp, request_id.
json_value* json_event(const event* e);

// Tests: drops every queued event and restarts the numbering.
void event_queue_reset(void);
int event_queue_length(void);

#endif
