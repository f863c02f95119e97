// Infrared, RS-232 and CEC data for chip-family devices: the send requests with the RS-232 pacing of
// each UART, and the data that devices send back, posted as events.
#include "passthrough.h"

#include "device_json.h"
#include "device_operations.h"
#include "device_pending.h"
#include "event.h"
#include "json.h"
#include "log.h"
#include "request.h"
#include "strbuf.h"
#include "util.h"

#include <string.h>

// ---- RS-232 pacing --------------------------------------------------------------------------------------

int rs232_uart_budget(const device_info* info, int uart)
{
    const uint8_t* u = device_info_uart_config(info, uart);
    // A UART missing from the settings has budget 0, and rs232_pacing_tick then skips it.
    if (u == NULL)
    {
        return 0;
    }
    uint64_t baud = le32(u);
    uint64_t bits = 1150u * ((uint64_t)u[4] + u[5] + 1u);
    uint64_t budget = (20u * baud) / bits;
    return budget > 0x7fffffff ? 0x7fffffff : (int)budget;
}

static int slot_used(const rs232_slot* s)
{
    // A slot is free only when remaining is 0. A used slot's remaining is its byte count, possibly
    // with RS232_SLOT_FRESH set. The uart field of a free slot is stale and is only meaningful
    // while the slot is used.
    return s->remaining != 0;
}

int rs232_in_flight(const Device* device, int uart, int from_watchdog)
{
    // RS232_SLOT_FRESH splits the slots in two. Slots filled by a first run carry the flag until
    // the next pacing tick, while slots filled from the watchdog never carry it. Each caller
    // counts only its own kind: a slot holding 0x80 | 40 counts 40 for a first run and 0 for a
    // watchdog run.
    int total = 0;
    for (int k = 0; k < DEVICE_RS232_SLOTS; k++)
    {
        const rs232_slot* s = &device->rs232[k];
        if (!slot_used(s) || s->uart != uart)
        {
            continue; // a free slot does not end the walk: later slots still hold bytes
        }
        int fresh = (s->remaining & RS232_SLOT_FRESH) != 0;
        if (!from_watchdog && fresh)
        {
            total += s->remaining & ~RS232_SLOT_FRESH;
        }
        else if (from_watchdog && !fresh)
        {
            total += s->remaining;
        }
    }
    return total;
}

int rs232_assign_slots(Device* device, int uart, int wanted, int from_watchdog)
{
    int uarts = device_info_uart_count(&device->info);
    int others_holding = 0;
    uint32_t seen = 0;
    for (int k = 0; k < DEVICE_RS232_SLOTS; k++)
    {
        const rs232_slot* s = &device->rs232[k];
        if (slot_used(s) && s->uart != uart && s->uart < 32 && !(seen & (1u << s->uart)))
        {
            seen |= 1u << s->uart;
            others_holding++;
        }
    }
    int reserved = uarts - 1 - others_holding;
    int usable = DEVICE_RS232_SLOTS - (reserved > 0 ? reserved : 0);
    int assigned = 0;
    // Each free slot takes at most 64 bytes. Wanting 150 bytes fills three slots with 64, 64 and
    // 22. A first run marks its slots fresh so that the next tick skips them once before draining.
    for (int k = 0; k < usable && assigned < wanted; k++)
    {
        rs232_slot* s = &device->rs232[k];
        if (slot_used(s))
        {
            continue;
        }
        int n = wanted - assigned;
        if (n > RS232_SLOT_BYTES_MAX)
        {
            n = RS232_SLOT_BYTES_MAX;
        }
        s->uart = (uint8_t)uart;
        s->remaining = (uint8_t)(n | (from_watchdog ? 0 : RS232_SLOT_FRESH));
        assigned += n;
    }
    if (assigned > 0)
    {
        request_watchdog_arm(); // the slots drain on its ticks
    }
    return assigned;
}

// For each UART, its budget drains that UART's slots in slot order. A fresh slot only loses its
// flag and costs no budget this tick. A partly drained slot ends the walk. Example: budget 200
// over slots of 64, 64, 64 and 40 empties the first three (200 → 136 → 72 → 8) and leaves 32 in
// the fourth.
void rs232_pacing_tick(Device* device)
{
    int uarts = device_info_uart_count(&device->info);
    for (int uart = 0; uart < uarts; uart++)
    {
        int budget = rs232_uart_budget(&device->info, uart);
        if (budget <= 0)
        {
            continue;
        }
        for (int k = 0; k < DEVICE_RS232_SLOTS; k++)
        {
            rs232_slot* s = &device->rs232[k];
            if (!slot_used(s) || s->uart != uart)
            {
                continue;
            }
            if (s->remaining & RS232_SLOT_FRESH)
            {
                s->remaining &= (uint8_t)~RS232_SLOT_FRESH;
                continue;
            }
            if (budget < s->remaining)
            {
                s->remaining = (uint8_t)(s->remaining - budget);
                break;
            }
            budget -= s->remaining;
            s->remaining = 0;
            if (budget <= 0)
            {
                break;
            }
        }
    }
}

