// Multiview layouts: the registry of named layouts, surface and window edits with their checks, the
// compilation into tile tables, the table writes and the JSON descriptions.
#include "multiview_layout.h"

#include "log.h"
#include "name_map.h"
#include "response.h"

#include <string.h>

static const obj_class multiview_tables_class = {(uint32_t)sizeof(multiview_tables), NULL};

// Releases the layout's reference to its compiled tables and clears the pointer, so a second call
// does nothing; multiview_registry_clear relies on this when it calls the function on the static
// builtin layout.
static void layout_destroy(void* obj)
{
    multiview_layout* layout = (multiview_layout*)obj;
    if (layout->tables != NULL)
    {
        obj_unref(layout->tables);
        layout->tables = NULL;
    }
}

static const obj_class multiview_layout_class = {(uint32_t)sizeof(multiview_layout), layout_destroy};

// Created lazily by layout_registry. builtin is a static layout rather than a heap one, and
// multiview_init registers it under MULTIVIEW_BUILTIN_NAME.
static name_map* registry;
static multiview_layout builtin;

// The target for operation records that are not tied to a device.
static const device_target no_target = {DEVICE_NONE, NULL};

// Returned when a boundary list is full and another distinct edge arrives, or when both directions
// end up at the full boundary count.
static const char* const error_tile_limit =
    "Multiviewer layout must have a maximum of 15 tiles vertically or "
    "horizontally and 16 tiles in the other direction";

// Maps table numbers 0-7 to the raw bytes of the matching array and reports its byte size. Any
// other number gives NULL and size 0. multiview_layout_write_table checks the range first, so it
// never sees NULL.
uint8_t* multiview_table_bytes(multiview_tables* t, int table, uint32_t* size)
{
    switch (table)
    {
    case 0:
        *size = sizeof t->horiz_transitions;
        return (uint8_t*)t->horiz_transitions;
    case 1:
        *size = sizeof t->vert_transitions;
        return (uint8_t*)t->vert_transitions;
    case 2:
        *size = sizeof t->horiz_read_pointers;
        return (uint8_t*)t->horiz_read_pointers;
    case 3:
        *size = sizeof t->vert_read_pointers;
        return (uint8_t*)t->vert_read_pointers;
    case 4:
        *size = sizeof t->horiz_write_pointers;
        return (uint8_t*)t->horiz_write_pointers;
    case 5:
        *size = sizeof t->vert_write_pointers;
        return (uint8_t*)t->vert_write_pointers;
    case 6:
        *size = sizeof t->window_indexes;
        return t->window_indexes;
    case 7:
        *size = sizeof t->subscription_indexes;
        return t->subscription_indexes;
    default:
        *size = 0;
        return NULL;
    }
}

// Default surfaces on the 10880 x 4096 frame buffer.
static void default_surfaces(multiview_layout* layout)
{
    static const multiview_surface defaults[21] = {
        {0, 0, 4096, 2160},       {4160, 0, 2048, 1080},    {6240, 0, 2048, 1080},
        {8320, 0, 2048, 1080},    {4160, 1080, 2048, 1080}, {6240, 1080, 2048, 1080},
        {8320, 1080, 2048, 1080}, {0, 2160, 2048, 1080},    {2080, 2160, 2048, 1080},
        {4160, 2160, 2048, 1080}, {6240, 2160, 2048, 1080}, {8320, 2160, 2048, 1080},
        {0, 3240, 2048, 856},     {2080, 3240, 2048, 856},  {4160, 3240, 2048, 856},
        {6240, 3240, 2048, 856},  {8320, 3240, 2048, 856},  {0, 0, 2048, 1080},
        {2080, 0, 2048, 1080},    {0, 1080, 2048, 1080},    {2080, 1080, 2048, 1080}};
    // Zeroing first leaves any slot beyond the defaults at width 0, which compile_tables and
    // layout_description treat as an unused surface.
    memset(layout->surfaces, 0, sizeof layout->surfaces);
    memcpy(layout->surfaces, defaults, sizeof defaults);
}

// Compilation.

struct boundary_list
{
    // The distinct end coordinates of the columns (or rows), in ascending order. Window edges are
    // only added below the layout size, so the layout width or height is always the last value.
    int count;
    uint32_t values[MULTIVIEW_BOUNDARIES];
};

