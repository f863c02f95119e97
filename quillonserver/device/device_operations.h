// Device operations that the command handlers call with their parsed arguments. Each answers with the
// response of its request; a property setting that no setter takes answers NOT_IMPLEMENTED.
#ifndef QUILLON_DEVICE_OPERATIONS_H
#define QUILLON_DEVICE_OPERATIONS_H

#include "connection.h"
#include "device_control.h"
#include "json.h"
#include "parse.h"

#include <stdint.h>

// The erase kinds that flash_erase accepts as erase_type: the whole chip, one 4 KB block or one 64
// KB block.
#define FLASH_ERASE_CHIP 1
#define FLASH_ERASE_BLOCK4KB 2
#define FLASH_ERASE_BLOCK64KB 3

json_value* debug_about(connection* conn, const device_target* target);
json_value* register_read(connection* conn, const device_target* target, uint32_t address, uint32_t length);
// data points to length bytes; when recorded, only the first 1024 of them appear as hex.
json_value* register_write(connection* conn, const device_target* target, uint32_t address,
                           const uint8_t* data, uint32_t length);
json_value* register_write_masked(connection* conn, const device_target* target, uint32_t address,
                                  uint32_t value, uint32_t mask);
json_value* flash_read(connection* conn, const device_target* target, uint32_t address, uint32_t length);
json_value* flash_write(connection* conn, const device_target* target, uint32_t address, const uint8_t* data,
                        uint32_t length);
// erase_type takes one of the FLASH_ERASE_ values above.
json_value* flash_erase(connection* conn, const device_target* target, uint32_t address, int erase_type);
json_value* mdio_read(connection* conn, const device_target* target, uint32_t address);
// The MDIO value is 16 bits wide, unlike the 32-bit values of the register operations.
json_value* mdio_write(connection* conn, const device_target* target, uint32_t address, uint16_t value);

// API module queries and maintenance.
#define ICRON_MODE_NONE 0
// The ICRON_MODE_ values are for the mode argument of icron_program; NONE is 0, so a zeroed mode
// selects none.
#define ICRON_MODE_EEPROM 1
#define ICRON_MODE_FIRMWARE 2
// The result of "EVENT": {"events": [...]} of the events after the ID meant for the connection.
json_value* event_json_since(connection* conn, uint32_t id);
// snapshot_mask and subset are 32-bit masks; a subset argument of the same type also appears in
// the node JSON builders.
json_value* get_device_info(connection* conn, const device_target* target, uint32_t snapshot_mask,
                            uint32_t subset);
json_value* firmware_list(connection* conn);
json_value* multicast_json_allocations(connection* conn);
json_value* factory_reset(connection* conn, const device_target* target);
json_value* reboot(connection* conn, const device_target* target);
// Programming takes a firmware file name with vendor and product IDs, while firmware_update takes
// only the file.
json_value* firmware_program(connection* conn, const device_target* target, const text_span* file,
                             uint32_t vendor_id, uint32_t product_id);
json_value* firmware_update(connection* conn, const device_target* target, const text_span* file);
json_value* device_test(connection* conn, const device_target* target);
json_value* icron_program(connection* conn, const device_target* target, int mode, uint32_t port);

// Multiview layouts (tables 0-7: horizontal and vertical transitions, read pointers, write pointers,
// window indexes, subscription indexes) and the receivers' multiview settings.
#define MULTIVIEW_TABLE_WINDOW_INDEX 6
// These two indexes are the last two of the eight tables listed above; they are the values that
// the table argument of multiview_layout_write_table and set_array takes.
#define MULTIVIEW_TABLE_SUBSCRIPTION_INDEX 7
// Each _given flag tells whether the matching fields were supplied, and only supplied parts are
// recorded, in the order position, size, offset, target.
struct layout_geometry
{
    uint8_t offset_given;
    uint8_t position_given;
    uint8_t size_given;
    uint8_t target_given;
    uint32_t x, y;
    uint32_t width, height;
    uint32_t offset_x, offset_y;
    // A given target of -1 paints the area black instead of showing a surface.
    int target; // surface index, -1 for black
};
// Declared only, because this header passes the mode arguments by pointer and never needs their
// layout.
struct video_mode_args;
json_value* multiview_json_layout_list(connection* conn);
json_value* multiview_layout_create(connection* conn, const text_span* name, uint32_t width, uint32_t height);
json_value* multiview_json_layout(connection* conn, const text_span* name);
json_value* multiview_layout_delete(connection* conn, const text_span* name);
// index picks one surface of the named layout, as it picks one window in the window operations
// below.
json_value* multiview_layout_delete_surface(connection* conn, const text_span* name, int index);
json_value* multiview_layout_set_surface(connection* conn, const text_span* name, int index,
                                         const layout_geometry* geometry);
json_value* multiview_layout_delete_window(connection* conn, const text_span* name, int index);
json_value* multiview_layout_set_window(connection* conn, const text_span* name, int index,
                                        const layout_geometry* geometry);
json_value* multiview_layout_write_table(connection* conn, const text_span* name, int table,
                                         const uint8_t* data, uint32_t length);
// The size of a named layout; 0 when there is no such layout.
int multiview_layout_size(const text_span* name, uint32_t* width, uint32_t* height);
// The layout is chosen by name, and args carries the video mode to apply along with it.
json_value* set_multiview(connection* conn, const device_target* target, const text_span* name,
                          const video_mode_args* args);
// table is a multiview table number, 0-7, as listed above.
json_value* set_array(connection* conn, const device_target* target, int table, const uint8_t* data,
                      uint32_t length);

// Switching, streams and pass-through data (type -1 and index -1 stand for all).
json_value* join_video(connection* conn, Device* source, int source_index, const device_target* destination,
                       int destination_index);
