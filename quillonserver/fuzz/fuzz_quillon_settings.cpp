// Fuzz target over the settings parser and everything that reads a parsed view: any payload, parsed
// after a changed copy of itself and after a different length, then every lookup, accessor and
// capability test at indexes up to and past the counts.
#include "config.h"
#include "device_info.h"
#include "log.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace
{
void parse(device_info* info, const uint8_t* payload, size_t length)
{
    // The payload sits behind a ten-byte header that is zero except bytes 0 and 8, so an empty
    // payload still yields a bare header.
    std::vector<uint8_t> bytes(10 + length, 0);
    bytes[0] = 7;
    bytes[8] = 20;
    // The copy is skipped for an empty payload, whose pointer may sit just past the input.
    if (length > 0)
    {
        memcpy(bytes.data() + 10, payload, length);
    }
    packet* p = packet_create(bytes.data(), (int32_t)bytes.size());
    if (p != NULL)
    {
        // Every call parses into the same info, so the second and third calls parse over the view
        // that the previous call left behind.
        device_info_update_settings(info, p);
        packet_unref(p);
    }
}

// Results are added into a volatile, so the compiler cannot drop accessor calls whose results look
// unused.
volatile uintptr_t sink;

void use(const void* p)
{
    // Only the pointer value is summed and it is never dereferenced; the memory reads under test
    // happen inside the accessors.
    sink = sink + (uintptr_t)p;
}

void read_all(device_info* info)
{
    const settings_view* v = &info->settings;
    // Indexes 0 to 23 run past every count the settings can hold, so each accessor also gets
    // indexes it must refuse.
    for (int i = 0; i < 24; i++)
    {
        use(device_info_video_stream(info, i));
        use(device_info_video_subscription(info, i));
        use(device_info_uart_config(info, i));
        use(device_info_rs232_stream(info, i));
        use(device_info_infrared_stream(info, i));
        use(device_info_audio_stream(info, i).element);
        use(device_info_hdmi_audio_stream(info, i).element);
        use(device_info_i2s_audio_stream(info, i).element);
        use(device_info_audio_subscription(info, i).element);
        use(device_info_hdmi_audio_subscription(info, i).element);
        use(device_info_i2s_audio_subscription(info, i).element);
        use(device_info_multi_audio_subscription(info, i).element);
        use(device_info_audio_cfg(info, i));
        use(device_info_audio_status(info, i));
        const uint8_t* in = device_info_audio_xpt_in(info, i);
        if (in != NULL)
        {
            // Unlike use(), this reads through the returned block, so a pointer the accessor
            // returned that reaches outside the settings faults here.
            sink = sink + (uintptr_t)xpt_in_pair(in, 3).channel[1];
        }
        const uint8_t* out = device_info_audio_xpt_out(info, i);
        if (out != NULL)
        {
            sink = sink + (uintptr_t)xpt_out_pair(out).channel[1];
        }
        sink = sink + (uintptr_t)device_info_video_stream_valid(info, i) +
               (uintptr_t)device_info_has_button(info, i);
    }
    // Accessors that return a whole element take no index and are each called once.
    const uint8_t* elements[] = {
        device_info_cec_stream0(info),       device_info_cec_stream1(info),
        device_info_hdmi_input_video(info),  device_info_hdmi_output_video(info),
        device_info_hdmi_input_timing(info), device_info_hdmi_output_timing(info),
        device_info_audio_details(info),     device_info_audio_details_extended(info),
        device_info_i2s_output_source(info), device_info_i2s_input_config(info),
        device_info_color_generator(info),   device_info_usb_extender_config(info),
        device_info_bitmap_overlay(info),    device_info_thumbnail_config(info),
        device_info_ip_config(info),         device_info_name(info),
    };
    for (const uint8_t* e : elements)
    {
        use(e);
    }
    char name[21];
    use(device_info_name_text(info, name));
    // Scalar accessors run with fixed arguments; only their values are folded into the sink.
    int values[] = {
        device_info_hdr_type(info),
        device_info_display_mode(info),
        device_info_hdmi_encoder_audio_source(info),
        device_info_analog_audio_source(info),
        device_info_video_input_selection(info),
        device_info_settings_flag(info, 0x30),
        device_info_settings_option(info, 0x8000),
        device_info_network_port_speed(info),
        device_info_network_port_link_speed(info),
        (int)device_info_mute_msec(info),
        device_info_video_stream_count(info),
        device_info_video_subscription_count(info),
        device_info_audio_stream_count(info),
        device_info_hdmi_audio_stream_count(info),
        device_info_i2s_audio_stream_count(info),
        device_info_audio_subscription_count(info),
        device_info_hdmi_audio_subscription_count(info),
        device_info_i2s_audio_subscription_count(info),
        device_info_multi_audio_subscription_count(info),
        device_info_i2s_audio_output_count(info),
        device_info_uart_count(info),
        device_info_infrared_decoder_count(info),
        device_info_cec_count(info),
        device_info_audio_cfg_count(info),
        device_info_audio_status_count(info),
        device_info_is_point_to_point(info),
        device_info_boot_status(info),
        device_info_error_code(info),
        device_info_local_loop_video_stream1(info),
        device_info_local_loop_audio(info, 6),
        device_info_has_thumbnail_generator(info),
        device_info_has_bitmap_overlay(info),
        device_info_network_port_active(info, 1),
        device_info_analog_audio_direction(info),
        device_info_i2s_output_effective_source(info, 11),
        device_info_compression_version(info),
        settings_view_port1_active(v),
    };
    for (int value : values)
    {
        sink = sink + (uintptr_t)value;
    }
    settings_view copy;
    // Zeroed first so the copy holds nothing when the clone is refused; release is called only
    // when device_info_settings_for_write succeeded.
    memset(&copy, 0, sizeof copy);
    if (device_info_settings_for_write(info, &copy))
    {
        // Each setter writes into the clone, never into info's own view.
        settings_view_set_display_mode(&copy, 4);
        settings_view_set_flags(&copy, 0x40);
        settings_view_set_status(&copy, 0x0800);
        settings_view_set_factory_reset(&copy);
        settings_view_set_video_input_selection(&copy, 1);
        uint8_t block[12] = {0};
        audio_view a = settings_view_audio(&copy, AUDIO_KIND_AUDIO_STREAM, 0);
        // Stream 0 of the clone is copied out into a 12-byte block.
        audio_view_copy_to_block(block, &a);
        settings_view_release(&copy);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    // Two bytes are needed for the role and the type; a single byte gives no payload to parse.
    if (size < 2)
    {
        return 0;
    }
    // Byte 0: role bits, byte 1: device type; the rest is the payload.
    uint8_t hello[10] = {7, 0, 3, 5, 2, 0, 0, 0, 1, 0};
    // The role bits come straight from byte 0 and the type is reduced modulo 3, so data[1] = 7
    // gives type 1.
    uint8_t identity[16] = {1, 2, 3, 4, 5, 6, data[0], (uint8_t)(data[1] % 3), 4};
    device_info info;
    device_info_init(&info, hello, identity);
    uint8_t about[258];
    memset(about, 0xFF, sizeof about);
    // The about block is all 0xFF; bit 6 of byte 0 chooses between storing 258 bytes and storing
    // 100, so parsing runs with a long about and with a short one.
    device_info_store_about(&info, about, (data[0] & 0x40) ? 258 : 100);
    const uint8_t* payload = data + 2;
    size_t length = size - 2;
    std::vector<uint8_t> changed(payload, payload + length);
    if (!changed.empty())
    {
        // One byte in the middle is flipped, e.g. index 2 of a 5-byte payload. The real payload is
        // then parsed over the view of a nearly identical one.
        changed[changed.size() / 2] ^= 0x5A;
    }
    parse(&info, changed.data(), changed.size());
    parse(&info, payload, length);
    read_all(&info);
    // A shorter parse follows the longer one, e.g. 4 bytes of a 9-byte payload, so counts shrink
    // against state left by the full parse.
    parse(&info, payload, length / 2);
    read_all(&info);
    // Releases whatever the parses and the about block stored in info.
    device_info_dispose(&info);
    return 0;
}
