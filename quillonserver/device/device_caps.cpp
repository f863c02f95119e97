// Capability tests of a device: engine, hardware fit, firmware features, security tier, counts of its
// nodes and streams, status from its settings and the audio source rules.
#include "device_info.h"

#include "log.h"
#include "util.h"

// Answers capability questions about one device from its device_info: the identity bytes, the
// hardware bit mask and firmware feature word of its about answer, its hello header and its parsed
// settings view. Most tests are built from a few macros. HW reads one of 128 hardware bits
// starting at offset 16 of the about data, FF requires every bit of a feature mask, and TOL and NT
// split devices that pass MAIN by feature bit 0x2. A tier derived from the security chip ID gates
// the frame buffer, scaler, multiview and downmix tests. Counts combine these tests with counts
// held in the settings view, and the audio source functions either check a source code against the
// device or map it to one the device can use.
#define ROLE(info) ((info)->identity[6])
#define TYPE(info) ((info)->identity[7])

// Gate used before the about data is read. With no about answer it logs at debug level under the
// caller's name and returns 0, so every HW and FF test is false until the answer arrives.
static int about_or_debug(const device_info* info, const char* name)
{
    if (!device_info_has_about(info))
    {
        log_debug("Calling %s on a device for which we do not yet have about packet information.", name);
        return 0;
    }
    return 1;
}

int has_hardware(const device_info* info, int bit)
{
    if (!about_or_debug(info, "has_hardware"))
    {
        return 0;
    }
    // The range check keeps the read inside the 128 bits (16 bytes) from offset 16, so HW(128) or
    // a negative bit is simply false.
    return bit >= 0 && bit < 128 && bit_is_set(info->about + 16, (uint32_t)bit);
}

int has_firmware_features(const device_info* info, uint32_t mask)
{
    if (!about_or_debug(info, "has_firmware_features"))
    {
        return 0;
    }
    // A bootloader reports no features: only the empty mask passes, so FF(0) is true but FF(0x2)
    // is false.
    if (device_info_is_bootloader(info))
    {
        return mask == 0;
    }
    // All bits of the mask must be set: mask 0x201 against features 0x200 fails.
    return (device_info_firmware_features(info) & mask) == mask;
}

// Shorthands for the tests below. Each one expands using the local parameter `info`, so they work
// only inside functions whose parameter has that name.
#define HW(n) has_hardware(info, n)
#define FF(m) has_firmware_features(info, m)
#define MAIN device_info_supports_temperature(info)
#define TX device_info_is_transmitter(info)
#define RX device_info_is_receiver(info)
#define TRX device_info_is_transceiver(info)
#define BOOT device_info_is_bootloader(info)
#define TOL device_info_is_tolverin_engine(info)
#define NT device_info_is_nt_engine(info)
#define STATUS settings_view_has_status(&info->settings)

int device_info_is_tolverin_engine(const device_info* info)
{
    return MAIN && FF(0x2);
}

// Only devices passing MAIN can be NT. Because FF is false on a bootloader, a bootloader that
// passes MAIN also counts as NT here; device_info_engine tests BOOT first for that reason.
int device_info_is_nt_engine(const device_info* info)
{
    return MAIN && !FF(0x2);
}

// p is port 1 or any of hardware bits 2, 6 or 7; v is bit 39 on a receiver or a non-NT device.
// Chip 0 is always tier 2. Chip 2 is tier 1 only for a Tolverin with p, else 2. Chip 3 is 0 or 2
// by p when not Tolverin; for a Tolverin it is 1 without p or with bit 0, otherwise 0 if v. Any
// other chip is 0, except a Tolverin without v, which gets 1. Example: chip 3, Tolverin, p set,
// bit 0 clear, v set gives tier 0.
static int tier_of_chip(const device_info* info, int c)
{
    int p = device_info_has_network_port_1(info) || HW(2) || HW(6) || HW(7);
    int v = HW(39) && (RX || !NT);
    switch (c)
    {
    case 2:
        return TOL && p ? 1 : 2;
    case 3:
        if (!TOL)
        {
            return p ? 0 : 2;
        }
        if (!p)
        {
            return 1;
        }
        return HW(0) ? 1 : (v ? 0 : 1);
    case 0:
        return 2;
    default:
        return TOL ? (v ? 0 : 1) : 0;
    }
}

