// Request engine: submission of a request over the selected devices, the per-device queues, the hooks'
// moments, completion and results, the 20-ms watchdog and the release of finished requests.
#include "request.h"

#include "device_json.h"
#include "event.h"
#include "log.h"
#include "timer.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>

// Maps each DEVICE_ERROR_* code from the header to the text that device_error_message returns;
// request_result uses this text in an error entry when a device request has no message of its own.
const enum_entry device_error_messages[] = {
    {1, "Request timed out"},
    {2, "Device is disconnected from the network"},
    {3, "Current device state does not allow this operation to be performed"},
    {4, "Internal error"},
    {5, "Invalid operation"},
    {6, "Operation on device requires a resource which is missing"},
    {7, "Input/Output error"},
    {8, "Incompatible version"},
    {9, "Operation cannot be performed on this device type"},
    {10, "Out of memory"},
    {0, ""},
};

// Maps the DEVICE_REQUEST_* states to the names that state_name prints in the watchdog's log
// lines.
const enum_entry device_request_state_names[] = {
    {DEVICE_REQUEST_NEW, "new"},           {DEVICE_REQUEST_ENQUEUED, "enqueued"},
    {DEVICE_REQUEST_STARTING, "starting"}, {DEVICE_REQUEST_RUNNING, "running"},
    {DEVICE_REQUEST_COMPLETE, "complete"}, {0, ""},
};

// Requests whose submission ended with device requests pending; one reference each.
static obj_list pending_requests = OBJ_LIST_STATIC_INIT;
// Set when a request's last device request completed.
static int completion_flag = 0;
// Set while a watchdog pass (or anything during it) found work for the next pass.
static int watchdog_work = 0;

const char* device_error_name(int code)
{
    const char* name = enum_name(code, device_error_names);
    return name != NULL ? name : "??";
}

// Returns "" for an unknown code, so request_complete_error_message always has a non-NULL text to
// pass to strdup.
const char* device_error_message(int code)
{
    const char* message = enum_name(code, device_error_messages);
    return message != NULL ? message : "";
}

static const char* state_name(int state)
{
    const char* name = enum_name(state, device_request_state_names);
    return name != NULL ? name : "??";
}

// ---- Objects ------------------------------------------------------------------------------------------

static void request_destroy(void* obj)
{
    // Runs when the last reference goes. The pending check only logs. Clearing completed drops the
    // references that request_complete took on each finished device request.
    request* r = (request*)obj;
    if (r->pending > 0)
    {
        log_debug("Freeing request with pending device requests.");
    }
    packet_unref(r->request_packet);
    r->request_packet = NULL;
    obj_unref(r->argument);
    r->argument = NULL;
    obj_list_clear(&r->completed);
    response_generator_cleanup(&r->generator);
}

static const obj_class request_class = {(uint32_t)sizeof(request), request_destroy};

void device_request_destroy(void* obj)
{
    // The destroy hook runs first, while the packets, snapshot and device are still in place, so a
    // larger record can release its own fields. The Device reference taken by Device_copy is then
    // returned with Device_free.
    device_request* dr = (device_request*)obj;
    if (dr->parent != NULL && dr->parent->destroy_hook != NULL)
    {
        dr->parent->destroy_hook(dr);
    }
    packet_unref(dr->packet_a);
    packet_unref(dr->packet_b);
    dr->packet_a = dr->packet_b = NULL;
    device_info_dispose(&dr->snapshot);
    free(dr->error_message);
    dr->error_message = NULL;
    if (dr->device != NULL)
    {
        Device_free(dr->device);
        dr->device = NULL;
    }
}

const obj_class device_request_class = DEVICE_REQUEST_CLASS(device_request);

