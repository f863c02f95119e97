// Device information record: what one chip-family device reported of itself (hello, about, settings,
// EDIDs, temperature, GPIO, API address), its liveness and change bits; the accessors over its settings
// and the capability tests over its identity, about payload and settings.
#ifndef QUILLON_DEVICE_INFO_H
#define QUILLON_DEVICE_INFO_H

#include "settings_view.h"

#include <stdint.h>

// The identity bytes shown as the device id; device_info_device_id_text turns them into 12 hex
// characters.
#define DEVICE_INFO_ID_SIZE 6
// A hello packet's first 10 bytes are kept as the header. Bytes 2 to 5 give the firmware version,
// and bytes 8-9 hold the packet type.
#define HELLO_HEADER_SIZE 10
// The identity is copied from packet offset 10, so a hello must carry 10 + 16 = 26 bytes.
#define DEVICE_IDENTITY_SIZE 16
// The about buffer always holds 258 bytes, zero-padded when the payload is shorter.
#define ABOUT_SIZE 258
// One EDID slot matches one 256-register range in the register reads below.
#define EDID_SIZE 256
// Number of device_info_liveness_tick calls a device survives without a packet; any applied packet
// resets the count to this value.
#define DEVICE_INFO_LIVENESS 6

// Present flags.
#define INFO_PRESENT_GPIO 0x01u
// Present bits are set by the setters and packet updates and cleared only by device_info_clear or
// a NULL EDID. Settings presence is not among them; it comes from the settings view.
#define INFO_PRESENT_EDID0 0x02u
#define INFO_PRESENT_ABOUT 0x04u
#define INFO_PRESENT_TEMPERATURE 0x08u
#define INFO_PRESENT_EDID1 0x10u

// Information kinds (availability mask).
#define INFO_SETTINGS 0x01u
// Kind bits are what device_info_available reports, what device_info_whats_missing filters and
// what device_info_copy_selected takes as exclude; their values differ from the present bits.
#define INFO_ABOUT 0x02u
#define INFO_EDID0 0x04u
#define INFO_TEMPERATURE 0x08u
#define INFO_GPIO 0x10u
#define INFO_API_ADDRESS 0x20u
#define INFO_EDID1 0x40u

// Change bits.
#define INFO_CHANGED_FIRST_SETTINGS 0x01u
// Change bits are only ever ORed into changes and are reset together by device_info_clear_changes.
// The FIRST bits mark a first arrival, and SETTINGS and DESCRIPTION mark later differences.
#define INFO_CHANGED_SETTINGS 0x02u
#define INFO_CHANGED_FIRST_ABOUT 0x04u
#define INFO_CHANGED_DESCRIPTION 0x08u
// Raised when a register, about, settings, GPIO or API address packet is applied.
#define INFO_CHANGED_INFORMATION 0x10u
// CONNECTED means a hello arrived while inactive. DISCONNECTED means liveness ran down to 0.
// INACTIVE means another packet arrived while inactive and was dropped.
#define INFO_CHANGED_CONNECTED 0x20u
#define INFO_CHANGED_DISCONNECTED 0x40u
#define INFO_CHANGED_INACTIVE 0x80u

// Register ranges of the information reads.
#define REG_EDID0_FIRST 0x80008A00u
// Each EDID range spans 256 registers, one per EDID byte; the temperature range spans 4, one
// 32-bit word. Only packets whose first and last registers match a range exactly are used.
#define REG_EDID0_LAST 0x80008AFFu
#define REG_EDID1_FIRST 0x80005200u
#define REG_EDID1_LAST 0x800052FFu
#define REG_TEMPERATURE_FIRST 0x80008114u
#define REG_TEMPERATURE_LAST 0x80008117u

// Engines as the API reports them.
#define ENGINE_QUILLON_NT 0
#define ENGINE_TOLVERIN 1
#define ENGINE_BOOTLOADER 2
#define ENGINE_AUDIO_BRIDGE 3
#define ENGINE_UNKNOWN 4

