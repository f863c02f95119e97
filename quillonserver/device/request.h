// Request engine: one request per device command with one device request per selected device, queued
// per device, driven by the command's hooks and the 20-ms watchdog, answered at once or by an event.
#ifndef QUILLON_REQUEST_H
#define QUILLON_REQUEST_H

#include "connection.h"
#include "device.h"
#include "device_info.h"
#include "json.h"
#include "obj.h"
#include "obj_list.h"
#include "packet.h"
#include "response.h"

#include <stdint.h>

// Request flags.
#define REQUEST_NO_EVENT 0x1u         // no REQUEST_COMPLETE event and no response
#define REQUEST_NEVER_KILLED 0x2u     // exempt from the kill, the refusals and the time-out kill
#define REQUEST_SETTINGS_WRITE 0x4u   // settings answers are left to the packet hook
#define REQUEST_NO_IMMEDIATE_RUN 0x8u // the run hook runs from the watchdog only

#define REQUEST_TICK_PERIOD 20    // watchdog ticks between two runs of the run hook
#define REQUEST_TIMEOUT_TICKS 250 // 5 s of 20-ms ticks
#define REQUEST_WATCHDOG_MS 20
#define REQUEST_TICKS_PER_MINUTE 3000
#define REQUEST_KILL_MINUTES 179 // killed above this many whole minutes

// Device request states.
#define DEVICE_REQUEST_NEW 0
#define DEVICE_REQUEST_ENQUEUED 1
#define DEVICE_REQUEST_STARTING 2
#define DEVICE_REQUEST_RUNNING 3
#define DEVICE_REQUEST_COMPLETE 4

// Device request status.
#define DEVICE_REQUEST_PENDING 0
#define DEVICE_REQUEST_SUCCEEDED 1
#define DEVICE_REQUEST_FAILED 2

// Device error codes (the "reason" of a device error).
#define DEVICE_ERROR_TIMEOUT 1
#define DEVICE_ERROR_DISCONNECTED 2
#define DEVICE_ERROR_INVALID_STATE 3
#define DEVICE_ERROR_INTERNAL_ERROR 4
#define DEVICE_ERROR_INVALID_OPERATION 5
#define DEVICE_ERROR_RESOURCE_NOT_FOUND 6
#define DEVICE_ERROR_IO_ERROR 7
#define DEVICE_ERROR_VERSION 8
#define DEVICE_ERROR_DEVICE_TYPE 9
#define DEVICE_ERROR_OUT_OF_MEMORY 10

struct request;
struct device_request;

// Hooks; each is optional (NULL).
typedef int (*request_packet_fn)(device_request* dr, int type, packet* p); // non-zero: advanced
typedef void (*request_entry_fn)(device_request* dr, json_value* array);
typedef void (*request_run_fn)(device_request* dr, int from_watchdog);
typedef void (*request_enqueue_fn)(device_request* dr);
typedef int (*request_start_fn)(device_request* dr); // non-zero once running
typedef void (*request_tick_fn)(device_request* dr);
typedef void (*request_completion_fn)(device_request* dr);
typedef void (*request_destroy_fn)(device_request* dr);

struct request
{
    response_generator generator; // result callback request_result
    uint32_t flags;
    uint8_t started;
    int32_t pending;
    int32_t tick_period;
    obj_list completed;      // device requests in completion order; owned
    const char* result_name; // static text
    uint32_t json_subset;    // DEVICE_SUBSET_* mask; DEVICE_SUBSET_DEVICE for all
    uint32_t refresh_mask;   // INFO_* kinds left out of the snapshots
    packet* request_packet;  // counted; sent by request_hook_send_packet
    void* argument;          // counted object or NULL
    const obj_class* device_request_class;
    request_packet_fn packet_hook;
    request_entry_fn entry_hook;
    request_run_fn run_hook;
    request_enqueue_fn enqueue_hook;
    request_start_fn start_hook;
    request_tick_fn tick_hook;
    request_completion_fn completion_hook;
    request_destroy_fn destroy_hook;
};

