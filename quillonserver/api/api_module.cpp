// The API module ("quillon_api"): its record, keyword table and handler. "MODE" switches the
// connection's API modes; the other commands read their arguments and call their device operations.
#include "api_commands.h"
#include "connection.h"
#include "device_operations.h"
#include "module.h"
#include "parse.h"
#include "response.h"

// Keyword ids that api_keywords maps from command words and api_handler switches on; adding a
// command needs a define, a row in api_keywords and a case in api_handler.
#define API_EVENT 0
#define API_FACTORY 1
#define API_GET 2
#define API_JOIN 3
#define API_LEAVE 4
#define API_LIST 5
#define API_MODE 6
#define API_PROGRAM 7
#define API_REBOOT 8
#define API_REQUEST 9
#define API_SEND 10
#define API_SET 11
#define API_START 12
#define API_STOP 13
#define API_SWITCH 14
#define API_TEST 15
#define API_UPDATE 16
#define API_ICRON 17

// Each row pairs an id with its command word, and the table ends with an empty-name row, as every
// enum table in this module does.
static const enum_entry api_keywords[] = {{API_EVENT, "EVENT"},
                                          {API_FACTORY, "FACTORY"},
                                          {API_GET, "GET"},
                                          {API_JOIN, "JOIN"},
                                          {API_LEAVE, "LEAVE"},
                                          {API_LIST, "LIST"},
                                          {API_MODE, "MODE"},
                                          {API_PROGRAM, "PROGRAM"},
                                          {API_REBOOT, "REBOOT"},
                                          {API_REQUEST, "REQUEST"},
                                          {API_SEND, "SEND"},
                                          {API_SET, "SET"},
                                          {API_START, "START"},
                                          {API_STOP, "STOP"},
                                          {API_SWITCH, "SWITCH"},
                                          {API_TEST, "TEST"},
                                          {API_UPDATE, "UPDATE"},
                                          {API_ICRON, "ICRON"},
                                          {0, ""}};

// The mode names and api_mode_bits are passed together to command_mode; name id k sits beside bit
// k, so "SPLIT_HDMI_AUDIO" (id 2) lines up with CONNECTION_SPLIT_HDMI_AUDIO, and both tables must
// be reordered together.
static const enum_entry api_mode_names[] = {
    {0, "ASYNC"}, {1, "FILTER_RS232_EVENT"}, {2, "SPLIT_HDMI_AUDIO"}, {3, "HDCP_THUMBNAIL"}, {0, ""}};
static const uint32_t api_mode_bits[] = {CONNECTION_ASYNC, CONNECTION_FILTER_RS232_EVENT,
                                         CONNECTION_SPLIT_HDMI_AUDIO, CONNECTION_HDCP_THUMBNAIL};

// GET subsets with the snapshot and description masks of their information request.
static const enum_entry get_subset_names[] = {{0, "DEVICE"}, {1, "EDID"},     {2, "IDENTITY"},
                                              {3, "LIST"},   {4, "SETTINGS"}, {5, "TEMPERATURE"},
                                              {6, "HELLO"},  {7, "GPIO"},     {0, ""}};
// Both mask tables are indexed by the subset id parsed from get_subset_names. For example, GET ...
// EDID (id 1) sends snapshot mask 0x44 and subset mask 0x08, while DEVICE (id 0) sends all bits
// set in both.
static const uint32_t get_snapshot_masks[] = {0xFFFFFFFFu, 0x44, 0, 0, 0, 0x08, 0, 0x10};
static const uint32_t get_subset_masks[] = {0xFFFFFFFFu, 0x08, 0x03, 0, 0x07, 0x20, 0x01, 0x40};
// LIST FIRMWARE (0) answers with firmware_list; MULTICAST (1) answers with
// multicast_json_allocations.
static const enum_entry list_names[] = {{0, "FIRMWARE"}, {1, "MULTICAST"}, {0, ""}};
static const enum_entry test_names[] = {{0, "MEMORY"}, {0, ""}};
static const enum_entry icron_names[] = {{0, "PROGRAM"}, {0, ""}};
// The ids are the ICRON_MODE constants themselves, so the parsed mode goes to icron_program
// unchanged.
static const enum_entry icron_mode_names[] = {
    {ICRON_MODE_FIRMWARE, "FIRMWARE"}, {ICRON_MODE_EEPROM, "EEPROM"}, {ICRON_MODE_NONE, "NONE"}, {0, ""}};
static const enum_entry icron_port_names[] = {{0, "RS232"}, {0, ""}};

