// The multiview module ("multiview"): its record, keyword table and handler. Its commands are
// answered NOT_IMPLEMENTED until their handlers exist.
#include "module.h"
#include "response.h"

#define MULTIVIEW_LAYOUT 0
#define MULTIVIEW_LIST 1
#define MULTIVIEW_SET 2

// The table ends with an empty-name row, as the enum_table lookups require. Its values are the
// keyword numbers the handler switches on.
static const enum_entry multiview_keywords[] = {
    {MULTIVIEW_LAYOUT, "LAYOUT"}, {MULTIVIEW_LIST, "LIST"}, {MULTIVIEW_SET, "SET"}, {0, ""}};

static json_value* multiview_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    (void)conn;
    (void)args;
    // Each of the three known keywords is answered NOT_IMPLEMENTED, and any other keyword is
    // answered as an invalid command.
    switch (keyword)
    {
    case MULTIVIEW_LAYOUT:
    case MULTIVIEW_LIST:
    case MULTIVIEW_SET:
        return response_not_implemented();
    default:
        return response_invalid_command();
    }
}

static command_set multiview_command_set = {
    {OBJ_STATIC_REF, &command_set_class}, multiview_keywords, multiview_handler};

// Passes the requested version, this module's single static command set and its name to
// module_require_version, which returns the result.
static command_set* multiview_module_require(const module* m, const version_number* requested)
{
    return module_require_version(m, requested, &multiview_command_set, MULTIVIEW_MODULE_NAME);
}

// The module record is a statically referenced object that advertises version "1.1.0".
module multiview_module = {{OBJ_STATIC_REF, &module_class}, "1.1.0", multiview_module_require};
