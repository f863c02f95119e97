// Stand-in for device control as far as the core needs it today: the device list exists but no
// device is ever found, the ticks have nothing to do, received datagrams are dropped and no event is
// ever queued. Device control replaces this file.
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

uint32_t event_get_last_id(void)
{
    return 0;
}

// No event is ever queued: an empty list.
json_value* event_json_pending(connection* conn)
{
    (void)conn;
    json_value* events = json_new_object();
    json_value* list = json_new_array();
    if (events == NULL || list == NULL)
    {
        json_unref(events);
        json_unref(list);
        return NULL;
    }
    json_put(events, "events", list);
    return events;
}

void event_remove_for_connection(connection* conn)
{
    (void)conn;
}

void device_create_all_connected_events(connection* conn)
{
    (void)conn;
}
