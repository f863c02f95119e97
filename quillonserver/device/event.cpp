// API events: posting of the event variants, their results, the global queue with its single expiry
// countdown at the head, delivery to connections by polling and notification, and I2C de-duplication.
#include "event.h"

#include "device_json.h"
#include "log.h"
#include "request.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>

// Events in creation order; one reference each.
static obj_list event_queue = OBJ_LIST_STATIC_INIT;
// The number of the most recently posted event; numbering starts at 1 and only event_queue_reset
// sets the counter back.
static uint32_t event_counter = 0;
// Clean-up ticks left to the newest event (0 while the queue is empty).
static int32_t newest_remaining = 0;

// Runs when the last reference goes. It releases the event's own Device copy, its device_info, the
// data packet and the request reference.
static void event_destroy(void* obj)
{
    event* e = (event*)obj;
    response_generator_cleanup(&e->generator);
    if (e->device != NULL)
    {
        Device_free(e->device);
        e->device = NULL;
    }
    if (e->info != NULL)
    {
        device_info_dispose(e->info);
        free(e->info);
        e->info = NULL;
    }
    packet_unref(e->data_packet);
    e->data_packet = NULL;
    request_unref(e->req);
    e->req = NULL;
}

static const obj_class event_class = {(uint32_t)sizeof(event), event_destroy};

// ---- Results ------------------------------------------------------------------------------------------

// {name: [value]}; NULL when memory runs out.
static json_value* single_entry_result(const char* name, json_value* value)
{
    // Takes over value: on failure value is released together with the containers, so callers
    // never release it themselves.
    json_value* result = json_new_object();
    json_value* list = json_new_array();
    if (result == NULL || list == NULL)
    {
        json_unref(result);
        json_unref(list);
        json_unref(value);
        return NULL;
    }
    json_array_append(list, value);
    json_put(result, name, list);
    return result;
}

static json_value* device_event_result(response_generator* generator)
{
    event* e = (event*)generator;
    return single_entry_result("devices", json_device(e->info, e->subset));
}

static json_value* data_event_result(response_generator* generator)
{
    event* e = (event*)generator;
    // A data event without a data function yields a NULL entry.
    return single_entry_result(e->member, e->data != NULL ? e->data(e) : NULL);
}

static json_value* i2c_event_result(response_generator* generator)
{
    event* e = (event*)generator;
    json_value* entry = json_device_id_object(e->device != NULL ? &e->device->info : NULL);
    if (entry != NULL)
    {
        json_put(entry, "event_source", json_new_int(e->source));
    }
    return single_entry_result("i2c_event", entry);
}

static json_value* request_event_result(response_generator* generator)
{
    event* e = (event*)generator;
    // A request event reports what request_result gives for the request at the time the result is
    // built.
    return e->req != NULL ? request_result(&e->req->generator) : NULL;
}

// ---- Posting ------------------------------------------------------------------------------------------

static int connection_closed(const connection* conn)
{
    // A NULL connection marks an event for all connections and is never treated as closed.
    if (conn != NULL && (conn->flags & CONNECTION_CLOSED))
    {
        log_trace("Not creating event for closed connection");
        return 1;
    }
    return 0;
}

static event* event_new(int kind, response_result_fn result, connection* conn, Device* device)
{
    event* e = (event*)obj_create(&event_class);
    if (e == NULL)
    {
        return NULL;
    }
    response_generator_init(&e->generator, result, conn);
    e->kind = kind;
    time_now(&e->time);
    // The event keeps its own Device_copy, which event_destroy frees.
    e->device = device != NULL ? (Device*)Device_copy(device) : NULL;
    return e;
}