int device_info_feature_tier(const device_info* info)
{
    // Without an about answer this returns 0, the least restricted tier, after logging under the
    // name security_chip_id.
    if (!device_info_has_about(info))
    {
        log_debug("Calling %s on a device for which we do not yet have about packet information.",
                  "security_chip_id");
        return 0;
    }
    return tier_of_chip(info, device_info_security_chip_id(info));
}

#define TIER device_info_feature_tier(info)
// Tier 0 always passes, tier 1 passes only with feature bit 0x40000, and tier 2 never passes.
#define SECOK (TIER == 0 || (TIER == 1 && FF(0x40000)))

// The order matters: a bootloader is reported as such even when it also passes MAIN. A device that
// is neither engine becomes the audio bridge only when identity type byte 7 is 1.
int device_info_engine(const device_info* info)
{
    if (BOOT)
    {
        return ENGINE_BOOTLOADER;
    }
    if (TOL)
    {
        return ENGINE_TOLVERIN;
    }
    if (NT)
    {
        return ENGINE_QUILLON_NT;
    }
    return TYPE(info) == 1 ? ENGINE_AUDIO_BRIDGE : ENGINE_UNKNOWN;
}

int device_info_has_analog_audio_input(const device_info* info)
{
    return TYPE(info) == 0 && HW(101);
}

int device_info_has_analog_audio_output(const device_info* info)
{
    return TYPE(info) == 0 && HW(102);
}

// Requires input bit 101 with feature 0x1 and no separate output bit 102, so it is never true
// together with has_analog_audio_output.
int device_info_has_analog_audio_input_output(const device_info* info)
{
    return TYPE(info) == 0 && HW(101) && FF(0x1) && !HW(102);
}

int device_info_has_button(const device_info* info, int i)
{
    // Buttons 0 to 3 map to hardware bits 65 to 68. Any other index is false and no bit is read.
    return TYPE(info) == 0 && i >= 0 && i <= 3 && HW(65 + i);
}

int device_info_button_supports_send_edid(const device_info* info, int i)
{
    // Only button 0 can send EDID, only on a device that is not a transmitter, and only while
    // feature 0x80000 is clear.
    return device_info_has_button(info, i) && !TX && i == 0 && !FF(0x80000);
}

int device_info_button_supports_switch_input(const device_info* info, int i)
{
    return device_info_has_button(info, i) && TX && i == 0 && TOL;
}

int device_info_has_usb_extender_chip(const device_info* info)
{
    return TYPE(info) == 0 && (HW(120) || HW(121));
}

int device_info_has_usb_icron_chip_local(const device_info* info)
{
    return device_info_has_usb_extender_chip(info) && TX;
}

int device_info_has_usb_icron_chip_remote(const device_info* info)
{
    return device_info_has_usb_extender_chip(info) && !TX;
}

int device_info_usb_icron_chip_mac(const device_info* info, uint8_t* buffer)
{
    if (TYPE(info) != 0 || !device_info_has_usb_extender_chip(info))
    {
        return 0;
    }
    // The MAC is rejected when its lower four bytes or its upper two bytes are all zero. Otherwise
    // it is copied most significant byte first, so about[112] lands in buffer[0]; the buffer must
    // hold 6 bytes.
    const uint8_t* mac = info->about + 107; // least significant byte first
    int lower = mac[0] | mac[1] | mac[2] | mac[3];
    int upper = mac[4] | mac[5];
    if (lower == 0 || upper == 0)
    {
        return 0;
    }
    for (int i = 0; i < 6; i++)
    {
        buffer[i] = mac[5 - i];
    }
    return 1;
}

int device_info_has_network_switch(const device_info* info)
{
    return MAIN;
}

int device_info_has_network_port_0(const device_info* info)
{
    // Bit 0 counts toward port 0 only when the security chip ID is not 2.
    return (HW(0) && device_info_security_chip_id(info) != 2) || HW(2) || HW(6) || HW(7);
}

int device_info_has_network_port_1(const device_info* info)
{
    return HW(3) && !NT && !(HW(0) && HW(21));
}