// The same join as join_video, plus a video mode for the destination.
json_value* join_video_with_mode(connection* conn, Device* source, int source_index,
                                 const device_target* destination, int destination_index,
                                 const video_mode_args* args);
// multi_audio is passed as an int flag beside the source and destination indexes.
json_value* join_audio(connection* conn, int type, Device* source, int source_index,
                       const device_target* destination, int destination_index, int multi_audio);
json_value* leave_all(connection* conn, const device_target* target);
json_value* leave_video(connection* conn, const device_target* target, int index);
json_value* leave_audio(connection* conn, int type, const device_target* target, int index);
// address is an IPv4 address that the recorded line shows in dotted form.
json_value* start_stream(connection* conn, const device_target* target, int type, int index,
                         uint32_t address);
// free_address is an int flag that the recorded line shows as a number.
json_value* stop_stream(connection* conn, const device_target* target, int type, int index, int free_address);
json_value* stop_data_stream(connection* conn, const device_target* target, int type, int index);
json_value* switch_data(connection* conn, const device_target* source, const device_target* destination,
                        int type, int source_index, int destination_index);
// The destination is a raw address here rather than a device target, and switch_data_to_api below
// takes neither.
json_value* switch_data_to_address(connection* conn, const device_target* source, uint32_t address, int type,
                                   int source_index, int destination_index);
json_value* switch_data_to_api(connection* conn, const device_target* source, int type, int source_index,
                               int destination_index);
json_value* send_infrared(connection* conn, const device_target* target, const uint8_t* data,
                          uint32_t length);
json_value* send_rs232(connection* conn, const device_target* target, const text_span* text, int port);
// The CEC index is one byte, unlike the int indexes of the other operations.
json_value* send_cec(connection* conn, const device_target* target, const uint8_t* data, uint32_t length,
                     uint8_t index);

// Device settings ("SET"). Argument records are zeroed before parsing.
struct audio_xpt_args
{
    // The _given flags say which parts of the crosspoint setting were supplied, so a zeroed record
    // changes nothing.
    uint8_t channels_given;
    uint8_t channel_allocation_given;
    int channel_allocation;
    audio_channel_spec channels;
};
// Clears the record before parsing; the copy sets the channel specification.
void audio_xpt_args_clear(audio_xpt_args* args);
void audio_xpt_channels_copy(audio_xpt_args* args, const audio_channel_spec* channels);
struct overlay_args
{
    // One flag per group of fields, so a setting can change the position alone and leave colours,
    // transparency, scaling and bitmap as they are.
    uint8_t position_given, color_given, transparency_given, scaling_given, bitmap_given;
    uint8_t overlay_on, invert;
    uint32_t x, y;
    uint8_t foreground[3], foreground_transparency; // transparency 0-128
    uint8_t background[3], background_transparency;
    int scaling; // factor 1, 2, 4 as 0, 1, 2
    text_span bitmap;
};
struct thumbnail_args
{
    uint8_t fps_given, udp_port_given, ssrc_given;
    // 30 frames per second is 30000000, and 29.97 is 29970000.
    int frame_rate; // millionths of a frame per second
    int udp_port;
    uint32_t ssrc;
};
// The IP_MODE_ values are for the mode argument of set_ip; ANY is 0, the value of a zeroed record.
#define IP_MODE_ANY 0
#define IP_MODE_DHCP 1
#define IP_MODE_MANUAL 2
json_value* set_audio_xpt_in(connection* conn, const device_target* target, int index,
                             const audio_xpt_args* args);
json_value* set_audio_xpt_out(connection* conn, const device_target* target, int index,
                              const audio_xpt_args* args);
json_value* set_edid(connection* conn, const device_target* target, const uint8_t* data, uint32_t length);
// Addresses in network byte order.
json_value* set_ip(connection* conn, const device_target* target, int mode, uint32_t address, uint32_t mask,
                   uint32_t gateway);
json_value* set_gpio(connection* conn, const device_target* target, uint32_t pins, uint32_t directions,
                     uint32_t values);
json_value* set_overlay(connection* conn, const device_target* target, const overlay_args* args);
json_value* set_scaler(connection* conn, const device_target* target, uint32_t width, uint32_t height);
json_value* set_secure_av_default(connection* conn, const device_target* target);
json_value* set_secure_av_key(connection* conn, const device_target* target, const text_span* key);
json_value* set_thumbnail(connection* conn, const device_target* target, const thumbnail_args* args);
json_value* set_video(connection* conn, const device_target* target, int index, const video_mode_args* args);
json_value* set_device_name(connection* conn, const device_target* target, const text_span* name);
// The numeric property setters, named by the property table ("set_uart_baud_rate", ...): instance, value.
json_value* set_property_value(connection* conn, const device_target* target, const char* setter,
                               int instance, uint32_t value);

// Test seam: when set, every operation first reports its name and arguments as one line of text.
extern void (*device_operation_recorder)(const char* line);
// Texts of recorded arguments, in static buffers: layout geometry keywords, lower-case hex of at most
// 1024 bytes.
const char* device_operation_geometry_text(const layout_geometry* g);
// Both texts live in static buffers, so each call overwrites the last one; a second call to the
// same function in one argument list shows the same text twice.
const char* device_operation_hex_text(const uint8_t* data, uint32_t length);
// The format attribute lets the compiler check the arguments against the format; the target only
// chooses the "device" or "group N" prefix.
void device_operation_record(const device_target* target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "name 0xADDRESS hex" with at most 1024 bytes of the data.
void device_operation_record_data(const device_target* target, const char* name, uint32_t address,
                                  const uint8_t* data, uint32_t length);

#endif
