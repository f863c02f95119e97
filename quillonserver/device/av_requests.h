// Stream requests of the switching road: transmitter stream start and stop with their address
// allocation, the stream address repair, joins and leaves on receivers and the receiver settings edit.
#ifndef QUILLON_AV_REQUESTS_H
#define QUILLON_AV_REQUESTS_H

#include "device_operations.h"
#include "multiview_layout.h"
#include "request.h"
#include "video_mode.h"

#include <stdint.h>

// Transmitter operations.
#define AV_TX_START 0x01u
#define AV_TX_STOP 0x02u
#define AV_TX_SCALER_SIZE 0x08u
#define AV_TX_VIDEO_SOURCE0 0x10u
#define AV_TX_VIDEO_SOURCE1 0x20u
#define AV_TX_THUMBNAIL 0x40u

struct av_tx_args
{
    obj_header header;
    uint8_t thumbnail_fps_given, thumbnail_port_given, thumbnail_ssrc_given;
    int thumbnail_frame_rate; // millionths of a frame per second
    int thumbnail_udp_port;
    uint32_t thumbnail_ssrc;
    uint32_t operations;
    int stream_type;  // -1 all media streams
    int stream_index; // -1 all
    uint32_t address; // 0: allocate
    uint8_t free_address;
    uint8_t split_hdmi_audio;
    uint8_t hdcp_thumbnail;
    int32_t scaler_width, scaler_height;
    uint8_t video_source;
};
extern const obj_class av_tx_args_class;

// The transmitter's device request: the streams it starts, which the allocation works on.
struct av_tx_device_request
{
    device_request base;
    int item_count;
    stream_address_entry items[STREAM_ADDRESS_ENTRIES];
};

// Collects the streams a start or stop of the arguments touches (address 0 except a given one);
// returns their count.
int av_tx_stream_items(const device_info* info, const av_tx_args* args, stream_address_entry* items);
// The write-copy edit of a transmitter request (the start items given).
void av_tx_edit_settings(settings_view* copy, const device_info* info, const av_tx_args* args,
                         const stream_address_entry* items, int count);
json_value* set_video_source(connection* conn, const device_target* target, int which, int source);
// Block 6 of a write copy: the configured addresses and the channel display code.
void settings_write_channel_display(settings_view* copy, const device_info* info);
int device_info_video_stream1_has_size(const device_info* info);
// The settings' audio kind of a stream type's streams (AUDIO, HDMI_AUDIO, I2S_AUDIO), else 0.
int av_audio_stream_kind(int type);
// The audio element of the kind, or NULL when the settings have none at that index (asked without
// the lookup's complaint).
uint8_t* av_audio_element(const settings_view* view, int kind, int index);

// Receiver operations.
#define JOIN_VIDEO 0x001u
#define JOIN_VIDEO_MODE 0x002u
#define JOIN_LEAVE_VIDEO 0x004u
#define JOIN_AUDIO 0x008u
#define JOIN_LEAVE_AUDIO 0x010u
#define JOIN_MULTIVIEW_ARRAYS 0x020u
#define JOIN_FB_WIDTH 0x040u
#define JOIN_FB_HEIGHT 0x080u
#define JOIN_FB_FRAME_RATE 0x100u
#define JOIN_VIDEO_MODE_WORK 0x1C2u

#define JOIN_PARAMETERS_SIZE 12

struct join_args
{
    obj_header header;
    uint32_t operations;
    video_mode_args video_mode;
    int video_index;
    int audio_type;
    int audio_index;
    uint8_t multi_audio;
    uint8_t split_hdmi_audio;
    Device* source; // counted (Device_copy / Device_free), or NULL
    int source_video_index;
    int source_audio_index;
    uint8_t source_video_stream[STREAM_ELEMENT_SIZE];
    uint8_t source_has_hdmi_audio;
    uint8_t source_audio_stream[AUDIO_ELEMENT_SIZE];
    uint8_t source_hdmi_audio_stream[AUDIO_ELEMENT_SIZE];
    uint8_t source_join_parameters[JOIN_PARAMETERS_SIZE];
    multiview_tables* layout_tables; // counted, or NULL
    uint8_t builtin_layout;
    int read_status; // 1 ready, 0 pending, 2 failed
    int read_error_code;
    char read_error_message[128];
    // Frame buffer values of the 0x040, 0x080 and 0x100 operations.
    uint32_t fb_width, fb_height;
    int fb_frame_rate;
};
extern const obj_class join_args_class;

struct av_rx_device_request
{
    device_request base;
    video_mode_args video_mode; // the copy that applies to this receiver
    packet* array_packet;       // counted; the multiview array being sent
};

// The receiver settings edit: applies the arguments to a write copy of the receiver (its device
// information and the prepared video-mode copy given).
void av_rx_edit(settings_view* copy, const device_info* info, const join_args* args,
                const video_mode_args* mode);
// Edits a fresh write copy of the receiver's settings and sends it.
void av_rx_edit_settings(device_request* dr);
void apply_join_audio_ip(settings_view* copy, int type, int index, uint32_t address, int multi_audio);
void hdmi_audio_subscription_clear(settings_view* copy, int index);
json_value* set_frame_buffer_value(connection* conn, const device_target* target, const char* setter,
                                   int index, uint32_t value);

#endif
