// Settings-write requests: the request kind that sends a device its settings with fields changed and
// waits for the device to confirm them, and the property setters of "set ... property" built on it.
#ifndef QUILLON_SETTINGS_WRITE_H
#define QUILLON_SETTINGS_WRITE_H

#include "device_operations.h"
#include "request.h"

// Properties written through settings writes.
#define PROPERTY_ANALOG_AUDIO_IO_SOURCE 0
#define PROPERTY_ANALOG_AUDIO_DIRECTION 1
#define PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE 2
#define PROPERTY_REMOVE_AUDIO 3
#define PROPERTY_COMPRESSOR_VERSION 4
#define PROPERTY_DECOMPRESSOR_VERSION 5
#define PROPERTY_GIGABIT_PORT_1_ENABLE 6
#define PROPERTY_HDCP_SUPPORT_ENABLE 7
#define PROPERTY_HDCP_22_SUPPORT_DISABLE 8
#define PROPERTY_ALWAYS_COMPRESS 9
#define PROPERTY_HDMI_ENCODER_AUDIO_SOURCE 10
#define PROPERTY_I2S_OUTPUT_SOURCE 11
#define PROPERTY_LOCATE_MODE 12
#define PROPERTY_NETWORK_PORT_SPEED 13
#define PROPERTY_AUTO_STOP 14
#define PROPERTY_HDMI_DECODER_SOURCE 15
#define PROPERTY_MUTE_MSEC 16

struct property_args
{
    obj_header header;
    int kind;
    int instance; // network port, HDMI audio subscription
    uint32_t value;
};

#define UART_SET_BAUD_RATE 0x01
#define UART_SET_DATA_BITS 0x02
#define UART_SET_STOP_BITS 0x04
#define UART_SET_PARITY 0x08
#define UART_SET_PINS 0x10
struct uart_args
{
    obj_header header;
    uint32_t set;
    int index;
    uint32_t baud_rate;
    int data_bits;
    int stop_bits;
    int parity; // 0 NONE, 1 EVEN, 2 ODD
    int pins;   // 0 DEFAULT, 1 ALTERNATE
};

#define USB_SET_EXTENDER_TYPE 0x01
#define USB_SET_PROGRAM_MODE 0x02
#define USB_SET_RS232_PORT 0x04
struct usb_extender_args
{
    obj_header header;
    uint32_t set;
    int chip; // 0 local, 1 remote
    int type_flag;
    int program_mode; // 0 NONE, 1 EEPROM, 2 FIRMWARE
    uint32_t rs232_port;
};

#define COLOR_SET_ENABLE 0x01
#define COLOR_SET_COLOR 0x02
struct color_generator_args
{
    obj_header header;
    uint32_t set;
    int enable;
    uint32_t color;
};

extern const obj_class property_args_class;
extern const obj_class uart_args_class;
extern const obj_class usb_extender_args_class;
extern const obj_class color_generator_args_class;

// A settings-write request around the argument object; NULL when memory runs out. The caller sets its
// enqueue and run hooks and submits it.
request* settings_write_request_create(connection* conn, void* argument);
int request_hook_start_settings_write(device_request* dr);
int request_hook_packet_confirm_settings(device_request* dr, int type, packet* p);
// Run-hook body of every settings write: while no confirmation is held, clone the device's settings,
// let the edit change the copy, send it; then ask for what the result still lacks.
typedef void (*settings_edit_fn)(device_request* dr, settings_view* copy);
void settings_write_run(device_request* dr, int from_watchdog, settings_edit_fn edit);
// Clones the device's settings, lets the edit change the copy and sends it; a device without settings
// (or no room for the copy) completes with its error.
void settings_write_send(device_request* dr, settings_edit_fn edit);
// Creates the settings write around the argument (taking over its reference), sets its hooks and
// submits it; the out-of-memory answer when the argument or the request is missing.
json_value* settings_write_submit(connection* conn, const device_target* target, void* argument,
                                  request_enqueue_fn enqueue, request_run_fn run);

// Switches the bitmap overlay off in a write copy (bit 0 of the overlay block's flags byte) when the
// settings hold the block.
void overlay_disable_in_settings(settings_view* copy);

// Value checks of the property setters: NULL when accepted, else the ILLEGAL_ARGUMENT response.

json_value* property_value_check(int kind, int instance, uint32_t value);
// The enqueue check: 0 when the device may be written, 1 when the device request is done without a
// write, else a device error code with its message (NULL for the code's own).
int property_enqueue_check(const device_info* info, const property_args* args, const char** message);
// The change in a write copy (info: the device's information the copy came from).
void property_apply(settings_view* copy, const device_info* info, const property_args* args);

int uart_enqueue_check(const device_info* info, const uart_args* args, const char** message);
void uart_apply(settings_view* copy, const uart_args* args);
int usb_extender_enqueue_check(const device_info* info, const usb_extender_args* args, const char** message);
void usb_extender_apply(settings_view* copy, const usb_extender_args* args);
int color_generator_enqueue_check(const device_info* info, const color_generator_args* args,
                                  const char** message);
void color_generator_apply(settings_view* copy, const color_generator_args* args);

// The property setters that the "set" command reaches by name; handled 0 for another name.
json_value* settings_property_set(connection* conn, const device_target* target, const char* setter,
                                  int instance, uint32_t value, int* handled);
json_value* set_usb_extender_type(connection* conn, const device_target* target, int chip, int type_flag);

// Audio crosspoint, I2S input and AUDIO_CFG node settings.
#define AUDIO_SET_XPT_IN 0
#define AUDIO_SET_XPT_OUT 1
#define AUDIO_SET_I2S_SAMPLING_FREQUENCY 2
#define AUDIO_SET_I2S_CHANNEL_COUNT 3
#define AUDIO_SET_CFG_CHANNEL_ALLOCATION 4
#define AUDIO_SET_CFG_SAMPLING_FREQUENCY 5
#define AUDIO_SET_CFG_CHANNEL_COUNT 6
struct audio_setting_args
{
    obj_header header;
    int kind;
    int index; // crosspoint or AUDIO_CFG node; 0 for the I2S input
    int value; // code or count
    audio_xpt_args xpt;
};
extern const obj_class audio_setting_args_class;
// DEVICE_ERROR_DEVICE_TYPE when the device cannot take the setting, else 0.
int audio_setting_enqueue_check(const device_info* info, const audio_setting_args* args);
void audio_setting_apply(settings_view* copy, const audio_setting_args* args);
// The I2S input and AUDIO_CFG setters of "set ... property"; handled 0 for another name.
json_value* audio_setting_set(connection* conn, const device_target* target, const char* setter, int instance,
                              uint32_t value, int* handled);

#endif