request* request_create(connection* conn, request_entry_fn entry, const char* name)
{
    // request_result casts the generator back to a request. This works only because generator is
    // the first field of struct request, so that field must stay first.
    request* r = (request*)obj_create(&request_class);
    if (r == NULL)
    {
        return NULL;
    }
    // Sets the defaults: run the hook every 20 ticks, the plain device_request class, the "device"
    // JSON subset, and no hooks except the entry hook.
    response_generator_init(&r->generator, request_result, conn);
    obj_list_init(&r->completed);
    r->tick_period = REQUEST_TICK_PERIOD;
    r->result_name = name;
    r->json_subset = DEVICE_SUBSET_DEVICE;
    r->device_request_class = &device_request_class;
    r->entry_hook = entry;
    return r;
}

request* request_create_with_packet(connection* conn, request_entry_fn entry, const char* name, packet* p)
{
    request* r = request_create(conn, entry, name);
    if (r != NULL)
    {
        r->request_packet = packet_ref(p);
        // With this run hook, each device gets the shared packet when its device request enters
        // running, and again every tick_period watchdog ticks after that.
        r->run_hook = request_hook_send_packet;
    }
    return r;
}

request* request_create_with_object(connection* conn, request_entry_fn entry, const char* name, void* object)
{
    request* r = request_create(conn, entry, name);
    if (r != NULL)
    {
        r->argument = obj_ref(object);
    }
    return r;
}

request* request_ref(request* r)
{
    return (request*)obj_ref(r);
}

void request_unref(request* r)
{
    obj_unref(r);
}

// ---- Completion ---------------------------------------------------------------------------------------

void request_complete(device_request* dr)
{
    // Handles one device request finishing. It logs, calls the completion hook while the state is
    // still the old one, marks the state COMPLETE, and files the request in completed with its own
    // reference. It then counts down pending. The event and completion_flag fire only once
    // submission has set started.
    request* r = dr->parent;
    if (dr->state == DEVICE_REQUEST_COMPLETE)
    {
        log_warning("request_complete() ran more than once on the same device request");
        return;
    }
    char id[13];
    device_info_device_id_text(&dr->snapshot, id);
    if (dr->status == DEVICE_REQUEST_FAILED)
    {
        const char* message = dr->error_message != NULL ? dr->error_message : "";
        if (r->generator.request_id > 0)
        {
            log_debug("Request %d has completed with error %s on device %s: %s", r->generator.request_id,
                      device_error_name(dr->error_code), id, message);
        }
        else
        {
            log_debug("Request has completed with error %s on device %s without being enqueued: %s",
                      device_error_name(dr->error_code), id, message);
        }
    }
    else if (r->generator.request_id > 0)
    {
        log_trace("Request %d has completed on device %s", r->generator.request_id, id);
    }
    else
    {
        log_trace("Request has completed on device %s without being enqueued", id);
    }
    if (r->completion_hook != NULL)
    {
        r->completion_hook(dr);
    }
    dr->state = DEVICE_REQUEST_COMPLETE;
    // If the append fails, the reference is dropped again and this device will be missing from the
    // result.
    if (!obj_list_append(&r->completed, obj_ref(dr)))
    {
        obj_unref(dr);
    }
    r->pending--;
    // Example: three devices, where A is refused during submission. A moves pending 1→0, but
    // started is still 0, so no event fires. B and C bring pending to 2, and submit sets started.
    // B's completion gives 1; C's gives 0, which posts the event and sets the flag.
    if (r->pending <= 0 && r->started)
    {
        if (!(r->flags & REQUEST_NO_EVENT))
        {
            event_post_for_request(EVENT_REQUEST_COMPLETE, r->generator.conn, NULL, r);
        }
        completion_flag = 1;
    }
}

void request_complete_success(device_request* dr)
{
    // This guard leaves the status of an already-completed request untouched; request_complete
    // then only logs the warning.
    if (dr->state == DEVICE_REQUEST_COMPLETE)
    {
        request_complete(dr); // logs the warning only
        return;
    }
    dr->status = DEVICE_REQUEST_SUCCEEDED;
    request_complete(dr);
}

