// The device operations' call recorder (tests see each operation as one line) and the texts it
// writes for data and layout geometry.
#include "device_operations.h"

#include "ipv4.h"
#include "response.h"
#include "util.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// When NULL, device_operation_record returns without formatting anything; set it to receive one
// finished text per recorded operation.
void (*device_operation_recorder)(const char* line) = NULL;

// "name target" then the formatted arguments; the target is a group number or the device ID.
static void record_v(const device_target* target, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

static void record_v(const device_target* target, const char* format, va_list args)
{
    char line[4096];
    // The prefix is "device " for DEVICE_ONE and "group N " for any other target, e.g. group 3
    // gives "group 3 " with the formatted arguments straight after it; vsnprintf cuts off anything
    // past the 4096-byte buffer.
    int used = target->group == DEVICE_ONE ? snprintf(line, sizeof line, "device ")
                                           : snprintf(line, sizeof line, "group %d ", target->group);
    vsnprintf(line + used, sizeof line - (size_t)used, format, args);
    device_operation_recorder(line);
}

void device_operation_record(const device_target* target, const char* format, ...)
{
    if (device_operation_recorder != NULL)
    {
        va_list args;
        va_start(args, format);
        record_v(target, format, args);
        va_end(args);
    }
}

const char* device_operation_hex_text(const uint8_t* data, uint32_t length)
{
    // All calls share this static buffer, so a returned text holds only until the next call. At
    // most 1024 bytes are shown, e.g. 3000 bytes give 2048 hex digits and the rest is left out.
    static char text[2 * 1024 + 1];
    uint32_t n = length > 1024 ? 1024 : length;
    bytes_to_hex(text, data, (int)n);
    text[2 * n] = '\0';
    return text;
}

void device_operation_record_data(const device_target* target, const char* name, uint32_t address,
                                  const uint8_t* data, uint32_t length)
{
    device_operation_record(target, "%s 0x%x %s", name, address, device_operation_hex_text(data, length));
}

const char* device_operation_geometry_text(const layout_geometry* g)
{
    // Each given part is appended with a leading space, e.g. position 10 20 plus target 3 gives "
    // position 10 20 target 3"; with nothing given the text is empty. The static buffer is reused
    // by the next call.
    static char text[160];
    int used = 0;
    text[0] = '\0';
    if (g->position_given)
    {
        used += snprintf(text + used, sizeof text - (size_t)used, " position %u %u", g->x, g->y);
    }
    if (g->size_given)
    {
        used += snprintf(text + used, sizeof text - (size_t)used, " size %u %u", g->width, g->height);
    }
    if (g->offset_given)
    {
        used += snprintf(text + used, sizeof text - (size_t)used, " offset %u %u", g->offset_x, g->offset_y);
    }
    if (g->target_given)
    {
        snprintf(text + used, sizeof text - (size_t)used, " target %d", g->target);
    }
    return text;
}

