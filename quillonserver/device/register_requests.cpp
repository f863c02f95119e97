// The requests of the debug commands on registers, flash and MDIO: one register packet per device,
// resent every 400 ms until the matching answer arrives, then one result entry per device.
#include "device_json.h"
#include "device_operations.h"
#include "register_access.h"
#include "request.h"

#include <stdlib.h>

// The packet a device request sends and matches: its own copy (packet B) when the device's register
// packet type differs from the request packet's, else the request packet.
static const packet* sent_packet(const device_request* dr)
{
    // Matching and resending use this same packet, so the answer's type is compared with the type
    // actually sent.
    return dr->packet_b != NULL ? dr->packet_b : dr->parent->request_packet;
}

// Start hook of register requests: registers travel in the device's own register packet type.
static int register_start(device_request* dr)
{
    // This is only installed for requests flagged device_type. It copies the shared packet and
    // rewrites the type at byte 8 only when this device's register type differs, which leaves the
    // other devices' packet untouched. The packet_b test keeps a repeated start from copying
    // twice. It returns 1 even after completing with an out-of-memory error.
    packet* shared = dr->parent->request_packet;
    int type = device_info_register_packet_type(&dr->snapshot);
    if (dr->packet_b == NULL && type != le16(shared->data + 8))
    {
        packet* own = packet_create(shared->data, shared->length);
        if (own == NULL)
        {
            request_complete_error(dr, DEVICE_ERROR_OUT_OF_MEMORY);
            return 1;
        }
        put_le16(own->data + 8, (uint16_t)type);
        dr->packet_b = own;
    }
    return 1;
}

static void register_send(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    // Each run sends the same packet unchanged, so a rerun resends the identical request.
    device_send_packet(dr->device, (packet*)sent_packet(dr));
}

static int request_hook_packet_register_reply(device_request* dr, int type, packet* p)
{
    // Once a reply is kept, later packets return 0, so a duplicate answer is not taken twice.
    if (device_request_reply(dr) != NULL || !register_reply_matches(sent_packet(dr), type, p))
    {
        return 0;
    }
    request_keep_packet(dr, p);
    request_complete_success(dr);
    return 1;
}

static void add_entry(device_request* dr, json_value* array, int kind)
{
    // The reply is NULL for a device that never answered, and register_result_entry then falls
    // back to the request packet.
    json_put(array, NULL,
             register_result_entry(&dr->snapshot, kind, sent_packet(dr), device_request_reply(dr)));
}

static void entry_values(device_request* dr, json_value* array)
{
    add_entry(dr, array, REGISTER_ENTRY_VALUES);
}

static void entry_address(device_request* dr, json_value* array)
{
    add_entry(dr, array, REGISTER_ENTRY_ADDRESS);
}

static void entry_flash_data(device_request* dr, json_value* array)
{
    add_entry(dr, array, REGISTER_ENTRY_FLASH_DATA);
}

static void entry_mdio_value(device_request* dr, json_value* array)
{
    add_entry(dr, array, REGISTER_ENTRY_MDIO_VALUE);
}

static void entry_mdio_address(device_request* dr, json_value* array)
{
    add_entry(dr, array, REGISTER_ENTRY_MDIO_ADDRESS);
}

// Builds the request around the packet and submits it.
static json_value* submit_register_request(connection* conn, const device_target* target, const char* name,
                                           packet* p, request_entry_fn entry, int device_type)
{
    // A NULL packet from packet creation is reported as out of memory.
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, entry, name, p);
    // The function's packet reference is dropped once the request has been created from it, and
    // the request's hooks reach the packet through dr->parent->request_packet.
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->packet_hook = request_hook_packet_register_reply;
    r->run_hook = register_send;
    if (device_type)
    {
        // Only memories flagged device_type get the start hook that switches to the device's own
        // register packet type.
        r->start_hook = register_start;
    }
    return request_submit_and_release(r, target);
}

// A memory the debug commands read and write by address range.
struct range_memory
{
    // The packet type the request is built with.
    int packet_type;
    // The alignment that both address and length must meet.
    uint32_t alignment;
    int device_type; // whether the device's own register packet type applies
};

// Registers start with the legacy type and switch per device, while flash keeps PACKET_FLASH on
// every device.
static const range_memory register_memory = {PACKET_REGISTERS_LEGACY, REGISTER_ALIGNMENT, 1};
static const range_memory flash_memory = {PACKET_FLASH, FLASH_ALIGNMENT, 0};