// Adds a value in ascending order, once; 0 when the list is full.
static int boundary_add(boundary_list* list, uint32_t value)
{
    // Finds the insertion point by linear search. A duplicate returns 1 before the fullness check,
    // so a full list still accepts an edge it already holds. For example, adding 50 to {100, 3840}
    // shifts both values up and gives {50, 100, 3840}.
    int at = 0;
    while (at < list->count && list->values[at] < value)
    {
        at++;
    }
    if (at < list->count && list->values[at] == value)
    {
        return 1;
    }
    if (list->count == MULTIVIEW_BOUNDARIES)
    {
        return 0;
    }
    memmove(&list->values[at + 1], &list->values[at], (size_t)(list->count - at) * sizeof list->values[0]);
    list->values[at] = value;
    list->count++;
    return 1;
}

static void tables_reset(multiview_layout* layout)
{
    multiview_tables* t = layout->tables;
    // Skips the obj_header so the reference count survives the wipe.
    memset((char*)t + sizeof(obj_header), 0, sizeof *t - sizeof(obj_header));
    // 255 marks a tile with no video window, which is the state of every tile until compile_tables
    // assigns it.
    memset(t->window_indexes, 255, sizeof t->window_indexes);
    // A reset table describes a single tile that covers the whole layout.
    t->horiz_transitions[0] = layout->width;
    t->vert_transitions[0] = layout->height;
}

static int window_contains(const multiview_window* w, uint32_t x, uint32_t y)
{
    // Compares by subtraction after the lower-bound test, so x + width is never formed and cannot
    // wrap.
    return w->x <= x && x - w->x < w->width && w->y <= y && y - w->y < w->height;
}

// Steps 3-7 over reset tables; the error text or NULL.
static const char* compile_tables(multiview_layout* layout)
{
    multiview_tables* t = layout->tables;
    boundary_list horiz = {0, {0}};
    boundary_list vert = {0, {0}};
    // The layout's own size is the final boundary in each direction. Position 0 is implicit as the
    // start of the first tile.
    boundary_add(&horiz, layout->width);
    boundary_add(&vert, layout->height);
    for (int i = 0; i < MULTIVIEW_WINDOWS; i++)
    {
        const multiview_window* w = &layout->windows[i];
        // A width of 0 marks an unused window slot.
        if (w->width == 0)
        {
            continue;
        }
        // A negative target means black content. A non-negative target must name an in-range
        // surface with a nonzero width.
        if (w->target >= 0 && (w->target >= MULTIVIEW_SURFACES || layout->surfaces[w->target].width == 0))
        {
            return "Window refers to invalid surface";
        }
        // The far edges are widened to 64 bits so that x + width cannot wrap before it is compared
        // with the layout size.
        uint64_t edges_x[2] = {w->x, (uint64_t)w->x + w->width};
        uint64_t edges_y[2] = {w->y, (uint64_t)w->y + w->height};
        for (int e = 0; e < 2; e++)
        {
            // Edges at 0 or at or past the layout edge are skipped. For a window at x = 1920 with
            // width 1920 on a 3840-wide layout, 1920 is added and 3840 is skipped.
            if (edges_x[e] > 0 && edges_x[e] < layout->width && !boundary_add(&horiz, (uint32_t)edges_x[e]))
            {
                return error_tile_limit;
            }
            if (edges_y[e] > 0 && edges_y[e] < layout->height && !boundary_add(&vert, (uint32_t)edges_y[e]))
            {
                return error_tile_limit;
            }
        }
    }
    // Filling one direction to the limit is allowed, but not both at once.
    if (horiz.count == MULTIVIEW_BOUNDARIES && vert.count == MULTIVIEW_BOUNDARIES)
    {
        return error_tile_limit;
    }
    for (int s = 0; s < MULTIVIEW_SURFACES; s++)
    {
        if (layout->surfaces[s].width != 0)
        {
            // Write pointers are indexed by surface number and hold that surface's origin in the
            // frame buffer.
            t->horiz_write_pointers[s] = layout->surfaces[s].x;
            t->vert_write_pointers[s] = layout->surfaces[s].y;
        }
    }
    // Each tile spans from the previous boundary to its own. The first window, in index order,
    // that contains the tile's top-left corner owns the tile, so lower-numbered windows win where
    // windows overlap.
    for (int r = 0; r < vert.count; r++)
    {
        uint32_t top = r > 0 ? vert.values[r - 1] : 0;
        for (int c = 0; c < horiz.count; c++)
        {
            uint32_t left = c > 0 ? horiz.values[c - 1] : 0;
            // Rows use a stride of 16 entries regardless of how many columns the layout has.
            int tile = r * 16 + c;
            for (int i = 0; i < MULTIVIEW_WINDOWS; i++)
            {
                const multiview_window* w = &layout->windows[i];
                if (w->width == 0 || !window_contains(w, left, top))
                {
                    continue;
                }
                if (w->target >= 0)
                {
                    t->window_indexes[tile] = (uint8_t)tile;
                    t->subscription_indexes[tile] = (uint8_t)w->target;
                    // The read pointer is the surface origin plus the window's content offset plus
                    // the tile's distance from the window origin. For example, a tile at left 2880
                    // inside a window at x 1920 with offset 0 reads 960 pixels into the surface.
                    t->horiz_read_pointers[tile] =
                        t->horiz_write_pointers[w->target] + w->offset_x + (left - w->x);
                    t->vert_read_pointers[tile] =
                        t->vert_write_pointers[w->target] + w->offset_y + (top - w->y);
                }
                // A black window also stops the search, so its tiles keep index 255 and zero
                // pointers instead of showing a window underneath.
                break;
            }
        }
    }
    // Converts the end coordinates into sizes, so {1920, 3840} becomes {1920, 1920}. Only column
    // widths are checked against the minimum; row heights are not.
    for (int c = 0; c < horiz.count; c++)
    {
        uint32_t size = horiz.values[c] - (c > 0 ? horiz.values[c - 1] : 0);
        if (size < 4)
        {
            return "Minimum tile width is four pixels";
        }
        t->horiz_transitions[c] = size;
    }
    for (int r = 0; r < vert.count; r++)
    {
        t->vert_transitions[r] = vert.values[r] - (r > 0 ? vert.values[r - 1] : 0);
    }
    return NULL;
}