// Numbers the event, gives it its request ID and expiry and queues it; takes over the reference.
static void event_queue_post(event* e)
{
    // A request with no ID yet is registered here and its ID is shared with the event; other
    // events register only when they have a result function. Every failure releases the event,
    // since the caller's reference has been handed over.
    if (e->req != NULL)
    {
        if (e->req->generator.request_id <= 0 && !response_generator_register(&e->req->generator))
        {
            obj_unref(e);
            return;
        }
        e->generator.request_id = e->req->generator.request_id;
    }
    else if (e->generator.result != NULL && !response_generator_register(&e->generator))
    {
        obj_unref(e);
        return;
    }
    // The number is taken only after the append succeeds, so a failed post uses up no number.
    if (!obj_list_append(&event_queue, e))
    {
        obj_unref(e);
        return;
    }
    e->number = (int32_t)++event_counter;
    // Expiry is stored as the ticks after the event before it. E.g. with a lifetime of 10 and the
    // newest event 4 ticks from expiry, the new one gets 6, so it expires 10 ticks from now; a
    // second event in the same tick gets 0 and leaves with the first.
    e->expiry_delta = EVENT_LIFETIME_TICKS - newest_remaining;
    newest_remaining = EVENT_LIFETIME_TICKS;
    connection_notification_arm(e->generator.conn);
    if (log_enabled(LOG_LEVEL_VERBOSE))
    {
        char target[32] = "all connections";
        if (e->generator.conn != NULL)
        {
            snprintf(target, sizeof target, "connection #%d", e->generator.conn->number);
        }
        char device[40] = "";
        if (e->device != NULL)
        {
            char id[13];
            snprintf(device, sizeof device, " for device %s", device_id_text(e->device, id));
        }
        char request_id[32] = "";
        if (e->generator.request_id > 0)
        {
            snprintf(request_id, sizeof request_id, " request ID %d", e->generator.request_id);
        }
        const char* name = enum_name(e->kind, event_type_names);
        log_verbose("Event #%d %s on %s%s%s", e->number, name != NULL ? name : "??", target, device,
                    request_id);
    }
}

static void post_device_event(int kind, connection* conn, Device* device, uint32_t subset)
{
    event* e = event_new(kind, device_event_result, conn, device);
    if (e == NULL)
    {
        return;
    }
    // The event keeps its own device_info, filled from the device's info at posting time.
    e->info = (device_info*)calloc(1, sizeof(device_info));
    if (e->info == NULL)
    {
        obj_unref(e);
        return;
    }
    device_info_snapshot(e->info, &device->info);
    e->subset = subset;
    event_queue_post(e);
}

void event_post_device_connected(connection* conn, Device* device)
{
    post_device_event(EVENT_DEVICE_CONNECTED, conn, device, DEVICE_SUBSET_HELLO);
}

void event_post_device_disconnected(connection* conn, Device* device)
{
    post_device_event(EVENT_DEVICE_DISCONNECTED, conn, device, DEVICE_SUBSET_HELLO);
}

void event_post_settings_changed(connection* conn, Device* device)
{
    post_device_event(EVENT_SETTINGS_CHANGED, conn, device, DEVICE_SUBSET_SETTINGS);
}

void event_post_data(int kind, event_data_fn data, Device* device, packet* p, const char* member)
{
    event* e = event_new(kind, data_event_result, NULL, device);
    if (e == NULL)
    {
        return;
    }
    e->data = data;
    // The event holds its own packet reference until event_destroy releases it.
    e->data_packet = packet_ref(p);
    e->member = member;
    event_queue_post(e);
}

void event_post_plain(int kind, response_result_fn result, connection* conn, Device* device)
{
    if (connection_closed(conn))
    {
        return;
    }
    event* e = event_new(kind, result, conn, device);
    if (e != NULL)
    {
        event_queue_post(e);
    }
}

void event_post_for_request(int kind, connection* conn, Device* device, request* r)
{
    if (connection_closed(conn))
    {
        return;
    }
    event* e = event_new(kind, request_event_result, conn, device);
    if (e != NULL)
    {
        e->req = request_ref(r);
        event_queue_post(e);
    }
}

static void post_i2c_event(Device* device, int source)
{
    event* e = event_new(EVENT_I2C, i2c_event_result, NULL, device);
    if (e != NULL)
    {
        e->source = source;
        event_queue_post(e);
    }
}

