// Register, flash and MDIO access: argument checks, answer matching and the per-device result entries
// that the register requests build on.
#include "register_access.h"

#include "device.h"
#include "device_json.h"
#include "response.h"
#include "util.h"

#include <stdlib.h>

// Reads a little-endian word at the offset. Callers make sure that offset + 4 is within the packet
// length.
static uint32_t packet_word(const packet* p, int32_t offset)
{
    return le32(p->data + offset);
}

int register_reply_matches(const packet* request, int type, const packet* received)
{
    // 22 bytes cover the type at 8 and the operation, start and end words at 10, 14 and 18.
    if (request == NULL || received == NULL || request->length < 22 || received->length < 22)
    {
        return 0;
    }
    // The caller's type must equal the request's type, and the reply's type must match it too.
    if (type != le16(request->data + 8) || le16(received->data + 8) != le16(request->data + 8))
    {
        return 0;
    }
    uint32_t asked = packet_word(request, 10);
    uint32_t answered = packet_word(received, 10);
    uint32_t start = packet_word(request, 14);
    uint32_t end = packet_word(request, 18);
    if (packet_word(received, 14) != start)
    {
        return 0;
    }
    if (answered == REGISTER_OP_READ_ANSWER)
    {
        if (packet_word(received, 18) != end)
        {
            return 0;
        }
        // A read answer must carry all it announces (an MDIO answer one word).
        uint64_t needed = type == PACKET_MDIO ? 4 : (uint64_t)end - start + 1;
        if (end < start && type != PACKET_MDIO)
        {
            return 0;
        }
        if ((uint64_t)received->length < REGISTER_ANSWER_DATA + needed)
        {
            return 0;
        }
    }
    // A read expects a read answer. Writes, masked writes and all erases expect an
    // acknowledgement. Any other requested operation never matches.
    switch (asked)
    {
    case REGISTER_OP_READ:
        return answered == REGISTER_OP_READ_ANSWER;
    case REGISTER_OP_WRITE:
    case REGISTER_OP_ERASE_64K:
    case REGISTER_OP_ERASE_CHIP:
    case REGISTER_OP_ERASE_4K:
    case REGISTER_OP_MASKED_WRITE:
        return answered == REGISTER_OP_ACK;
    default:
        return 0;
    }
}

json_value* register_range_check(uint32_t address, uint32_t length, uint32_t alignment)
{
    // Example: address 0x102 with alignment 4 is refused. Both address and length must be
    // multiples of the alignment, and at most 1024 bytes may be accessed.
    if (address % alignment != 0)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Address must be aligned on a %u-byte boundary",
                               alignment);
    }
    if (length % alignment != 0)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Length must be a multiple of %u bytes",
                               alignment);
    }
    if (length > REGISTER_ACCESS_MAX)
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Cannot read or write more than 1kB at a time");
    }
    return NULL;
}

json_value* flash_erase_check(int erase_type, uint32_t address, uint32_t* operation)
{
    // `*operation` is set before the alignment test, so it is also written when the address is
    // refused. A chip erase uses a 16 MiB block, so only multiples of 16777216 (such as 0) pass.
    uint32_t block;
    switch (erase_type)
    {
    case 1: // CHIP
        *operation = REGISTER_OP_ERASE_CHIP;
        block = 16777216u;
        break;
    case 2: // BLOCK4KB
        *operation = REGISTER_OP_ERASE_4K;
        block = 4096u;
        break;
    case 3: // BLOCK64KB
        *operation = REGISTER_OP_ERASE_64K;
        block = 65536u;
        break;
    default:
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid flash erase command type");
    }
    if (address % block != 0)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Address must be aligned on a %u-byte boundary",
                               block);
    }
    return NULL;
}

static json_value* mdio_address_json(uint32_t packed)
{
    mdio_address address;
    mdio_address_unpack(&address, packed);
    return json_new_mdio_address(&address);
}

// The read answer's data as lower-case hexadecimal.
static json_value* answer_hex(const packet* reply, uint32_t count)
{
    // Two hex characters per byte plus the terminator. The caller has already checked that the
    // reply holds `count` bytes past byte 38.
    char* text = (char*)malloc(2 * (size_t)count + 1);
    if (text == NULL)
    {
        return NULL;
    }
    bytes_to_hex(text, reply->data + REGISTER_ANSWER_DATA, (int)count);
    text[2 * count] = '\0';
    json_value* value = json_new_string(text);
    free(text);
    return value;
}

static json_value* answer_values(const packet* reply)
{
    json_value* values = json_new_array();
    if (values == NULL)
    {
        return NULL;
    }
    uint32_t start = packet_word(reply, 14);
    uint32_t end = packet_word(reply, 18);
    int32_t offset = REGISTER_ANSWER_DATA;
    // One word per 4 bytes while address < end, stopping early at the packet end. Example: start
    // 0x100, end 0x10F gives 0x100, 0x104, 0x108 and 0x10C, four words.
    for (uint64_t address = start; address < end && offset + 4 <= reply->length; address += 4, offset += 4)
    {
        json_put(values, NULL, json_new_hex32(packet_word(reply, offset)));
    }
    return values;
}

json_value* register_result_entry(const device_info* info, int kind, const packet* request,
                                  const packet* reply)
{
    json_value* entry = json_device_id_object(info);
    if (entry == NULL)
    {
        return NULL;
    }
    // With no reply the request packet stands in, so "address" still comes out and the data fields
    // come out empty.
    const packet* answer = reply != NULL ? reply : request;
    switch (kind)
    {
    case REGISTER_ENTRY_VALUES:
        json_put(entry, "address", json_new_hex32(packet_word(answer, 14)));
        json_put(entry, "values", reply != NULL ? answer_values(reply) : json_new_array());
        break;
    case REGISTER_ENTRY_FLASH_DATA:
    {
        json_put(entry, "address", json_new_hex32(packet_word(answer, 14)));
        // Example: start 0, end 0xFF gives 256 bytes. A missing or short reply gives "data" as "".
        uint32_t count = packet_word(answer, 18) - packet_word(answer, 14) + 1;
        int fits = reply != NULL && (uint64_t)reply->length >= REGISTER_ANSWER_DATA + (uint64_t)count;
        json_put(entry, "data", fits ? answer_hex(reply, count) : json_new_string(""));
        break;
    }
    case REGISTER_ENTRY_MDIO_VALUE:
        json_put(entry, "address", mdio_address_json(packet_word(answer, 14)));
        // A missing or short reply gives 0 here.
        json_put(entry, "value",
                 json_new_hex32(reply != NULL && reply->length >= REGISTER_ANSWER_DATA + 4
                                    ? packet_word(reply, REGISTER_ANSWER_DATA)
                                    : 0));
        break;
    case REGISTER_ENTRY_MDIO_ADDRESS:
        json_put(entry, "address", mdio_address_json(packet_word(request, 14)));
        break;
    default: // REGISTER_ENTRY_ADDRESS
        json_put(entry, "address", json_new_hex32(packet_word(request, 14)));
        break;
    }
    return entry;
}