// Counts slots of every UART, so a single used slot reports the pacing as held.
int rs232_pacing_held(const Device* device)
{
    for (int k = 0; k < DEVICE_RS232_SLOTS; k++)
    {
        if (slot_used(&device->rs232[k]))
        {
            return 1;
        }
    }
    return 0;
}

// ---- RS-232 send ------------------------------------------------------------------------------------------

struct rs232_args
{
    obj_header header;
    // The port index, checked against the device's UART count when the request is enqueued.
    int uart;
    // The unescaped bytes to send. The run hook slices them from the offset `sent`.
    strbuf data;
};

// Releases the data buffer. It is reached through rs232_args_class, whose size field also sizes
// obj_create's allocation.
static void rs232_args_destroy(void* obj)
{
    strbuf_dispose(&((rs232_args*)obj)->data);
}

static const obj_class rs232_args_class = {(uint32_t)sizeof(rs232_args), rs232_args_destroy};

struct rs232_device_request
{
    device_request base;
    // Bytes of `data` already put into packets. It only grows, and reaching the data length
    // completes the request.
    int32_t sent;
};

static const obj_class rs232_device_request_class = DEVICE_REQUEST_CLASS(rs232_device_request);

// Rejects a port index at or above the UART count in the device snapshot. Nothing is sent for a
// rejected device.
static void request_hook_enqueue_rs232(device_request* dr)
{
    const rs232_args* args = (const rs232_args*)dr->parent->argument;
    if (args->uart >= device_info_uart_count(&dr->snapshot))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                       "This RS-232 port number does not exist on this device");
    }
}

static int uart_configured(const device_info* info, int uart)
{
    // Accepts only baud rates from 2400 to 115200, 6 to 8 data bits and 1 to 2 stop bits.
    const uint8_t* u = device_info_uart_config(info, uart);
    if (u == NULL)
    {
        return 0;
    }
    uint32_t baud = le32(u);
    return baud >= 2400 && baud <= 115200 && u[4] >= 6 && u[4] <= 8 && u[5] >= 1 && u[5] <= 2;
}

// Runs on the first run and on each watchdog tick, and sends at most what the UART's budget leaves
// free. Example: budget 200, nothing in flight, 1000 bytes left gives wanted = 200, spread over
// slots of 64, 64, 64 and 8. The request stays open until `sent` covers the data. Empty data
// completes at once, because both wanted and left are 0.
static void request_hook_send_rs232(device_request* dr, int from_watchdog)
{
    rs232_device_request* rdr = (rs232_device_request*)dr;
    const rs232_args* args = (const rs232_args*)dr->parent->argument;
    Device* device = dr->device;
    if (!uart_configured(&device->info, args->uart))
    {
        request_complete_error_message(dr, DEVICE_ERROR_INTERNAL_ERROR,
                                       "Please set UART baud rate, data bits and stop bits configuration on "
                                       "device");
        return;
    }
    int budget = rs232_uart_budget(&device->info, args->uart);
    int in_flight = rs232_in_flight(device, args->uart, from_watchdog);
    // The UART is full. The request waits, and later ticks drain the slots and call this hook
    // again.
    if (in_flight >= budget)
    {
        return;
    }
    int64_t left = (int64_t)strbuf_length(&args->data) - rdr->sent;
    int64_t wanted = left < budget - in_flight ? left : budget - in_flight;
    // Even with a larger budget, one packet carries at most 768 bytes.
    if (wanted > RS232_PACKET_BYTES_MAX)
    {
        wanted = RS232_PACKET_BYTES_MAX;
    }
    if (wanted <= 0)
    {
        // wanted can be 0 with data still left only when the budget has room but nothing remains.
        // Completion happens only once the data is used up.
        if (left <= 0)
        {
            request_complete_success(dr);
        }
        return;
    }
    rs232_slot saved[DEVICE_RS232_SLOTS];
    // The slot table is copied before assigning, so that a failed packet build can undo the
    // assignment.
    memcpy(saved, device->rs232, sizeof saved);
    int assigned = rs232_assign_slots(device, args->uart, (int)wanted, from_watchdog);
    // No usable free slot is left. The request waits for a tick to free some.
    if (assigned == 0)
    {
        return;
    }
    // The packet carries exactly the bytes the slots took, which can be fewer than wanted when
    // slots ran out.
    packet* p = Create_Ethernet_packet_rs232(args->uart, (const uint8_t*)strbuf_text(&args->data) + rdr->sent,
                                             assigned);
    if (p == NULL)
    {
        memcpy(device->rs232, saved, sizeof saved); // nothing left: the next tick tries again
        return;
    }
    device_send_packet(device, p);
    packet_unref(p);
    request_restart_ticks(dr);
    if (from_watchdog)
    {
        // The watchdog counts this tick after the hook: the next tick then finds the count at 0 and
        // skips the hook, so a send is followed by a tick without one.
        dr->ticks = -1;
    }
    // `sent` only advances after the packet has gone out, so a restored slot table and an unsent
    // slice stay consistent.
    rdr->sent += assigned;
    if (rdr->sent >= (int64_t)strbuf_length(&args->data))
    {
        request_complete_success(dr);
    }
}

