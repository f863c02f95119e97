// Video modes and AV format fields: completing a mode from the CEA-861 table, every refusal of the
// video-mode arguments, viewport fitting, frame-rate JSON, and the InfoFrame and channel-status fields.
#include "av_infoframe.h"
#include "response.h"
#include "video_mode.h"
#include "written.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>

namespace
{
// Parses the arguments with the default picture 3840 x 2160; "" on success, else the message.
std::string parse_args(const char* text, video_mode_args* args)
{
    // Clearing first makes every call start with no argument marked as given.
    video_mode_args_clear(args);
    parse_cursor c;
    parse_init(&c, text);
    json_value* error = video_mode_args_parse(&c, args, 3840, 2160);
    if (error == nullptr)
    {
        return "";
    }
    // Every refusal must be an illegal-argument error; its text comes from error.message, or "?"
    // when absent, and the error is released only after the copy.
    EXPECT_EQ(response_error_reason(error), API_ERROR_ILLEGAL_ARGUMENT) << text;
    const json_value* message = json_object_get(json_object_get(error, "error"), "message");
    std::string result = message != nullptr ? message->a.string : "?";
    json_unref(error);
    return result;
}

} // namespace

TEST(VideoModeResolve, CompletesTheModeFromTheTable)
{
    // frame_rate is in millionths of a frame per second, so fps 60 is 60000000; a typed 59.94
    // stays 59940000, whereas a rate taken from a row, as for vic 3 or vic 95, is the row's exact
    // value such as 59940060.
    struct Row
    {
        const char* args;
        uint32_t width, height;
        int frame_rate;
        uint32_t vic, hdmi_vic, h_total, v_total;
        int aspect;
    } rows[] = {
        {"fastswitch size 1920 1080 fps 59.94", 1920, 1080, 59940000, 16, 0, 2200, 1125, 2},
        {"fastswitch size 1920 1080 fps 60", 1920, 1080, 60000000, 16, 0, 2200, 1125, 2},
        {"fastswitch size 1920 1080 fps 50.5", 1920, 1080, 50500000, 0, 0, 2640, 1125, 2},
        {"fastswitch vic 95", 3840, 2160, 29970030, 95, 0, 4400, 2250, 2},
        {"fastswitch size 3840 2160 fps 30", 3840, 2160, 30000000, 0, 1, 4400, 2250, 2},
        {"fastswitch hdmi_vic 4", 4096, 2160, 24000000, 0, 4, 5500, 2250, 16},
        {"fastswitch size 1000 500 fps 60", 1000, 500, 60000000, 0, 0, 1145, 800, 0},
        {"fastswitch size 1920 1080 fps 60 total 2000 1125", 1920, 1080, 60000000, 0, 0, 2000, 1125, 2},
        // The earliest row of the size wins; its aspect differs from the given one.
        {"fastswitch size 720 480 fps 59.94 aspect 16:9", 720, 480, 59940000, 0, 0, 858, 525, 2},
        {"fastswitch vic 3", 720, 480, 59940060, 3, 0, 858, 525, 2},
        {"fastswitch size 1280 1024 fps 60", 1280, 1024, 60000000, 0, 0, 1688, 1066, 0},
    };
    // Each row traces one way to a mode: 1920 1080 at 59.94 or 60 takes VIC 16 with its totals and
    // aspect; 3840 2160 at 30 gets only HDMI_VIC 1; a rate like 50.5, an unusual size like 1000 x
    // 500 or 1280 x 1024, or explicit totals differing from the row (2000 instead of 2200) still
    // get totals but leave VIC 0.
    for (const Row& row : rows)
    {
        video_mode_args args;
        ASSERT_EQ(parse_args(row.args, &args), "") << row.args;
        EXPECT_EQ(args.width, row.width) << row.args;
        EXPECT_EQ(args.height, row.height) << row.args;
        EXPECT_EQ(args.frame_rate, row.frame_rate) << row.args;
        EXPECT_EQ(args.vic, row.vic) << row.args;
        EXPECT_EQ(args.hdmi_vic, row.hdmi_vic) << row.args;
        EXPECT_EQ(args.h_total, row.h_total) << row.args;
        EXPECT_EQ(args.v_total, row.v_total) << row.args;
        EXPECT_EQ(args.aspect, row.aspect) << row.args;
        // After a successful resolve every given flag is set and quantization is standard, whether
        // each value came from the arguments, a table row or derivation.
        EXPECT_TRUE(args.vic_given && args.size_given && args.fps_given && args.total_given &&
                    args.pulse_given && args.polarity_given && args.aspect_given)
            << row.args;
        EXPECT_TRUE(args.quantization_given && args.standard_quantization) << row.args;
    }
}

