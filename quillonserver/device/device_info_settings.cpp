// Accessors of the device information record over its settings: elements, blocks, header fields and
// the status block, with the conditions on the device that each one carries.
#include "device_info.h"

// The settings view is the record's own member, so every accessor here reads what the last
// settings packet parsed.
static const settings_view* view_of(const device_info* info)
{
    return &info->settings;
}

// The has_ tests below treat a NULL from settings_view_block as an absent block.
static const uint8_t* block_of(const device_info* info, int type)
{
    return settings_view_block(view_of(info), type);
}

const uint8_t* device_info_video_stream(const device_info* info, int i)
{
    return settings_view_video_stream(view_of(info), i);
}

const uint8_t* device_info_video_subscription(const device_info* info, int i)
{
    return settings_view_video_subscription(view_of(info), i);
}

audio_view device_info_audio_stream(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_AUDIO_STREAM, i);
}

audio_view device_info_hdmi_audio_stream(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_HDMI_STREAM, i);
}

audio_view device_info_i2s_audio_stream(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_I2S_STREAM, i);
}

audio_view device_info_audio_subscription(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_AUDIO_SUBSCRIPTION, i);
}

audio_view device_info_hdmi_audio_subscription(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_HDMI_SUBSCRIPTION, i);
}

audio_view device_info_i2s_audio_subscription(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_I2S_SUBSCRIPTION, i);
}

audio_view device_info_multi_audio_subscription(const device_info* info, int i)
{
    return settings_view_audio(view_of(info), AUDIO_KIND_MULTI_SUBSCRIPTION, i);
}

const uint8_t* device_info_uart_config(const device_info* info, int i)
{
    return settings_view_uart(view_of(info), i);
}

const uint8_t* device_info_rs232_stream(const device_info* info, int i)
{
    return settings_view_rs232_stream(view_of(info), i);
}

const uint8_t* device_info_infrared_stream(const device_info* info, int i)
{
    return settings_view_infrared_stream(view_of(info), i);
}

const uint8_t* device_info_cec_stream0(const device_info* info)
{
    return block_of(info, BLOCK_CEC0);
}

const uint8_t* device_info_cec_stream1(const device_info* info)
{
    return block_of(info, BLOCK_CEC1);
}

int device_info_has_cec_stream0(const device_info* info)
{
    return block_of(info, BLOCK_CEC0) != NULL;
}

int device_info_has_cec_stream1(const device_info* info)
{
    return block_of(info, BLOCK_CEC1) != NULL;
}

const uint8_t* device_info_hdmi_input_video(const device_info* info)
{
    return settings_view_video_description(view_of(info));
}

// Input video counts only on a transmitter; on a plain receiver the same description is the output
// video.
int device_info_has_hdmi_input_video(const device_info* info)
{
    return device_info_is_transmitter(info) && device_info_hdmi_input_video(info) != NULL;
}

const uint8_t* device_info_hdmi_output_video(const device_info* info)
{
    // A transceiver keeps its output description in the second video block. Other devices use the
    // single description as input or output according to their role.
    if (device_info_is_transceiver(info))
    {
        return block_of(info, BLOCK_SECOND_VIDEO);
    }
    return settings_view_video_description(view_of(info));
}

int device_info_has_hdmi_output_video(const device_info* info)
{
    return device_info_is_receiver(info) && device_info_hdmi_output_video(info) != NULL;
}

const uint8_t* device_info_hdmi_input_timing(const device_info* info)
{
    return block_of(info, BLOCK_VIDEO_TIMING);
}

int device_info_has_hdmi_input_timing(const device_info* info)
{
    return device_info_is_transmitter(info) && device_info_hdmi_input_timing(info) != NULL;
}

const uint8_t* device_info_hdmi_output_timing(const device_info* info)
{
    if (device_info_is_transceiver(info))
    {
        // The second video block holds the description followed by the timing, so the timing
        // begins VIDEO_DESCRIPTION_SIZE bytes in.
        const uint8_t* second = block_of(info, BLOCK_SECOND_VIDEO);
        return second != NULL ? second + VIDEO_DESCRIPTION_SIZE : NULL;
    }
    return block_of(info, BLOCK_VIDEO_TIMING);
}

int device_info_has_hdmi_output_timing(const device_info* info)
{
    return device_info_is_receiver(info) && device_info_hdmi_output_timing(info) != NULL;
}

int device_info_has_hdr(const device_info* info)
{
    // HDR needs both the flag the parser set and the video timing block.
    return info->settings.hdr_present && block_of(info, BLOCK_VIDEO_TIMING) != NULL;
}