// One record per device, filled from its packets; liveness and changes drive the connect,
// disconnect and change reporting.
struct device_info
{
    // Bitmask of INFO_PRESENT_* flags.
    uint32_t present;
    // Taken from the source address of the last packet of 10 bytes or more.
    uint32_t address; // network order
    // Bytes 2-5 hold major, minor, patch and release candidate, as read by
    // device_info_firmware_version.
    uint8_t hello_header[HELLO_HEADER_SIZE];
    // Byte 6 holds the role bits and byte 7 the type. Byte 8 is the build number when role bit
    // 0x02 is set. The first 6 bytes form the device id.
    uint8_t identity[DEVICE_IDENTITY_SIZE];
    // Held by the record and released by device_info_dispose and device_info_clear.
    settings_view settings;
    // Valid only while INFO_PRESENT_ABOUT is set; byte 119 is 255 when the payload was 119 bytes
    // or shorter.
    uint8_t about[ABOUT_SIZE];
    // Slot 0 comes from the 0x80008A00 range and slot 1 from 0x80005200; each is valid only while
    // its present flag is set.
    uint8_t edid[2][EDID_SIZE];
    // Bits 12-23 of the temperature register word times 126; valid while INFO_PRESENT_TEMPERATURE
    // is set.
    int32_t temperature;
    // Filled from four consecutive 32-bit words at offset 38 of a type-32 packet.
    uint32_t gpio[4]; // present, tristate, configured value, status value
    // Raw bytes from offset 10 of a type-35 packet; device_info_available treats 0 as none.
    uint32_t api_address;
    // 0 means inactive; otherwise it is the number of ticks left before a disconnect.
    int32_t liveness;
    // Accumulated INFO_CHANGED_* bits.
    uint32_t changes;
};

// Life of the record.
void device_info_init(device_info* info, const uint8_t* hello_header, const uint8_t* identity);
// Call before the record is dropped or initialised again, since device_info_init zeroes the
// settings view without disposing it.
void device_info_dispose(device_info* info);
void device_info_clear(device_info* info);
void device_info_snapshot(device_info* dst, const device_info* src);
// exclude names the kinds to skip; address and liveness are always copied.
void device_info_copy_selected(device_info* dst, const device_info* src, uint32_t exclude);

// Updates.
void device_info_update_from_packet(device_info* info, const packet* p, int ignore_settings);
// A NULL packet logs an assertion failure and changes nothing.
void device_info_update_settings(device_info* info, packet* p);
void device_info_update_about(device_info* info, const packet* p);
// A length of 0 or below gives an all-zero payload with the security chip byte set to 255.
void device_info_store_about(device_info* info, const uint8_t* bytes, int32_t length);
// slot is 0 or 1; a NULL edid clears the slot's present flag.
void device_info_set_edid(device_info* info, int slot, const uint8_t* edid);

// Liveness and change bits.
void device_info_liveness_tick(device_info* info);
// Restarts the countdown without raising any change bit.
void device_info_refresh_liveness(device_info* info);
int device_info_is_active(const device_info* info);
int device_info_changed(const device_info* info, uint32_t mask);
void device_info_clear_changes(device_info* info);

// Queries.
uint32_t device_info_available(const device_info* info);
// Returns the kinds in mask that the device's type can report and that it has not reported yet.
uint32_t device_info_whats_missing(const device_info* info, uint32_t mask);
int device_info_has_settings(const device_info* info);
int device_info_has_about(const device_info* info);
const uint8_t* device_info_device_id(const device_info* info);
char* device_info_device_id_text(const device_info* info, char* buffer); // 13 bytes
// The about readers return 0 before an about packet arrives.
uint32_t device_info_vendor_id(const device_info* info);
uint32_t device_info_product_id(const device_info* info);
uint32_t device_info_fpga_id(const device_info* info);
uint32_t device_info_board_id(const device_info* info);
// The security chip id and firmware features are read from the about buffer without checking that
// one arrived.
int device_info_security_chip_id(const device_info* info);
uint32_t device_info_firmware_features(const device_info* info);
// About texts (FPGA branch, CPU branch, firmware comment) of at most 40 bytes into a 41-byte buffer.
char* device_info_about_text(const device_info* info, int offset, char* buffer);
// Clones the settings into dst through settings_view_clone_for_write and returns its result.
int device_info_settings_for_write(const device_info* info, settings_view* dst);
// Firmware version: major, minor, patch, build (-1 without the build part), release candidate.
void device_info_firmware_version(const device_info* info, int* major, int* minor, int* patch, int* build,
                                  int* rc);
