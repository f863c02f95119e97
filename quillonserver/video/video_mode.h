// How a receiver shows video: the video-mode argument record shared by "JOIN", "SET ... VIDEO" and the
// multiview "SET ... MULTIVIEW", its reader, and the CEA-861 timing table that completes a mode.
#ifndef QUILLON_VIDEO_MODE_H
#define QUILLON_VIDEO_MODE_H

#include "enum_table.h"
#include "json.h"
#include "parse.h"

#include <stdint.h>

#define DISPLAY_MODE_GENLOCK 0
#define DISPLAY_MODE_FASTSWITCH 1
#define DISPLAY_MODE_WALL 2
#define DISPLAY_MODE_WALL_FS 3
#define DISPLAY_MODE_MULTIVIEW 4
#define DISPLAY_MODE_FASTSWITCH_STRETCH 5
#define DISPLAY_MODE_FASTSWITCH_CROP 6
#define DISPLAY_MODE_FASTSWITCH_NO_SCALER 8
#define DISPLAY_MODE_FASTSWITCH_LEGACY 9
#define DISPLAY_MODE_GENLOCK_SCALING 10

// Colour quantization range of a video mode.
#define COLOR_RANGE_AUTO 0
#define COLOR_RANGE_LIMITED 1
#define COLOR_RANGE_FULL 2

// Zeroed by the caller before parsing; the caller may preset the display mode and its flag.
struct video_mode_args
{
    uint8_t display_mode_given;
    uint8_t size_given;
    uint8_t fps_given;
    uint8_t h_offset_given;
    uint8_t v_offset_given;
    uint8_t pulse_given; // pulses and front porches, which are given together
    uint8_t total_given;
    uint8_t vic_given;
    uint8_t hdmi_vic_given;
    uint8_t polarity_given;
    uint8_t aspect_given;
    uint8_t keep_given;
    uint8_t viewport_given;
    uint8_t quantization_given;
    int display_mode;
    uint32_t width;
    uint32_t height;
    int frame_rate; // millionths of a hertz
    uint32_t h_offset;
    uint32_t v_offset;
    uint32_t h_pulse;
    uint32_t v_pulse;
    uint32_t h_front_porch;
    uint32_t v_front_porch;
    uint32_t h_total;
    uint32_t v_total;
    uint32_t vic;
    uint32_t hdmi_vic;
    uint8_t h_sync_inverted;
    uint8_t v_sync_inverted;
    int aspect;
    uint32_t keep_width;
    uint32_t keep_height;
    uint32_t viewport_x;
    uint32_t viewport_y;
    uint32_t viewport_width;
    uint32_t viewport_height;
    uint8_t standard_quantization;
    int color_range; // COLOR_RANGE_*
};

// One row of the CEA-861 timing table; the table ends with a row of width 0.
struct cea861_timing
{
    int32_t width;
    int32_t height;
    int32_t frame_rate; // millionths of a hertz
    int32_t vic;        // 0 outside CEA-861
    int32_t h_total;
    int32_t v_total;
    int32_t h_front_porch;
    int32_t h_sync;
    int32_t v_front_porch;
    int32_t v_sync;
    uint8_t h_sync_negative;
    uint8_t v_sync_negative;
    int32_t aspect;
};

extern const cea861_timing cea861_timing_table[];
extern const enum_entry display_mode_names[];
extern const enum_entry video_mode_keywords[];
extern const enum_entry polarity_names[];
extern const enum_entry quantization_names[];

int hdmi_vic_to_vic(int hdmi_vic);
int vic_to_hdmi_vic(int vic);
// Frame rate in millionths of a hertz from the totals and the pixel clock; 0 for a zero total.
int64_t video_frame_rate(uint32_t h_total, uint32_t v_total, uint64_t pixel_clock);
// Pixel clock in Hz.
uint64_t video_pixel_clock(uint32_t h_total, uint32_t v_total, uint32_t frame_rate);
// The rate in hertz with two fraction digits, rounded to hundredths.
json_value* json_new_frame_rate(uint32_t frame_rate);
// 4:3 1, 16:9 2, 64:27 17, 256:135 16, else 0 (ratios are not reduced).
int picture_aspect_of_ratio(int width, int height);

void video_mode_args_clear(video_mode_args* args);
int video_mode_is_ce_format(const video_mode_args* args);
int video_mode_is_it_format(const video_mode_args* args);
int video_mode_default_rgb_range(const video_mode_args* args);
// The best table row for what the record gives, or NULL; the record is not changed.
const cea861_timing* video_mode_find(const video_mode_args* args);
// Completes the record from the table; 0 when the format can't be determined.
int video_mode_resolve(video_mode_args* args);
// Wall modes: checks a given viewport against the picture and fills a missing viewport and keep
// region; 0 when the viewport does not fit.
int video_mode_fit_viewport(video_mode_args* args);

// Reads video-mode arguments; NULL on success, else an ILLEGAL_ARGUMENT response naming the fault.
json_value* video_mode_args_parse(parse_cursor* c, video_mode_args* args, uint32_t default_width,
                                  uint32_t default_height);

#endif