// Checks the range, then submits the read (data NULL) or write of its bytes.
static json_value* submit_range_request(connection* conn, const device_target* target,
                                        const range_memory* memory, const char* name, uint32_t operation,
                                        uint32_t address, uint32_t length, const uint8_t* data,
                                        request_entry_fn entry)
{
    // A refusal returns before any packet is made.
    json_value* refusal = register_range_check(address, length, memory->alignment);
    if (refusal != NULL)
    {
        return refusal;
    }
    // The range end is inclusive: address 0x1000 with length 16 gives end 0x100F. Data bytes go in
    // only for writes.
    packet* p = Create_Ethernet_packet_register(memory->packet_type, operation, address, address + length - 1,
                                                data, data != NULL ? (int32_t)length : 0);
    return submit_register_request(conn, target, name, p, entry, memory->device_type);
}

json_value* register_read(connection* conn, const device_target* target, uint32_t address, uint32_t length)
{
    device_operation_record(target, "register_read 0x%x %u", address, length);
    return submit_range_request(conn, target, &register_memory, "register_read", REGISTER_OP_READ, address,
                                length, NULL, entry_values);
}

json_value* register_write(connection* conn, const device_target* target, uint32_t address,
                           const uint8_t* data, uint32_t length)
{
    device_operation_record_data(target, "register_write", address, data, length);
    return submit_range_request(conn, target, &register_memory, "register_write", REGISTER_OP_WRITE, address,
                                length, data, entry_address);
}

json_value* register_write_masked(connection* conn, const device_target* target, uint32_t address,
                                  uint32_t value, uint32_t mask)
{
    device_operation_record(target, "register_write_masked 0x%x 0x%x 0x%x", address, value, mask);
    // Only the address is checked here. The range is always the one word from address to address +
    // 3.
    if (address % REGISTER_ALIGNMENT != 0)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Address must be aligned on a %u-byte boundary",
                               REGISTER_ALIGNMENT);
    }
    // The value comes first and the mask second, each little-endian, 8 bytes in all.
    uint8_t data[8];
    put_le32(data, value);
    put_le32(data + 4, mask);
    packet* p = Create_Ethernet_packet_register(PACKET_REGISTERS_LEGACY, REGISTER_OP_MASKED_WRITE, address,
                                                address + 3, data, 8);
    return submit_register_request(conn, target, "register_write", p, entry_address, 1);
}

json_value* flash_read(connection* conn, const device_target* target, uint32_t address, uint32_t length)
{
    device_operation_record(target, "flash_read 0x%x %u", address, length);
    return submit_range_request(conn, target, &flash_memory, "flash_read", REGISTER_OP_READ, address, length,
                                NULL, entry_flash_data);
}

json_value* flash_write(connection* conn, const device_target* target, uint32_t address, const uint8_t* data,
                        uint32_t length)
{
    device_operation_record_data(target, "flash_write", address, data, length);
    return submit_range_request(conn, target, &flash_memory, "flash_write", REGISTER_OP_WRITE, address,
                                length, data, entry_address);
}

json_value* flash_erase(connection* conn, const device_target* target, uint32_t address, int erase_type)
{
    device_operation_record(target, "flash_erase 0x%x %d", address, erase_type);
    uint32_t operation;
    json_value* refusal = flash_erase_check(erase_type, address, &operation);
    if (refusal != NULL)
    {
        return refusal;
    }
    // An erase names a single address as both start and end, with no data.
    packet* p = Create_Ethernet_packet_register(PACKET_FLASH, operation, address, address, NULL, 0);
    return submit_register_request(conn, target, "flash_erase", p, entry_address, 0);
}

json_value* mdio_read(connection* conn, const device_target* target, uint32_t address)
{
    device_operation_record(target, "mdio_read 0x%x", address);
    // The end word is 0, and the reply check accepts an MDIO answer whose end is below its start,
    // needing one 4-byte word.
    packet* p = Create_Ethernet_packet_register(PACKET_MDIO, REGISTER_OP_READ, address, 0, NULL, 0);
    return submit_register_request(conn, target, "mdio_read", p, entry_mdio_value, 0);
}

json_value* mdio_write(connection* conn, const device_target* target, uint32_t address, uint16_t value)
{
    device_operation_record(target, "mdio_write 0x%x 0x%x", address, value);
    uint8_t data[4];
    // The 16-bit value goes in the low half of a little-endian 4-byte word.
    put_le32(data, value);
    packet* p = Create_Ethernet_packet_register(PACKET_MDIO, REGISTER_OP_WRITE, address, 0, data, 4);
    return submit_register_request(conn, target, "mdio_write", p, entry_mdio_address, 0);
}