// The settings' device name (at most 20 bytes) into a 21-byte buffer; "" without one.
char* device_info_name_text(const device_info* info, char* buffer);

// Type and role.
int device_info_is_transmitter(const device_info* info);
int device_info_is_receiver(const device_info* info);
int device_info_is_transceiver(const device_info* info);
int device_info_is_bootloader(const device_info* info);
int device_info_is_audio_bridge(const device_info* info);
int device_info_supports_temperature(const device_info* info);
// True only with settings present and a device that is not a bootloader; device_info_settings_flag
// depends on it.
int device_info_settings_usable(const device_info* info);

// Settings accessors (NULL/0/false where missing or the device condition fails).
const uint8_t* device_info_video_stream(const device_info* info, int i);
// The indexed accessors pass i unchanged to the settings view.
const uint8_t* device_info_video_subscription(const device_info* info, int i);
audio_view device_info_audio_stream(const device_info* info, int i);
audio_view device_info_hdmi_audio_stream(const device_info* info, int i);
audio_view device_info_i2s_audio_stream(const device_info* info, int i);
audio_view device_info_audio_subscription(const device_info* info, int i);
audio_view device_info_hdmi_audio_subscription(const device_info* info, int i);
audio_view device_info_i2s_audio_subscription(const device_info* info, int i);
audio_view device_info_multi_audio_subscription(const device_info* info, int i);
const uint8_t* device_info_uart_config(const device_info* info, int i);
const uint8_t* device_info_rs232_stream(const device_info* info, int i);
const uint8_t* device_info_infrared_stream(const device_info* info, int i);
const uint8_t* device_info_cec_stream0(const device_info* info);
const uint8_t* device_info_cec_stream1(const device_info* info);
int device_info_has_cec_stream0(const device_info* info);
int device_info_has_cec_stream1(const device_info* info);
const uint8_t* device_info_hdmi_input_video(const device_info* info);
int device_info_has_hdmi_input_video(const device_info* info);
const uint8_t* device_info_hdmi_output_video(const device_info* info);
int device_info_has_hdmi_output_video(const device_info* info);
const uint8_t* device_info_hdmi_input_timing(const device_info* info);
int device_info_has_hdmi_input_timing(const device_info* info);
const uint8_t* device_info_hdmi_output_timing(const device_info* info);
int device_info_has_hdmi_output_timing(const device_info* info);
int device_info_has_hdr(const device_info* info);
int device_info_hdr_type(const device_info* info);
const uint8_t* device_info_audio_details(const device_info* info);
int device_info_has_audio_details(const device_info* info);
const uint8_t* device_info_audio_details_extended(const device_info* info);
int device_info_has_audio_details_extended(const device_info* info);
const uint8_t* device_info_i2s_output_source(const device_info* info);
int device_info_has_i2s_output_source(const device_info* info);
const uint8_t* device_info_i2s_input_config(const device_info* info);
int device_info_has_i2s_input_config(const device_info* info);
const uint8_t* device_info_audio_cfg(const device_info* info, int i);
const uint8_t* device_info_audio_status(const device_info* info, int i);
int device_info_audio_cfg_count(const device_info* info);
int device_info_audio_status_count(const device_info* info);
int device_info_audio_xpt_in_count(const device_info* info);
const uint8_t* device_info_audio_xpt_in(const device_info* info, int i);
int device_info_audio_xpt_out_count(const device_info* info);
const uint8_t* device_info_audio_xpt_out(const device_info* info, int i);
const uint8_t* device_info_color_generator(const device_info* info);
int device_info_has_color_generator(const device_info* info);
const uint8_t* device_info_usb_extender_config(const device_info* info);
int device_info_has_usb_extender_config(const device_info* info);
const uint8_t* device_info_bitmap_overlay(const device_info* info);
const uint8_t* device_info_thumbnail_config(const device_info* info);
const uint8_t* device_info_ip_config(const device_info* info);
const uint8_t* device_info_name(const device_info* info);
int device_info_display_mode(const device_info* info);
int device_info_hdmi_encoder_audio_source(const device_info* info);
int device_info_analog_audio_source(const device_info* info);
int device_info_video_input_selection(const device_info* info);
int device_info_settings_flag(const device_info* info, uint32_t mask);
int device_info_settings_option(const device_info* info, uint32_t mask);
int device_info_network_port_supports_speed(const device_info* info, int speed);
int device_info_network_port_speed(const device_info* info);
int device_info_network_port_link_speed(const device_info* info);
uint32_t device_info_mute_msec(const device_info* info);
// Crosspoint channel pair: input index and input channel of each channel, channel -1 when muted.
struct xpt_pair
{
    // Input indices of the first and second channel; in an output element both hold the same
    // index.
    int input[2];
    // Channel 0 comes from the low nibble and channel 1 from the high nibble of the element's
    // channel byte; a nibble of 0xF gives -1.
    int channel[2];
};
// pair selects a 3-byte group: the input of the first channel, the input of the second, then the
// shared channel byte.
xpt_pair xpt_in_pair(const uint8_t* element, int pair);
// An output element has one input byte shared by both channels, followed by the channel byte.
xpt_pair xpt_out_pair(const uint8_t* element);