// For any device exactly one of i = 0 and i = 1 is true. Port 0 is used when there is no about
// answer, on a bootloader, without feature 0x100000 or bit 3, on NT, or with bits 0 and 21
// together. Otherwise the settings' port-1 flag chooses when port 0 exists, and port 1 is used
// when it does not.
int device_info_network_port_active(const device_info* info, int i)
{
    if (!device_info_has_about(info) || BOOT || !FF(0x100000) || !HW(3))
    {
        if (!device_info_has_about(info))
        {
            // Called only to emit the missing-about debug line under the name
            // has_firmware_features.
            about_or_debug(info, "has_firmware_features");
        }
        return i == 0;
    }
    if (NT || (HW(0) && HW(21)))
    {
        return i == 0;
    }
    if (device_info_has_network_port_0(info))
    {
        return i == (settings_view_port1_active(&info->settings) ? 1 : 0);
    }
    return i == 1;
}

int device_info_has_second_video_input(const device_info* info)
{
    return HW(61);
}

int device_info_has_frame_buffer(const device_info* info)
{
    return HW(39) && RX && TIER == 0;
}

int device_info_supports_frame_buffer_mode(const device_info* info)
{
    // Unlike has_frame_buffer, which needs a receiver, the mode is also allowed on a transmitter
    // that is not NT.
    return HW(39) && (RX || !NT) && TIER == 0;
}

int device_info_supports_multiview_display_mode(const device_info* info)
{
    return RX && device_info_supports_frame_buffer_mode(info) && (!TOL || FF(0x4));
}

int device_info_supports_multiview(const device_info* info)
{
    return TOL && FF(0x4) && RX && HW(39) && TIER == 0;
}

int device_info_supports_wall_fast_switch(const device_info* info)
{
    return FF(0x2000000) || NT;
}

int device_info_tolverin_receiver_full_tier(const device_info* info)
{
    return TOL && RX && TIER == 0;
}

int device_info_supports_device_test(const device_info* info)
{
    return HW(39) && ((NT && RX) || (TOL && FF(0x2000)));
}

int device_info_has_frame_rate_converter(const device_info* info)
{
    return FF(0x40) && HW(39) && TIER == 0 && TX && (RX || !NT);
}

int device_info_has_scaler(const device_info* info)
{
    return TOL && FF(0x8) && TIER == 0 && TX;
}

int device_info_scaler_usable(const device_info* info)
{
    // Usable additionally needs at least one video stream configured in the settings.
    return device_info_has_scaler(info) && info->settings.video_stream_count >= 1;
}

int device_info_has_null_source(const device_info* info)
{
    // Two routes: an analog I/O device without downmix (unless it is a Tolverin with feature
    // 0x4000), or an NT transmitter-only device with bit 105 and feature 0x400, without analog
    // input bit 101 or downmix.
    if (device_info_has_analog_audio_input_output(info) && !device_info_supports_audio_downmix(info) &&
        !(TOL && FF(0x4000)))
    {
        return 1;
    }
    return HW(105) && NT && FF(0x400) && TX && !RX && !HW(101) && !device_info_supports_audio_downmix(info);
}

int device_info_has_video_compressor(const device_info* info)
{
    return TOL && TX;
}

int device_info_has_video_decompressor(const device_info* info)
{
    return TOL && RX;
}

int device_info_has_bitmap_overlay(const device_info* info)
{
    return TOL && settings_view_has_block(&info->settings, BLOCK_BITMAP_OVERLAY) &&
           (RX || (FF(0x8) && TIER == 0 && TX));
}

// Thumbnail block enabled beside a timing block and at least two streams.
static int thumbnail_enabled(const device_info* info)
{
    const uint8_t* thumbnail = settings_view_block(&info->settings, BLOCK_THUMBNAIL);
    // Bit 0 of thumbnail block byte 2 enables it, and both blocks must exist. The stream count is
    // left to the callers, which both require at least two.
    return thumbnail != NULL && TX && settings_view_has_block(&info->settings, BLOCK_VIDEO_TIMING) &&
           (thumbnail[2] & 0x01);
}

int device_info_has_thumbnail_generator(const device_info* info)
{
    return thumbnail_enabled(info) && info->settings.video_stream_count > 1;
}

int device_info_supports_hdmi_2_0(const device_info* info)
{
    return TOL && !HW(44);
}

int device_info_max_pixel_clock_ok(const device_info* info, uint32_t pixel_clock)
{
    // The limit is 594000000 on a Tolverin without bit 44, the same test as supports_hdmi_2_0, and
    // 297000000 otherwise; 445500000 passes only in the first case.
    return pixel_clock <= (TOL && !HW(44) ? 594000000u : 297000000u);
}

int device_info_has_gpio(const device_info* info)
{
    return FF(0x1000);
}

int device_info_has_cec(const device_info* info)
{
    return FF(0x20000);
}

