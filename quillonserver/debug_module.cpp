// The debug module ("quillon_debug"), offered only with debug access: its record, keyword table and
// handler. "MODE" switches the multicast test mode; the register, flash, MDIO and about commands are
// answered NOT_IMPLEMENTED until their handlers exist.
#include "connection.h"
#include "module.h"
#include "response.h"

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

static const enum_entry debug_mode_names[] = {{0, "TEST_MULTICAST"}, {0, ""}};
static const uint32_t debug_mode_bits[] = {CONNECTION_TEST_MULTICAST};

static json_value* debug_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    switch (keyword)
    {
    case DEBUG_MODE:
        return command_mode(conn, args, debug_mode_names, debug_mode_bits);
    case DEBUG_ABOUT:
    case DEBUG_ERASE_FLASH:
    case DEBUG_MDIO:
    case DEBUG_READ_FLASH:
    case DEBUG_READ_REG:
    case DEBUG_REG:
    case DEBUG_WRITE_FLASH:
    case DEBUG_WRITE_REG:
        return response_not_implemented();
    default:
        return response_invalid_command();
    }
}

static command_set debug_command_set = {{OBJ_STATIC_REF, &command_set_class}, debug_keywords, debug_handler};

static command_set* debug_module_require(const module* m, const version_number* requested)
{
    return module_require_version(m, requested, &debug_command_set, DEBUG_MODULE_NAME);
}

module debug_module = {{OBJ_STATIC_REF, &module_class}, "2.4.0", debug_module_require};