int device_info_hdr_type(const device_info* info)
{
    if (!device_info_has_hdr(info))
    {
        return 0;
    }
    // On a transceiver, the output timing comes from the second video block rather than the timing
    // block, so the type is 0 there.
    const uint8_t* timing = device_info_hdmi_output_timing(info);
    // The HDR byte lies inside the element only for block 2 (its size is above 44).
    return timing == block_of(info, BLOCK_VIDEO_TIMING) && timing != NULL ? timing[44] : 0;
}

const uint8_t* device_info_audio_details(const device_info* info)
{
    return block_of(info, BLOCK_HDMI_AUDIO_DETAILS);
}

int device_info_has_audio_details(const device_info* info)
{
    return device_info_audio_details(info) != NULL;
}

const uint8_t* device_info_audio_details_extended(const device_info* info)
{
    const settings_view* view = view_of(info);
    // An audio nodes block with a count of 0 is treated as absent.
    return view->blocks[BLOCK_AUDIO_NODES].count > 0 ? block_of(info, BLOCK_AUDIO_NODES) : NULL;
}

int device_info_has_audio_details_extended(const device_info* info)
{
    return device_info_audio_details_extended(info) != NULL;
}

const uint8_t* device_info_i2s_output_source(const device_info* info)
{
    return block_of(info, BLOCK_I2S_OUTPUT_SOURCE);
}

int device_info_has_i2s_output_source(const device_info* info)
{
    return device_info_i2s_output_source(info) != NULL;
}

const uint8_t* device_info_i2s_input_config(const device_info* info)
{
    return block_of(info, BLOCK_I2S_INPUT_CONFIG);
}

int device_info_has_i2s_input_config(const device_info* info)
{
    return device_info_i2s_input_config(info) != NULL;
}

const uint8_t* device_info_audio_cfg(const device_info* info, int i)
{
    return settings_view_audio_node(view_of(info), AUDIO_NODE_CFG, i);
}

const uint8_t* device_info_audio_status(const device_info* info, int i)
{
    return settings_view_audio_node(view_of(info), AUDIO_NODE_STATUS, i);
}

static int smaller(int a, int b)
{
    return a < b ? a : b;
}

int device_info_audio_cfg_count(const device_info* info)
{
    const settings_view* view = view_of(info);
    // Configuration nodes pair with I2S streams, so the count is the smaller of the two; for
    // example, 4 streams and 2 nodes give 2.
    return smaller(settings_view_audio_kind_count(view, AUDIO_KIND_I2S_STREAM),
                   settings_view_audio_node_count(view, AUDIO_NODE_CFG));
}

int device_info_audio_status_count(const device_info* info)
{
    const settings_view* view = view_of(info);
    // Status nodes pair with multi-audio subscriptions in the same way.
    return smaller(settings_view_audio_kind_count(view, AUDIO_KIND_MULTI_SUBSCRIPTION),
                   settings_view_audio_node_count(view, AUDIO_NODE_STATUS));
}

int device_info_audio_xpt_in_count(const device_info* info)
{
    // Without the crosspoint block, the count parsed into the view is not used.
    return block_of(info, BLOCK_AUDIO_XPT_IN) != NULL ? info->settings.xpt_in_count : 0;
}

const uint8_t* device_info_audio_xpt_in(const device_info* info, int i)
{
    return settings_view_xpt_in(view_of(info), i);
}

int device_info_audio_xpt_out_count(const device_info* info)
{
    return block_of(info, BLOCK_AUDIO_XPT_OUT) != NULL ? info->settings.xpt_out_count : 0;
}

const uint8_t* device_info_audio_xpt_out(const device_info* info, int i)
{
    return settings_view_xpt_out(view_of(info), i);
}

const uint8_t* device_info_color_generator(const device_info* info)
{
    return block_of(info, BLOCK_COLOR_GENERATOR);
}

int device_info_has_color_generator(const device_info* info)
{
    return device_info_color_generator(info) != NULL;
}

const uint8_t* device_info_usb_extender_config(const device_info* info)
{
    return block_of(info, BLOCK_USB_EXTENDER);
}

int device_info_has_usb_extender_config(const device_info* info)
{
    return device_info_usb_extender_config(info) != NULL;
}

const uint8_t* device_info_bitmap_overlay(const device_info* info)
{
    return block_of(info, BLOCK_BITMAP_OVERLAY);
}

const uint8_t* device_info_thumbnail_config(const device_info* info)
{
    return block_of(info, BLOCK_THUMBNAIL);
}