int device_info_reports_api_address(const device_info* info)
{
    return FF(0x8000);
}

int device_info_uart_has_alternate_pins(const device_info* info)
{
    return FF(0x20000000) && HW(111);
}

int device_info_infrared_data_length_max(const device_info* info)
{
    return FF(0x10000) ? 1032 : 512;
}

int device_info_register_packet_type(const device_info* info)
{
    // The register packet type: 6 (PACKET_REGISTER) with feature 0x800000, otherwise 5
    // (PACKET_REGISTERS_LEGACY).
    return FF(0x800000) ? 6 : 5;
}

int device_info_supports_64k_erase(const device_info* info)
{
    // Without an about answer the 64k erase is assumed and 1 is returned after a debug log. A
    // bootloader or a device with bit 69 never gets it.
    if (!device_info_has_about(info))
    {
        about_or_debug(info, "has_hardware");
        return 1;
    }
    return !BOOT && !HW(69);
}

int device_info_has_status_word(const device_info* info)
{
    return STATUS && !BOOT;
}

int device_info_supports_secure_av(const device_info* info)
{
    return STATUS && !BOOT && FF(0x4000000);
}

int device_info_supports_remove_audio(const device_info* info)
{
    return STATUS && !BOOT && FF(0x200000) && TX;
}

int device_info_supports_range_signalling(const device_info* info)
{
    return STATUS && !BOOT && FF(0x100000) && RX;
}

int device_info_supports_frame_buffer_delay(const device_info* info)
{
    return FF(0x100);
}

int device_info_i2s_stream_restricted(const device_info* info)
{
    return FF(0x80);
}

int device_info_supports_extended_multicast_range(const device_info* info)
{
    return FF(0x20);
}

int device_info_supports_any_multicast_address(const device_info* info)
{
    return FF(0x800);
}

int device_info_supports_compression_version_2(const device_info* info)
{
    return TOL && STATUS && !BOOT && FF(0x10000000);
}

int device_info_compression_version(const device_info* info)
{
    // Version 2 needs both the support test and status bit 0x0040. Every other case, including any
    // non-Tolverin device, yields 1.
    return device_info_supports_compression_version_2(info) &&
                   settings_view_test_status(&info->settings, 0x0040)
               ? 2
               : 1;
}

int device_info_supports_audio_downmix(const device_info* info)
{
    return TX && FF(0x1) && SECOK;
}

int device_info_supports_genlock_hdmi_audio(const device_info* info)
{
    return FF(0x1);
}

int device_info_supports_multichannel_hdmi_audio(const device_info* info)
{
    return FF(0x1) && FF(0x10);
}

int device_info_supports_i2s_audio(const device_info* info)
{
    return TOL && FF(0x200);
}

int device_info_supports_nt_i2s_audio(const device_info* info)
{
    return NT && FF(0x400);
}

int device_info_has_i2s_audio(const device_info* info)
{
    return TOL && FF(0x200) && (RX || FF(0x4000));
}

int device_info_has_i2s_input(const device_info* info)
{
    return HW(104) && ((TOL && FF(0x200)) || (NT && FF(0x400) && RX));
}

int device_info_has_i2s_output(const device_info* info)
{
    return HW(105) && ((TOL && FF(0x200)) || (NT && FF(0x400) && TX));
}

int device_info_i2s_data_lanes(const device_info* info)
{
    return TYPE(info) == 1 ? 1 : 4;
}

int device_info_tolverin_firmware_3_1(const device_info* info)
{
    // Firmware major is hello byte 2 and minor is byte 3: 3.0 is false, while 3.1 and 4.0 are
    // true.
    int major = info->hello_header[2];
    int minor = info->hello_header[3];
    return TOL && (major > 3 || (major == 3 && minor != 0));
}

int device_info_has_local_loop(const device_info* info)
{
    return TOL && FF(0x1000000) && info->settings.status_above_10 &&
           settings_view_has_block(&info->settings, BLOCK_STATUS);
}

int device_info_video_stream_count(const device_info* info)
{
    if (!TX || info->settings.video_stream_count < 1)
    {
        return 0;
    }
    // A transmitter with at least one configured stream reports 2 only under the scaler
    // conditions, otherwise 1, whatever larger count the settings hold.
    return TOL && FF(0x8) && TIER == 0 ? 2 : 1;
}