// Does nothing when the tables exist and are neither dirty nor forced. Tables referenced elsewhere
// (ref_count above 1) are duplicated first, so edits never change a copy someone else holds. A
// forced compile of a clean layout stops after that step, which gives multiview_layout_write_table
// private tables to write into without a rebuild.
void multiview_layout_compile(multiview_layout* layout, int force)
{
    if (layout->tables != NULL)
    {
        if (!force && !layout->dirty)
        {
            return;
        }
        if (layout->tables->header.ref_count > 1)
        {
            multiview_tables* copy = (multiview_tables*)obj_duplicate(layout->tables);
            if (copy == NULL)
            {
                // The layout is left dirty, so a later compile retries.
                layout->out_of_memory = 1;
                return;
            }
            obj_unref(layout->tables);
            layout->tables = copy;
        }
        if (!layout->dirty)
        {
            return;
        }
    }
    else
    {
        layout->tables = (multiview_tables*)obj_create(&multiview_tables_class);
        if (layout->tables == NULL)
        {
            layout->out_of_memory = 1;
            return;
        }
    }
    layout->out_of_memory = 0;
    // A failed compile resets the tables again, so an invalid layout keeps the single full-size
    // tile while error holds the reason. dirty is cleared either way, so an unchanged invalid
    // layout is not recompiled. A rebuild also overwrites any bytes stored earlier by
    // multiview_layout_write_table.
    tables_reset(layout);
    layout->error = compile_tables(layout);
    if (layout->error != NULL)
    {
        tables_reset(layout);
    }
    layout->dirty = 0;
}

int multiview_layout_is_valid(const multiview_layout* layout)
{
    return layout->error == NULL;
}

const char* multiview_layout_error(const multiview_layout* layout)
{
    // Gives an empty string for a valid layout, so callers can format the result without a NULL
    // check.
    return layout->error != NULL ? layout->error : "";
}

// Registry.

static name_map* layout_registry(void)
{
    // When creation fails this returns NULL, and the next call tries again.
    if (registry == NULL)
    {
        registry = name_map_create();
    }
    return registry;
}