TEST(VideoModeResolve, ComputedTimingAndFailures)
{
    video_mode_args args;
    video_mode_args_clear(&args);
    args.size_given = 1;
    args.width = 1000;
    args.height = 500;
    args.fps_given = 1;
    args.frame_rate = 60000000;
    // 1000 x 500 at 60 has no VIC, so resolve derives the timing; the pulse and porch values below
    // are the derived ones, neither sync is inverted, and the range stays automatic.
    ASSERT_EQ(video_mode_resolve(&args), 1);
    EXPECT_EQ(args.h_pulse, 50u);
    EXPECT_EQ(args.v_pulse, 10u);
    EXPECT_EQ(args.h_front_porch, 30u);
    EXPECT_EQ(args.v_front_porch, 5u);
    EXPECT_EQ(args.h_sync_inverted + args.v_sync_inverted, 0);
    EXPECT_EQ(args.color_range, COLOR_RANGE_AUTO);

    video_mode_args_clear(&args);
    args.size_given = 1;
    args.width = 1920;
    args.height = 1080;
    EXPECT_EQ(video_mode_resolve(&args), 0); // a size alone is not a format
    video_mode_args_clear(&args);
    args.hdmi_vic_given = 1;
    args.hdmi_vic = 5;
    // HDMI_VIC 5 has no row: find returns null and resolve then fails with 0.
    EXPECT_EQ(video_mode_find(&args), nullptr);
    EXPECT_EQ(video_mode_resolve(&args), 0);
    video_mode_args_clear(&args);
    args.vic_given = 1;
    args.vic = 97;
    // For VIC 97 the row holds the exact rate 59940060, not a rounded 59.94.
    const cea861_timing* row = video_mode_find(&args);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->frame_rate, 59940060);
    EXPECT_EQ(args.width, 0u); // find changes nothing
}

TEST(VideoModeResolve, FormatKindAndDefaultRange)
{
    video_mode_args args;
    video_mode_args_clear(&args);
    // Cleared args count as an IT format with the full RGB range; VIC 1 stays IT, while VIC 16 and
    // HDMI_VIC 3 are CE formats, and VIC 16 defaults to the limited range.
    EXPECT_TRUE(video_mode_is_it_format(&args));
    EXPECT_EQ(video_mode_default_rgb_range(&args), COLOR_RANGE_FULL);
    args.vic_given = 1;
    args.vic = 1;
    EXPECT_TRUE(video_mode_is_it_format(&args));
    args.vic = 16;
    EXPECT_TRUE(video_mode_is_ce_format(&args));
    EXPECT_EQ(video_mode_default_rgb_range(&args), COLOR_RANGE_LIMITED);
    video_mode_args_clear(&args);
    args.hdmi_vic_given = 1;
    args.hdmi_vic = 3;
    EXPECT_TRUE(video_mode_is_ce_format(&args));
    // HDMI_VIC 3 corresponds to VIC 93 and VIC 98 to HDMI_VIC 4; VIC 96 maps to 0, meaning no
    // HDMI_VIC.
    EXPECT_EQ(hdmi_vic_to_vic(3), 93);
    EXPECT_EQ(vic_to_hdmi_vic(98), 4);
    EXPECT_EQ(vic_to_hdmi_vic(96), 0);
}