void request_complete_error_message(device_request* dr, int code, const char* message)
{
    if (dr->state == DEVICE_REQUEST_COMPLETE)
    {
        request_complete(dr); // logs the warning only
        return;
    }
    dr->status = DEVICE_REQUEST_FAILED;
    dr->error_code = code;
    free(dr->error_message);
    // When no message is given, the table text is copied. If strdup returns NULL, request_result
    // falls back to the table text anyway.
    dr->error_message = strdup(message != NULL ? message : device_error_message(code));
    request_complete(dr);
}

void request_complete_error(device_request* dr, int code)
{
    request_complete_error_message(dr, code, NULL);
}

// Takes the device's running device request away (its reference goes to the caller).
static device_request* take_running(Device* device)
{
    // The caller gets the device's reference. Because running is now NULL, finish_running will not
    // start the next device request on its behalf.
    device_request* dr = device->running;
    device->running = NULL;
    return dr;
}

void device_requests_fail(Device* device, int code)
{
    // Running is taken off the device first, so completing it cannot start a queued device
    // request. The queue is then emptied one item at a time, and each popped reference is dropped
    // once its completion has filed its own reference.
    device_request* dr = take_running(device);
    if (dr != NULL)
    {
        if (dr->state != DEVICE_REQUEST_COMPLETE)
        {
            request_complete_error(dr, code);
        }
        obj_unref(dr);
    }
    while ((dr = (device_request*)obj_list_pop_front(&device->requests)) != NULL)
    {
        if (dr->state != DEVICE_REQUEST_COMPLETE)
        {
            request_complete_error(dr, code);
        }
        obj_unref(dr);
    }
}

// ---- Ready-made hooks ---------------------------------------------------------------------------------

void request_hook_send_packet(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    // Only sends the packet and leaves completion to the packet hook or the time-out. A request
    // without a packet sends nothing.
    if (dr->parent->request_packet != NULL)
    {
        device_send_packet(dr->device, dr->parent->request_packet);
    }
}

void request_hook_send_device_packet(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    if (dr->packet_b != NULL)
    {
        device_send_packet(dr->device, dr->packet_b);
    }
}

// As a start hook, it completes the request at once. try_start then sees that the status is no
// longer pending and returns 1, so the run hook never runs.
int request_hook_complete(device_request* dr)
{
    request_complete_success(dr);
    return 1;
}

void request_hook_complete(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    // As a run hook, it completes on the immediate run. enter_running then returns 1 and the
    // device moves on.
    request_complete_success(dr);
}

void request_hook_send_packet_and_complete(device_request* dr, int from_watchdog)
{
    request_hook_send_packet(dr, from_watchdog);
    // Completes right after sending, so no reply is waited for.
    request_complete_success(dr);
}

void request_set_timeout(device_request* dr, int ticks)
{
    // Example: request_set_timeout(dr, 50) fails the device request after 50 more watchdog passes
    // without a tick restart, about 1 s. Passing 0 gives 250 passes, about 5 s.
    dr->timeout = ticks != 0 ? ticks : REQUEST_TIMEOUT_TICKS;
    dr->ticks = 0;
}

void request_restart_ticks(device_request* dr)
{
    // Hooks call this on progress to push back the time-out. age is not reset, so the kill after
    // whole minutes still applies.
    dr->ticks = 0;
}

void request_keep_packet(device_request* dr, packet* p)
{
    // The new packet's reference is taken before the old one is dropped, so keeping the same
    // packet twice does not free it in between.
    packet* old = dr->packet_a;
    dr->packet_a = packet_ref(p);
    packet_unref(old);
}

packet* device_request_reply(const device_request* dr)
{
    return dr->packet_a;
}

// ---- Submission ---------------------------------------------------------------------------------------

