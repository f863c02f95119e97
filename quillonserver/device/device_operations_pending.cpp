// Stand-ins for the device operations whose requests are not built yet: each reports its call to the
// recorder (tests) and answers NOT_IMPLEMENTED. The request units replace them one by one.
#include "device_operations.h"

#include "ipv4.h"
#include "response.h"
#include "util.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// NULL by default, so operations record nothing until a test installs a recorder.
void (*device_operation_recorder)(const char* line) = NULL;

// "name target" then the formatted arguments; the target is a group number or the device ID.
static void record_v(const device_target* target, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Takes a va_list because a va_list can be walked only once; each caller runs va_start and va_end
// around a single call. Group 3 with "set_scaler 1920 1080" gives the line "group 3 set_scaler
// 1920 1080".
static void record_v(const device_target* target, const char* format, va_list args)
{
    char line[4096];
    // For DEVICE_ONE the prefix is the word "device " alone; any other group value is printed as
    // "group N ".
    int used = target->group == DEVICE_ONE ? snprintf(line, sizeof line, "device ")
                                           : snprintf(line, sizeof line, "group %d ", target->group);
    // vsnprintf truncates a line longer than the 4096-byte buffer instead of overrunning it.
    vsnprintf(line + used, sizeof line - (size_t)used, format, args);
    device_operation_recorder(line);
}

// Does nothing when no recorder is installed, so it costs almost nothing outside tests.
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

static json_value* pending(const device_target* target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Records the call when a recorder is set, but answers NOT_IMPLEMENTED either way.
static json_value* pending(const device_target* target, const char* format, ...)
{
    if (device_operation_recorder != NULL)
    {
        va_list args;
        va_start(args, format);
        record_v(target, format, args);
        va_end(args);
    }
    return response_not_implemented();
}

const char* device_operation_hex_text(const uint8_t* data, uint32_t length)
{
    static char text[2 * 1024 + 1];
    // The cap of 1024 bytes keeps the output within the 2049-byte buffer: 2048 hex digits and a
    // NUL.
    uint32_t n = length > 1024 ? 1024 : length;
    bytes_to_hex(text, data, (int)n);
    // Three bytes give six digits, so the terminator goes at text[6].
    text[2 * n] = '\0';
    return text;
}

void device_operation_record_data(const device_target* target, const char* name, uint32_t address,
                                  const uint8_t* data, uint32_t length)
{
    device_operation_record(target, "%s 0x%x %s", name, address, device_operation_hex_text(data, length));
}

// Each part starts with a space so the text can follow a format argument directly, and it is empty
// when nothing is given. The longest result, three parts of two 10-digit numbers plus " target
// -2147483648", is 112 characters, within the 160 bytes.
const char* device_operation_geometry_text(const layout_geometry* g)
{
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
        // The count is not updated because nothing is appended after the target.
        snprintf(text + used, sizeof text - (size_t)used, " target %d", g->target);
    }
    return text;
}

json_value* set_multiview(connection* conn, const device_target* target, const text_span* name,
                          const video_mode_args* args)
{
    (void)conn;
    (void)args;
    // The span's length bounds the print, so the name needs no terminator.
    return pending(target, "set_multiview %.*s", name->length, name->ptr);
}

json_value* join_video(connection* conn, Device* source, int source_index, const device_target* destination,
                       int destination_index)
{
    (void)conn;
    (void)source;
    // Only the indexes are recorded; the line's prefix names the destination, and the source
    // device is left out.
    return pending(destination, "join_video %d %d", source_index, destination_index);
}

json_value* join_video_with_mode(connection* conn, Device* source, int source_index,
                                 const device_target* destination, int destination_index,
                                 const video_mode_args* args)
{
    (void)conn;
    (void)source;
    (void)args;
    return pending(destination, "join_video_with_mode %d %d", source_index, destination_index);
}

json_value* join_audio(connection* conn, int type, Device* source, int source_index,
                       const device_target* destination, int destination_index, int multi_audio)
{
    (void)conn;
    (void)source;
    return pending(destination, "join_audio %d %d %d %d", type, source_index, destination_index, multi_audio);
}

json_value* leave_all(connection* conn, const device_target* target)
{
    (void)conn;
    return pending(target, "leave_all");
}

json_value* leave_video(connection* conn, const device_target* target, int index)
{
    (void)conn;
    return pending(target, "leave_video %d", index);
}

json_value* leave_audio(connection* conn, int type, const device_target* target, int index)
{
    (void)conn;
    return pending(target, "leave_audio %d %d", type, index);
}

json_value* start_stream(connection* conn, const device_target* target, int type, int index, uint32_t address)
{
    (void)conn;
    char text[16];
    return pending(target, "start_stream %d %d %s", type, index, ipv4_to_string(text, address));
}

json_value* stop_stream(connection* conn, const device_target* target, int type, int index, int free_address)
{
    (void)conn;
    return pending(target, "stop_stream %d %d %d", type, index, free_address);
}

json_value* set_scaler(connection* conn, const device_target* target, uint32_t width, uint32_t height)
{
    (void)conn;
    return pending(target, "set_scaler %u %u", width, height);
}

json_value* set_thumbnail(connection* conn, const device_target* target, const thumbnail_args* args)
{
    (void)conn;
    // The line shows frame rate, SSRC and UDP port in that order, which differs from the order of
    // the fields in the struct.
    return pending(target, "set_thumbnail %d %u %d", args->frame_rate, args->ssrc, args->udp_port);
}

json_value* set_video(connection* conn, const device_target* target, int index, const video_mode_args* args)
{
    (void)conn;
    (void)args;
    // Only the index is recorded, not the mode arguments.
    return pending(target, "set_video %d", index);
}