json_value* send_rs232(connection* conn, const device_target* target, const text_span* text, int port)
{
    // The arguments live in a counted object. This function drops its own reference after creating
    // the request, and the hooks read the object through dr->parent->argument.
    device_operation_record(target, "send_rs232 '%.*s' %d", text->length, text->ptr, port);
    rs232_args* args = (rs232_args*)obj_create(&rs232_args_class);
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    args->uart = port;
    strbuf_init(&args->data);
    strbuf_append_unescaped(&args->data, text);
    request* r = request_create_with_object(conn, NULL, "send_rs232", args);
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->device_request_class = &rs232_device_request_class;
    r->enqueue_hook = request_hook_enqueue_rs232;
    r->run_hook = request_hook_send_rs232;
    // A period of 1 lets the run hook go on each watchdog tick, which the pacing needs to refill
    // slots as they drain.
    r->tick_period = 1;
    return request_submit_and_release(r, target);
}

// ---- Infrared send ----------------------------------------------------------------------------------------

packet* infrared_packet_create(const uint8_t* data, uint32_t length)
{
    // Data longer than 1032 bytes gives NULL, which send_infrared reports as out of memory.
    if (length > INFRARED_DATA_MAX)
    {
        return NULL;
    }
    packet* p = packet_create(NULL, INFRARED_PACKET_SIZE);
    if (p == NULL)
    {
        return NULL;
    }
    uint8_t* payload = packet_write_header(p->data, PACKET_INFRARED_DATA);
    // The length is stored as a count of 4-byte words: 1032 bytes give 258. The enqueue hook and
    // the received-data entry read this word back at byte 10, with the data at byte 14.
    put_le32(payload, length / 4);
    if (length > 0)
    {
        memcpy(payload + 4, data, length);
    }
    return p;
}

static void request_hook_enqueue_infrared(device_request* dr)
{
    const packet* p = dr->parent->request_packet;
    // Hardware flag 98 of the snapshot decides whether the device has an infrared output. The
    // second check compares 4 × the packet's word count with the device's maximum.
    if (!has_hardware(&dr->snapshot, 98))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                       "This device does not have an infrared output");
    }
    else if ((uint64_t)device_info_infrared_data_length_max(&dr->snapshot) <
             4u * (uint64_t)le32(p->data + 10))
    {
        request_complete_error_message(
            dr, DEVICE_ERROR_DEVICE_TYPE,
            "Length of infrared data exceeds the maximum length allowed for this device.");
    }
}

json_value* send_infrared(connection* conn, const device_target* target, const uint8_t* data, uint32_t length)
{
    device_operation_record(target, "send_infrared %s", device_operation_hex_text(data, length));
    packet* p = infrared_packet_create(data, length);
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, NULL, "send_infrared", p);
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->enqueue_hook = request_hook_enqueue_infrared;
    r->run_hook = request_hook_send_packet_and_complete;
    return request_submit_and_release(r, target);
}

// ---- CEC send ---------------------------------------------------------------------------------------------

packet* cec_packet_create(const uint8_t* data, uint32_t length, uint8_t port)
{
    // Data longer than 16 bytes gives NULL. Otherwise the length byte comes first, then the data,
    // and the port goes in the last byte (27) of the 28-byte packet.
    if (length > CEC_DATA_MAX)
    {
        return NULL;
    }
    packet* p = packet_create(NULL, CEC_PACKET_SIZE);
    if (p == NULL)
    {
        return NULL;
    }
    uint8_t* payload = packet_write_header(p->data, PACKET_CEC_DATA);
    payload[0] = (uint8_t)length;
    if (length > 0)
    {
        memcpy(payload + 1, data, length);
    }
    p->data[27] = port;
    return p;
}

static void request_hook_enqueue_cec(device_request* dr)
{
    const packet* p = dr->parent->request_packet;
    // Checks in order: CEC support, then the port index against the snapshot's CEC count, then the
    // length byte at 10.
    if (!device_info_has_cec(&dr->snapshot))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE, "This device does not support CEC");
    }
    else if (p->data[27] >= device_info_cec_count(&dr->snapshot))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                       "This CEC port does not exist on this device");
    }
    else if (p->data[10] > 32)
    {
        request_complete_error_message(
            dr, DEVICE_ERROR_DEVICE_TYPE,
            "Length of CEC data exceeds the maximum length allowed for this device.");
    }
}