int device_info_video_stream_valid(const device_info* info, int i)
{
    // Indexes 0 and 1 follow the stream count. Index 2 is the thumbnail stream, and any other
    // index is false.
    if (i == 0 || i == 1)
    {
        return i < device_info_video_stream_count(info);
    }
    return i == 2 && thumbnail_enabled(info) && info->settings.video_stream_count >= 2;
}

int device_info_video_subscription_count(const device_info* info)
{
    if (!RX)
    {
        return 0;
    }
    int count = info->settings.video_subscription_count;
    // Only receivers with bit 39 at tier 0 report the full settings count; the rest report at most
    // 1.
    if (HW(39) && TIER == 0)
    {
        return count;
    }
    return count > 0 ? 1 : 0;
}

int device_info_audio_stream_count(const device_info* info)
{
    return TX && TYPE(info) == 0 && HW(101)
               ? settings_view_audio_kind_count(&info->settings, AUDIO_KIND_AUDIO_STREAM)
               : 0;
}

int device_info_hdmi_audio_stream_count(const device_info* info)
{
    return TX && FF(0x1) ? settings_view_audio_kind_count(&info->settings, AUDIO_KIND_HDMI_STREAM) : 0;
}

static int i2s_stream_condition(const device_info* info)
{
    return HW(104) && TOL && FF(0x200) && (TX || FF(0x4000));
}

int device_info_i2s_audio_stream_count(const device_info* info)
{
    int kind = settings_view_audio_kind_count(&info->settings, AUDIO_KIND_I2S_STREAM);
    // For identity type 1 the settings count is capped by device_info_audio_xpt_in_count: 4
    // configured and 2 available gives 2.
    if (TYPE(info) == 1)
    {
        int xpt = device_info_audio_xpt_in_count(info);
        return xpt < kind ? xpt : kind;
    }
    return i2s_stream_condition(info) ? kind : 0;
}

int device_info_audio_subscription_count(const device_info* info)
{
    return RX ? settings_view_audio_kind_count(&info->settings, AUDIO_KIND_AUDIO_SUBSCRIPTION) : 0;
}

int device_info_hdmi_audio_subscription_count(const device_info* info)
{
    return RX && FF(0x1) ? settings_view_audio_kind_count(&info->settings, AUDIO_KIND_HDMI_SUBSCRIPTION) : 0;
}

int device_info_i2s_audio_subscription_count(const device_info* info)
{
    return device_info_has_i2s_audio(info)
               ? settings_view_audio_kind_count(&info->settings, AUDIO_KIND_I2S_SUBSCRIPTION)
               : 0;
}

int device_info_multi_audio_subscription_count(const device_info* info)
{
    return settings_view_audio_kind_count(&info->settings, AUDIO_KIND_MULTI_SUBSCRIPTION);
}

int device_info_i2s_audio_input_count(const device_info* info)
{
    if (TYPE(info) == 1)
    {
        return 4;
    }
    return device_info_has_i2s_input(info) ? 1 : 0;
}

int device_info_i2s_audio_output_count(const device_info* info)
{
    if (TYPE(info) == 1)
    {
        return device_info_audio_xpt_out_count(info);
    }
    return device_info_has_i2s_output(info) ? 1 : 0;
}

int device_info_uart_count(const device_info* info)
{
    int streams = info->settings.rs232_count;
    int uarts = info->settings.uart_count;
    if (!HW(96) || streams < 1 || uarts < 1)
    {
        return 0;
    }
    // Without bit 103 at most one UART is reported. With it the count is the smaller of the two,
    // so 3 streams and 2 UARTs give 2.
    return HW(103) ? (streams < uarts ? streams : uarts) : 1;
}

int device_info_infrared_decoder_count(const device_info* info)
{
    return TYPE(info) == 0 && HW(97) ? info->settings.infrared_count : 0;
}

int device_info_infrared_encoder_count(const device_info* info)
{
    return TYPE(info) == 0 && HW(98) ? 1 : 0;
}

int device_info_cec_count(const device_info* info)
{
    if (!FF(0x20000))
    {
        return 0;
    }
    return device_info_has_cec_stream1(info) ? 2 : 1;
}

int device_info_led_count(const device_info* info)
{
    // Role byte 6 bit 0x08 hides the LEDs, as does any identity type other than 0.
    if (TYPE(info) != 0 || (ROLE(info) & 0x08))
    {
        return 0;
    }
    return TOL ? 1 : 4;
}