// Argument refusals share API_ERROR_ILLEGAL_ARGUMENT, while unknown sub-command names in GET and
// LIST answer API_ERROR_INVALID_COMMAND.
static json_value* illegal(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

static json_value* end_expected(void)
{
    return illegal("End of command expected");
}

// EVENT takes an optional request id. A missing or unreadable id means 0, which is passed to
// event_json_since as the point to list events from.
static json_value* api_event(connection* conn, parse_cursor* c)
{
    int id = 0;
    if (!parse_uint(c, &id))
    {
        // id is reset so that a failed parse always means 0, whatever parse_uint left in it.
        id = 0;
    }
    // Whatever text remains after the optional id is refused here.
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return response_success(event_json_since(conn, (uint32_t)id));
}

// GET takes a target, then one subset name. The subset id indexes both get_snapshot_masks and
// get_subset_masks.
static json_value* api_get(connection* conn, parse_cursor* c)
{
    device_target target;
    int subset;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'get'");
    }
    if (!parse_enum(c, get_subset_names, &subset))
    {
        return response_error(API_ERROR_INVALID_COMMAND, "Invalid subset/sub-command name in command 'get'");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return get_device_info(conn, &target, get_snapshot_masks[subset], get_subset_masks[subset]);
}

static json_value* api_list(connection* conn, parse_cursor* c)
{
    int sub;
    if (!parse_enum(c, list_names, &sub))
    {
        return response_error(API_ERROR_INVALID_COMMAND, "Invalid sub-command name in command 'list'");
    }
    if (!parse_at_end(c))
    {
        return illegal("End of command expected in command 'list'");
    }
    return sub == 0 ? firmware_list(conn) : multicast_json_allocations(conn);
}

// REQUEST takes the id of an earlier request and answers with whatever response_for_request_id
// holds for it on this connection.
static json_value* api_request(connection* conn, parse_cursor* c)
{
    int id;
    if (!parse_uint(c, &id))
    {
        return illegal("Request ID is invalid in command 'request'");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return response_for_request_id(conn, id);
}

// FACTORY and REBOOT: a device, then the end of the line.
static json_value* api_device_only(connection* conn, parse_cursor* c, int factory)
{
    // The factory flag chooses both the error text and the operation: 1 (FACTORY) calls
    // factory_reset, 0 (REBOOT) calls reboot.
    device_target target;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal(factory ? "Invalid device argument in command 'factory'"
                               : "Invalid device argument in command 'reboot'");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return factory ? factory_reset(conn, &target) : reboot(conn, &target);
}

// PROGRAM takes a device, a vendor id, a product id and a file name, in that order. The ids are
// read as ints and cast to uint32_t for firmware_program.
static json_value* api_program(connection* conn, parse_cursor* c)
{
    device_target target;
    int vendor, product;
    text_span file;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid device argument in command 'program'");
    }
    if (!parse_uint(c, &vendor))
    {
        return illegal("Vendor ID expected");
    }
    if (!parse_uint(c, &product))
    {
        return illegal("Product ID expected");
    }
    // A file name that parses but is empty is refused as well.
    if (!parse_printable(c, &file) || file.length == 0)
    {
        return illegal("Firmware file must be specified");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return firmware_program(conn, &target, &file, (uint32_t)vendor, (uint32_t)product);
}

static json_value* api_update(connection* conn, parse_cursor* c)
{
    device_target target;
    text_span file;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'update'");
    }
    if (!parse_printable(c, &file) || file.length == 0)
    {
        return illegal("Firmware file must be specified");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return firmware_update(conn, &target, &file);
}

// TEST takes a device and a kind. MEMORY is the only kind, and it must be present, but device_test
// receives only the target.
static json_value* api_test(connection* conn, parse_cursor* c)
{
    device_target target;
    int kind;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'test'");
    }
    if (!parse_enum(c, test_names, &kind))
    {
        return illegal("Invalid argument in command 'test'");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return device_test(conn, &target);
}

// ICRON takes a device, PROGRAM, a mode and, unless the mode is NONE, the keyword RS232 and a port
// number. With NONE the port stays 0.
static json_value* api_icron(connection* conn, parse_cursor* c)
{
    device_target target;
    int sub, mode, keyword;
    uint32_t port = 0;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid device id argument in command 'icron'");
    }
    if (!parse_enum(c, icron_names, &sub))
    {
        return illegal("Invalid subcommand argument in command 'icron'");
    }
    if (!parse_enum(c, icron_mode_names, &mode))
    {
        return illegal("Invalid program mode argument in command 'icron program'");
    }
    if (mode != ICRON_MODE_NONE)
    {
        if (!parse_enum(c, icron_port_names, &keyword))
        {
            return illegal("Invalid argument keyword in command 'icron program'");
        }
        if (!parse_u32(c, &port))
        {
            return illegal("Invalid RS-232 port number argument in command 'icron program'");
        }
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return icron_program(conn, &target, mode, port);
}

static json_value* api_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    // The cursor walks the same args text that MODE receives raw.
    parse_cursor c;
    parse_init(&c, args);
    switch (keyword)
    {
    case API_MODE:
        // MODE gets the raw argument text instead of the cursor; command_mode reads it with the
        // mode names and bits.
        return command_mode(conn, args, api_mode_names, api_mode_bits);
    case API_EVENT:
        return api_event(conn, &c);
    case API_GET:
        return api_get(conn, &c);
    case API_LIST:
        return api_list(conn, &c);
    case API_REQUEST:
        return api_request(conn, &c);
    case API_FACTORY:
        return api_device_only(conn, &c, 1);
    case API_REBOOT:
        return api_device_only(conn, &c, 0);
    case API_PROGRAM:
        return api_program(conn, &c);
    case API_UPDATE:
        return api_update(conn, &c);
    case API_TEST:
        return api_test(conn, &c);
    case API_ICRON:
        return api_icron(conn, &c);
    case API_JOIN:
        return api_join(conn, &c);
    case API_LEAVE:
        return api_leave(conn, &c);
    case API_START:
        return api_start(conn, &c);
    case API_STOP:
        return api_stop(conn, &c);
    case API_SWITCH:
        return api_switch(conn, &c);
    case API_SEND:
        return api_send(conn, &c);
    case API_SET:
        return api_set(conn, &c);
    // Every id in api_keywords has a case, so only an id outside that table reaches this default.
    default:
        return response_invalid_command();
    }
}

// The command set ties the keyword table to api_handler. api_handler receives this set as its
// first argument and ignores it.
static command_set api_command_set = {{OBJ_STATIC_REF, &command_set_class}, api_keywords, api_handler};

// The requested version, the command set and the module name all go to module_require_version,
// which decides what the caller gets back.
static command_set* api_module_require(const module* m, const version_number* requested)
{
    return module_require_version(m, requested, &api_command_set, API_MODULE_NAME);
}

module api_module = {{OBJ_STATIC_REF, &module_class}, "2.18.0.0", api_module_require};
