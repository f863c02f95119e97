// The debug module ("quillon_debug"), offered only with debug access: its record, keyword table and
// handler. Registers, flash, MDIO and the about packet of devices, and the multicast test mode.
#include "connection.h"
#include "device_operations.h"
#include "module.h"
#include "parse.h"
#include "response.h"

#include <stdlib.h>

// These are the ids debug_handler switches on. The keyword table lists the words in another order,
// and only the id matters.
#define DEBUG_ABOUT 0
#define DEBUG_ERASE_FLASH 1
#define DEBUG_MDIO 2
#define DEBUG_MODE 3
#define DEBUG_READ_FLASH 4
#define DEBUG_READ_REG 5
#define DEBUG_REG 6
#define DEBUG_WRITE_FLASH 7
#define DEBUG_WRITE_REG 8

// Not in id order: the handler switches on the id.
static const enum_entry debug_keywords[] = {{DEBUG_ABOUT, "ABOUT"},
                                            {DEBUG_REG, "REG"},
                                            {DEBUG_READ_REG, "READ_REG"},
                                            {DEBUG_WRITE_REG, "WRITE_REG"},
                                            {DEBUG_READ_FLASH, "READ_FLASH"},
                                            {DEBUG_WRITE_FLASH, "WRITE_FLASH"},
                                            {DEBUG_ERASE_FLASH, "ERASE_FLASH"},
                                            {DEBUG_MDIO, "MDIO"},
                                            {DEBUG_MODE, "MODE"},
                                            {0, ""}};

// TEST_MULTICAST is the only mode name here. Its flag sits at the same position in
// debug_mode_bits.
static const enum_entry debug_mode_names[] = {{0, "TEST_MULTICAST"}, {0, ""}};
static const uint32_t debug_mode_bits[] = {CONNECTION_TEST_MULTICAST};

// Each name maps to a FLASH_ERASE_* value, and that value is passed unchanged to flash_erase.
static const enum_entry erase_type_names[] = {{FLASH_ERASE_CHIP, "CHIP"},
                                              {FLASH_ERASE_BLOCK4KB, "BLOCK4KB"},
                                              {FLASH_ERASE_BLOCK64KB, "BLOCK64KB"},
                                              {0, ""}};
// debug_mdio treats 0 as read and any other value (here 1) as write.
static const enum_entry mdio_command_names[] = {{0, "READ"}, {1, "WRITE"}, {0, ""}};

// These are the default counts handed to parse_range: 4 for register ranges and 256 for flash
// ranges.
#define REGISTER_RANGE_DEFAULT 4
#define FLASH_RANGE_DEFAULT 256

static json_value* illegal(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

static json_value* debug_about_command(connection* conn, parse_cursor* c)
{
    device_target target;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'about'");
    }
    if (!parse_at_end(c))
    {
        return illegal("End of command expected in command 'about'");
    }
    return debug_about(conn, &target);
}

// How many numbers follow the address decides the operation. With none it reads 4 bytes. With data
// it writes the 32-bit value. With data and a mask it calls register_write_masked.
static json_value* debug_reg(connection* conn, parse_cursor* c)
{
    device_target target;
    uint32_t address, data, mask;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'reg'");
    }
    if (!parse_u32(c, &address))
    {
        return illegal("Invalid register address in command 'reg'");
    }
    if (parse_at_end(c))
    {
        return register_read(conn, &target, address, 4);
    }
    if (!parse_u32(c, &data))
    {
        return illegal("Invalid register data argument in command 'reg'");
    }
    if (parse_at_end(c))
    {
        // The value is split least significant byte first. For example, data 0x12345678 becomes
        // the bytes 0x78, 0x56, 0x34, 0x12.
        uint8_t bytes[4] = {(uint8_t)data, (uint8_t)(data >> 8), (uint8_t)(data >> 16),
                            (uint8_t)(data >> 24)};
        return register_write(conn, &target, address, bytes, 4);
    }
    if (!parse_u32(c, &mask))
    {
        return illegal("Invalid register mask argument in command 'reg'");
    }
    if (!parse_at_end(c))
    {
        return illegal("End of command expected in command 'reg'");
    }
    return register_write_masked(conn, &target, address, data, mask);
}

