// Settings payload of a chip-family device: the parsed view over one stored settings packet (versions
// 7, 8 and 9), change detection between packets, the write copy, header fields and element lookups.
#ifndef QUILLON_SETTINGS_VIEW_H
#define QUILLON_SETTINGS_VIEW_H

#include "packet.h"

#include <stdint.h>

#define SETTINGS_FIRST 0x1u
#define SETTINGS_CONTENT_CHANGED 0x2u
#define SETTINGS_STRUCTURE_CHANGED 0x4u

#define SETTINGS_BLOCK_TYPES 26 // block types 1-25; slot 0 unused

#define SETTINGS_V78_HEADER 296
#define SETTINGS_V7_EXTENSION 464
#define SETTINGS_V9_HEADER 44

// Block types.
#define BLOCK_VIDEO_SUBSCRIPTIONS 1
#define BLOCK_VIDEO_TIMING 2
#define BLOCK_FRAME_BUFFER_WINDOW 3
#define BLOCK_I2S_OUTPUT_SOURCE 4
#define BLOCK_JOIN_PARAMETERS 5
#define BLOCK_MULTICAST 6
#define BLOCK_HDMI_AUDIO_DETAILS 7
#define BLOCK_I2S_INPUT_CONFIG 8
#define BLOCK_STATUS 9
#define BLOCK_CEC0 10
#define BLOCK_COLOR_GENERATOR 11
#define BLOCK_USB_EXTENDER 12
#define BLOCK_SECOND_VIDEO 15
#define BLOCK_CEC1 16
#define BLOCK_VIDEO_STREAMS 17
#define BLOCK_AUDIO 18
#define BLOCK_DATA 19
#define BLOCK_UARTS 20
#define BLOCK_AUDIO_NODES 21
#define BLOCK_AUDIO_XPT_OUT 22
#define BLOCK_AUDIO_XPT_IN 23
#define BLOCK_BITMAP_OVERLAY 24
#define BLOCK_THUMBNAIL 25

// Kinds of block 18 elements.
#define AUDIO_KIND_AUDIO_STREAM 64
#define AUDIO_KIND_I2S_STREAM 65
#define AUDIO_KIND_HDMI_STREAM 66
#define AUDIO_KIND_AUDIO_SUBSCRIPTION 128
#define AUDIO_KIND_I2S_SUBSCRIPTION 129
#define AUDIO_KIND_HDMI_SUBSCRIPTION 130
#define AUDIO_KIND_MULTI_SUBSCRIPTION 131
// Kinds of block 19 elements.
#define DATA_KIND_RS232 0x40
#define DATA_KIND_INFRARED 0x41
// Kinds of block 21 elements.
#define AUDIO_NODE_STATUS 3
#define AUDIO_NODE_CFG 17

// Element sizes.
#define STREAM_ELEMENT_SIZE 16
#define LEGACY_AUDIO_ELEMENT_SIZE 16
#define AUDIO_ELEMENT_SIZE 12
#define DATA_ELEMENT_SIZE 8
#define UART_ELEMENT_SIZE 8
#define AUDIO_NODE_SIZE 16
#define XPT_IN_SIZE 12
#define XPT_OUT_SIZE 2
#define VIDEO_TIMING_SIZE 24
#define VIDEO_DESCRIPTION_SIZE 8
#define IP_CONFIG_SIZE 13
#define DEVICE_NAME_SIZE 20

// Stream types of the API (device JSON) used by the counts.
#define STREAM_TYPE_UNKNOWN 0
#define STREAM_TYPE_HDMI 1
#define STREAM_TYPE_AUDIO 2
#define STREAM_TYPE_RS232 3
#define STREAM_TYPE_INFRARED 4
#define STREAM_TYPE_HDMI_AUDIO 5
#define STREAM_TYPE_I2S_AUDIO 6
#define STREAM_TYPE_CEC 7
#define STREAM_TYPE_MULTI_AUDIO 8
#define STREAM_TYPE_THUMBNAIL 9

struct settings_block
{
    uint8_t* elements; // first element; NULL when the block was not found or its elements are too small
    uint8_t count;
    uint16_t size; // element size in bytes
};