void event_collect_i2c(Device* device, packet* p)
{
    if (p->length < 18)
    {
        return;
    }
    // The sequence is at bytes 10-13 and the mask at 14-17, and only the mask's low 8 bits are
    // used; packets under 18 bytes are ignored.
    uint32_t sequence = le32(p->data + 10);
    uint32_t mask = le32(p->data + 14);
    timestamp now;
    time_now_monotonic(&now);
    // Both distances use unsigned wrap-around. E.g. with 10 as the newest sequence, sequence 8
    // gives back 2, while sequence 12 wraps back to a huge value and gives ahead 2.
    uint32_t back = device->i2c_last_sequence - sequence;
    uint32_t ahead = sequence - device->i2c_last_sequence;
    if (back < DEVICE_I2C_SEEN)
    {
        // A seen sequence is dropped when 3 or fewer whole seconds have passed since the last I2C
        // packet; the stored time is refreshed either way.
        if (device->i2c_seen[back])
        {
            timestamp elapsed;
            time_difference(&elapsed, &now, &device->i2c_time);
            device->i2c_time = now;
            if (elapsed.seconds <= 3)
            {
                return;
            }
        }
        else
        {
            device->i2c_seen[back] = 1;
            device->i2c_time = now;
        }
    }
    else if (ahead >= 1 && ahead < DEVICE_I2C_SEEN)
    {
        // Shifts the window from the top down, so no slot is overwritten before it is read. E.g.
        // ahead 2 moves slot 0 to slot 2 and clears slots 0 and 1; slot 0 then marks the new
        // newest sequence.
        for (int i = DEVICE_I2C_SEEN - 1; i >= 0; i--)
        {
            device->i2c_seen[i] = i >= (int)ahead ? device->i2c_seen[i - (int)ahead] : 0;
        }
        device->i2c_last_sequence = sequence;
        device->i2c_time = now;
        device->i2c_seen[0] = 1;
    }
    else
    {
        // A sequence too far behind or ahead starts a fresh window.
        memset(device->i2c_seen, 0, sizeof device->i2c_seen);
        device->i2c_last_sequence = sequence;
        device->i2c_time = now;
        device->i2c_seen[0] = 1;
    }
    // Each set bit among the low 8 posts its own event, e.g. mask 0x5 posts sources 0 and 2.
    for (int i = 0; i < 8; i++)
    {
        if (mask & (1u << i))
        {
            post_i2c_event(device, i);
        }
    }
}

// ---- Delivery -----------------------------------------------------------------------------------------

json_value* json_event(const event* e)
{
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    // device_id and request_id get NULL when the event has no device or no request ID.
    json_put(object, "device_id", e->device != NULL ? json_new_device_id(&e->device->info) : NULL);
    json_put(object, "event_id", json_new_int(e->number));
    json_put(object, "event_type", json_new_enum(e->kind, event_type_names));
    json_put(object, "timestamp", json_new_int((int32_t)e->time.seconds));
    json_put(object, "request_id",
             e->generator.request_id > 0 ? json_new_int(e->generator.request_id) : NULL);
    return object;
}

// {"events": [...]} of the events visible to the connection above the threshold; the highest
// number among them (filtered ones included) goes to *highest.
static json_value* events_above(connection* conn, uint32_t threshold, uint32_t* highest)
{
    json_value* result = json_new_object();
    json_value* list = json_new_array();
    if (result == NULL || list == NULL)
    {
        json_unref(result);
        json_unref(list);
        return NULL;
    }
    for (obj_list_node* node = event_queue.head; node != NULL; node = node->next)
    {
        const event* e = (const event*)node->item;
        // Events for another connection are skipped, and events with no connection go to every
        // connection; conn must not be NULL, because its flags are read below.
        if (e->generator.conn != NULL && e->generator.conn != conn)
        {
            continue;
        }
        if ((uint32_t)e->number <= threshold)
        {
            continue;
        }
        // highest is raised before the RS-232 filter, so events hidden by the filter still count
        // as delivered and are not offered again.
        if (highest != NULL && (uint32_t)e->number > *highest)
        {
            *highest = (uint32_t)e->number;
        }
        if ((conn->flags & CONNECTION_FILTER_RS232_EVENT) && e->kind == EVENT_RS232_RECEIVED)
        {
            continue;
        }
        json_array_append(list, json_event(e));
    }
    json_put(result, "events", list);
    return result;
}