// Capability tests.
int has_hardware(const device_info* info, int bit);
// device_info_whats_missing uses this with 0x1000 for GPIO and 0x8000 for the API address.
int has_firmware_features(const device_info* info, uint32_t mask);
int device_info_is_tolverin_engine(const device_info* info);
int device_info_is_nt_engine(const device_info* info);
int device_info_feature_tier(const device_info* info);
int device_info_engine(const device_info* info);
int device_info_has_analog_audio_input(const device_info* info);
int device_info_has_analog_audio_output(const device_info* info);
int device_info_has_analog_audio_input_output(const device_info* info);
int device_info_has_button(const device_info* info, int i);
int device_info_button_supports_send_edid(const device_info* info, int i);
int device_info_button_supports_switch_input(const device_info* info, int i);
int device_info_has_usb_extender_chip(const device_info* info);
int device_info_has_usb_icron_chip_local(const device_info* info);
int device_info_has_usb_icron_chip_remote(const device_info* info);
int device_info_usb_icron_chip_mac(const device_info* info, uint8_t* buffer);
int device_info_has_network_switch(const device_info* info);
int device_info_has_network_port_0(const device_info* info);
int device_info_has_network_port_1(const device_info* info);
int device_info_network_port_active(const device_info* info, int i);
int device_info_has_second_video_input(const device_info* info);
int device_info_has_frame_buffer(const device_info* info);
int device_info_supports_frame_buffer_mode(const device_info* info);
int device_info_supports_multiview_display_mode(const device_info* info);
int device_info_supports_multiview(const device_info* info);
int device_info_supports_wall_fast_switch(const device_info* info);
int device_info_tolverin_receiver_full_tier(const device_info* info);
int device_info_supports_device_test(const device_info* info);
int device_info_has_frame_rate_converter(const device_info* info);
int device_info_has_scaler(const device_info* info);
int device_info_scaler_usable(const device_info* info);
int device_info_has_null_source(const device_info* info);
int device_info_has_video_compressor(const device_info* info);
int device_info_has_video_decompressor(const device_info* info);
int device_info_has_bitmap_overlay(const device_info* info);
int device_info_has_thumbnail_generator(const device_info* info);
int device_info_supports_hdmi_2_0(const device_info* info);
int device_info_max_pixel_clock_ok(const device_info* info, uint32_t pixel_clock);
int device_info_has_gpio(const device_info* info);
int device_info_has_cec(const device_info* info);
int device_info_reports_api_address(const device_info* info);
int device_info_uart_has_alternate_pins(const device_info* info);
int device_info_infrared_data_length_max(const device_info* info);
int device_info_register_packet_type(const device_info* info);
int device_info_supports_64k_erase(const device_info* info);
int device_info_has_status_word(const device_info* info);
int device_info_supports_secure_av(const device_info* info);
int device_info_supports_remove_audio(const device_info* info);
int device_info_supports_range_signalling(const device_info* info);
int device_info_supports_frame_buffer_delay(const device_info* info);
int device_info_i2s_stream_restricted(const device_info* info);
int device_info_supports_extended_multicast_range(const device_info* info);
int device_info_supports_any_multicast_address(const device_info* info);
int device_info_supports_compression_version_2(const device_info* info);
int device_info_compression_version(const device_info* info);
int device_info_supports_audio_downmix(const device_info* info);
int device_info_supports_genlock_hdmi_audio(const device_info* info);
int device_info_supports_multichannel_hdmi_audio(const device_info* info);
int device_info_supports_i2s_audio(const device_info* info);
int device_info_supports_nt_i2s_audio(const device_info* info);
int device_info_has_i2s_audio(const device_info* info);
int device_info_has_i2s_input(const device_info* info);
int device_info_has_i2s_output(const device_info* info);
int device_info_i2s_data_lanes(const device_info* info);
int device_info_tolverin_firmware_3_1(const device_info* info);
int device_info_has_local_loop(const device_info* info);