TEST(VideoModeArgs, EveryRefusalNamesItsFault)
{
    // An empty list or an unknown first word is an invalid display mode; a pair missing its second
    // number names that second value; scaler words conflict with each other and are refused for
    // genlock and multiview; genlock refuses format arguments, but offset gets the wall-only
    // message; keep, offset and viewport belong to wall; size without fps is no format; multiview
    // takes fps alone but not size alone; unknown VIC 200 or HDMI_VIC 7 is refused; a viewport
    // must lie inside the picture, so x 1000 plus width 1000 exceeds 1920 and y 1 plus height 1080
    // exceeds 1080.
    struct Row
    {
        const char* args;
        const char* message;
    } rows[] = {
        {"", "Invalid display mode argument"},
        {"sideways", "Invalid display mode argument"},
        {"fastswitch size 1920 1080 size 1920 1080", "Argument 'size' specified twice"},
        {"fastswitch size", "Width expected"},
        {"fastswitch size 1920", "Height expected"},
        {"fastswitch fps x", "Frame rate expected"},
        {"fastswitch fps 60 fps 60", "Argument 'fps' specified twice"},
        {"wall offset", "Horizontal offset expected"},
        {"wall offset 0", "Vertical offset expected"},
        {"wall offset 0 0 offset 0 0", "Argument 'offset' specified twice"},
        {"fastswitch pulse", "Horizontal pulse position expected"},
        {"fastswitch pulse 1", "Vertical pulse position expected"},
        {"fastswitch pulse 1 1 pulse 1 1", "Argument 'pulse' specified twice"},
        {"fastswitch total", "Total pixels per line expected"},
        {"fastswitch total 1", "Total video lines expected"},
        {"fastswitch total 1 1 total 1 1", "Argument 'total' specified twice"},
        {"fastswitch front_porch", "Horizontal front porch expected"},
        {"fastswitch front_porch 1", "Vertical front porch expected"},
        {"fastswitch front_porch 1 1 front_porch 1 1", "Argument 'front_porch' specified twice"},
        {"fastswitch vic", "CEA 861-f Video Identification Code (VIC) expected"},
        {"fastswitch vic 16 vic 16", "Argument 'vic' specified twice"},
        {"fastswitch hdmi_vic",
         "HDMI proprietary/vendor-specific Video Identification Code (HDMI_VIC) expected"},
        {"fastswitch hdmi_vic 1 hdmi_vic 1", "Argument 'hdmi_vic' specified twice"},
        {"fastswitch polarity", "Horizontal sync polarity expected"},
        {"fastswitch polarity negative", "Vertical sync polarity expected"},
        {"fastswitch polarity invert positive polarity positive positive",
         "Argument 'polarity' specified twice"},
        {"fastswitch quantization loud", "Invalid color quantization argument"},
        {"fastswitch quantization full quantization full", "Argument 'quantization' specified twice"},
        {"fastswitch aspect wide", "Aspect ratio expected"},
        {"fastswitch aspect 16:9 aspect 4:3", "Argument 'aspect' specified twice"},
        {"wall keep", "Keep region width expected"},
        {"wall keep 1", "Keep region height expected"},
        {"wall keep 1 1 keep 1 1", "Argument 'keep' specified twice"},
        {"wall viewport", "Viewport horizontal position expected"},
        {"wall viewport 0", "Viewport vertical position expected"},
        {"wall viewport 0 0", "Viewport width expected"},
        {"wall viewport 0 0 10", "Viewport height expected"},
        {"wall viewport 0 0 10 10 viewport 0 0 10 10", "Argument 'viewport' specified twice"},
        {"fastswitch stretch crop",
         "Either 'stretch', 'crop', 'no_scaler' or 'legacy' can be specified at most once"},
        {"genlock stretch", "Arguments 'stretch', 'crop', 'no_scaler' and 'legacy' can only be specified for "
                            "fast switched mode"},
        {"multiview legacy", "Arguments 'stretch', 'crop', 'no_scaler' and 'legacy' can only be specified "
                             "for fast switched mode"},
        {"fastswitch vic 16 pulse 1 1", "Both arguments 'pulse' and 'front_porch' must be specified"},
        {"fastswitch vic 16 front_porch 1 1", "Both arguments 'pulse' and 'front_porch' must be specified"},
        {"fastswitch size 1921 1080 fps 60", "Video width must be a multiple of 2"},
        {"wall offset 1 0 vic 16", "Horizontal offset must be a multiple of 2"},
        {"genlock size 1920 1080",
         "Arguments 'size', 'fps', 'total', 'pulse', 'front_porch', 'polarity', 'aspect', 'vic', 'hdmi_vic', "
         "'keep', 'viewport' and 'quantization' are not applicable to mode 'genlock'"},
        {"genlock quantization full",
         "Arguments 'size', 'fps', 'total', 'pulse', 'front_porch', 'polarity', 'aspect', 'vic', 'hdmi_vic', "
         "'keep', 'viewport' and 'quantization' are not applicable to mode 'genlock'"},
        {"genlock offset 0 0", "Argument 'keep', 'offset' and 'viewport' apply only to mode 'wall'"},
        {"wall vic 16", "Argument 'offset' required for mode 'wall'"},
        {"wall_fs offset 0 0 size 1920 1080",
         "Either argument 'vic' or 'hdmi_vic', or arguments 'size' and 'fps' must be specified"},
        {"fastswitch size 1920 1080",
         "Either argument 'vic' or 'hdmi_vic', or arguments 'size' and 'fps' must be specified"},
        {"genlock_scaling",
         "Either argument 'vic' or 'hdmi_vic', or arguments 'size' and 'fps' must be specified"},
        {"fastswitch vic 16 keep 10 10",
         "Argument 'keep', 'offset' and 'viewport' apply only to mode 'wall'"},
        {"multiview vic 16 offset 0 0", "Argument 'keep', 'offset' and 'viewport' apply only to mode 'wall'"},
        {"multiview size 1920 1080", "Either argument 'vic', 'hdmi_vic' or 'fps' must be specified"},
        {"fastswitch vic 200", "Unknown video format - specify either the 'size' and 'fps' arguments or a "
                               "supported format via the 'vic' "
                               "or 'hdmi_vic' argument"},
        {"fastswitch hdmi_vic 7", "Unknown video format - specify either the 'size' and 'fps' arguments or a "
                                  "supported format via the 'vic' "
                                  "or 'hdmi_vic' argument"},
        {"wall offset 0 0 vic 16 viewport 1000 0 1000 1080", "Viewport does not fit within picture"},
        {"wall offset 0 0 vic 16 viewport 0 1 1920 1080", "Viewport does not fit within picture"},
    };
    // Each list must give exactly its message, so lists that break more than one rule pin down
    // which check answers first.
    for (const Row& row : rows)
    {
        video_mode_args args;
        EXPECT_EQ(parse_args(row.args, &args), row.message) << row.args;
    }
}

