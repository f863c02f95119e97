// The API module ("quillon_api"): its record, keyword table and handler. "MODE" switches the
// connection's API modes; the other commands are answered NOT_IMPLEMENTED until their handlers exist.
#include "connection.h"
#include "module.h"
#include "response.h"

// These are the ids api_handler switches on. ICRON comes last at 17, and the keyword table keeps
// the same order.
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

// There are four mode names with values 0 to 3. Each flag in api_mode_bits sits at the position
// matching its name.
static const enum_entry api_mode_names[] = {
    {0, "ASYNC"}, {1, "FILTER_RS232_EVENT"}, {2, "SPLIT_HDMI_AUDIO"}, {3, "HDCP_THUMBNAIL"}, {0, ""}};
static const uint32_t api_mode_bits[] = {CONNECTION_ASYNC, CONNECTION_FILTER_RS232_EVENT,
                                         CONNECTION_SPLIT_HDMI_AUDIO, CONNECTION_HDCP_THUMBNAIL};

// No cursor is built. MODE gets the raw args string, and each of the seventeen other listed ids
// answers not implemented without reading its arguments.
static json_value* api_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    switch (keyword)
    {
    case API_MODE:
        return command_mode(conn, args, api_mode_names, api_mode_bits);
    case API_EVENT:
    case API_FACTORY:
    case API_GET:
    case API_JOIN:
    case API_LEAVE:
    case API_LIST:
    case API_PROGRAM:
    case API_REBOOT:
    case API_REQUEST:
    case API_SEND:
    case API_SET:
    case API_START:
    case API_STOP:
    case API_SWITCH:
    case API_TEST:
    case API_UPDATE:
    case API_ICRON:
        return response_not_implemented();
    // Only an id missing from api_keywords reaches this branch.
    default:
        return response_invalid_command();
    }
}

// The set is static and reachable only through api_module_require.
static command_set api_command_set = {{OBJ_STATIC_REF, &command_set_class}, api_keywords, api_handler};

// Checking the requested version is left to module_require_version, which is given this module's
// set and name.
static command_set* api_module_require(const module* m, const version_number* requested)
{
    return module_require_version(m, requested, &api_command_set, API_MODULE_NAME);
}

// The module record carries its four-part version text and the require hook above.
module api_module = {{OBJ_STATIC_REF, &module_class}, "2.18.0.0", api_module_require};