static int request_hook_packet_cec_ack(device_request* dr, int type, packet* p)
{
    // Other packet types return 0 and are not consumed here.
    if (type != PACKET_CEC_ACK)
    {
        return 0;
    }
    // Acknowledgement byte 10 must be 1. A packet with no payload counts as no acknowledgement and
    // fails the request with an I/O error.
    if (p->length <= PACKET_HEADER_SIZE || p->data[10] != 1)
    {
        request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR,
                                       "The destination did not acknowledge the command");
        return 1;
    }
    // A positive acknowledgement is kept on the request before it completes.
    request_keep_packet(dr, p);
    request_complete_success(dr);
    return 1;
}

json_value* send_cec(connection* conn, const device_target* target, const uint8_t* data, uint32_t length,
                     uint8_t index)
{
    device_operation_record(target, "send_cec %s %d", device_operation_hex_text(data, length), index);
    packet* p = cec_packet_create(data, length, index);
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, NULL, "send_cec", p);
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->enqueue_hook = request_hook_enqueue_cec;
    r->packet_hook = request_hook_packet_cec_ack;
    return request_submit_and_release(r, target);
}

// ---- Received data ----------------------------------------------------------------------------------------

// The bytes a packet holds from the offset, at most the device's claim and the cap.
static int32_t present_bytes(const packet* p, int32_t offset, uint64_t claimed, uint64_t cap)
{
    // Bytes actually present after the offset, limited by the device's claim and by the cap.
    // Example: a 100-byte packet at offset 14 with claim 1032 gives 86. An offset past the end
    // gives 0.
    uint64_t present = p->length > offset ? (uint64_t)(p->length - offset) : 0;
    uint64_t n = claimed < present ? claimed : present;
    return (int32_t)(n < cap ? n : cap);
}

static json_value* data_entry(event* e)
{
    // The event's device can be NULL, and the ID object is then built from NULL.
    return json_device_id_object(e->device != NULL ? &e->device->info : NULL);
}

static json_value* infrared_entry(event* e)
{
    json_value* entry = data_entry(e);
    const packet* p = e->data_packet;
    if (entry != NULL)
    {
        // The claim is 4 × the word count at byte 10, or 0 when the packet is shorter than 14
        // bytes. When n is 0, the string points at the packet start with length 0.
        uint64_t claimed = p->length >= 14 ? 4u * (uint64_t)le32(p->data + 10) : 0;
        int32_t n = present_bytes(p, 14, claimed, INFRARED_DATA_MAX);
        json_put(entry, "infrared_data", json_new_hex_string(n > 0 ? p->data + 14 : p->data, n));
    }
    return entry;
}

static json_value* rs232_entry(event* e)
{
    json_value* entry = data_entry(e);
    const packet* p = e->data_packet;
    if (entry != NULL)
    {
        // RS-232 data has no length field: every byte after the header is data. The stream index
        // is the local UDP port minus the first RS-232 port.
        int32_t n = p->length > PACKET_HEADER_SIZE ? p->length - PACKET_HEADER_SIZE : 0;
        json_put(entry, "rs232_data",
                 json_new_escaped_string(n > 0 ? p->data + PACKET_HEADER_SIZE : p->data, n));
        json_put(entry, "stream_idx", json_new_int((int32_t)p->local_port - RS232_UDP_FIRST_PORT));
    }
    return entry;
}

static json_value* cec_entry(event* e)
{
    json_value* entry = data_entry(e);
    const packet* p = e->data_packet;
    if (entry != NULL)
    {
        // The length byte at 10 gives the claim, the data starts at 11, and the port at byte 27
        // defaults to 0 in short packets.
        uint64_t claimed = p->length > 10 ? p->data[10] : 0;
        int32_t n = present_bytes(p, 11, claimed, CEC_DATA_MAX);
        json_put(entry, "cec_data", json_new_hex_string(n > 0 ? p->data + 11 : p->data, n));
        json_put(entry, "stream_idx", json_new_int(p->length > 27 ? p->data[27] : 0));
    }
    return entry;
}

void infrared_received_event(Device* device, packet* p)
{
    // Each received packet is posted with the builder that turns it into its JSON entry.
    event_post_data(EVENT_INFRARED_RECEIVED, infrared_entry, device, p, "infrared");
}

void rs232_received_event(Device* device, packet* p)
{
    event_post_data(EVENT_RS232_RECEIVED, rs232_entry, device, p, "rs232");
}

void cec_received_event(Device* device, packet* p)
{
    event_post_data(EVENT_CEC_RECEIVED, cec_entry, device, p, "cec");
}