struct settings_view
{
    packet* pkt;      // counted reference
    int32_t length;   // payload length
    uint8_t* payload; // payload byte 0 (the version); NULL while nothing is stored
    uint32_t flags;   // of the latest parse
    settings_block blocks[SETTINGS_BLOCK_TYPES];
    int transceiver;
    int video_stream_count;
    int video_subscription_count;
    int audio_element_count;  // elements of block 18
    int audio_kind_count[8];  // kinds 64, 65, 66, 128, 129, 130, 131 (index by audio_kind_slot)
    int audio_node_count[32]; // by node kind 0-31
    int data_element_count;   // elements of block 19
    int rs232_count;
    int infrared_count;
    int uart_count;
    int xpt_out_count;
    int xpt_in_count;
    uint8_t multicast_range_present; // block 6 of 20 bytes or more
    uint8_t status_above_7;
    uint8_t status_above_10;
    uint8_t status_above_15;
    uint8_t hdr_present; // block 2 larger than 44 bytes
};

// An audio element: the legacy header form (form 0) or a block 18 element (form 1); element NULL when
// missing.
#define AUDIO_FORM_LEGACY 0
#define AUDIO_FORM_BLOCK 1
struct audio_view
{
    int form;
    uint8_t* element;
};

// Little-endian field access within payloads.
uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);
void put_le16(uint8_t* p, uint16_t v);
void put_le32(uint8_t* p, uint32_t v);

void settings_view_parse(settings_view* view, packet* p, int transceiver);
void settings_view_dispose(settings_view* view);
void settings_view_copy(settings_view* dst, const settings_view* src);
// A type 19 write packet with the same bytes; 0 on allocation failure (dst untouched).
int settings_view_clone_for_write(settings_view* dst, const settings_view* src);
void settings_view_release(settings_view* view);
int settings_view_present(const settings_view* view);
int settings_view_version(const settings_view* view);
// The 6-byte device ID of a settings answer of version 7-9; NULL otherwise (or when too short).
const uint8_t* settings_payload_device_id(const packet* p);

// Whether the payload holds `size` bytes at `offset`.
int settings_view_holds(const settings_view* view, int32_t offset, int32_t size);
int settings_view_has_block(const settings_view* view, int type);
uint8_t* settings_view_block(const settings_view* view, int type);

// Header fields. Pointers are NULL and values 0 where the version or the length lacks the field;
// setters then write nothing.
uint8_t* settings_view_ip_config(const settings_view* view);
uint8_t* settings_view_device_name(const settings_view* view);
// The device name as text (at most 20 bytes) into a 21-byte buffer; "" without one.
char* settings_view_name_text(const settings_view* view, char* buffer);
void settings_view_set_factory_reset(settings_view* view);
int settings_view_has_fixed_field(const settings_view* view, int32_t offset);
int settings_view_display_mode(const settings_view* view);
void settings_view_set_display_mode(settings_view* view, int mode);
int settings_view_encoder_audio_source(const settings_view* view);
void settings_view_set_encoder_audio_source(settings_view* view, int code);
int settings_view_analog_audio_source(const settings_view* view);
void settings_view_set_analog_audio_source(settings_view* view, int code);
int settings_view_video_input_selection(const settings_view* view);
void settings_view_set_video_input_selection(settings_view* view, int value);
uint8_t* settings_view_video_description(const settings_view* view); // header offset 262
int settings_view_test_flags(const settings_view* view, uint32_t mask);
void settings_view_set_flags(settings_view* view, uint32_t mask);
void settings_view_clear_flags(settings_view* view, uint32_t mask);
int settings_view_has_status(const settings_view* view);
int settings_view_test_status(const settings_view* view, uint32_t mask);
void settings_view_set_status(settings_view* view, uint32_t mask);
void settings_view_clear_status(settings_view* view, uint32_t mask);
int settings_view_has_error_code(const settings_view* view);
int settings_view_error_code(const settings_view* view);
int settings_view_port1_active(const settings_view* view);

// Element lookups (index from 0); NULL when missing.
uint8_t* settings_view_video_stream(const settings_view* view, int i);
uint8_t* settings_view_video_subscription(const settings_view* view, int i);
uint8_t* settings_view_uart(const settings_view* view, int i);
uint8_t* settings_view_rs232_stream(const settings_view* view, int i);
uint8_t* settings_view_infrared_stream(const settings_view* view, int i);
audio_view settings_view_audio(const settings_view* view, int kind, int i);
uint8_t* settings_view_audio_node(const settings_view* view, int kind, int i);
uint8_t* settings_view_xpt_in(const settings_view* view, int i);
uint8_t* settings_view_xpt_out(const settings_view* view, int i);
void audio_view_copy_to_block(uint8_t* block_element, const audio_view* view);

int settings_view_audio_kind_count(const settings_view* view, int kind);
int settings_view_audio_node_count(const settings_view* view, int kind);
int settings_view_audio_stream_count(const settings_view* view, int stream_type);
int settings_view_audio_subscription_count(const settings_view* view, int stream_type);
uint32_t settings_view_local_loop_mask(int stream_type);

#endif
