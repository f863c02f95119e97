// Stand-in for the parts of device control that the core calls and that are not built yet: the
// request and event ticks have nothing to do and no event is ever queued. Device control replaces
// this file.
#include "device_control.h"

#include <stddef.h>

void request_watchdog_tick(void) {}

void event_cleanup_tick(void) {}

void request_release_completed(void) {}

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
