// Array writes to receivers (the multiview tile tables by their packet selectors): the "array" packet
// resent until the device answers it, and the reply test that the join request's array phases share.
#include "array_requests.h"

#include "device_operations.h"
#include "request.h"
#include "util.h"

// Maps a table number to a packet selector, by the same index as table_operations. For example,
// table 2 (horiz read pointers) maps to selector 5, and table 4 (horiz write pointers) maps to
// selector 3.
static const uint32_t table_selectors[8] = {1, 2, 5, 6, 3, 4, 7, 8};
static const char* const table_operations[8] = {
    "set_array_horiz_transitions",  "set_array_vert_transitions",     "set_array_horiz_read_pointers",
    "set_array_vert_read_pointers", "set_array_horiz_write_pointers", "set_array_vert_write_pointers",
    "set_array_window_indexes",     "set_array_subscription_indexes"};

uint32_t array_selector_of_table(int table)
{
    // Any number outside 0 to 7 gives 0, which set_array treats as an invalid array.
    return table >= 0 && table < 8 ? table_selectors[table] : 0;
}

int array_reply_matches(const packet* request_packet, int type, const packet* received)
{
    // First rejects a missing sent packet, a sent packet under 26 bytes, a reply under 18 bytes,
    // or a type different from the 16-bit type at offset 8 of the sent packet.
    if (request_packet == NULL || request_packet->length < 26 || received->length < 18 ||
        type != le16(request_packet->data + 8))
    {
        return 0;
    }
    // The selector word at offset 14 must be the same in both packets, so an answer about another
    // table is never matched.
    if (le32(received->data + 14) != le32(request_packet->data + 14))
    {
        return 0;
    }
    // Both packets carry their operation code at offset 10.
    uint32_t sent = le32(request_packet->data + 10);
    uint32_t answer = le32(received->data + 10);
    if (sent == 2 || sent == 6 || sent == 7 || sent == 9 || sent == 10)
    {
        return answer == 8;
    }
    return sent == 1 && answer == 3;
}

// Packet hook shared by set_array and the join request's array phases. It compares each packet
// with the parent's request packet, keeps the first one that matches, completes the request with
// success and returns 1. Every other packet returns 0.
int request_hook_packet_array_reply(device_request* dr, int type, packet* p)
{
    if (device_request_reply(dr) != NULL || !array_reply_matches(dr->parent->request_packet, type, p))
    {
        return 0;
    }
    request_keep_packet(dr, p);
    request_complete_success(dr);
    return 1;
}

// Selectors 1 to 9 are accepted only on devices with multiview support. Selectors 10 and 11 are
// accepted on any device, and any other selector is refused. For example, selector 7 on a device
// without multiview ends with DEVICE_ERROR_DEVICE_TYPE.
static void array_enqueue(device_request* dr)
{
    uint32_t selector = le32(dr->parent->request_packet->data + 14);
    int accepted = selector >= 1 && selector <= 9 ? device_info_supports_multiview(&dr->snapshot)
                                                  : selector == 10 || selector == 11;
    if (!accepted)
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

json_value* set_array(connection* conn, const device_target* target, int table, const uint8_t* data,
                      uint32_t length)
{
    // The call is recorded before the table number is checked, so an invalid table is still
    // logged, under the name "set_array".
    device_operation_record(target, "%s %s", table >= 0 && table < 8 ? table_operations[table] : "set_array",
                            device_operation_hex_text(data, length));
    uint32_t selector = array_selector_of_table(table);
    if (selector == 0)
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid array");
    }
    // The packet is built with operation 2, so only a reply with operation 8 completes the
    // request, as array_reply_matches requires.
    packet* p = Create_Ethernet_packet_array(selector, 2, data, (int32_t)length);
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    // There is no entry callback, so the answer carries no per-device result object.
    request* r = request_create_with_packet(conn, NULL, "set_array", p);
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->enqueue_hook = array_enqueue;
    r->packet_hook = request_hook_packet_array_reply;
    return request_submit_and_release(r, target);
}