TEST(VideoModeArgs, AcceptedFormsFillTheRecord)
{
    video_mode_args args;
    // Mode and scaler words are matched ignoring case, and a scaler word joins the mode in one
    // display mode value.
    ASSERT_EQ(parse_args("FastSwitch STRETCH vic 16", &args), "");
    EXPECT_EQ(args.display_mode, DISPLAY_MODE_FASTSWITCH_STRETCH);
    ASSERT_EQ(parse_args("fastswitch no_scaler vic 16 quantization standard", &args), "");
    EXPECT_EQ(args.display_mode, DISPLAY_MODE_FASTSWITCH_NO_SCALER);
    EXPECT_TRUE(args.standard_quantization);
    // quantization full selects the full range and turns standard quantization off, while
    // quantization standard turns it on.
    ASSERT_EQ(
        parse_args("fastswitch size 1920 1080 fps 60 quantization full polarity negative invert", &args), "");
    EXPECT_EQ(args.color_range, COLOR_RANGE_FULL);
    EXPECT_FALSE(args.standard_quantization);
    EXPECT_EQ(args.vic, 0u); // the polarities differ from the row
    // 5:4 is accepted but yields aspect 0, and a named value such as aspect_64_27 yields 17.
    ASSERT_EQ(parse_args("fastswitch vic 16 aspect 5:4", &args), "");
    EXPECT_EQ(args.aspect, 0);
    ASSERT_EQ(parse_args("fastswitch vic 16 aspect aspect_64_27", &args), "");
    EXPECT_EQ(args.aspect, 17);

    // genlock needs no format arguments at all.
    ASSERT_EQ(parse_args("genlock", &args), "");
    EXPECT_EQ(args.display_mode, DISPLAY_MODE_GENLOCK);
    EXPECT_FALSE(args.quantization_given); // genlock is not resolved

    // Without a viewport, the wall viewport and keep region take the VIC 16 size 1920 x 1080, not
    // the 3840 x 2160 picture; given a viewport, the keep region follows its size.
    ASSERT_EQ(parse_args("wall offset 2 4 vic 16", &args), "");
    EXPECT_EQ(args.viewport_width, 1920u);
    EXPECT_EQ(args.viewport_height, 1080u);
    EXPECT_EQ(args.keep_width, 1920u);
    ASSERT_EQ(parse_args("wall offset 0 0 vic 16 viewport 960 540 960 540", &args), "");
    EXPECT_EQ(args.keep_width, 960u);
    EXPECT_EQ(args.keep_height, 540u);

    // multiview with only a rate takes its size from the picture handed to the parser, and the
    // keep region and viewport cover all of it.
    ASSERT_EQ(parse_args("multiview fps 30", &args), "");
    EXPECT_EQ(args.width, 3840u);
    EXPECT_EQ(args.keep_width, 3840u);
    EXPECT_EQ(args.viewport_width, 3840u);
    EXPECT_EQ(args.viewport_height, 2160u);
    ASSERT_EQ(parse_args("multiview hdmi_vic 1", &args), "");
    EXPECT_EQ(args.width, 3840u);

    // A preset display mode is not read again.
    video_mode_args_clear(&args);
    args.display_mode_given = 1;
    args.display_mode = DISPLAY_MODE_MULTIVIEW;
    parse_cursor c;
    // Parsing stops without an error at the first word that is not an argument and leaves the
    // cursor on it.
    parse_init(&c, "vic 16 rest");
    EXPECT_EQ(video_mode_args_parse(&c, &args, 1920, 1080), nullptr);
    EXPECT_STREQ(parse_position(&c), "rest");
    EXPECT_EQ(args.keep_width, 1920u);
}

