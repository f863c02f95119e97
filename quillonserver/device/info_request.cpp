// Information requests: "get", the new-device request and "set edid", with the shared hooks that ask
// a device for what a result still lacks and that describe each device in the result.
#include "info_request.h"

#include "device_json.h"
#include "event.h"
#include "log.h"
#include "response.h"

#include <string.h>

// The eight bytes that set_edid requires at the start of any EDID it is given, compared with
// memcmp before a packet is built.
static const uint8_t edid_header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Completes the device request at once when the parent's subset needs nothing from the device, so
// no ask is ever sent for it.
void request_hook_enqueue_ask_info(device_request* dr)
{
    if (json_subset_needs(dr->parent->json_subset) == 0)
    {
        request_complete_success(dr);
    }
}

// Checks the snapshot against the subset before any ask is sent, completing at once when nothing
// is missing; returns 1 either way.
int request_hook_start_ask_info(device_request* dr)
{
    if (json_device_whats_missing(&dr->snapshot, dr->parent->json_subset) == 0)
    {
        request_complete_success(dr);
    }
    return 1;
}

void request_hook_ask_missing_info(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    // Recomputed on every run, so exactly one ask is sent per run, in this fixed order: about,
    // settings, EDID 0, EDID 1, temperature, GPIO, then echo for the API address. A kind no longer
    // missing in the snapshot moves the next run on to the following kind.
    uint32_t missing = json_device_whats_missing(&dr->snapshot, dr->parent->json_subset);
    Device* device = dr->device;
    if (missing & INFO_ABOUT)
    {
        send_ask(device, PACKET_ASK_ABOUT);
    }
    else if (missing & INFO_SETTINGS)
    {
        send_ask(device, PACKET_ASK_SETTINGS);
    }
    else if (missing & INFO_EDID0)
    {
        send_ask_edid(device, 0);
    }
    else if (missing & INFO_EDID1)
    {
        send_ask_edid(device, 1);
    }
    else if (missing & INFO_TEMPERATURE)
    {
        send_ask_temperature(device);
    }
    else if (missing & INFO_GPIO)
    {
        send_ask_gpio(device);
    }
    else if (missing & INFO_API_ADDRESS)
    {
        send_ask(device, PACKET_ASK_ECHO);
    }
    else
    {
        request_complete_success(dr);
    }
}

// Result callback used by both info_request_create and set_edid: each device request adds the JSON
// of its snapshot, limited to the parent's subset, to the shared result array.
void request_result_device_subset(device_request* dr, json_value* array)
{
    json_array_append(array, json_device(&dr->snapshot, dr->parent->json_subset));
}

// Only success posts EVENT_DEVICE_INFO_AVAILABLE. A failure caused by disconnection is expected
// and stays silent; any other error code is logged.
void request_hook_new_device_complete(device_request* dr)
{
    if (dr->status == DEVICE_REQUEST_SUCCEEDED)
    {
        event_post_for_request(EVENT_DEVICE_INFO_AVAILABLE, dr->parent->generator.conn, dr->device,
                               dr->parent);
    }
    else if (dr->error_code != DEVICE_ERROR_DISCONNECTED)
    {
        log_error("New device request unexpectedly completed with error %s",
                  device_error_name(dr->error_code));
    }
}

int request_hook_packet_register_ack(device_request* dr, int type, packet* p)
{
    // Returns 0 for any packet that is not a register reply to this request's packet, so the
    // packet is left to other handling.
    if (!register_reply_matches(dr->parent->request_packet, type, p))
    {
        return 0;
    }
    // The kept packet is what device_request_reply later returns, which switches
    // request_hook_send_until_acknowledged from resending to asking.
    request_keep_packet(dr, p);
    return 1;
}

void request_hook_send_until_acknowledged(device_request* dr, int from_watchdog)
{
    // With no reply held yet, each run, including a watchdog run, sends the request packet again.
    if (device_request_reply(dr) == NULL)
    {
        request_hook_send_packet(dr, from_watchdog);
    }
    else
    {
        // After the write is acknowledged, the same request goes on to fetch the EDID information
        // still missing for its subset.
        request_hook_ask_missing_info(dr, from_watchdog);
    }
}

// A request that fills each device's snapshot with what the subset needs.
static request* info_request_create(connection* conn, uint32_t refresh_mask, uint32_t subset)
{
    request* r = request_create(conn, request_result_device_subset, "devices");
    if (r != NULL)
    {
        // Each caller checks the result for NULL; on failure nothing is set.
        r->json_subset = subset;
        r->refresh_mask = refresh_mask;
        r->enqueue_hook = request_hook_enqueue_ask_info;
        r->start_hook = request_hook_start_ask_info;
        r->run_hook = request_hook_ask_missing_info;
    }
    return r;
}

json_value* get_device_info(connection* conn, const device_target* target, uint32_t snapshot_mask,
                            uint32_t subset)
{
    request* r = info_request_create(conn, snapshot_mask, subset);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    return request_submit_and_release(r, target);
}

int request_is_new_device(const request* r)
{
    return r != NULL && r->completion_hook == request_hook_new_device_complete;
}

void new_device_request(Device* device, connection* conn)
{
    // Every bit of the refresh mask is set, and the device subset is the one asked for.
    request* r = info_request_create(conn, 0xFFFFFFFFu, DEVICE_SUBSET_DEVICE);
    if (r == NULL)
    {
        log_error("Out of memory creating the new device request");
        return;
    }
    r->flags |= REQUEST_NEVER_KILLED;
    // request_is_new_device identifies new-device requests by this completion hook alone, so any
    // other request given this hook would also count as one.
    r->completion_hook = request_hook_new_device_complete;
    device_target target = {DEVICE_ONE, device};
    // Submitted without an event; the completion hook posts its own event, and only on success.
    request_submit_no_event_and_release(r, &target);
}

json_value* set_edid(connection* conn, const device_target* target, const uint8_t* data, uint32_t length)
{
    // The exact length is checked before the header compare, so memcmp never reads past data
    // shorter than eight bytes.
    if (length != EDID_SIZE)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "EDID length incorrect, expected %u bytes",
                               (unsigned)EDID_SIZE);
    }
    if (memcmp(data, edid_header, sizeof edid_header) != 0)
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid EDID data");
    }
    // One legacy register write covers REG_EDID0_FIRST through REG_EDID0_LAST with the whole
    // block.
    packet* p = Create_Ethernet_packet_register(PACKET_REGISTERS_LEGACY, 2, REG_EDID0_FIRST, REG_EDID0_LAST,
                                                data, EDID_SIZE);
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, request_result_device_subset, "devices", p);
    // This function's reference is dropped whether or not request_create_with_packet succeeded.
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->json_subset = DEVICE_SUBSET_EDID;
    // Both EDID kinds are marked for refresh; after the acknowledgement, the run hook asks for
    // whatever the EDID subset still lacks.
    r->refresh_mask = INFO_EDID0 | INFO_EDID1;
    r->packet_hook = request_hook_packet_register_ack;
    r->run_hook = request_hook_send_until_acknowledged;
    return request_submit_and_release(r, target);
}
