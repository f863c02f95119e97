// Multiview layouts: named sets of frame buffer surfaces and output windows, their checks, their
// compilation into the receivers' eight tile tables, and the built-in 2 x 2 layout.
#ifndef QUILLON_MULTIVIEW_LAYOUT_H
#define QUILLON_MULTIVIEW_LAYOUT_H

#include "connection.h"
#include "device_operations.h"
#include "json.h"
#include "obj.h"
#include "strbuf.h"

#include <stdint.h>

#define MULTIVIEW_SURFACES 32
#define MULTIVIEW_WINDOWS 32
#define MULTIVIEW_BOUNDARIES 16
#define MULTIVIEW_TILES 256
#define MULTIVIEW_FRAME_BUFFER_WIDTH 10880
#define MULTIVIEW_FRAME_BUFFER_HEIGHT 4096
#define MULTIVIEW_BUILTIN_NAME "compatibility_4k_2x2"

// The hardware tables in the order of the table numbers 0-7 (host-order words).
struct multiview_tables
{
    obj_header header;
    uint32_t horiz_transitions[MULTIVIEW_BOUNDARIES];
    uint32_t vert_transitions[MULTIVIEW_BOUNDARIES];
    uint32_t horiz_write_pointers[MULTIVIEW_SURFACES];
    uint32_t vert_write_pointers[MULTIVIEW_SURFACES];
    uint32_t horiz_read_pointers[MULTIVIEW_TILES];
    uint32_t vert_read_pointers[MULTIVIEW_TILES];
    uint8_t window_indexes[MULTIVIEW_TILES];
    uint8_t subscription_indexes[MULTIVIEW_TILES];
};

struct multiview_surface
{
    uint32_t x, y, width, height; // width 0: unused
};

struct multiview_window
{
    uint32_t x, y, width, height; // width 0: unused
    int32_t target;               // surface index, -1 for black
    uint32_t offset_x, offset_y;
};

struct multiview_layout
{
    obj_header header;
    uint8_t dirty;
    uint8_t read_only;
    uint8_t out_of_memory;
    const char* error; // static text; NULL for a valid layout
    uint32_t width, height;
    multiview_surface surfaces[MULTIVIEW_SURFACES];
    multiview_window windows[MULTIVIEW_WINDOWS];
    multiview_tables* tables; // counted; shared copy-on-write with the requests that send them
};

// Table number (0-7) to its start and size in bytes.
uint8_t* multiview_table_bytes(multiview_tables* tables, int table, uint32_t* size);

void multiview_init(void);
multiview_layout* multiview_layout_find(const text_span* name);
void multiview_layout_compile(multiview_layout* layout, int force);
int multiview_layout_is_valid(const multiview_layout* layout);
const char* multiview_layout_error(const multiview_layout* layout);
// The built-in layout.
multiview_layout* multiview_layout_builtin(void);
// Empties the registry, the built-in layout included (tests).
void multiview_registry_clear(void);

#endif