struct device_request
{
    obj_header header;
    request* parent; // not counted; lives at least as long as its pending device requests
    int32_t ticks;
    int32_t timeout;
    int32_t age;
    int32_t status;
    int32_t error_code;
    char* error_message; // owned copy; NULL while none
    Device* device;      // counted (Device_copy / Device_free)
    device_info snapshot;
    packet* packet_a; // counted; an answer kept by a hook (the reply)
    packet* packet_b; // counted; a packet to resend
    int32_t state;
    int32_t hook_step; // free for the hooks
};

// The plain device request. A larger record begins with a device_request and uses a class whose
// destroy step is device_request_destroy (its own fields are released by the request's destroy hook).
extern const obj_class device_request_class;
void device_request_destroy(void* obj);
#define DEVICE_REQUEST_CLASS(record)                                                                         \
    {                                                                                                        \
        (uint32_t)sizeof(record), device_request_destroy                                                     \
    }

extern const enum_entry device_error_messages[];
extern const enum_entry device_request_state_names[];
const char* device_error_name(int code);
const char* device_error_message(int code);

// Creation: a new request with one reference, or NULL when memory runs out. conn may be NULL.
request* request_create(connection* conn, request_entry_fn entry, const char* name);
// Also keeps a reference to the packet and sets the run hook request_hook_send_packet.
request* request_create_with_packet(connection* conn, request_entry_fn entry, const char* name, packet* p);
// Also keeps a reference to the object.
request* request_create_with_object(connection* conn, request_entry_fn entry, const char* name, void* object);
request* request_ref(request* r);
void request_unref(request* r);

// Submission over the selected devices: the command's response (PROCESSING with a request ID, or
// SUCCESS with the result), or NULL when quiet.
json_value* request_submit(request* r, const device_target* target, int quiet);
json_value* request_submit_and_release(request* r, const device_target* target);
void request_submit_no_event(request* r, const device_target* target);
void request_submit_no_event_and_release(request* r, const device_target* target);

// Completion of a device request; the caller that completed a device's running device request
// starts its next one (request_start_next) unless it is the watchdog or request_update.
void request_complete(device_request* dr);
void request_complete_success(device_request* dr);
void request_complete_error(device_request* dr, int code);
void request_complete_error_message(device_request* dr, int code, const char* message);
// Fails the running and every queued device request of the device with the code.
void device_requests_fail(Device* device, int code);

// Ready-made hooks.
void request_hook_send_packet(device_request* dr, int from_watchdog);
void request_hook_send_device_packet(device_request* dr, int from_watchdog);
int request_hook_complete(device_request* dr);                     // as a start hook: returns 1
void request_hook_complete(device_request* dr, int from_watchdog); // as a run hook
void request_hook_send_packet_and_complete(device_request* dr, int from_watchdog);

// Device request helpers.
void request_set_timeout(device_request* dr, int ticks); // 0: the default; also restarts the ticks
void request_restart_ticks(device_request* dr);
void request_keep_packet(device_request* dr, packet* p); // as packet A
// The reply a hook kept (packet A), or NULL.
packet* device_request_reply(const device_request* dr);

// Engine entry points.
void request_start_next(Device* device);
void request_update(Device* device, packet* p);
// Runs every 20 ms while a device has a device request or paced RS-232 bytes; it disarms itself when a
// pass leaves neither, and request_watchdog_arm brings it back.
void request_watchdog_tick(void);
void request_watchdog_arm(void);
void request_release_completed(void);
json_value* request_result(response_generator* generator);
// Posts an event of the kind to all connections for an internal request that holds a copy of the
// device request; the event's result is that request's result under the name.
void request_post_snapshot_event(int kind, request_entry_fn entry, device_request* dr, const char* name);

// Whether a received packet answers a register or flash request packet (type, start address, end
// address of a read answer that also carries its data, operation pairs).
int register_reply_matches(const packet* request_packet, int type, const packet* received);

// RS-232 pacing of a device, run by the watchdog before its requests.
void rs232_pacing_tick(Device* device);
// Whether the device's pacing slots still hold bytes in flight.
int rs232_pacing_held(const Device* device);

// Tests: the number of requests waiting for their device requests.
int request_pending_count(void);

#endif