multiview_layout* multiview_layout_find(const text_span* name)
{
    // Unlike layout_registry, this never creates the map.
    return registry != NULL ? (multiview_layout*)name_map_get_span(registry, name) : NULL;
}

multiview_layout* multiview_layout_builtin(void)
{
    return &builtin;
}

// The builtin layout is static, so its tables are released here directly rather than through a
// reference count.
void multiview_registry_clear(void)
{
    if (registry != NULL)
    {
        name_map_unref(registry);
        registry = NULL;
    }
    layout_destroy(&builtin);
}

// Builds the read-only 3840 x 2160 builtin layout as a 2x2 grid of 1920 x 1080 windows, where
// window i shows surface i. For i = 3, the column is 3 % 2 = 1 and the row is 3 / 2 = 1, giving
// origin (1920, 1080). An invalid builtin is only logged; failing to register it is fatal.
void multiview_init(void)
{
    obj_init_static(&builtin, &multiview_layout_class);
    builtin.read_only = 1;
    builtin.dirty = 1;
    builtin.width = 3840;
    builtin.height = 2160;
    default_surfaces(&builtin);
    for (int i = 0; i < 4; i++)
    {
        multiview_window* w = &builtin.windows[i];
        w->x = (uint32_t)(i % 2) * 1920;
        w->y = (uint32_t)(i / 2) * 1080;
        w->width = 1920;
        w->height = 1080;
        w->target = i;
    }
    multiview_layout_compile(&builtin, 0);
    if (!multiview_layout_is_valid(&builtin))
    {
        log_warning("compatibility multiview configuration is invalid (internal error): %s", builtin.error);
    }
    name_map* map = layout_registry();
    if (map == NULL || !name_map_set(map, MULTIVIEW_BUILTIN_NAME, &builtin))
    {
        log_fatal("Out of memory");
    }
}

// Editing.

static json_value* not_found(const text_span* name)
{
    return response_errorf(API_ERROR_RESOURCE_NOT_FOUND, "No multiview layout named '%.*s'", name->length,
                           name->ptr);
}

static json_value* read_only(const text_span* name)
{
    return response_errorf(API_ERROR_MULTIVIEW_LAYOUT_STATE,
                           "Cannot modify read-only multiview layout '%.*s'", name->length, name->ptr);
}

static json_value* state_error(const char* text)
{
    return response_error(API_ERROR_MULTIVIEW_LAYOUT_STATE, text);
}

// The layout to edit, or NULL with the error response in *error.
static multiview_layout* editable(const text_span* name, json_value** error)
{
    multiview_layout* layout = multiview_layout_find(name);
    if (layout == NULL)
    {
        *error = not_found(name);
        return NULL;
    }
    if (layout->read_only)
    {
        *error = read_only(name);
        return NULL;
    }
    return layout;
}

// The layout to edit with an index below the count, or NULL with the error response in *error.
static multiview_layout* editable_at(const text_span* name, int index, int count, const char* index_error,
                                     json_value** error)
{
    multiview_layout* layout = editable(name, error);
    if (layout != NULL && (index < 0 || index >= count))
    {
        *error = response_error(API_ERROR_ILLEGAL_ARGUMENT, index_error);
        return NULL;
    }
    return layout;
}

// Replaces an existing writable layout of the same name, or adds a new one. The new layout has the
// default surfaces and no windows, and it is compiled at once so that an out-of-memory failure is
// reported here. An invalid initial compile is only logged.
json_value* multiview_layout_create(connection* conn, const text_span* name, uint32_t width, uint32_t height)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_create %.*s %u %u", name->length, name->ptr, width,
                            height);
    multiview_layout* existing = multiview_layout_find(name);
    if (existing != NULL && existing->read_only)
    {
        return read_only(name);
    }
    multiview_layout* layout = (multiview_layout*)obj_create(&multiview_layout_class);
    name_map* map = layout_registry();
    if (layout == NULL || map == NULL)
    {
        obj_unref(layout);
        return response_out_of_memory();
    }
    layout->width = width;
    layout->height = height;
    layout->dirty = 1;
    default_surfaces(layout);
    multiview_layout_compile(layout, 0);
    if (layout->out_of_memory)
    {
        obj_unref(layout);
        return response_out_of_memory();
    }
    if (!multiview_layout_is_valid(layout))
    {
        log_warning("Initial multiview configuration is invalid (internal error): %s", layout->error);
    }
    if (existing != NULL)
    {
        // A new pair goes where the old layout was.
        obj_list_iter it;
        for (name_map_pair* p = name_map_iter_begin(map, &it); p != NULL; p = name_map_iter_next(&it))
        {
            if (name_map_pair_value(p) == existing)
            {
                obj_unref(existing);
                p->value = layout;
                return response_success(NULL);
            }
        }
    }
    if (!name_map_set_span(map, name, layout))
    {
        return response_out_of_memory();
    }
    return response_success(NULL);
}