// Target and range of the register (flash 0) or flash range commands; NULL when both are good, else the
// error response.
static json_value* debug_target_and_range(parse_cursor* c, const char* command, int flash,
                                          device_target* target, uint32_t* first, uint32_t* end)
{
    // The register and flash commands share this parser, so `what` and `count` adapt both the
    // messages and the default range length.
    const char* what = flash ? "address" : "register";
    uint32_t count = flash ? FLASH_RANGE_DEFAULT : REGISTER_RANGE_DEFAULT;
    // Command names are short, so the longest message fits in 128 bytes; snprintf would truncate
    // rather than overrun if it did not.
    char message[128];
    if (!parse_device(c, DEVICE_KIND_ANY, target))
    {
        snprintf(message, sizeof message, "Invalid target argument in command '%s'", command);
        return illegal(message);
    }
    if (!parse_range(c, count, first, end))
    {
        snprintf(message, sizeof message, "Invalid %s range argument in command '%s'", what, command);
        return illegal(message);
    }
    // A range whose end is not after its start is rejected. Callers can then take end - first as a
    // length of at least 1 without unsigned wrap-around.
    if (*first >= *end)
    {
        snprintf(message, sizeof message, "Invalid %s range: range end is before start in command '%s'", what,
                 command);
        return illegal(message);
    }
    return NULL;
}

// The length passed on is end - first. For example, a register range starting at 0x100 and ending
// at 0x108 reads 8 bytes.
static json_value* debug_read_range(connection* conn, parse_cursor* c, int flash)
{
    const char* command = flash ? "read_flash" : "read_reg";
    device_target target;
    uint32_t first, end;
    json_value* error = debug_target_and_range(c, command, flash, &target, &first, &end);
    if (error != NULL)
    {
        return error;
    }
    if (!parse_at_end(c))
    {
        return illegal(flash ? "End of command expected in command 'read_flash'"
                             : "End of command expected in command 'read_reg'");
    }
    return flash ? flash_read(conn, &target, first, end - first)
                 : register_read(conn, &target, first, end - first);
}

// The data comes after the range. Flash takes raw hex bytes, while registers take hex words with
// an optional byte-order word.
static json_value* debug_write_range(connection* conn, parse_cursor* c, int flash)
{
    const char* command = flash ? "write_flash" : "write_reg";
    device_target target;
    uint32_t first, end;
    json_value* error = debug_target_and_range(c, command, flash, &target, &first, &end);
    if (error != NULL)
    {
        return error;
    }
    // Every path after a successful parse reaches the single free at the end. The buffer is
    // therefore released whichever check decides the response.
    uint8_t* data = NULL;
    text_span span;
    bool parsed;
    if (flash)
    {
        parsed = parse_hex_data(c, &data, &span);
    }
    else
    {
        int order = BYTE_ORDER_BIG;
        // The result is ignored, which makes the order word optional; order is preset to
        // BYTE_ORDER_BIG for when it is absent.
        parse_enum(c, byte_order_names, &order);
        parsed = parse_hex_words(c, order, &data, &span);
    }
    if (!parsed)
    {
        return illegal(flash ? "Invalid flash data argument in command 'write_flash'"
                             : "Invalid register data argument in command 'write_reg'");
    }
    json_value* response;
    // span.length is the byte count passed to the write, so it must equal the range length. For
    // example, a range from 0 to 8 needs 8 bytes of data, such as two 32-bit words.
    if ((uint32_t)span.length != end - first)
    {
        response = illegal(flash ? "Flash data length does not match range in command 'write_flash'"
                                 : "Register data length does not match range in command 'write_reg'");
    }
    else if (!parse_at_end(c))
    {
        response = illegal(flash ? "End of command expected in command 'write_flash'"
                                 : "End of command expected in command 'write_reg'");
    }
    else if (flash)
    {
        response = flash_write(conn, &target, first, data, (uint32_t)span.length);
    }
    else
    {
        response = register_write(conn, &target, first, data, (uint32_t)span.length);
    }
    free(data);
    return response;
}

