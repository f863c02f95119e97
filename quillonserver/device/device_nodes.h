// Device node JSON: the "nodes" array of a device description, one object per functional block with
// its configuration, status and inputs.
#ifndef QUILLON_DEVICE_NODES_H
#define QUILLON_DEVICE_NODES_H

#include "device.h"
#include "device_json.h"

// Node types (the enumeration of the description).
#define NODE_ANALOG_AUDIO_INPUT_OUTPUT 1
#define NODE_ANALOG_AUDIO_OUTPUT 3
#define NODE_AUDIO_CFG 4
#define NODE_AUDIO_STATUS 5
#define NODE_AUDIO_XPT_OUT 7
#define NODE_BITMAP_OVERLAY 8
#define NODE_BUTTON 9
#define NODE_FRAME_BUFFER 10
#define NODE_GPIO 12
#define NODE_HDMI_ENCODER 14
#define NODE_HDMI_MONITOR 15
#define NODE_I2S_AUDIO_OUTPUT 17
#define NODE_INFRARED_ENCODER 19
#define NODE_LED 20
#define NODE_NETWORK_INTERFACE 21
#define NODE_NETWORK_PORT 22
#define NODE_NETWORK_SWITCH 23
#define NODE_NULL_SOURCE 24
#define NODE_USB_ICRON_CHIP_LOCAL 28
#define NODE_USB_ICRON_CHIP_REMOTE 29
#define NODE_VIDEO_COMPRESSOR 30
#define NODE_VIDEO_DECOMPRESSOR 31
#define NODE_VIDEO_INPUT 32
#define NODE_COLOR_GENERATOR 34

// One input of a node: its name, index and source selector.
struct node_input
{
    const char* name;
    int index;
    source_selector selector;
};

json_value* json_device_nodes(const device_info* info, uint32_t subset);
json_value* json_node(const device_info* info, int type, int index, uint32_t subset);
json_value* json_node_configuration(const device_info* info, int type, int index, uint32_t subset);
json_value* json_node_input(const node_input* input, uint32_t subset);
// side 0 decoder (HDMI input), 1 encoder (HDMI output); an empty object for an index other than 0.
json_value* json_hdmi_status(const device_info* info, int index, int bits, int color_space, int side);
json_value* json_analog_audio_io_inputs(const device_info* info, int index, uint32_t subset);
json_value* json_analog_audio_output_inputs(const device_info* info, int index, uint32_t subset);
json_value* json_hdmi_encoder_inputs(const device_info* info, int index, uint32_t subset);
json_value* json_i2s_output_inputs(const device_info* info, int index, uint32_t subset);

#endif