// Deleting a name that does not exist still succeeds.
json_value* multiview_layout_delete(connection* conn, const text_span* name)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_delete %.*s", name->length, name->ptr);
    multiview_layout* layout = multiview_layout_find(name);
    if (layout != NULL && layout->read_only)
    {
        return read_only(name);
    }
    if (layout != NULL)
    {
        name_map_remove_span(registry, name);
    }
    return response_success(NULL);
}

json_value* multiview_layout_set_surface(connection* conn, const text_span* name, int index,
                                         const layout_geometry* g)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_set_surface %.*s %d%s", name->length, name->ptr,
                            index, device_operation_geometry_text(g));
    json_value* error = NULL;
    multiview_layout* layout = editable_at(name, index, MULTIVIEW_SURFACES, "Invalid surface index", &error);
    if (layout == NULL)
    {
        return error;
    }
    // All checks run before any field is written, so a rejected request leaves the surface
    // unchanged. The sums are taken in 64 bits so that they cannot wrap. The tables are rebuilt on
    // the next compile, because this only sets dirty.
    if (g->width == 0 || g->height == 0)
    {
        return state_error("Surface dimension is zero");
    }
    if (g->width % 32 != 0 || g->x % 32 != 0)
    {
        return state_error("Surface width and horizontal position must be multiples of 32 pixels");
    }
    if ((uint64_t)g->x + g->width > MULTIVIEW_FRAME_BUFFER_WIDTH)
    {
        return response_errorf(API_ERROR_MULTIVIEW_LAYOUT_STATE,
                               "Surface exceeds maximum horizontal limit of %d",
                               MULTIVIEW_FRAME_BUFFER_WIDTH);
    }
    if ((uint64_t)g->y + g->height > MULTIVIEW_FRAME_BUFFER_HEIGHT)
    {
        return response_errorf(API_ERROR_MULTIVIEW_LAYOUT_STATE,
                               "Surface exceeds maximum vertical limit of %d", MULTIVIEW_FRAME_BUFFER_HEIGHT);
    }
    multiview_surface* s = &layout->surfaces[index];
    s->x = g->x;
    s->y = g->y;
    s->width = g->width;
    s->height = g->height;
    layout->dirty = 1;
    return response_success(NULL);
}

json_value* multiview_layout_delete_surface(connection* conn, const text_span* name, int index)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_delete_surface %.*s %d", name->length, name->ptr,
                            index);
    json_value* error = NULL;
    multiview_layout* layout = editable_at(name, index, MULTIVIEW_SURFACES, "Invalid surface index", &error);
    if (layout == NULL)
    {
        return error;
    }
    memset(&layout->surfaces[index], 0, sizeof layout->surfaces[index]);
    layout->dirty = 1;
    return response_success(NULL);
}