int device_info_is_point_to_point(const device_info* info)
{
    if (!device_info_has_settings(info))
    {
        return 0;
    }
    // A transmitter is checked first, so a transceiver uses its first stream. The flag is bit 7 of
    // element byte 15.
    const uint8_t* element = TX   ? device_info_video_stream(info, 0)
                             : RX ? device_info_video_subscription(info, 0)
                                  : NULL;
    return element != NULL && (element[15] & 0x80) != 0;
}

// The status word for the status tests: none for a bootloader.
static int status_bit(const device_info* info, uint32_t mask)
{
    return !BOOT && settings_view_test_status(&info->settings, mask);
}

// Returns 3 for a bootloader, 0 when the settings have no status, and otherwise 2 or 1 by status
// bit 0x0002.
int device_info_boot_status(const device_info* info)
{
    if (BOOT)
    {
        return 3;
    }
    if (!STATUS)
    {
        return 0;
    }
    return settings_view_test_status(&info->settings, 0x0002) ? 2 : 1;
}

int device_info_update_in_progress(const device_info* info)
{
    return status_bit(info, 0x0004);
}

int device_info_locate_mode(const device_info* info)
{
    return status_bit(info, 0x8000);
}

int device_info_remove_audio(const device_info* info)
{
    return FF(0x200000) && TX && status_bit(info, 0x0400);
}

int device_info_auto_stop(const device_info* info)
{
    return status_bit(info, 0x1000);
}

int device_info_has_error_code(const device_info* info)
{
    return !BOOT && settings_view_has_error_code(&info->settings);
}

int device_info_error_code(const device_info* info)
{
    return BOOT ? 0 : settings_view_error_code(&info->settings);
}

static int local_loop_bits(const device_info* info, uint32_t mask)
{
    const uint8_t* status = settings_view_block(&info->settings, BLOCK_STATUS);
    // Status block byte 11 carries one local-loop bit per stream: 0x01 for video 0, 0x10 for video
    // 1, 0x02 for HDMI audio, 0x08 for I2S and 0x04 for analog audio.
    return device_info_has_local_loop(info) && status != NULL && (status[11] & mask) != 0;
}

int device_info_local_loop_video_stream0(const device_info* info)
{
    return local_loop_bits(info, 0x01);
}

int device_info_local_loop_video_stream1(const device_info* info)
{
    return device_info_video_stream_count(info) > 0 && local_loop_bits(info, 0x10);
}

int device_info_local_loop_audio(const device_info* info, int stream_type)
{
    switch (stream_type)
    {
    case STREAM_TYPE_HDMI_AUDIO:
        return TX && FF(0x1) && local_loop_bits(info, 0x02);
    case STREAM_TYPE_I2S_AUDIO:
        return (TYPE(info) == 1 || i2s_stream_condition(info)) && local_loop_bits(info, 0x08);
    case STREAM_TYPE_AUDIO:
        return TX && HW(101) && local_loop_bits(info, 0x04);
    default:
        return 0;
    }
}

int device_info_analog_audio_output_source_valid(const device_info* info, int code)
{
    // Codes 2 and 3 are accepted on every device; unlisted codes are rejected.
    switch (code)
    {
    case 2:
    case 3:
        return 1;
    case 8:
        return device_info_has_i2s_audio(info);
    case 9:
        return device_info_has_i2s_input(info);
    case 12:
        return TRX;
    default:
        return 0;
    }
}

int device_info_analog_audio_io_source_valid(const device_info* info, int code)
{
    switch (code)
    {
    case 2:
        return RX ? FF(0x1) : device_info_supports_audio_downmix(info);
    case 3:
    case 9:
        return RX;
    case 8:
        return device_info_has_i2s_audio(info);
    case 12:
        return RX && device_info_supports_audio_downmix(info);
    default:
        return 0;
    }
}

int device_info_hdmi_encoder_audio_source_valid(const device_info* info, int code)
{
    switch (code)
    {
    case 2:
    case 3:
        return 1;
    case 6:
        return FF(0x1);
    case 7:
        return device_info_supports_multichannel_hdmi_audio(info);
    case 8:
        return device_info_has_i2s_audio(info);
    case 9:
        return device_info_has_i2s_input(info);
    default:
        return 0;
    }
}