uint32_t event_get_last_id(void)
{
    return event_counter;
}

json_value* event_json_since(connection* conn, uint32_t id)
{
    // The threshold is the later of id and the connection's event_read_id, so nothing at or below
    // event_read_id is returned.
    return events_above(conn, id > conn->event_read_id ? id : conn->event_read_id, NULL);
}

json_value* event_json_pending(connection* conn)
{
    // event_notify_id advances only when the list was built, so a failed build offers the same
    // events again.
    uint32_t highest = conn->event_notify_id;
    json_value* result = events_above(conn, conn->event_notify_id, &highest);
    if (result != NULL)
    {
        conn->event_notify_id = highest;
    }
    return result;
}

// Drops the queued events that the test picks; the expiry of the others stays as it was.
static void event_remove_where(int (*picks)(const event* e, const void* what), const void* what)
{
    obj_list_iter iter;
    for (event* e = (event*)obj_list_iter_begin(&event_queue, &iter); e != NULL;)
    {
        if (!picks(e, what))
        {
            e = (event*)obj_list_iter_next(&iter);
            continue;
        }
        obj_list_iter_unlink(&iter);
        event* next = (event*)obj_list_iter_item(&iter);
        if (next != NULL)
        {
            // The removed delta is added to the next event, so every later event keeps its expiry
            // time. E.g. deltas 3, 2, 5 with the middle one removed become 3, 7.
            next->expiry_delta += e->expiry_delta;
        }
        else
        {
            // Removing the last event lowers newest_remaining by its delta, e.g. 10 with a last
            // delta of 5 leaves 5.
            newest_remaining -= e->expiry_delta;
        }
        obj_unref(e);
        e = next;
    }
    if (obj_list_is_empty(&event_queue))
    {
        // An emptied queue resets newest_remaining so the next post gets the full lifetime.
        newest_remaining = 0;
    }
}

static int event_is_for_connection(const event* e, const void* conn)
{
    return e->generator.conn == (const connection*)conn;
}

static int event_is_about_device(const event* e, const void* device)
{
    return e->device == (const Device*)device;
}

void event_remove_for_connection(connection* conn)
{
    event_remove_where(event_is_for_connection, conn);
}

void event_remove_for_device(Device* device)
{
    event_remove_where(event_is_about_device, device);
}

void event_cleanup_tick(void)
{
    event* head = (event*)obj_list_first(&event_queue);
    if (head == NULL)
    {
        return;
    }
    timestamp start;
    time_now_monotonic(&start);
    // Only the head's delta counts down, and later events wait behind it; every event at the front
    // whose delta is 0 then leaves in the same tick.
    if (head->expiry_delta != 0)
    {
        head->expiry_delta--;
    }
    while (head != NULL && head->expiry_delta == 0)
    {
        obj_unref(obj_list_pop_front(&event_queue));
        head = (event*)obj_list_first(&event_queue);
    }
    if (head != NULL)
    {
        // newest_remaining falls by one each tick while events are queued.
        newest_remaining--;
    }
    else
    {
        newest_remaining = 0;
    }
    timestamp end;
    time_now_monotonic(&end);
    timestamp took;
    time_difference(&took, &end, &start);
    log_trace("Event cleanup took %llu microseconds",
              (unsigned long long)took.seconds * 1000000ull + took.microseconds);
}

void event_queue_reset(void)
{
    obj_list_clear(&event_queue);
    event_counter = 0;
    newest_remaining = 0;
}

int event_queue_length(void)
{
    // Counts by walking the list, so the cost grows with the queue.
    int count = 0;
    for (obj_list_node* node = event_queue.head; node != NULL; node = node->next)
    {
        count++;
    }
    return count;
}