static device_request* device_request_create(request* r, Device* device)
{
    // The class comes from the request, so commands with a larger record get their size and
    // destroy step.
    device_request* dr = (device_request*)obj_create(r->device_request_class);
    if (dr == NULL)
    {
        return NULL;
    }
    device_info_init(&dr->snapshot, device->info.hello_header, device->info.identity);
    device_info_copy_selected(&dr->snapshot, &device->info, r->refresh_mask);
    dr->status = DEVICE_REQUEST_PENDING;
    dr->parent = r;
    dr->timeout = REQUEST_TIMEOUT_TICKS;
    dr->state = DEVICE_REQUEST_NEW;
    // The snapshot and the counted device copy let the device request describe the device after
    // the device itself changes.
    dr->device = (Device*)Device_copy(device);
    return dr;
}

// The refusal of a device for a new device request; 0 when it takes it.
static int device_refusal(const request* r, const Device* device, const char** message)
{
    *message = NULL;
    // The order matters. A disconnected device refuses even a REQUEST_NEVER_KILLED request, while
    // the unresponsive and updating refusals apply only to other requests. A NULL message means
    // the table text is used.
    if (!device_info_is_active(&device->info))
    {
        return DEVICE_ERROR_DISCONNECTED;
    }
    if (r->flags & REQUEST_NEVER_KILLED)
    {
        return 0;
    }
    if (device->flags & DEVICE_FLAG_UNRESPONSIVE)
    {
        return DEVICE_ERROR_TIMEOUT;
    }
    if (device->flags & DEVICE_FLAG_UPDATING)
    {
        *message = "Firmware update is in progress";
        return DEVICE_ERROR_INVALID_STATE;
    }
    return 0;
}

json_value* request_submit(request* r, const device_target* target, int quiet)
{
    // For each selected device, creates a device request and counts it in pending. The device
    // request is then refused, completed by the enqueue hook, or queued, and it starts at once if
    // the device is idle. A NULL selection or a failed creation stops the loop and turns the
    // answer into the out-of-memory response.
    List* selected = device_get_selected(target);
    int out_of_memory = selected == NULL;
    for (List_Node* node = selected != NULL ? List_first(selected) : NULL; node != NULL; node = node->next)
    {
        Device* device = (Device*)node->data;
        device_request* dr = device_request_create(r, device);
        if (dr == NULL)
        {
            out_of_memory = 1;
            break;
        }
        // pending is raised before any possible completion, so each completion's decrement is
        // balanced. During the loop, started is 0 and no completion posts an event.
        r->pending++;
        const char* message;
        int refusal = device_refusal(r, device, &message);
        if (refusal != 0)
        {
            request_complete_error_message(dr, refusal, message);
            // Drops the creation reference; completed still holds its own reference.
            obj_unref(dr);
            continue;
        }
        if (r->enqueue_hook != NULL)
        {
            r->enqueue_hook(dr);
            if (dr->state == DEVICE_REQUEST_COMPLETE)
            {
                obj_unref(dr);
                continue;
            }
        }
        // On success, the queue takes over the creation reference, so no obj_ref is needed here.
        if (!obj_list_append(&device->requests, dr))
        {
            request_complete_error(dr, DEVICE_ERROR_OUT_OF_MEMORY);
            obj_unref(dr);
            continue;
        }
        dr->state = DEVICE_REQUEST_ENQUEUED;
        if (device->running == NULL)
        {
            // Starting the request here may complete it before the loop ends. That lowers pending
            // while started is still 0.
            request_start_next(device);
        }
    }
    if (selected != NULL)
    {
        List_free(selected);
    }
    if (r->pending > 0)
    {
        // From here on, the last completion posts the event. The pending list's own reference
        // keeps the request alive after the caller releases theirs.
        r->started = 1;
        if (out_of_memory)
        {
            // The answer is the out-of-memory response; no event announces a request nobody can name.
            r->flags |= REQUEST_NO_EVENT;
        }
        if (!obj_list_append(&pending_requests, request_ref(r)))
        {
            // Without a place on the list the queued device requests keep their parent by leaking it.
            log_error("Request %d could not be kept while its device requests are pending",
                      r->generator.request_id);
        }
        if (out_of_memory)
        {
            return quiet ? NULL : response_out_of_memory();
        }
        if (quiet)
        {
            return NULL;
        }
        if (!response_generator_register(&r->generator))
        {
            r->flags |= REQUEST_NO_EVENT;
            return response_out_of_memory();
        }
        // This is the answer while device requests are still running; the result comes later
        // through the event.
        return response_generator_response(&r->generator);
    }
    if (quiet)
    {
        return NULL;
    }
    if (out_of_memory)
    {
        return response_out_of_memory();
    }
    // Every device request finished during submission, so the result can be answered at once. The
    // request is not kept on pending_requests, and started stays 0.
    return response_generator_response(&r->generator);
}