TEST(VideoTiming, FrameRateAndClock)
{
    struct Row
    {
        uint32_t rate;
        const char* text;
    } rows[] = {{29970030, "29.97"},
                {59940060, "59.94"},
                {60000000, "60.00"},
                {23976024, "23.98"},
                {4995000, "5.00"}};
    // Rates print as frames per second with two decimals, rounded: 23976024 gives 23.98 and
    // 4995000 gives 5.00.
    for (const Row& row : rows)
    {
        json_value* value = json_new_frame_rate(row.rate);
        EXPECT_EQ(written(value), row.text);
        json_unref(value);
    }
    // The rate is pixel clock over h_total * v_total, in millionths: 148500000 / (2200 * 1125) =
    // 60, so 60000000; a zero total yields 0, and video_pixel_clock runs the calculation
    // backwards.
    EXPECT_EQ(video_frame_rate(2200, 1125, 148500000), 60000000);
    EXPECT_EQ(video_frame_rate(0, 1125, 148500000), 0);
    EXPECT_EQ(video_pixel_clock(2200, 1125, 60000000), 148500000u);
    // 256:135 gives aspect code 16, and 8:6 gives 0.
    EXPECT_EQ(picture_aspect_of_ratio(256, 135), 16);
    EXPECT_EQ(picture_aspect_of_ratio(8, 6), 0);
}

TEST(AvInfoframe, AviFieldsTouchOnlyTheirBits)
{
    uint8_t avi[5];
    avi_infoframe_clear(avi);
    // Bit 7 of byte 3 is preset to show the VIC setter keeps it: 200 is not stored at all, and 16
    // is merged in to give 0x90.
    avi[3] = 0x80;
    avi_infoframe_set_vic(avi, 200);
    EXPECT_EQ(avi[3], 0x80);
    avi_infoframe_set_vic(avi, 16);
    EXPECT_EQ(avi_infoframe_vic(avi), 16);
    EXPECT_EQ(avi[3], 0x90);

    // Each colorimetry must read back after being set for its color format, except that NO_DATA
    // with format 0 reads back as RGB; the low nibble of byte 1 must survive every setter.
    struct Row
    {
        int color_format;
        int colorimetry;
        int read_back;
    } rows[] = {
        {0, COLORIMETRY_RGB, COLORIMETRY_RGB},
        {2, COLORIMETRY_BT709, COLORIMETRY_BT709},
        {2, COLORIMETRY_XVYCC709, COLORIMETRY_XVYCC709},
        {1, COLORIMETRY_ADOBE_RGB, COLORIMETRY_ADOBE_RGB},
        {2, COLORIMETRY_BT2020_YCC, COLORIMETRY_BT2020_YCC},
        {2, COLORIMETRY_BT2020_RGB, COLORIMETRY_BT2020_RGB},
        {2, COLORIMETRY_NO_DATA, COLORIMETRY_NO_DATA},
        {0, COLORIMETRY_NO_DATA, COLORIMETRY_RGB},
    };
    for (const Row& row : rows)
    {
        avi_infoframe_clear(avi);
        avi[1] = 0x0f;
        avi_infoframe_set_colorimetry(avi, row.color_format, row.colorimetry);
        EXPECT_EQ(avi_infoframe_colorimetry(avi), row.read_back) << row.colorimetry;
        EXPECT_EQ(avi[1] & 0x0f, 0x0f);
    }
    avi_infoframe_clear(avi);
    avi[1] = 0xc0;
    avi[2] = 0x70; // C1C0 = 3, EC = 7
    EXPECT_EQ(avi_infoframe_colorimetry(avi), COLORIMETRY_NO_DATA);

    avi_infoframe_clear(avi);
    // Stored values are limited to their fields: an rgb_range of 6 reads back as 2 and an aspect
    // of 16 as 0.
    avi_infoframe_set_picture_aspect(avi, 2);
    avi_infoframe_set_rgb_range(avi, 6);
    EXPECT_EQ(avi_infoframe_picture_aspect(avi), 2);
    EXPECT_EQ(avi_infoframe_rgb_range(avi), 2);
    avi_infoframe_set_picture_aspect(avi, 16);
    EXPECT_EQ(avi_infoframe_picture_aspect(avi), 0);
    avi[0] = 0x12; // A0 set, underscan
    avi[1] = 0x08;
    avi[2] = 0x80;
    avi[4] = 0x70;
    // Each getter reads only its own bits of the bytes set by hand above.
    EXPECT_EQ(avi_infoframe_active_format(avi), 8);
    EXPECT_EQ(avi_infoframe_scan_information(avi), 2);
    EXPECT_EQ(avi_infoframe_content_type(avi), 19);
    EXPECT_EQ(avi_infoframe_ycc_range(avi), 2);

    uint8_t settings[32] = {0};
    uint8_t copy[5];
    // Storing the frame in the settings block and reading it back reproduces all five bytes; frame
    // byte 2 lands at VIDEO_SETTINGS_AVI_OFFSET + 2.
    video_settings_set_avi_infoframe(settings, avi);
    avi_infoframe_from_video_settings(copy, settings);
    EXPECT_EQ(memcmp(copy, avi, 5), 0);
    EXPECT_EQ(settings[VIDEO_SETTINGS_AVI_OFFSET + 2], 0x80);
}