const uint8_t* device_info_ip_config(const device_info* info)
{
    return settings_view_ip_config(view_of(info));
}

const uint8_t* device_info_name(const device_info* info)
{
    return settings_view_device_name(view_of(info));
}

int device_info_display_mode(const device_info* info)
{
    return settings_view_display_mode(view_of(info));
}

int device_info_hdmi_encoder_audio_source(const device_info* info)
{
    return settings_view_encoder_audio_source(view_of(info));
}

int device_info_analog_audio_source(const device_info* info)
{
    return settings_view_analog_audio_source(view_of(info));
}

int device_info_video_input_selection(const device_info* info)
{
    return settings_view_video_input_selection(view_of(info));
}

int device_info_settings_flag(const device_info* info, uint32_t mask)
{
    // Flags are answered only when the settings are usable, so a bootloader always gives 0.
    // Options from the status block have no such condition.
    return device_info_settings_usable(info) && settings_view_test_flags(view_of(info), mask);
}

int device_info_settings_option(const device_info* info, uint32_t mask)
{
    return settings_view_test_status(view_of(info), mask);
}

// Block 9 bytes 8-11, present when the block is larger than 10 bytes.
static const uint8_t* status_block_speeds(const device_info* info)
{
    return info->settings.status_above_10 ? block_of(info, BLOCK_STATUS) : NULL;
}

int device_info_network_port_supports_speed(const device_info* info, int speed)
{
    // The index is the speed code 0-4, and each code has its own bit in status byte 10. Example:
    // status[10] = 0x06 supports codes 0 (0x04) and 1 (0x02).
    static const uint8_t speed_bits[5] = {0x04, 0x02, 0x01, 0x08, 0x10};
    const uint8_t* status = status_block_speeds(info);
    if (status == NULL)
    {
        // Without the status bytes, only speed code 0 counts as supported.
        return speed == 0;
    }
    return speed >= 0 && speed <= 4 && (status[10] & speed_bits[speed]) != 0;
}

int device_info_network_port_speed(const device_info* info)
{
    const uint8_t* status = status_block_speeds(info);
    // Byte 8 is the current speed code; codes above 4, or codes not marked as supported in byte
    // 10, give 0.
    if (status == NULL || status[8] > 4 || !device_info_network_port_supports_speed(info, status[8]))
    {
        return 0;
    }
    return status[8];
}

int device_info_network_port_link_speed(const device_info* info)
{
    const uint8_t* status = status_block_speeds(info);
    // Byte 9 is returned as it stands, without a range check.
    return status != NULL ? status[9] : 0;
}

uint32_t device_info_mute_msec(const device_info* info)
{
    // The mute time needs status bytes 12-15, which are present only when the block is larger than
    // 15 bytes.
    const uint8_t* status = info->settings.status_above_15 ? block_of(info, BLOCK_STATUS) : NULL;
    if (status != NULL)
    {
        return le32(status + 12);
    }
    // Without those bytes, firmware 3.5.2 gets a fixed time by build number (identity byte 8): 550
    // for build 2 and 1900 for builds 3 and 4. Anything else gives 0.
    if (info->hello_header[2] == 3 && info->hello_header[3] == 5 && info->hello_header[4] == 2)
    {
        switch (info->identity[8])
        {
        case 2:
            return 550;
        case 3:
        case 4:
            return 1900;
        default:
            break;
        }
    }
    return 0;
}

// The first channel is in the low nibble and the second in the high nibble, with 0xF meaning
// muted. Example: 0x3F gives -1 for the first channel and 3 for the second; 0xF2 gives 2 and -1.
static int xpt_channel(uint8_t byte, int second)
{
    if (second)
    {
        // A byte above 0xEF is the same as a high nibble of 0xF.
        return byte > 0xEF ? -1 : byte >> 4;
    }
    return (byte & 0x0F) == 0x0F ? -1 : byte & 0x0F;
}

xpt_pair xpt_in_pair(const uint8_t* element, int pair)
{
    // Input elements hold 3 bytes per pair, so pair 2 starts at byte 6.
    const uint8_t* group = element + 3 * pair;
    xpt_pair result = {{group[0], group[1]}, {xpt_channel(group[2], 0), xpt_channel(group[2], 1)}};
    return result;
}

xpt_pair xpt_out_pair(const uint8_t* element)
{
    // An output element names one input for both channels.
    xpt_pair result = {{element[0], element[0]}, {xpt_channel(element[1], 0), xpt_channel(element[1], 1)}};
    return result;
}