json_value* request_submit_and_release(request* r, const device_target* target)
{
    json_value* response = request_submit(r, target, 0);
    // Only the caller's reference is dropped; the pending list's reference keeps a running request
    // alive.
    request_unref(r);
    return response;
}

void request_submit_no_event(request* r, const device_target* target)
{
    // The flag is set before submitting, so even a request that completes during submission posts
    // no event.
    r->flags |= REQUEST_NO_EVENT;
    request_submit(r, target, 1);
}

void request_submit_no_event_and_release(request* r, const device_target* target)
{
    request_submit_no_event(r, target);
    request_unref(r);
}

// ---- Running ------------------------------------------------------------------------------------------

// Moves a device request that started to running and runs its immediate tick; 1 when it completed.
static int enter_running(device_request* dr)
{
    request* r = dr->parent;
    // The state is set to RUNNING before the immediate run, so the hook and request_update already
    // treat the request as running. Without REQUEST_NO_IMMEDIATE_RUN, the first run happens here
    // with from_watchdog 0.
    dr->state = DEVICE_REQUEST_RUNNING;
    if (!(r->flags & REQUEST_NO_IMMEDIATE_RUN) && r->run_hook != NULL)
    {
        r->run_hook(dr, 0);
    }
    return dr->status != DEVICE_REQUEST_PENDING;
}

// Runs the start hook of a starting device request: 1 when it completed, 0 when it runs or waits.
static int try_start(device_request* dr)
{
    request* r = dr->parent;
    // Refreshes the snapshot from the device at start time. Without a start hook, the request
    // counts as started.
    device_info_copy_selected(&dr->snapshot, &dr->device->info, r->refresh_mask);
    int started = 1;
    if (r->start_hook != NULL)
    {
        started = r->start_hook(dr);
    }
    if (dr->status != DEVICE_REQUEST_PENDING)
    {
        return 1;
    }
    // A start hook that returns 0 but has set the state to RUNNING itself still enters running.
    // Otherwise the request stays STARTING, and the watchdog calls try_start again on each pass.
    if (started || dr->state == DEVICE_REQUEST_RUNNING)
    {
        return enter_running(dr);
    }
    return 0;
}

void request_start_next(Device* device)
{
    // Starting again clears the unresponsive mark that the time-out of a REQUEST_NEVER_KILLED
    // request set. The previous running request's queue reference is dropped.
    device->flags &= ~DEVICE_FLAG_UNRESPONSIVE;
    device_request* previous = take_running(device);
    obj_unref(previous);
    for (;;)
    {
        device_request* dr = (device_request*)obj_list_pop_front(&device->requests);
        if (dr == NULL)
        {
            return;
        }
        // Device requests that completed while still queued are skipped.
        if (dr->state == DEVICE_REQUEST_COMPLETE)
        {
            obj_unref(dr);
            continue;
        }
        dr->state = DEVICE_REQUEST_STARTING;
        dr->age = 0;
        device->running = dr; // the queue's reference
        // The watchdog is armed before the start hook, so age and ticks are counted for this
        // request.
        request_watchdog_arm();
        if (!try_start(dr))
        {
            return;
        }
        // If the request completed during its start and is still the running one, its reference is
        // dropped and the loop takes the next queued request. If a hook already set a different
        // running request, that request owns the device.
        if (device->running != dr)
        {
            return; // a hook already moved the device on (and dropped this reference)
        }
        device->running = NULL;
        obj_unref(dr);
    }
}