json_value* multiview_layout_set_window(connection* conn, const text_span* name, int index,
                                        const layout_geometry* g)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_set_window %.*s %d%s", name->length, name->ptr,
                            index, device_operation_geometry_text(g));
    json_value* error = NULL;
    multiview_layout* layout = editable_at(name, index, MULTIVIEW_WINDOWS, "Invalid window index", &error);
    if (layout == NULL)
    {
        return error;
    }
    // Position and size come together (the command checks it).
    int geometry = g->position_given && g->size_given;
    if (geometry)
    {
        if (g->width == 0 || g->height == 0)
        {
            return state_error("Window dimension is zero");
        }
        if (g->width % 2 != 0 || g->x % 2 != 0)
        {
            return state_error("Window width and horizontal position must be even");
        }
        if (g->width < 4)
        {
            return state_error("Window width must be at least 4");
        }
        // Only the origin has to lie inside the layout. Edges past the layout's size are ignored
        // by compile_tables. The target is not checked here; compile_tables reports a bad surface.
        if (g->x >= layout->width || g->y >= layout->height)
        {
            return state_error("Window is completely outside the viewable area");
        }
    }
    if (g->offset_given && g->offset_x % 2 != 0)
    {
        return state_error("Window horizontal offset must be even");
    }
    // All checks come before any assignment, so a rejected request changes nothing.
    multiview_window* w = &layout->windows[index];
    if (geometry)
    {
        w->x = g->x;
        w->y = g->y;
        w->width = g->width;
        w->height = g->height;
        layout->dirty = 1;
    }
    if (g->target_given)
    {
        w->target = g->target;
        layout->dirty = 1;
    }
    if (g->offset_given)
    {
        w->offset_x = g->offset_x;
        w->offset_y = g->offset_y;
        layout->dirty = 1;
    }
    return response_success(NULL);
}

json_value* multiview_layout_delete_window(connection* conn, const text_span* name, int index)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_delete_window %.*s %d", name->length, name->ptr,
                            index);
    json_value* error = NULL;
    multiview_layout* layout = editable_at(name, index, MULTIVIEW_WINDOWS, "Invalid window index", &error);
    if (layout == NULL)
    {
        return error;
    }
    // Zeroing the slot sets its width to 0, which marks it unused.
    memset(&layout->windows[index], 0, sizeof layout->windows[index]);
    layout->dirty = 1;
    return response_success(NULL);
}

// Whether every whole word of the data passes the table's value check; the error text otherwise.
static const char* table_data_error(int table, const uint8_t* data, uint32_t length)
{
    // Only whole 4-byte words are checked, read in native byte order through memcpy; a trailing
    // partial word is not checked. Table 0 rejects odd widths and widths of 1-3 but allows 0.
    // Table 4 requires multiples of 32, and table 2 requires even values.
    for (uint32_t at = 0; at + 4 <= length; at += 4)
    {
        uint32_t v;
        memcpy(&v, data + at, 4);
        if (table == 0 && (v % 2 != 0 || (v >= 1 && v <= 3)))
        {
            return "Tile widths must be even and at least four";
        }
        if (table == 4 && v % 32 != 0)
        {
            return "Horizontal write pointer offsets must be multiples of 32 pixels";
        }
        if (table == 2 && v % 2 != 0)
        {
            return "Horizontal read pointer offsets must be even";
        }
    }
    return NULL;
}

json_value* multiview_layout_write_table(connection* conn, const text_span* name, int table,
                                         const uint8_t* data, uint32_t length)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_layout_write_table %.*s %d %s", name->length, name->ptr,
                            table, device_operation_hex_text(data, length));
    json_value* error = NULL;
    multiview_layout* layout = editable(name, &error);
    if (layout == NULL)
    {
        return error;
    }
    if (table < 0 || table > 7)
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid table");
    }
    const char* text = table_data_error(table, data, length);
    if (text != NULL)
    {
        return state_error(text);
    }
    // A forced compile makes sure the layout holds private tables, rebuilding them first if the
    // layout is dirty.
    multiview_layout_compile(layout, 1);
    if (layout->tables == NULL || layout->out_of_memory)
    {
        return response_out_of_memory();
    }
    uint32_t size = 0;
    uint8_t* bytes = multiview_table_bytes(layout->tables, table, &size);
    // Copies at most the table's size. Extra input is dropped, and a shorter write leaves the rest
    // of the table as it was.
    memcpy(bytes, data, length < size ? length : size);
    return response_success(NULL);
}

int multiview_layout_size(const text_span* name, uint32_t* width, uint32_t* height)
{
    // Both sizes are 0 when no layout has the name.
    multiview_layout* layout = multiview_layout_find(name);
    *width = layout != NULL ? layout->width : 0;
    *height = layout != NULL ? layout->height : 0;
    return layout != NULL;
}

// Descriptions.

