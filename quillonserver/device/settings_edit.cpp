// What the property, UART, USB extender and colour generator setters accept, which devices they may
// write, and the change each makes in a write copy of the settings.
#include "settings_write.h"

#include "response.h"

#include <string.h>

// Clears only bit 0 of byte 16 in the first element of the bitmap overlay block and leaves that
// byte's other bits as they are. When the copy has no such block, the copy is left unchanged.
void overlay_disable_in_settings(settings_view* copy)
{
    uint8_t* overlay = settings_view_block(copy, BLOCK_BITMAP_OVERLAY);
    if (overlay != NULL)
    {
        // The mask keeps every bit except bit 0. For example, 0x07 becomes 0x06 and 0x06 stays
        // 0x06.
        overlay[16] &= (uint8_t)~0x01u;
    }
}

// Touches nothing in the object, so destroying an args object of any of the four classes below
// releases no members.
static void args_destroy(void* obj)
{
    (void)obj;
}

// Each class pairs its args struct's size with the shared no-op destructor.
const obj_class property_args_class = {sizeof(property_args), args_destroy};
const obj_class uart_args_class = {sizeof(uart_args), args_destroy};
const obj_class usb_extender_args_class = {sizeof(usb_extender_args), args_destroy};
const obj_class color_generator_args_class = {sizeof(color_generator_args), args_destroy};

// Settings flags (the feature-disable byte) and status word bits written here.
#define FLAGS_GIGABIT_PORT_1_DISABLED 0x03u
#define FLAGS_USB_EXTENDER_TYPE 0x10u
#define FLAGS_HDCP_DISABLED 0x20u
#define FLAGS_HDCP_22_DISABLED 0x40u
#define STATUS_COMPRESSION_V2 0x0040u
#define STATUS_REMOVE_AUDIO 0x0400u
#define STATUS_AUTO_STOP 0x1000u
#define STATUS_ALWAYS_COMPRESS 0x4000u
#define STATUS_LOCATE_MODE 0x8000u

#define INVALID_PROPERTY_VALUE "Invalid property value"

// Linear search that returns 1 on the first match and 0 when no entry matches, including when
// count is 0.
static int one_of(uint32_t value, const uint32_t* list, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        if (list[i] == value)
        {
            return 1;
        }
    }
    return 0;
}
// The element count comes from sizeof, so this works only on true arrays in scope, such as the
// static tables below, and not on pointers.
#define ONE_OF(value, list) one_of(value, list, sizeof list / sizeof list[0])

// Tables of the codes each source property accepts. Any code not listed makes property_value_check
// refuse the request.
static const uint32_t analog_sources[] = {2, 3, 8, 9, 12};
static const uint32_t direction_values[] = {0, 2, 3, 8, 9, 12};
static const uint32_t encoder_sources[] = {2, 3, 6, 7, 8, 9};
static const uint32_t i2s_sources[] = {3, 6, 7, 8, 10, 11, 12};
static const uint32_t decoder_sources[] = {0, 1, 32};