// Ends the handling of a device request that completed as the device's running one.
static void finish_running(Device* device, device_request* dr)
{
    // Moves on only if dr is still the running request. A hook that already started the next one
    // or emptied the device must not cause a second start.
    if (device->running == dr)
    {
        request_start_next(device);
    }
}

void request_update(Device* device, packet* p)
{
    device_request* dr = device->running;
    // Packets are used only while a request is RUNNING; a STARTING request ignores them. Packets
    // shorter than the header are ignored.
    if (dr == NULL || dr->state != DEVICE_REQUEST_RUNNING || p->length < PACKET_HEADER_SIZE)
    {
        return;
    }
    // This extra reference keeps dr alive across finish_running, whose request_start_next drops
    // the running reference.
    obj_ref(dr);
    request* r = dr->parent;
    char id[13];
    device_id_text(device, id);
    log_trace("Device %s has running current request %d", id, r->generator.request_id);
    // Changes are cleared first, so device_info_changed reports only what this packet changed.
    device_info_clear_changes(&dr->snapshot);
    device_info_update_from_packet(&dr->snapshot, p, (r->flags & REQUEST_SETTINGS_WRITE) ? 1 : 0);
    int updated = device_info_changed(&dr->snapshot, INFO_CHANGED_INFORMATION) != 0;
    // The packet hook receives the 16-bit little-endian value at byte 8 as the type. A non-zero
    // return counts as progress even when the snapshot did not change.
    if (r->packet_hook != NULL && r->packet_hook(dr, le16(p->data + 8), p))
    {
        updated = 1;
    }
    log_trace("Request %d on device %s has%s been updated", r->generator.request_id, id,
              updated ? "" : " not");
    if (updated && dr->status == DEVICE_REQUEST_PENDING)
    {
        // Progress restarts the time-out and runs the hook again at once. The watchdog then skips
        // its run at tick 0, unless REQUEST_NO_IMMEDIATE_RUN is set.
        dr->ticks = 0;
        if (!(r->flags & REQUEST_NO_IMMEDIATE_RUN) && r->run_hook != NULL)
        {
            r->run_hook(dr, 0);
        }
    }
    if (dr->status != DEVICE_REQUEST_PENDING)
    {
        finish_running(device, dr);
    }
    obj_unref(dr);
}

// Fails the queued device requests of the device whose requests may be refused as unresponsive.
static void fail_queued_for_timeout(Device* device)
{
    obj_list_iter iter;
    for (device_request* dr = (device_request*)obj_list_iter_begin(&device->requests, &iter); dr != NULL;)
    {
        if (dr->parent->flags & REQUEST_NEVER_KILLED)
        {
            dr = (device_request*)obj_list_iter_next(&iter);
            continue;
        }
        // Unlinking hands the queue's reference to this loop and moves the iterator to the next
        // item, which obj_list_iter_item then reads.
        obj_list_iter_unlink(&iter);
        request_complete_error(dr, DEVICE_ERROR_TIMEOUT);
        obj_unref(dr);
        dr = (device_request*)obj_list_iter_item(&iter);
    }
}

