// Entry points of device control used by the main program, its loop and the command tokenizer:
// the device database, its ticks, the UDP receive handler, multicast and multiview set-up.
#ifndef QUILLON_DEVICE_CONTROL_H
#define QUILLON_DEVICE_CONTROL_H

#include "connection.h"
#include "json.h"

#include <stdint.h>

struct Device;

// Group codes of a device target (the words ALL_TX, ALL_RX, ALL and NULL).
#define DEVICE_ALL_TX 0
#define DEVICE_ALL_RX 1
#define DEVICE_ALL 2
#define DEVICE_NONE 3
#define DEVICE_ONE 4 // the target is one record

// Kind filters of lookups; kinds 4-7 are the same kinds for arguments that accept no group word.
#define DEVICE_KIND_ANY 0
#define DEVICE_KIND_TRANSMITTER 1
#define DEVICE_KIND_RECEIVER 2
#define DEVICE_KIND_BOOTLOADER 3
#define DEVICE_KIND_SINGLE 4

#define DEVICE_ID_SIZE 6

// Either a group code or one device record.
struct device_target
{
    int group;      // DEVICE_ALL_TX .. DEVICE_NONE, or DEVICE_ONE
    Device* device; // set for DEVICE_ONE only
};

void device_list_create(const char* name);
// The record with the ID when it passes the kind filter; NULL otherwise.
Device* device_find_by_id(const uint8_t* id, int kind);
void device_liveness_tick(void);
void request_watchdog_tick(void);
void event_cleanup_tick(void);
void request_release_completed(void);
// Receive handler of the device-control and RS-232 UDP sockets.
void qlnt_rx_handler(connection* conn, packet* p);
// Checks the multicast configuration and fills its defaults; ends the process on a bad configuration.
void multicast_check_config(void);
// Creates the built-in multiview layout.
void multiview_init(void);

// Events as the connections need them: the last event number, the events queued for a connection
// since its last notification ({"events": [...]}, advancing its notification cursor), dropping a
// closed connection's events, and announcing every known device to a new connection.
uint32_t event_get_last_id(void);
json_value* event_json_pending(connection* conn);
void event_remove_for_connection(connection* conn);
void device_create_all_connected_events(connection* conn);

#endif