TEST(AvInfoframe, AudioFieldsAndChannelStatus)
{
    uint8_t block[16];
    // Filling with 0xff makes each setter show it clears its own field and keeps every other bit;
    // the infoframe and channel status are pointers into this one block.
    memset(block, 0xff, sizeof block);
    uint8_t* aif = audio_block_infoframe(block);
    // Channel count, LFE level in dB and sampling frequency in Hz pass through code helpers both
    // ways, so each read-back checks a pair of helpers against each other.
    audio_infoframe_set_channel_count(aif, audio_channel_count_code(8));
    audio_infoframe_set_sample_frequency(aif, 3);
    audio_infoframe_set_level_shift(aif, 5);
    audio_infoframe_set_lfe_playback_level(aif, lfe_playback_level_code_of_db(10));
    audio_infoframe_set_downmix_inhibit(aif, 0);
    audio_infoframe_set_channel_allocation(aif, 0x13);
    EXPECT_EQ(audio_channel_count_of_code(audio_infoframe_channel_count(aif)), 8);
    EXPECT_EQ(audio_infoframe_sample_frequency(aif), 3);
    EXPECT_EQ(audio_infoframe_level_shift(aif), 5);
    EXPECT_EQ(lfe_playback_level_db_of_code(audio_infoframe_lfe_playback_level(aif)), 10);
    EXPECT_EQ(audio_infoframe_downmix_inhibit(aif), 0);
    EXPECT_EQ(audio_infoframe_channel_allocation(aif), 0x13);
    EXPECT_EQ(block[6 + 1] & 0xe3, 0xe3); // other bits of PB2 kept

    uint8_t* status = audio_block_channel_status(block);
    channel_status_set_sampling_frequency(status, sampling_frequency_code_of_hz(96000));
    channel_status_set_word_length(status, 13);
    // After both setters, byte 3, which started as 0xff, must read 0x5f.
    EXPECT_EQ(status[3], 0x5f);
    EXPECT_EQ(sampling_frequency_hz_of_code(channel_status_sampling_frequency(status), 48000), 96000);
    EXPECT_EQ(channel_status_word_length(status), 13);
    // Codes 8 and 15 decode to the default passed in, 48000, and 44000 Hz encodes as 8.
    EXPECT_EQ(sampling_frequency_hz_of_code(8, 48000), 48000);
    EXPECT_EQ(sampling_frequency_hz_of_code(15, 48000), 48000);
    EXPECT_EQ(sampling_frequency_code_of_hz(44000), 8);
    // These name tables work with enum_name as the log levels do: a value in, its first name out.
    EXPECT_STREQ(enum_name(49, channel_allocation_names), "7.1 Channels (FRW-FLW-RR-RL-FC-LFE-FR-FL)");
    EXPECT_STREQ(enum_name(12, sampling_frequency_names), "32kHz");
}