static void watchdog_device(Device* device)
{
    // One pass for the running request. In order, it does the kill check, a log each whole minute,
    // counting age, a start retry or the run and tick hooks, and the time-out.
    device_request* dr = device->running;
    if (dr == NULL)
    {
        return;
    }
    request* r = dr->parent;
    // Example: at 20 ms per tick, 3000 ticks make one minute. Age 537000 gives 179 minutes, which
    // is not killed. Age 540000 gives 180, which kills any request that is not
    // REQUEST_NEVER_KILLED.
    int minutes = dr->age / REQUEST_TICKS_PER_MINUTE;
    char id[13];
    if (minutes > REQUEST_KILL_MINUTES && !(r->flags & REQUEST_NEVER_KILLED))
    {
        log_error("Killing %s request %d on device %s because it has been running for %d minute(s)",
                  state_name(dr->state), r->generator.request_id, device_id_text(device, id), minutes);
        request_complete_error(dr, DEVICE_ERROR_TIMEOUT);
        finish_running(device, dr);
        return;
    }
    // Logs once at each whole minute: age 3000, 6000 and so on.
    if (dr->age != 0 && dr->age % REQUEST_TICKS_PER_MINUTE == 0)
    {
        log_debug("Request %d in %s state on device %s has been running for %d minute(s)",
                  r->generator.request_id, state_name(dr->state), device_id_text(device, id), minutes);
    }
    dr->age++;
    // A STARTING request never counts ticks, so only the kill after whole minutes can end a start
    // that keeps waiting.
    if (dr->state == DEVICE_REQUEST_STARTING)
    {
        if (try_start(dr))
        {
            finish_running(device, dr);
        }
        return;
    }
    if (dr->state != DEVICE_REQUEST_RUNNING)
    {
        return;
    }
    int period = r->tick_period > 0 ? r->tick_period : REQUEST_TICK_PERIOD;
    // Example: with period 20, the run hook runs at ticks 20, 40 and so on. Tick 0 was already
    // covered by the immediate run, unless REQUEST_NO_IMMEDIATE_RUN left that run to the watchdog.
    if (dr->ticks % period == 0 && (dr->ticks != 0 || (r->flags & REQUEST_NO_IMMEDIATE_RUN)) &&
        r->run_hook != NULL)
    {
        r->run_hook(dr, 1);
        if (dr->status != DEVICE_REQUEST_PENDING)
        {
            finish_running(device, dr);
            return;
        }
    }
    if (r->tick_hook != NULL)
    {
        r->tick_hook(dr);
        if (dr->status != DEVICE_REQUEST_PENDING)
        {
            finish_running(device, dr);
            return;
        }
    }
    // ticks grows only after the hooks. With the default timeout of 250, the 250th pass since the
    // last restart times the request out.
    dr->ticks++;
    if (dr->ticks < dr->timeout)
    {
        return;
    }
    if (!(r->flags & REQUEST_NEVER_KILLED))
    {
        request_complete_error(dr, DEVICE_ERROR_TIMEOUT);
        finish_running(device, dr);
        return;
    }
    // A REQUEST_NEVER_KILLED request keeps running, but the device is marked unresponsive and its
    // other queued requests fail. ticks stays at or above timeout, so every later pass repeats
    // this until the ticks are restarted.
    device->flags |= DEVICE_FLAG_UNRESPONSIVE;
    fail_queued_for_timeout(device);
}

void request_watchdog_arm(void)
{
    // Arming during a pass sets watchdog_work again, so the pass that cleared it does not disarm
    // the timer.
    watchdog_work = 1;
    timer_arm(request_watchdog_tick);
}

void request_watchdog_tick(void)
{
    // Cleared first; the device checks or any request_watchdog_arm call during the pass set it
    // again.
    watchdog_work = 0;
    for (List_Node* node = Device_List != NULL ? List_first(Device_List) : NULL; node != NULL;
         node = node->next)
    {
        Device* device = (Device*)node->data;
        rs232_pacing_tick(device);
        // This reference keeps the running request alive through watchdog_device, which may
        // complete it and move the device on.
        device_request* dr = (device_request*)obj_ref(device->running);
        if (dr != NULL)
        {
            watchdog_device(device);
            obj_unref(dr);
        }
        // The timer is kept while any device has a running request or paced bytes in flight.
        if (device->running != NULL || rs232_pacing_held(device))
        {
            watchdog_work = 1;
        }
    }
    if (!watchdog_work)
    {
        timer_disarm(request_watchdog_tick);
    }
}