int device_info_i2s_output_source_valid(const device_info* info, int code)
{
    switch (code)
    {
    case 3:
        return RX ? device_info_supports_i2s_audio(info) : TX ? device_info_has_analog_audio_input(info) : 1;
    case 6:
        return RX   ? device_info_supports_i2s_audio(info) && FF(0x1)
               : TX ? device_info_supports_audio_downmix(info)
                    : 1;
    case 7:
        return device_info_supports_i2s_audio(info) &&
               (!RX || device_info_supports_multichannel_hdmi_audio(info));
    case 8:
        return device_info_has_i2s_audio(info);
    case 10:
        return TRX && device_info_has_analog_audio_input(info);
    case 11:
        return TRX && device_info_supports_i2s_audio(info);
    case 12:
        return TRX && device_info_supports_audio_downmix(info);
    default:
        return 0;
    }
}

// Code 8 on a device without NT I2S gives 8 when it has I2S audio. Code 9, and code 8 on an NT-I2S
// device, give 9 when it has an I2S input. Otherwise the fallback is returned, so an NT-I2S
// receiver with bit 104 asked for 8 gets 9.
static int i2s_or_fallback(const device_info* info, int code, int fallback)
{
    if (code == 8 && !device_info_supports_nt_i2s_audio(info))
    {
        return device_info_has_i2s_audio(info) ? 8 : fallback;
    }
    return device_info_has_i2s_input(info) ? 9 : fallback;
}

// Unlike the other effective-source functions, this maps stored codes without the validity test: 7
// becomes 3 on Tolverin 3.1 or later and 2 otherwise, 12 survives only on a transceiver, and
// unknown codes become 3.
int device_info_analog_audio_output_effective_source(const device_info* info, int code)
{
    switch (code)
    {
    case 2:
    case 3:
        return code;
    case 7:
        return device_info_tolverin_firmware_3_1(info) ? 3 : 2;
    case 8:
    case 9:
        return i2s_or_fallback(info, code, 3);
    case 12:
        return TRX ? 12 : 3;
    default:
        return 3;
    }
}

int device_info_analog_audio_io_effective_source(const device_info* info, int code)
{
    // Valid codes pass unchanged. Otherwise code 2 is used if valid, then 8 with I2S audio, else
    // 0.
    if (device_info_analog_audio_io_source_valid(info, code))
    {
        return code;
    }
    if (device_info_analog_audio_io_source_valid(info, 2))
    {
        return 2;
    }
    return device_info_has_i2s_audio(info) ? 8 : 0;
}

int device_info_hdmi_encoder_effective_audio_source(const device_info* info, int code)
{
    switch (code)
    {
    case 2:
    case 3:
        return code;
    case 6:
        return FF(0x1) ? 6 : 2;
    case 7:
        return device_info_supports_multichannel_hdmi_audio(info) ? 7 : 2;
    case 8:
    case 9:
        return i2s_or_fallback(info, code, 2);
    default:
        return 2;
    }
}

int device_info_i2s_output_effective_source(const device_info* info, int code)
{
    if (device_info_i2s_output_source_valid(info, code))
    {
        return code;
    }
    // The fallbacks are tried in order: 6 and then 3 on NT-I2S devices, 0 without I2S support, 8
    // with I2S audio, and 7 for a transmitter that is not a receiver or has multichannel HDMI
    // audio.
    if (device_info_supports_nt_i2s_audio(info))
    {
        if (device_info_i2s_output_source_valid(info, 6))
        {
            return 6;
        }
        if (device_info_i2s_output_source_valid(info, 3))
        {
            return 3;
        }
    }
    if (!device_info_supports_i2s_audio(info))
    {
        return 0;
    }
    if (device_info_has_i2s_audio(info))
    {
        return 8;
    }
    if (TX && (!RX || device_info_supports_multichannel_hdmi_audio(info)))
    {
        return 7;
    }
    return 0;
}

int device_info_analog_audio_direction(const device_info* info)
{
    // The result is 1 or 0 from the stored source code. Transceivers give 1 for 2, 3, 8, 9 and 12;
    // Tolverin 3.1 or later gives 0 only for 0 and 3; all others give 1 only for 2 and 7.
    int code = device_info_analog_audio_source(info);
    if (TRX)
    {
        return code == 2 || code == 3 || code == 8 || code == 9 || code == 12 ? 1 : 0;
    }
    if (device_info_tolverin_firmware_3_1(info))
    {
        return code == 0 || code == 3 ? 0 : 1;
    }
    return code == 2 || code == 7 ? 1 : 0;
}
