// Device description JSON: the subsets and what they need, the enumerations of the description, and
// the description of a device's identity, configuration, status, streams and subscriptions, with the
// small JSON builders that other objects share (device IDs, references, errors).
#ifndef QUILLON_DEVICE_JSON_H
#define QUILLON_DEVICE_JSON_H

#include "device_info.h"
#include "json.h"
#include "parse.h" // stream_type_names

#include <stdint.h>

#define DEVICE_SUBSET_LIST 0x00u
#define DEVICE_SUBSET_HELLO 0x01u
#define DEVICE_SUBSET_IDENTITY 0x03u
#define DEVICE_SUBSET_SETTINGS 0x07u
#define DEVICE_SUBSET_EDID 0x08u
#define DEVICE_SUBSET_CHOICES 0x10u
#define DEVICE_SUBSET_TEMPERATURE 0x20u
#define DEVICE_SUBSET_GPIO 0x40u
#define DEVICE_SUBSET_DEVICE 0xFFFFFFFFu

// Reference classes.
#define REF_UNKNOWN 0
#define REF_SUBSCRIPTION 1
#define REF_NODE 2
#define REF_AUTOMATIC 3

// Node types used by the stream selectors.
#define NODE_ANALOG_AUDIO_INPUT 2
#define NODE_AUDIO_XPT_IN 6
#define NODE_FRAME_RATE_CONVERTER 11
#define NODE_HDMI_DECODER 13
#define NODE_I2S_AUDIO_INPUT 16
#define NODE_INFRARED_DECODER 18
#define NODE_SCALER 25
#define NODE_THUMBNAIL_GENERATOR 26
#define NODE_UART 27
#define NODE_CEC 33

#define STREAM_STATE_STOPPED 0
#define STREAM_STATE_STREAMING 3
#define STREAM_STATE_BLANK 4
#define STREAM_STATE_LINK_DOWN 5

extern const enum_entry stream_state_names[];
extern const enum_entry reference_class_names[];
extern const enum_entry node_type_names[];
extern const enum_entry engine_names[];
extern const enum_entry boot_status_names[];
extern const enum_entry firmware_image_names[];
extern const enum_entry event_type_names[];
extern const enum_entry device_error_names[];
extern const enum_entry color_space_names[];
extern const enum_entry scan_mode_names[];

struct reference
{
    int ref_class;
    int ref_type; // stream type for SUBSCRIPTION, node type for NODE; ignored otherwise
    int ref_index;
};

struct source_choice
{
    int value;
    const char* description;
    reference ref;
};

#define SOURCE_CHOICES_MAX 16
struct source_selector
{
    source_choice choices[SOURCE_CHOICES_MAX];
    int count;
    int has_current;
    int configured; // shown as the source's value
    int effective;  // its choice gives the status-side reference
};

struct video_format
{
    int width;
    int height;
    int frames_per_second;
    int color_space; // 0 RGB, 1 YCBCR_422, 2 YCBCR_444, 3 YCBCR_420
    int bits_per_pixel;
    int scan_mode; // 0 PROGRESSIVE, 1 INTERLACED
};

uint32_t json_subset_needs(uint32_t subset);
uint32_t json_device_whats_missing(const device_info* info, uint32_t subset);
// The description of a subset; NULL (with an ERROR line) while the record lacks what it needs.
json_value* json_device(const device_info* info, uint32_t subset);

json_value* json_device_error(const device_info* info, int reason, const char* message);
json_value* json_device_id_object(const device_info* info);
json_value* json_new_device_id(const device_info* info);
json_value* json_new_device_id_bytes(const uint8_t* id);
json_value* json_new_hex32(uint32_t value);
json_value* json_new_edid_hex(const uint8_t* edid);
json_value* json_device_name(const device_info* info);
json_value* json_reference(const reference* ref);
json_value* json_video_format(const video_format* format);
json_value* json_firmware_details(const device_info* info, int image);
void json_add_source_selector(json_value* configuration, const source_selector* selector, uint32_t subset);
// The reference of the selector's choice in effect ({UNKNOWN, null, 0} when none).
reference source_selector_reference(const source_selector* selector);
void source_selector_add(source_selector* selector, int value, const char* description, int ref_class,
                         int ref_type, int ref_index);
// The selector of a stream of the device.
void json_stream_selector(const device_info* info, int type, int index, source_selector* out);
json_value* json_subscription_configuration(const device_info* info, int type, int index);
json_value* json_subscription_status(const device_info* info, int type, int index);

#endif