void request_release_completed(void)
{
    // The scan is skipped unless some request's last device request completed since the previous
    // call.
    if (!completion_flag)
    {
        return;
    }
    completion_flag = 0;
    obj_list_iter iter;
    for (request* r = (request*)obj_list_iter_begin(&pending_requests, &iter); r != NULL;)
    {
        // Requests whose pending reached 0 leave the list that has kept them alive since
        // request_submit; the iterator then points at the following item.
        if (r->pending <= 0)
        {
            obj_list_iter_remove(&iter);
            r = (request*)obj_list_iter_item(&iter);
        }
        else
        {
            r = (request*)obj_list_iter_next(&iter);
        }
    }
}

int request_pending_count(void)
{
    int count = 0;
    // Walks the whole list on each call.
    for (obj_list_node* node = pending_requests.head; node != NULL; node = node->next)
    {
        count++;
    }
    return count;
}

// ---- Results ------------------------------------------------------------------------------------------

json_value* request_result(response_generator* generator)
{
    request* r = (request*)generator;
    // While any device request is pending, the status is PROCESSING and there is no result.
    if (r->pending > 0)
    {
        generator->status = RESPONSE_PROCESSING;
        return NULL;
    }
    // The status is SUCCESS even when devices failed. Failures go into the "error" array, and both
    // arrays follow completion order. On allocation failure, NULL is returned with the status
    // already set.
    generator->status = RESPONSE_SUCCESS;
    json_value* result = json_new_object();
    json_value* entries = json_new_array();
    json_value* errors = json_new_array();
    if (result == NULL || entries == NULL || errors == NULL)
    {
        json_unref(result);
        json_unref(entries);
        json_unref(errors);
        return NULL;
    }
    for (obj_list_node* node = r->completed.head; node != NULL; node = node->next)
    {
        device_request* dr = (device_request*)node->item;
        if (dr->status == DEVICE_REQUEST_SUCCEEDED)
        {
            if (r->entry_hook != NULL)
            {
                // An entry hook chooses the per-device JSON; without one, only the device ID
                // object is appended.
                r->entry_hook(dr, entries);
            }
            else
            {
                json_array_append(entries, json_device_id_object(&dr->snapshot));
            }
        }
        else
        {
            const char* message =
                dr->error_message != NULL ? dr->error_message : device_error_message(dr->error_code);
            json_array_append(errors, json_device_error(&dr->snapshot, dr->error_code, message));
        }
    }
    json_put(result, r->result_name != NULL ? r->result_name : "devices", entries);
    json_put(result, "error", errors);
    return result;
}

void request_post_snapshot_event(int kind, request_entry_fn entry, device_request* dr, const char* name)
{
    // Builds a request with no connection holding one completed copy of the device request, so the
    // event's result shows its state at this moment. The copy uses the plain class, and the new
    // request has no destroy hook.
    request* r = request_create(NULL, entry, name);
    if (r == NULL)
    {
        return;
    }
    r->json_subset = dr->parent != NULL ? dr->parent->json_subset : DEVICE_SUBSET_DEVICE;
    device_request* copy = (device_request*)obj_create(&device_request_class);
    if (copy == NULL)
    {
        request_unref(r);
        return;
    }
    device_info_snapshot(&copy->snapshot, &dr->snapshot);
    copy->parent = r;
    copy->status = dr->status;
    copy->error_code = dr->error_code;
    copy->error_message = dr->error_message != NULL ? strdup(dr->error_message) : NULL;
    copy->device = (Device*)Device_copy(dr->device);
    // The packets are shared by reference with the original device request, not copied.
    copy->packet_a = packet_ref(dr->packet_a);
    copy->packet_b = packet_ref(dr->packet_b);
    copy->state = DEVICE_REQUEST_COMPLETE;
    copy->hook_step = dr->hook_step;
    if (!obj_list_append(&r->completed, copy))
    {
        obj_unref(copy);
    }
    event_post_for_request(kind, NULL, dr->device, r);
    // The creation reference is dropped after posting; the request is not placed on
    // pending_requests.
    request_unref(r);
}
