// The multiview module ("multiview"): its record, keyword table and handler. Named layouts of
// surfaces, windows and raw tables, the multiview display mode of receivers and their raw tables.
#include "device_operations.h"
#include "module.h"
#include "parse.h"
#include "response.h"
#include "video_mode.h"

#include <stdio.h>
#include <stdlib.h>

// These are the top-level command ids that multiview_handler switches on.
#define MULTIVIEW_LAYOUT 0
#define MULTIVIEW_LIST 1
#define MULTIVIEW_SET 2

// These are the layout sub-command ids. layout_names lists them in a different order, and SURFACE
// and WINDOW reach the default branch of multiview_layout.
#define LAYOUT_CREATE 0
#define LAYOUT_DESCRIBE 1
#define LAYOUT_DELETE 2
#define LAYOUT_SURFACE 3
#define LAYOUT_TABLE 4
#define LAYOUT_WINDOW 5

// Each keyword id serves three purposes: it is a bit position in the `refused` mask, an index into
// keyword_texts, and an index into the `given` array. The order of all three must match these
// values.
#define KEYWORD_OFFSET 0
#define KEYWORD_POSITION 1
#define KEYWORD_SIZE 2
#define KEYWORD_TARGET 3

// Surface and window indexes therefore run from 0 to 31, which gives 32 of each.
#define LAYOUT_INDEX_MAX 31

static const enum_entry multiview_keywords[] = {
    {MULTIVIEW_LAYOUT, "LAYOUT"}, {MULTIVIEW_LIST, "LIST"}, {MULTIVIEW_SET, "SET"}, {0, ""}};
// LIST accepts only the word LAYOUT, which maps to 0.
static const enum_entry list_names[] = {{0, "LAYOUT"}, {0, ""}};
static const enum_entry layout_names[] = {{LAYOUT_CREATE, "CREATE"},
                                          {LAYOUT_DELETE, "DELETE"},
                                          {LAYOUT_DESCRIBE, "DESCRIBE"},
                                          {LAYOUT_SURFACE, "SURFACE"},
                                          {LAYOUT_TABLE, "TABLE"},
                                          {LAYOUT_WINDOW, "WINDOW"},
                                          {0, ""}};
static const enum_entry layout_keyword_names[] = {{KEYWORD_OFFSET, "OFFSET"},
                                                  {KEYWORD_POSITION, "POSITION"},
                                                  {KEYWORD_SIZE, "SIZE"},
                                                  {KEYWORD_TARGET, "TARGET"},
                                                  {0, ""}};
// SET treats 0 as ARRAY and 1 as MULTIVIEW, and multiview_set tests sub == 0.
static const enum_entry set_names[] = {{0, "ARRAY"}, {1, "MULTIVIEW"}, {0, ""}};
// The first six tables are numbered 0 to 5. The two index tables use named constants, and
// table_args gives those two a different default byte order.
static const enum_entry table_names[] = {{0, "HORIZ_TRANSITION"},
                                         {1, "VERT_TRANSITION"},
                                         {2, "HORIZ_READ_POINTER"},
                                         {3, "VERT_READ_POINTER"},
                                         {4, "HORIZ_WRITE_POINTER"},
                                         {5, "VERT_WRITE_POINTER"},
                                         {MULTIVIEW_TABLE_WINDOW_INDEX, "WINDOW_INDEX"},
                                         {MULTIVIEW_TABLE_SUBSCRIPTION_INDEX, "SUBSCRIPTION_INDEX"},
                                         {0, ""}};
// These are the lowercase keyword names used in error messages, indexed by keyword id.
static const char* const keyword_texts[] = {"offset", "position", "size", "target"};