// Counts.
int device_info_video_stream_count(const device_info* info);
int device_info_video_stream_valid(const device_info* info, int i);
int device_info_video_subscription_count(const device_info* info);
int device_info_audio_stream_count(const device_info* info);
int device_info_hdmi_audio_stream_count(const device_info* info);
int device_info_i2s_audio_stream_count(const device_info* info);
int device_info_audio_subscription_count(const device_info* info);
int device_info_hdmi_audio_subscription_count(const device_info* info);
int device_info_i2s_audio_subscription_count(const device_info* info);
int device_info_multi_audio_subscription_count(const device_info* info);
int device_info_i2s_audio_input_count(const device_info* info);
int device_info_i2s_audio_output_count(const device_info* info);
int device_info_uart_count(const device_info* info);
int device_info_infrared_decoder_count(const device_info* info);
int device_info_infrared_encoder_count(const device_info* info);
int device_info_cec_count(const device_info* info);
int device_info_led_count(const device_info* info);

// Status from the settings.
int device_info_is_point_to_point(const device_info* info);
int device_info_boot_status(const device_info* info);
int device_info_update_in_progress(const device_info* info);
int device_info_locate_mode(const device_info* info);
int device_info_remove_audio(const device_info* info);
int device_info_auto_stop(const device_info* info);
int device_info_has_error_code(const device_info* info);
int device_info_error_code(const device_info* info);
int device_info_local_loop_video_stream0(const device_info* info);
int device_info_local_loop_video_stream1(const device_info* info);
int device_info_local_loop_audio(const device_info* info, int stream_type);

// Audio sources.
int device_info_analog_audio_output_source_valid(const device_info* info, int code);
int device_info_analog_audio_io_source_valid(const device_info* info, int code);
int device_info_hdmi_encoder_audio_source_valid(const device_info* info, int code);
int device_info_i2s_output_source_valid(const device_info* info, int code);
int device_info_analog_audio_output_effective_source(const device_info* info, int code);
int device_info_analog_audio_io_effective_source(const device_info* info, int code);
int device_info_hdmi_encoder_effective_audio_source(const device_info* info, int code);
int device_info_i2s_output_effective_source(const device_info* info, int code);
int device_info_analog_audio_direction(const device_info* info);

#endif
