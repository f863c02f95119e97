// The core command set every API client starts with: "MODE" (human output), "QUIT", "REQUIRE" (enable
// a module's command set) and "VERSION".
#include "connection.h"
#include "module.h"
#include "parse.h"
#include "response.h"

// These ids are the values core_handler switches on, and core_keywords maps each command word to
// one of them.
#define CORE_MODE 0
#define CORE_QUIT 1
#define CORE_REQUIRE 2
#define CORE_VERSION 3

static const enum_entry core_keywords[] = {
    {CORE_MODE, "MODE"}, {CORE_QUIT, "QUIT"}, {CORE_REQUIRE, "REQUIRE"}, {CORE_VERSION, "VERSION"}, {0, ""}};

// HUMAN is the only mode name here. core_mode_bits keeps its flag at the same position, so
// command_mode can pair them up.
static const enum_entry core_mode_names[] = {{0, "HUMAN"}, {0, ""}};
static const uint32_t core_mode_bits[] = {CONNECTION_HUMAN};

static json_value* core_end_expected(void)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, "End of command expected");
}

// The checks run in a fixed order: module name, registration, version, then end of line.
// module_require is called only after every argument has passed, so a malformed REQUIRE enables
// nothing.
static json_value* core_require(connection* conn, parse_cursor* c)
{
    text_span name;
    if (!parse_keyword(c, &name))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid module name in command 'require'");
    }
    // The set is later stored under this registered name rather than under the span as the client
    // typed it.
    const char* registered = module_registered_name(&name);
    if (registered == NULL)
    {
        return response_errorf(API_ERROR_UNSUPPORTED_FEATURE, "Unknown module '%.*s' in command 'require'",
                               name.length, name.ptr);
    }
    version_number version;
    if (!parse_version(c, &version))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid version number in command 'require'");
    }
    if (!parse_at_end(c))
    {
        return core_end_expected();
    }
    // A NULL set here means the module refused the requested version, so the reply is a version
    // error and not an unknown-module error.
    command_set* set = module_require(&name, &version);
    if (set == NULL)
    {
        return response_error(API_ERROR_VERSION, "Incompatible version");
    }
    // If the map cannot take the entry, the reply is out of memory and the connection keeps the
    // command sets it already had.
    if (!name_map_set(conn->commands, registered, set))
    {
        return response_out_of_memory();
    }
    return response_success(NULL);
}

// MODE gets the raw args string, while the other commands read through the cursor.
static json_value* core_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    parse_cursor c;
    parse_init(&c, args);
    switch (keyword)
    {
    case CORE_MODE:
        return command_mode(conn, args, core_mode_names, core_mode_bits);
    case CORE_QUIT:
        if (!parse_at_end(&c))
        {
            return core_end_expected();
        }
        // QUIT only raises the connection flag; the reply is still a success.
        conn->flags |= CONNECTION_QUIT;
        return response_success(NULL);
    case CORE_REQUIRE:
        return core_require(conn, &c);
    case CORE_VERSION:
        if (!parse_at_end(&c))
        {
            return core_end_expected();
        }
        return server_version_json(conn);
    default:
        return response_invalid_command();
    }
}

// This set is exported directly, without a module record or the version check that the other sets
// go through.
command_set core_command_set = {{OBJ_STATIC_REF, &command_set_class}, core_keywords, core_handler};