static json_value* illegal(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

// Two numbers after a layout keyword.
static json_value* layout_pair(parse_cursor* c, uint32_t* a, uint32_t* b, const char* first,
                               const char* second)
{
    // Both numbers are parsed before anything is stored, so a missing second number leaves *a and
    // *b unchanged.
    int x, y;
    if (!parse_uint(c, &x))
    {
        return illegal(first);
    }
    if (!parse_uint(c, &y))
    {
        return illegal(second);
    }
    *a = (uint32_t)x;
    *b = (uint32_t)y;
    return NULL;
}

// The layout keywords up to the end of the line; `refused` has bit k set for keyword k that the command
// refuses.
static json_value* layout_keyword_args(parse_cursor* c, const char* command, unsigned refused,
                                       layout_geometry* g)
{
    int keyword;
    // The loop consumes keywords until the next word is not one of the four. Anything left after
    // that must be the end of the line. For example, "size 1920 1080 position 0 0" takes two
    // passes.
    while (parse_enum(c, layout_keyword_names, &keyword))
    {
        // The pointers follow the keyword id order, so given[keyword] selects that keyword's flag.
        uint8_t* given[] = {&g->offset_given, &g->position_given, &g->size_given, &g->target_given};
        // Refusal is checked before duplication. For a surface the mask is bits 0 and 3, that is
        // 0x9, so "offset" fails here on its first use.
        if (refused & (1u << keyword))
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                                   "Invalid keyword argument '%s' in command '%s'", keyword_texts[keyword],
                                   command);
        }
        if (*given[keyword])
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Keyword '%s' specified twice in command '%s'",
                                   keyword_texts[keyword], command);
        }
        *given[keyword] = 1;
        json_value* error = NULL;
        switch (keyword)
        {
        case KEYWORD_OFFSET:
            error = layout_pair(c, &g->offset_x, &g->offset_y, "Horizontal offset expected",
                                "Vertical offset expected");
            break;
        case KEYWORD_POSITION:
            error =
                layout_pair(c, &g->x, &g->y, "Horizontal position expected", "Vertical position expected");
            break;
        case KEYWORD_SIZE:
            error = layout_pair(c, &g->width, &g->height, "Width expected", "Height expected");
            break;
        // Only TARGET reaches this branch. "black" is stored as -1 and a number as its index; the
        // index is not checked against 31 here.
        default:
        {
            int index;
            if (parse_literal(c, "black"))
            {
                g->target = -1;
            }
            else if (parse_uint(c, &index))
            {
                g->target = index;
            }
            else
            {
                error = illegal("Target surface index expected");
            }
            break;
        }
        }
        if (error != NULL)
        {
            return error;
        }
    }
    // Text that is not a keyword stops the loop and is then reported here as trailing input.
    if (!parse_at_end(c))
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "End of command expected in command '%s'",
                               command);
    }
    return NULL;
}

// Table name, optional word order and hex words; *data is malloc'd on success.
static json_value* table_args(parse_cursor* c, const char* command, int* table, uint8_t** data,
                              text_span* span)
{
    if (!parse_enum(c, table_names, table))
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Invalid name argument in command '%s'", command);
    }
    // The two index tables default to BYTE_ORDER_BYTES and the other tables to BYTE_ORDER_BIG. An
    // order word given next replaces the default.
    int order = *table == MULTIVIEW_TABLE_WINDOW_INDEX || *table == MULTIVIEW_TABLE_SUBSCRIPTION_INDEX
                    ? BYTE_ORDER_BYTES
                    : BYTE_ORDER_BIG;
    // The result is ignored, so the order word is optional.
    parse_enum(c, byte_order_names, &order);
    if (!parse_hex_words(c, order, data, span))
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Invalid data argument in command '%s'", command);
    }
    // On trailing text the buffer is freed and *data is reset. Callers therefore free data only
    // when NULL is returned.
    if (!parse_at_end(c))
    {
        free(*data);
        *data = NULL;
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "End of command expected in command '%s'",
                               command);
    }
    return NULL;
}

// An unknown sub-command is reported as an invalid command rather than an illegal argument.
static json_value* multiview_list(connection* conn, parse_cursor* c)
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
    return multiview_json_layout_list(conn);
}

// SURFACE and WINDOW: an index below 32, then "delete" or the layout keywords.
static json_value* layout_element(connection* conn, parse_cursor* c, const text_span* name, int window)
{
    const char* command = window ? "layout window" : "layout surface";
    int index;
    if (!parse_uint(c, &index))
    {
        return illegal(window ? "Window index expected" : "Surface index expected");
    }
    // Indexes above 31 are rejected before any other argument is read.
    if (index > LAYOUT_INDEX_MAX)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                               window ? "Window index must be between 0 and %d"
                                      : "Surface index must be between 0 and %d",
                               LAYOUT_INDEX_MAX);
    }
    // "delete" is tried before the keywords, so "surface 3 delete" removes the element instead of
    // parsing its geometry.
    if (parse_literal(c, "delete"))
    {
        if (!parse_at_end(c))
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "End of command expected in command '%s'",
                                   command);
        }
        return window ? multiview_layout_delete_window(conn, name, index)
                      : multiview_layout_delete_surface(conn, name, index);
    }
    // Zero-initialising the geometry makes every given flag start at 0.
    layout_geometry g = {};
    // A surface refuses offset and target, while a window accepts all four keywords.
    unsigned refused = window ? 0 : (1u << KEYWORD_OFFSET) | (1u << KEYWORD_TARGET);
    json_value* error = layout_keyword_args(c, command, refused, &g);
    if (error != NULL)
    {
        return error;
    }
    // A surface needs both position and size, and the geometry is passed on whole.
    if (!window)
    {
        if (!g.position_given)
        {
            return illegal("Position must be specified in command 'layout surface'");
        }
        if (!g.size_given)
        {
            return illegal("Size must be specified in command 'layout surface'");
        }
        return multiview_layout_set_surface(conn, name, index, &g);
    }
    // For a window, position and size must come together. After that, at least one of position,
    // offset or target must be present. For example, "window 2 target 5" is accepted.
    if (g.position_given && !g.size_given)
    {
        return illegal("Window position was specified but size was not in command 'layout window'");
    }
    if (g.size_given && !g.position_given)
    {
        return illegal("Window size was specified but position was not in command 'layout window'");
    }
    if (!g.position_given && !g.offset_given && !g.target_given)
    {
        return illegal("No keyword argument specified in command 'layout window'");
    }
    return multiview_layout_set_window(conn, name, index, &g);
}