// Every refusal in this file is an illegal-argument error that carries the given text.
static json_value* refuse(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

// Checks only the value's range and the instance number, without looking at any device. It returns
// NULL when the value is accepted, or an error response to send back otherwise.
json_value* property_value_check(int kind, int instance, uint32_t value)
{
    int accepted;
    switch (kind)
    {
    case PROPERTY_ANALOG_AUDIO_IO_SOURCE:
    case PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE:
        accepted = ONE_OF(value, analog_sources);
        break;
    case PROPERTY_ANALOG_AUDIO_DIRECTION:
        accepted = ONE_OF(value, direction_values);
        break;
    case PROPERTY_COMPRESSOR_VERSION:
    case PROPERTY_DECOMPRESSOR_VERSION:
        // Checked on its own, so that a bad version gets its own message instead of the generic
        // invalid-value text.
        if (value != 1 && value != 2)
        {
            return refuse("Invalid or unsupported compression format version");
        }
        accepted = 1;
        break;
    case PROPERTY_HDMI_ENCODER_AUDIO_SOURCE:
        accepted = ONE_OF(value, encoder_sources);
        break;
    case PROPERTY_I2S_OUTPUT_SOURCE:
        accepted = ONE_OF(value, i2s_sources);
        break;
    case PROPERTY_NETWORK_PORT_SPEED:
        // Only ports 0 and 1 are checked here. The speed code is then limited to 0 through 4.
        if (instance != 0 && instance != 1)
        {
            return refuse("Invalid network port number");
        }
        accepted = value <= 4;
        break;
    case PROPERTY_HDMI_DECODER_SOURCE:
        accepted = ONE_OF(value, decoder_sources);
        break;
    case PROPERTY_MUTE_MSEC:
        // Only instance 0 is accepted. Any millisecond value passes, because there is no range
        // check on it.
        if (instance != 0)
        {
            return refuse("Invalid HDMI audio subscription number");
        }
        accepted = 1;
        break;
    // Any kind not named above is treated as a boolean, so only 0 and 1 pass.
    default: // the boolean properties
        accepted = value <= 1;
        break;
    }
    // The switch sets accepted in every case that does not return early, so it is always
    // initialised here.
    return accepted ? NULL : refuse(INVALID_PROPERTY_VALUE);
}

// A block of the copy whose elements hold at least `size` bytes; NULL otherwise.
static uint8_t* block_holding(const settings_view* view, int type, int size)
{
    // Both conditions are needed: the block must be present, and its element size must reach size.
    // A caller that asks for 5 can then index bytes 0 to 4 without going past the element.
    uint8_t* block = settings_view_block(view, type);
    return block != NULL && view->blocks[type].size >= size ? block : NULL;
}

// The network port speed setting and the HDMI audio mute time live in the device status block.
static uint8_t* status_block(const settings_view* view, int beyond)
{
    // Only 10 selects the size > 10 test. Any other value uses the size > 15 test. Callers index
    // byte 8 or bytes 12 to 15, which these sizes keep in range.
    int present = beyond == 10 ? view->status_above_10 : view->status_above_15;
    return present ? settings_view_block(view, BLOCK_STATUS) : NULL;
}

// Maps a capability test onto this file's result codes. True gives 0 (accepted), and false gives
// the device-type error.
static int device_type_unless(int condition)
{
    return condition ? 0 : DEVICE_ERROR_DEVICE_TYPE;
}

// Checks whether this device may take the property, after property_value_check has accepted the
// value. It returns 0 when the change should be applied, 1 when the change is accepted but nothing
// is written, or an error code. It always sets the message to NULL.
int property_enqueue_check(const device_info* info, const property_args* args, const char** message)
{
    *message = NULL;
    int value = (int)args->value;
    switch (args->kind)
    {
    case PROPERTY_ANALOG_AUDIO_IO_SOURCE:
        return device_type_unless(device_info_is_transmitter(info) &&
                                  device_info_has_analog_audio_input_output(info) &&
                                  device_info_analog_audio_io_source_valid(info, value));
    case PROPERTY_ANALOG_AUDIO_DIRECTION:
        return device_type_unless(device_info_is_transmitter(info) &&
                                  device_info_has_analog_audio_input_output(info));
    case PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE:
        return device_type_unless(device_info_is_receiver(info) &&
                                  device_info_has_analog_audio_output(info) &&
                                  device_info_analog_audio_output_source_valid(info, value));
    case PROPERTY_REMOVE_AUDIO:
        return device_type_unless(device_info_supports_remove_audio(info));
    case PROPERTY_COMPRESSOR_VERSION:
        // Version 1 needs only a compressor. Version 2 also needs compression version 2 support,
        // so version 2 on a device without that support gives the device-type error.
        return device_type_unless(device_info_has_video_compressor(info) &&
                                  (value != 2 || device_info_supports_compression_version_2(info)));
    case PROPERTY_DECOMPRESSOR_VERSION:
        return device_type_unless(device_info_has_video_decompressor(info) &&
                                  (value != 2 || device_info_supports_compression_version_2(info)));
    // No device test is made: every device accepts this property.
    case PROPERTY_GIGABIT_PORT_1_ENABLE:
        return 0;
    case PROPERTY_HDCP_SUPPORT_ENABLE:
        return device_type_unless(device_info_is_transmitter(info));
    case PROPERTY_HDCP_22_SUPPORT_DISABLE:
        return device_type_unless(device_info_is_transmitter(info) && device_info_is_tolverin_engine(info));
    case PROPERTY_ALWAYS_COMPRESS:
        return device_type_unless(device_info_has_video_compressor(info) &&
                                  device_info_has_status_word(info));
    case PROPERTY_HDMI_ENCODER_AUDIO_SOURCE:
        return device_type_unless(device_info_is_receiver(info) &&
                                  device_info_hdmi_encoder_audio_source_valid(info, value));
    case PROPERTY_I2S_OUTPUT_SOURCE:
        return device_type_unless(device_info_has_i2s_output(info) &&
                                  device_info_i2s_output_source_valid(info, value));
    case PROPERTY_LOCATE_MODE:
        return device_type_unless(device_info_has_status_word(info));
    case PROPERTY_NETWORK_PORT_SPEED:
        if (args->instance == 0)
        {
            // Port 0 runs at its one speed: only that "change" is accepted, and nothing is written.
            return device_info_has_network_port_0(info) && value == 0 ? 1 : DEVICE_ERROR_DEVICE_TYPE;
        }
        // Port 1 must exist, and the device must support the requested speed code.
        if (!device_info_has_network_port_1(info) || !device_info_network_port_supports_speed(info, value))
        {
            return DEVICE_ERROR_DEVICE_TYPE;
        }
        // Without a status block larger than 10 bytes there is nowhere to store the speed. The
        // request then gets the same accepted-but-not-written result as port 0.
        return status_block(&info->settings, 10) == NULL ? 1 : 0;
    case PROPERTY_AUTO_STOP:
        return device_type_unless(device_info_has_scaler(info) && device_info_has_status_word(info));
    case PROPERTY_HDMI_DECODER_SOURCE:
        // Source 0 is open to every transmitter. Any other source also needs a second video input.
        return device_type_unless(device_info_is_transmitter(info) &&
                                  (value == 0 || device_info_has_second_video_input(info)));
    case PROPERTY_MUTE_MSEC:
        // The mute time is stored at bytes 12 to 15 of the status block, so the block must be
        // larger than 15 bytes.
        return device_type_unless(status_block(&info->settings, 15) != NULL);
    default:
        // Reaching this means a kind that property_value_check treated as boolean but that has no
        // device rule here.
        return DEVICE_ERROR_INTERNAL_ERROR;
    }
}

// Sets or clears the same bits of the status word depending on on. When the copy has no status
// word, the status accessors write nothing.
static void status_bit(settings_view* copy, uint32_t bit, int on)
{
    if (on)
    {
        settings_view_set_status(copy, bit);
    }
    else
    {
        settings_view_clear_status(copy, bit);
    }
}

// Same as status_bit, but for the feature-disable flags byte of the header.
static void flags_bits(settings_view* copy, uint32_t bits, int on)
{
    if (on)
    {
        settings_view_set_flags(copy, bits);
    }
    else
    {
        settings_view_clear_flags(copy, bits);
    }
}

// The source that the analog audio port keeps when it turns into an input: the current one when it
// still fits, else the first valid of the asked one and the usual choices.
static int direction_source(const settings_view* copy, const device_info* info, int value)
{
    // The current source comes first, so a setting that is still valid as an input is kept. For
    // example, if the current source is 12 and 12 is valid, asking for 3 keeps 12. Otherwise the
    // asked value is tried, then 3, 12, 2, 8 and 9 in that order.
    const int choices[] = {settings_view_analog_audio_source(copy), value, 3, 12, 2, 8, 9};
    for (int choice : choices)
    {
        if (device_info_analog_audio_io_source_valid(info, choice))
        {
            return choice;
        }
    }
    // When no choice is valid, property_apply leaves the stored source unchanged.
    return -1;
}

// Writes one accepted property into the write copy. Every write goes through an accessor or a
// size-checked block, so a field the copy lacks is skipped without error.
void property_apply(settings_view* copy, const device_info* info, const property_args* args)
{
    uint32_t value = args->value;
    switch (args->kind)
    {
    case PROPERTY_ANALOG_AUDIO_IO_SOURCE:
    case PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE:
        settings_view_set_analog_audio_source(copy, (int)value);
        break;
    case PROPERTY_ANALOG_AUDIO_DIRECTION:
        // Direction 0 is stored as analog source 0. Any other direction stores an input source
        // that direction_source picks.
        if (value == 0)
        {
            settings_view_set_analog_audio_source(copy, 0);
        }
        else
        {
            int source = direction_source(copy, info, (int)value);
            if (source >= 0)
            {
                settings_view_set_analog_audio_source(copy, source);
            }
        }
        break;
    case PROPERTY_REMOVE_AUDIO:
        status_bit(copy, STATUS_REMOVE_AUDIO, value != 0);
        break;
    case PROPERTY_COMPRESSOR_VERSION:
    case PROPERTY_DECOMPRESSOR_VERSION:
        // Compressor and decompressor share one status bit: version 2 sets it, and version 1
        // clears it.
        status_bit(copy, STATUS_COMPRESSION_V2, value == 2);
        break;
    case PROPERTY_GIGABIT_PORT_1_ENABLE:
        // The mask has two bits (0x03), and both are set or cleared together. The property is an
        // enable, so value 0 sets the disable bits.
        flags_bits(copy, FLAGS_GIGABIT_PORT_1_DISABLED, value == 0);
        break;
    case PROPERTY_HDCP_SUPPORT_ENABLE:
        // Also inverted: an enable value of 0 sets the HDCP disable bit.
        flags_bits(copy, FLAGS_HDCP_DISABLED, value == 0);
        break;
    case PROPERTY_HDCP_22_SUPPORT_DISABLE:
        // Not inverted, because the property itself is a disable: any nonzero value sets the bit.
        flags_bits(copy, FLAGS_HDCP_22_DISABLED, value != 0);
        break;
    case PROPERTY_ALWAYS_COMPRESS:
        status_bit(copy, STATUS_ALWAYS_COMPRESS, value != 0);
        break;
    case PROPERTY_HDMI_ENCODER_AUDIO_SOURCE:
        settings_view_set_encoder_audio_source(copy, (int)value);
        break;
    case PROPERTY_I2S_OUTPUT_SOURCE:
    {
        // Needs an element of at least 1 byte, because only byte 0 is written.
        uint8_t* block = block_holding(copy, BLOCK_I2S_OUTPUT_SOURCE, 1);
        if (block != NULL)
        {
            block[0] = (uint8_t)value;
        }
        break;
    }
    case PROPERTY_LOCATE_MODE:
        status_bit(copy, STATUS_LOCATE_MODE, value != 0);
        break;
    case PROPERTY_NETWORK_PORT_SPEED:
    {
        uint8_t* block = status_block(copy, 10);
        // Instance 0 is never written. The enqueue check accepts port 0 only as a change that
        // writes nothing.
        if (args->instance == 1 && block != NULL)
        {
            block[8] = (uint8_t)value;
        }
        break;
    }
    case PROPERTY_AUTO_STOP:
        status_bit(copy, STATUS_AUTO_STOP, value != 0);
        break;
    case PROPERTY_HDMI_DECODER_SOURCE:
    {
        // Bits 3 to 5 (mask 0x38) are cleared first, so a stale selection cannot leak through.
        // Other bits are kept. For example, 0x3F becomes 0x07.
        int selection = settings_view_video_input_selection(copy) & ~0x38;
        // Sources from 32 upward set bit 3 plus (value minus 32) in bits 4 to 5. Lower sources set
        // only bits 4 to 5. For example, with the cleared value 0x07, value 33 gives 0x07 | 0x08 |
        // 0x10 = 0x1F, and value 2 gives 0x07 | 0x20 = 0x27.
        selection |= value >= 32 ? 0x08 | (int)(((value - 32) & 3) << 4) : (int)((value & 3) << 4);
        settings_view_set_video_input_selection(copy, selection);
        break;
    }
    case PROPERTY_MUTE_MSEC:
    {
        uint8_t* block = status_block(copy, 15);
        if (block != NULL)
        {
            // Stored little-endian in bytes 12 to 15. The size > 15 test keeps all four bytes
            // inside the element.
            put_le32(block + 12, value);
        }
        break;
    }
    default:
        break;
    }
}

// The UART index must lie between 0 and the device's UART count minus 1. Negative or too-large
// indices get the device-type error.
int uart_enqueue_check(const device_info* info, const uart_args* args, const char** message)
{
    *message = NULL;
    if (args->index < 0 || args->index >= device_info_uart_count(info))
    {
        return DEVICE_ERROR_DEVICE_TYPE;
    }
    // Choosing pin set 1 is allowed only on UART 0 of a device that has alternate pins. Other pin
    // values are not checked here.
    if ((args->set & UART_SET_PINS) && args->pins == 1 &&
        (args->index != 0 || !device_info_uart_has_alternate_pins(info)))
    {
        return DEVICE_ERROR_DEVICE_TYPE;
    }
    return 0;
}

// Writes only the fields whose flag is in args->set. If the UART element is absent, nothing is
// written at all.
void uart_apply(settings_view* copy, const uart_args* args)
{
    uint8_t* uart = settings_view_uart(copy, args->index);
    if (uart == NULL)
    {
        return;
    }
    if (args->set & UART_SET_BAUD_RATE)
    {
        // The baud rate takes bytes 0 to 3, little-endian. Data bits, stop bits and parity then
        // take one byte each at offsets 4, 5 and 6.
        put_le32(uart, args->baud_rate);
    }
    if (args->set & UART_SET_DATA_BITS)
    {
        uart[4] = (uint8_t)args->data_bits;
    }
    if (args->set & UART_SET_STOP_BITS)
    {
        uart[5] = (uint8_t)args->stop_bits;
    }
    if (args->set & UART_SET_PARITY)
    {
        uart[6] = (uint8_t)args->parity;
    }
    if (args->set & UART_SET_PINS)
    {
        // Only bit 0 of byte 7 changes. For example, 0x06 with pins 1 becomes 0x07, and 0x07 with
        // pins 0 becomes 0x06.
        uart[7] = (uint8_t)((uart[7] & ~1u) | (args->pins == 1 ? 1u : 0u));
    }
}

// Each requested field has its own device test, and the first test that fails decides the result.
// Only the RS-232 port failure sets a message.
int usb_extender_enqueue_check(const device_info* info, const usb_extender_args* args, const char** message)
{
    *message = NULL;
    if (!device_info_has_usb_extender_chip(info))
    {
        return DEVICE_ERROR_DEVICE_TYPE;
    }
    // Chip 0 is tested against the local chip, and any other chip number against the remote chip.
    if ((args->set & USB_SET_EXTENDER_TYPE) &&
        !(args->chip == 0 ? device_info_has_usb_icron_chip_local(info)
                          : device_info_has_usb_icron_chip_remote(info)))
    {
        return DEVICE_ERROR_DEVICE_TYPE;
    }
    // The port number is unsigned, so only the upper bound is needed. For example, with 2 UARTs,
    // port 2 is refused.
    if ((args->set & USB_SET_RS232_PORT) && args->rs232_port >= (uint32_t)device_info_uart_count(info))
    {
        *message = "This RS-232 port number does not exist on this device";
        return DEVICE_ERROR_DEVICE_TYPE;
    }
    // Program mode and RS-232 port are stored in the USB extender block, so either one needs that
    // configuration.
    if ((args->set & (USB_SET_PROGRAM_MODE | USB_SET_RS232_PORT)) &&
        !device_info_has_usb_extender_config(info))
    {
        return DEVICE_ERROR_DEVICE_TYPE;
    }
    return 0;
}

void usb_extender_apply(settings_view* copy, const usb_extender_args* args)
{
    // The type is a header flag bit, so it is written before the block check and is kept even when
    // the copy has no extender block.
    if (args->set & USB_SET_EXTENDER_TYPE)
    {
        flags_bits(copy, FLAGS_USB_EXTENDER_TYPE, args->type_flag != 0);
    }
    // Two bytes are needed: the program mode at byte 0 and the RS-232 port at byte 1.
    uint8_t* config = block_holding(copy, BLOCK_USB_EXTENDER, 2);
    if (config == NULL)
    {
        return;
    }
    if (args->set & USB_SET_PROGRAM_MODE)
    {
        config[0] = (uint8_t)args->program_mode;
    }
    if (args->set & USB_SET_RS232_PORT)
    {
        config[1] = (uint8_t)args->rs232_port;
    }
}

// The decision rests on the device alone. The args are not looked at, and no message is set.
int color_generator_enqueue_check(const device_info* info, const color_generator_args* args,
                                  const char** message)
{
    (void)args;
    *message = NULL;
    return device_type_unless(device_info_has_color_generator(info));
}

void color_generator_apply(settings_view* copy, const color_generator_args* args)
{
    // Five bytes are needed: the colour in bytes 0 to 3 and the enable flag in byte 4. A smaller
    // element skips both writes.
    uint8_t* block = block_holding(copy, BLOCK_COLOR_GENERATOR, 5);
    if (block == NULL)
    {
        return;
    }
    if (args->set & COLOR_SET_COLOR)
    {
        put_le32(block, args->color);
    }
    if (args->set & COLOR_SET_ENABLE)
    {
        // Any nonzero enable is stored as 1.
        block[4] = (uint8_t)(args->enable != 0);
    }
}