static int put_geometry(json_value* o, int index, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // Stops at the first failed put and reports it.
    return json_put(o, "index", json_new_int(index)) &&
           json_put(o, "horizontal_position", json_new_unsigned(x)) &&
           json_put(o, "vertical_position", json_new_unsigned(y)) &&
           json_put(o, "width", json_new_unsigned(width)) && json_put(o, "height", json_new_unsigned(height));
}

// Lists only surfaces and windows with a nonzero width. A black window reports target_surface 0.
// Returns NULL on any allocation or put failure.
static json_value* layout_description(const text_span* name, const multiview_layout* layout)
{
    json_value* d = json_new_object();
    json_value* surfaces = json_new_array();
    json_value* windows = json_new_array();
    int ok = d != NULL && surfaces != NULL && windows != NULL;
    for (int i = 0; ok && i < MULTIVIEW_SURFACES; i++)
    {
        const multiview_surface* s = &layout->surfaces[i];
        if (s->width == 0)
        {
            continue;
        }
        json_value* o = json_new_object();
        ok = o != NULL && json_put(surfaces, NULL, o) && put_geometry(o, i, s->x, s->y, s->width, s->height);
    }
    for (int i = 0; ok && i < MULTIVIEW_WINDOWS; i++)
    {
        const multiview_window* w = &layout->windows[i];
        if (w->width == 0)
        {
            continue;
        }
        json_value* o = json_new_object();
        ok = o != NULL && json_put(windows, NULL, o) && put_geometry(o, i, w->x, w->y, w->width, w->height) &&
             json_put(o, "horizontal_offset", json_new_unsigned(w->offset_x)) &&
             json_put(o, "vertical_offset", json_new_unsigned(w->offset_y)) &&
             json_put(o, "content", json_new_string(w->target >= 0 ? "VIDEO" : "BLACK")) &&
             json_put(o, "target_surface", json_new_int(w->target >= 0 ? w->target : 0));
    }
    ok = ok && json_put(d, "name", json_new_string_span(name)) &&
         json_put(d, "width", json_new_unsigned(layout->width)) &&
         json_put(d, "height", json_new_unsigned(layout->height)) &&
         json_put(d, "read_only", json_bool(layout->read_only));
    if (ok)
    {
        // The arrays are attached last and set to NULL whatever json_put returns, so the unrefs
        // below only release arrays that were never handed to d.
        ok = json_put(d, "surfaces", surfaces);
        surfaces = NULL;
        ok = ok && json_put(d, "windows", windows);
        windows = NULL;
    }
    json_unref(surfaces);
    json_unref(windows);
    if (!ok)
    {
        json_unref(d);
        return NULL;
    }
    return d;
}

json_value* multiview_json_layout(connection* conn, const text_span* name)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_json_layout %.*s", name->length, name->ptr);
    multiview_layout* layout = multiview_layout_find(name);
    if (layout == NULL)
    {
        return not_found(name);
    }
    json_value* description = layout_description(name, layout);
    json_value* result = json_new_object();
    // description is released on its own only when result was never created; otherwise only result
    // is unref'd.
    if (description == NULL || result == NULL || !json_put(result, "layout_description", description))
    {
        json_unref(result);
        if (result == NULL)
        {
            json_unref(description);
        }
        return response_out_of_memory();
    }
    return response_success(result);
}

// Returns the layout names in registry iteration order. A registry that was never created gives an
// empty list.
json_value* multiview_json_layout_list(connection* conn)
{
    (void)conn;
    device_operation_record(&no_target, "multiview_json_layout_list");
    json_value* list = json_new_array();
    json_value* result = json_new_object();
    int ok = list != NULL && result != NULL;
    obj_list_iter it;
    for (name_map_pair* p = registry != NULL ? name_map_iter_begin(registry, &it) : NULL; ok && p != NULL;
         p = name_map_iter_next(&it))
    {
        json_value* o = json_new_object();
        ok = o != NULL && json_put(list, NULL, o) &&
             json_put(o, "name", json_new_string(name_map_pair_key(p)));
    }
    if (ok)
    {
        ok = json_put(result, "layout", list);
        list = NULL;
    }
    json_unref(list);
    if (!ok)
    {
        json_unref(result);
        return response_out_of_memory();
    }
    return response_success(result);
}