// The arguments come in the order target, erase type, start address. The parsed type is handed to
// flash_erase as is.
static json_value* debug_erase_flash(connection* conn, parse_cursor* c)
{
    device_target target;
    int type;
    uint32_t address;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'erase_flash'");
    }
    if (!parse_enum(c, erase_type_names, &type))
    {
        return illegal("Invalid flash erase command type in command 'erase_flash'");
    }
    if (!parse_u32(c, &address))
    {
        return illegal("Invalid start address in command 'erase_flash'");
    }
    if (!parse_at_end(c))
    {
        return illegal("End of command expected in command 'erase_flash'");
    }
    return flash_erase(conn, &target, address, type);
}

// A read takes an MDIO address only, while a write also takes a value. In both cases the parsed
// address is packed into one number by mdio_address_pack.
static json_value* debug_mdio(connection* conn, parse_cursor* c)
{
    device_target target;
    int sub;
    mdio_address address;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'mdio'");
    }
    if (!parse_enum(c, mdio_command_names, &sub))
    {
        return illegal("Invalid sub-command name in command 'mdio'");
    }
    if (sub == 0)
    {
        if (!parse_mdio_address(c, &address))
        {
            return illegal("Invalid MDIO address argument in command 'mdio read'");
        }
        if (!parse_at_end(c))
        {
            return illegal("End of command expected in command 'mdio read'");
        }
        return mdio_read(conn, &target, mdio_address_pack(&address));
    }
    uint32_t value;
    if (!parse_mdio_address(c, &address))
    {
        return illegal("Invalid MDIO address argument in command 'mdio write'");
    }
    // The value must fit in 16 bits: 65535 is accepted and 65536 is rejected. This way the
    // uint16_t cast below loses nothing.
    if (!parse_u32(c, &value) || value >= 65536)
    {
        return illegal("Invalid value argument in command 'mdio write'");
    }
    if (!parse_at_end(c))
    {
        return illegal("End of command expected in command 'mdio write'");
    }
    return mdio_write(conn, &target, mdio_address_pack(&address), (uint16_t)value);
}

// MODE gets the raw args string. The range handlers share their code, with the third argument 0
// selecting registers and 1 selecting flash.
static json_value* debug_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    parse_cursor c;
    parse_init(&c, args);
    switch (keyword)
    {
    case DEBUG_MODE:
        return command_mode(conn, args, debug_mode_names, debug_mode_bits);
    case DEBUG_ABOUT:
        return debug_about_command(conn, &c);
    case DEBUG_REG:
        return debug_reg(conn, &c);
    case DEBUG_READ_REG:
        return debug_read_range(conn, &c, 0);
    case DEBUG_WRITE_REG:
        return debug_write_range(conn, &c, 0);
    case DEBUG_READ_FLASH:
        return debug_read_range(conn, &c, 1);
    case DEBUG_WRITE_FLASH:
        return debug_write_range(conn, &c, 1);
    case DEBUG_ERASE_FLASH:
        return debug_erase_flash(conn, &c);
    case DEBUG_MDIO:
        return debug_mdio(conn, &c);
    default:
        return response_invalid_command();
    }
}

// The set is static and reachable only through debug_module_require.
static command_set debug_command_set = {{OBJ_STATIC_REF, &command_set_class}, debug_keywords, debug_handler};

// Checking the requested version is left to module_require_version, which is given this module's
// set and name.
static command_set* debug_module_require(const module* m, const version_number* requested)
{
    return module_require_version(m, requested, &debug_command_set, DEBUG_MODULE_NAME);
}

// The module record carries its version text and the require hook above.
module debug_module = {{OBJ_STATIC_REF, &module_class}, "2.4.0", debug_module_require};