// The layout name comes first and the sub-command second. Every sub-command then works on that
// name.
static json_value* multiview_layout(connection* conn, parse_cursor* c)
{
    text_span name;
    int sub;
    if (!parse_keyword(c, &name))
    {
        return illegal("Invalid layout name argument in command 'layout'");
    }
    if (!parse_enum(c, layout_names, &sub))
    {
        return illegal("Invalid sub-command name in command 'layout'");
    }
    switch (sub)
    {
    case LAYOUT_CREATE:
    {
        layout_geometry g = {};
        // CREATE accepts only the size keyword, which it also requires.
        unsigned refused = (1u << KEYWORD_OFFSET) | (1u << KEYWORD_POSITION) | (1u << KEYWORD_TARGET);
        json_value* error = layout_keyword_args(c, "layout create", refused, &g);
        if (error != NULL)
        {
            return error;
        }
        if (!g.size_given)
        {
            return illegal("Size must be specified in command 'layout create'");
        }
        return multiview_layout_create(conn, &name, g.width, g.height);
    }
    case LAYOUT_DESCRIBE:
        if (!parse_at_end(c))
        {
            return illegal("End of command expected in command 'layout describe'");
        }
        return multiview_json_layout(conn, &name);
    case LAYOUT_DELETE:
        if (!parse_at_end(c))
        {
            return illegal("End of command expected in command 'layout delete'");
        }
        return multiview_layout_delete(conn, &name);
    case LAYOUT_TABLE:
    {
        int table;
        uint8_t* data = NULL;
        text_span span;
        json_value* error = table_args(c, "layout table", &table, &data, &span);
        if (error != NULL)
        {
            return error;
        }
        // The buffer is freed once the write returns, whatever the response is.
        json_value* response = multiview_layout_write_table(conn, &name, table, data, (uint32_t)span.length);
        free(data);
        return response;
    }
    default:
        // layout_names has six entries and four are handled above, so only SURFACE or WINDOW
        // arrive here.
        return layout_element(conn, c, &name, sub == LAYOUT_WINDOW);
    }
}

// The arguments are a device target followed by ARRAY or MULTIVIEW. ARRAY shares its argument
// parsing with LAYOUT TABLE.
static json_value* multiview_set(connection* conn, parse_cursor* c)
{
    device_target target;
    int sub;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid target argument in command 'set'");
    }
    if (!parse_enum(c, set_names, &sub))
    {
        return response_error(API_ERROR_INVALID_COMMAND, "Invalid sub-command name in command 'set'");
    }
    if (sub == 0)
    {
        int table;
        uint8_t* data = NULL;
        text_span span;
        json_value* error = table_args(c, "set array", &table, &data, &span);
        if (error != NULL)
        {
            return error;
        }
        json_value* response = set_array(conn, &target, table, data, (uint32_t)span.length);
        free(data);
        return response;
    }
    text_span name;
    if (!parse_keyword(c, &name))
    {
        return illegal("Invalid layout name argument in command 'set multiview'");
    }
    uint32_t width, height;
    // The named layout must exist, and its width and height are handed to video_mode_args_parse.
    if (!multiview_layout_size(&name, &width, &height))
    {
        return response_errorf(API_ERROR_RESOURCE_NOT_FOUND, "No multiview layout named '%.*s'", name.length,
                               name.ptr);
    }
    // The display mode is preset to multiview and marked as given before the remaining video mode
    // arguments are parsed.
    video_mode_args args = {};
    args.display_mode = DISPLAY_MODE_MULTIVIEW;
    args.display_mode_given = 1;
    json_value* error = video_mode_args_parse(c, &args, width, height);
    if (error != NULL)
    {
        return error;
    }
    if (!parse_at_end(c))
    {
        return illegal("End of command expected in command 'set multiview'");
    }
    return set_multiview(conn, &target, &name, &args);
}

// The handler builds one cursor over args and passes it to the handler of the matching command.
static json_value* multiview_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)set;
    parse_cursor c;
    parse_init(&c, args);
    switch (keyword)
    {
    case MULTIVIEW_LAYOUT:
        return multiview_layout(conn, &c);
    case MULTIVIEW_LIST:
        return multiview_list(conn, &c);
    case MULTIVIEW_SET:
        return multiview_set(conn, &c);
    default:
        return response_invalid_command();
    }
}

// The set is static and reachable only through multiview_module_require.
static command_set multiview_command_set = {
    {OBJ_STATIC_REF, &command_set_class}, multiview_keywords, multiview_handler};

// Checking the requested version is left to module_require_version, which is given this module's
// set and name.
static command_set* multiview_module_require(const module* m, const version_number* requested)
{
    return module_require_version(m, requested, &multiview_command_set, MULTIVIEW_MODULE_NAME);
}

// The module record carries its version text and the require hook above.
module multiview_module = {{OBJ_STATIC_REF, &module_class}, "1.1.0", multiview_module_require};
