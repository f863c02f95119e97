// Device control as far as the core needs it today: the device list exists but no device is ever
// found, the ticks have nothing to do and received datagrams are dropped. Device control replaces
// this file.
#include "device_control.h"

#include "list.h"

#include <stddef.h>

static List* device_list = NULL;

void device_list_create(const char* name)
{
    device_list = List_create(name, NULL, NULL, NULL);
}

Device* device_find_by_id(const uint8_t* id, int kind)
{
    (void)id;
    (void)kind;
    return NULL;
}

void device_liveness_tick(void) {}

void request_watchdog_tick(void) {}

void event_cleanup_tick(void) {}

void request_release_completed(void) {}

void qlnt_rx_handler(connection* conn, packet* p)
{
    (void)conn;
    (void)p;
}

void multicast_check_config(void) {}

void multiview_init(void) {}
