// Settings-write requests: clone the device's settings, change fields, send "write settings" until the
// device confirms, then describe its settings; and the property setters built on them.
#include "settings_write.h"

#include "av_requests.h"
#include "device_json.h"
#include "device_management.h"
#include "device_operations.h"
#include "info_request.h"

#include <string.h>

// Builds the request that every settings write below shares, with a "devices" subset result. The
// start hook refuses devices without usable settings, and the packet hook waits for the device's
// confirmation. Returns NULL when the request cannot be created.
request* settings_write_request_create(connection* conn, void* argument)
{
    request* r = request_create_with_object(conn, request_result_device_subset, "devices", argument);
    if (r == NULL)
    {
        return NULL;
    }
    r->json_subset = 0x07;
    r->flags |= REQUEST_SETTINGS_WRITE;
    r->start_hook = request_hook_start_settings_write;
    r->packet_hook = request_hook_packet_confirm_settings;
    return r;
}

// Start hook. A snapshot whose settings are not usable ends the request with the device-type
// error, and the hook returns 1 in both cases.
int request_hook_start_settings_write(device_request* dr)
{
    if (!device_info_settings_usable(&dr->snapshot))
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
    return 1;
}

// Only the first confirm-settings packet is taken; once a reply is kept, every later packet
// returns 0 and is left unhandled. The confirmed settings replace those in the request's snapshot
// before the packet is kept as the reply, which is the state settings_write_run tests next.
int request_hook_packet_confirm_settings(device_request* dr, int type, packet* p)
{
    if (device_request_reply(dr) != NULL || type != PACKET_CONFIRM_SETTINGS)
    {
        return 0;
    }
    device_info_update_settings(&dr->snapshot, p);
    request_keep_packet(dr, p);
    return 1;
}

// Takes a write copy of the device's live stored settings, lets the edit callback change it, sends
// it and drops the copy. When no copy can be made, the error depends on whether stored settings
// still exist: if they do, the copy itself failed, giving out-of-memory; if they don't, the
// device-type error is used.
void settings_write_send(device_request* dr, settings_edit_fn edit)
{
    settings_view copy;
    if (!device_info_settings_for_write(&dr->device->info, &copy))
    {
        // The device lost its stored settings (cleared on reconnection), or the copy had no room.
        request_complete_error(dr, settings_view_present(&dr->device->info.settings)
                                       ? DEVICE_ERROR_OUT_OF_MEMORY
                                       : DEVICE_ERROR_DEVICE_TYPE);
        return;
    }
    edit(dr, &copy);
    // The packet is sent while the copy still holds its reference, and only then is the copy
    // released.
    device_send_packet(dr->device, copy.pkt);
    settings_view_release(&copy);
}

// Run hook, also reached from the watchdog. Until a confirmation has been kept as the reply, each
// call sends a fresh edited copy, so a lost write is simply repeated. After that, control passes
// to request_hook_ask_missing_info with the same from_watchdog flag.
void settings_write_run(device_request* dr, int from_watchdog, settings_edit_fn edit)
{
    if (device_request_reply(dr) != NULL)
    {
        request_hook_ask_missing_info(dr, from_watchdog);
        return;
    }
    settings_write_send(dr, edit);
}

// Enqueue hooks: a refused device completes at once; so does one that needs no write.
static void enqueue_verdict(device_request* dr, int verdict, const char* message)
{
    // Verdict 0 leaves the request queued so the write goes ahead, and 1 completes it at once as a
    // success with nothing sent. Any other verdict is taken as an error code, reported together
    // with the check's message.
    if (verdict == 1)
    {
        request_complete_success(dr);
    }
    else if (verdict != 0)
    {
        request_complete_error_message(dr, verdict, message);
    }
}

static void property_enqueue(device_request* dr)
{
    const char* message = NULL;
    // The check runs against the request's snapshot of the device.
    int verdict = property_enqueue_check(&dr->snapshot, (const property_args*)dr->parent->argument, &message);
    enqueue_verdict(dr, verdict, message);
}

static void property_edit(device_request* dr, settings_view* copy)
{
    // The edit applies to the copy of the live device settings and also receives the live device
    // info, not the snapshot the enqueue check used.
    property_apply(copy, &dr->device->info, (const property_args*)dr->parent->argument);
}

static void property_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, property_edit);
}

// The UART, USB-extender and colour-generator hooks follow the same check, edit and run pattern,
// each with its own argument type.
static void uart_enqueue(device_request* dr)
{
    const char* message = NULL;
    int verdict = uart_enqueue_check(&dr->snapshot, (const uart_args*)dr->parent->argument, &message);
    enqueue_verdict(dr, verdict, message);
}

static void uart_edit(device_request* dr, settings_view* copy)
{
    uart_apply(copy, (const uart_args*)dr->parent->argument);
}

static void uart_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, uart_edit);
}

static void usb_enqueue(device_request* dr)
{
    const char* message = NULL;
    int verdict =
        usb_extender_enqueue_check(&dr->snapshot, (const usb_extender_args*)dr->parent->argument, &message);
    enqueue_verdict(dr, verdict, message);
}

static void usb_edit(device_request* dr, settings_view* copy)
{
    usb_extender_apply(copy, (const usb_extender_args*)dr->parent->argument);
}

static void usb_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, usb_edit);
}

static void color_enqueue(device_request* dr)
{
    const char* message = NULL;
    int verdict = color_generator_enqueue_check(&dr->snapshot,
                                                (const color_generator_args*)dr->parent->argument, &message);
    enqueue_verdict(dr, verdict, message);
}

static void color_edit(device_request* dr, settings_view* copy)
{
    color_generator_apply(copy, (const color_generator_args*)dr->parent->argument);
}

static void color_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, color_edit);
}

json_value* settings_write_submit(connection* conn, const device_target* target, void* argument,
                                  request_enqueue_fn enqueue, request_run_fn run)
{
    // A NULL argument is the failed obj_create of a setter, so callers can pass its result
    // unchecked and still get an out-of-memory answer.
    if (argument == NULL)
    {
        return response_out_of_memory();
    }
    request* r = settings_write_request_create(conn, argument);
    // The caller's reference to the argument is dropped here whether or not the request was
    // created, so every path through this function consumes it.
    obj_unref(argument);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->enqueue_hook = enqueue;
    r->run_hook = run;
    // The hooks are installed before submission; the request is released after being submitted to
    // the target.
    return request_submit_and_release(r, target);
}

// Button actions: 0 the default, 1 (not on transmitters) and 3 (TOLVERIN transmitters); the
// instance is the button.
static void button_enqueue(device_request* dr)
{
    // Accepted values: 0 on any device, 1 only on a non-transmitter, 3 only on a transmitter that
    // is a TOLVERIN engine. For example, 3 on a receiver is refused with the device-type error.
    // Accepted requests stay queued, so a write always follows.
    const property_args* args = (const property_args*)dr->parent->argument;
    const device_info* info = &dr->snapshot;
    int transmitter = device_info_is_transmitter(info);
    int accepted = args->value == 0 || (args->value == 1 && !transmitter) ||
                   (args->value == 3 && transmitter && device_info_is_tolverin_engine(info));
    if (!accepted)
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

static void button_edit(device_request* dr, settings_view* copy)
{
    const property_args* args = (const property_args*)dr->parent->argument;
    // The instance is not checked when enqueuing. For a nonzero instance nothing is edited, yet
    // the unchanged copy is still sent.
    if (args->instance != 0)
    {
        return;
    }
    // Transmitter status is read from the live device info here, not from the snapshot checked at
    // enqueue.
    int transmitter = device_info_is_transmitter(&dr->device->info);
    // Value 1 on a receiver clears flag 0x04, and value 0 sets it again there. On a transmitter,
    // value 0 clears 0x08 and value 3 sets it.
    if (args->value == 1 && !transmitter)
    {
        settings_view_clear_flags(copy, 0x04);
    }
    else if (args->value == 0)
    {
        if (transmitter)
        {
            settings_view_clear_flags(copy, 0x08);
        }
        else
        {
            settings_view_set_flags(copy, 0x04);
        }
    }
    else if (args->value == 3 && transmitter)
    {
        settings_view_set_flags(copy, 0x08);
    }
}

static void button_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, button_edit);
}

static json_value* set_button_action(connection* conn, const device_target* target, int button,
                                     uint32_t action)
{
    // If allocation fails, args stays NULL and settings_write_submit turns that into an
    // out-of-memory answer.
    property_args* args = (property_args*)obj_create(&property_args_class);
    if (args != NULL)
    {
        args->instance = button;
        args->value = action;
    }
    return settings_write_submit(conn, target, args, button_enqueue, button_run);
}

static json_value* set_property(connection* conn, const device_target* target, int kind, int instance,
                                uint32_t value)
{
    // The value is checked before anything is allocated, so a refused value returns its response
    // without creating a request.
    json_value* refusal = property_value_check(kind, instance, value);
    if (refusal != NULL)
    {
        return refusal;
    }
    property_args* args = (property_args*)obj_create(&property_args_class);
    if (args != NULL)
    {
        args->kind = kind;
        args->instance = instance;
        args->value = value;
    }
    return settings_write_submit(conn, target, args, property_enqueue, property_run);
}

static json_value* set_uart(connection* conn, const device_target* target, int index, uint32_t field,
                            uint32_t value)
{
    // The one value is copied into every UART field, and set records which setter was named. For
    // example, set_uart_parity with value 2 stores 2 in all five fields with set equal to
    // UART_SET_PARITY.
    uart_args* args = (uart_args*)obj_create(&uart_args_class);
    if (args != NULL)
    {
        args->set = field;
        args->index = index;
        args->baud_rate = value;
        args->data_bits = (int)value;
        args->stop_bits = (int)value;
        args->parity = (int)value;
        args->pins = (int)value;
    }
    return settings_write_submit(conn, target, args, uart_enqueue, uart_run);
}

json_value* set_usb_extender_type(connection* conn, const device_target* target, int chip, int type_flag)
{
    // The instance of the generic setter arrives here as the chip.
    usb_extender_args* args = (usb_extender_args*)obj_create(&usb_extender_args_class);
    if (args != NULL)
    {
        args->set = USB_SET_EXTENDER_TYPE;
        args->chip = chip;
        args->type_flag = type_flag;
    }
    return settings_write_submit(conn, target, args, usb_enqueue, usb_run);
}

json_value* icron_program(connection* conn, const device_target* target, int mode, uint32_t port)
{
    // Each call is recorded, including one whose argument allocation then fails.
    device_operation_record(target, "icron_program %d %u", mode, port);
    usb_extender_args* args = (usb_extender_args*)obj_create(&usb_extender_args_class);
    if (args != NULL)
    {
        // The RS-232 port is stored in every case, but its selector bit is added only when the
        // mode is not ICRON_MODE_NONE.
        args->set = USB_SET_PROGRAM_MODE | (mode != ICRON_MODE_NONE ? USB_SET_RS232_PORT : 0);
        args->program_mode = mode;
        args->rs232_port = port;
    }
    return settings_write_submit(conn, target, args, usb_enqueue, usb_run);
}

static json_value* set_color_generator(connection* conn, const device_target* target, uint32_t field,
                                       uint32_t value)
{
    // One value feeds both fields: 0 gives enable false and colour 0, while 0x00FF00 gives enable
    // true and that colour.
    color_generator_args* args = (color_generator_args*)obj_create(&color_generator_args_class);
    if (args != NULL)
    {
        args->set = field;
        args->enable = value != 0;
        args->color = value;
    }
    return settings_write_submit(conn, target, args, color_enqueue, color_run);
}

// The setters the "set ... property" command reaches by name.
struct property_setter
{
    const char* name;
    int kind;
};
static const property_setter property_setters[] = {
    {"set_analog_audio_io_source", PROPERTY_ANALOG_AUDIO_IO_SOURCE},
    {"set_analog_audio_direction", PROPERTY_ANALOG_AUDIO_DIRECTION},
    {"set_analog_audio_output_source", PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE},
    {"set_remove_audio", PROPERTY_REMOVE_AUDIO},
    {"set_compressor_version", PROPERTY_COMPRESSOR_VERSION},
    {"set_decompressor_version", PROPERTY_DECOMPRESSOR_VERSION},
    {"set_gigabit_port_1_enable", PROPERTY_GIGABIT_PORT_1_ENABLE},
    {"set_hdcp_support_enable", PROPERTY_HDCP_SUPPORT_ENABLE},
    {"set_hdcp_22_support_disable", PROPERTY_HDCP_22_SUPPORT_DISABLE},
    {"set_always_compress", PROPERTY_ALWAYS_COMPRESS},
    {"set_hdmi_encoder_audio_source", PROPERTY_HDMI_ENCODER_AUDIO_SOURCE},
    {"set_i2s_output_source", PROPERTY_I2S_OUTPUT_SOURCE},
    {"set_locate_mode", PROPERTY_LOCATE_MODE},
    {"set_network_port_speed", PROPERTY_NETWORK_PORT_SPEED},
    {"set_auto_stop", PROPERTY_AUTO_STOP},
    {"set_hdmi_decoder_source", PROPERTY_HDMI_DECODER_SOURCE},
    {"set_mute_msec", PROPERTY_MUTE_MSEC},
};

struct field_setter
{
    const char* name;
    uint32_t field;
};
// Maps each UART setter name to the field selector stored in uart_args.set.
static const field_setter uart_setters[] = {{"set_uart_baud_rate", UART_SET_BAUD_RATE},
                                            {"set_uart_data_bits", UART_SET_DATA_BITS},
                                            {"set_uart_stop_bits", UART_SET_STOP_BITS},
                                            {"set_uart_parity", UART_SET_PARITY},
                                            {"set_uart_pins", UART_SET_PINS}};
static const field_setter color_setters[] = {{"set_color_generator_enable", COLOR_SET_ENABLE},
                                             {"set_color_generator_color", COLOR_SET_COLOR}};

// Dispatches by exact name through the property, UART and colour tables, then the USB-extender
// type setter. The handled flag is set first and cleared only when no name matches, so a NULL
// answer is then distinct from a refusal. The instance means the property instance, the UART index
// or the USB chip, and it is ignored for colour.
json_value* settings_property_set(connection* conn, const device_target* target, const char* setter,
                                  int instance, uint32_t value, int* handled)
{
    *handled = 1;
    for (const property_setter& s : property_setters)
    {
        if (strcmp(s.name, setter) == 0)
        {
            return set_property(conn, target, s.kind, instance, value);
        }
    }
    for (const field_setter& s : uart_setters)
    {
        if (strcmp(s.name, setter) == 0)
        {
            return set_uart(conn, target, instance, s.field, value);
        }
    }
    for (const field_setter& s : color_setters)
    {
        if (strcmp(s.name, setter) == 0)
        {
            return set_color_generator(conn, target, s.field, value);
        }
    }
    if (strcmp(setter, "set_usb_extender_type") == 0)
    {
        return set_usb_extender_type(conn, target, instance, (int)value);
    }
    *handled = 0;
    return NULL;
}

json_value* set_property_value(connection* conn, const device_target* target, const char* setter,
                               int instance, uint32_t value)
{
    // The call is recorded before dispatch, even for a name that nothing handles.
    device_operation_record(target, "%s %d %u", setter, instance, value);
    if (strcmp(setter, "set_led_function") == 0)
    {
        return set_led_function(conn, target, instance, (int)value);
    }
    if (strcmp(setter, "set_button_action") == 0)
    {
        return set_button_action(conn, target, instance, value);
    }
    if (strcmp(setter, "set_video_source") == 0)
    {
        return set_video_source(conn, target, instance, (int)value);
    }
    // The prefix "set_frame_buffer_" is 17 characters long; the full setter name is passed on with
    // instance 0 in place of the caller's instance.
    if (strncmp(setter, "set_frame_buffer_", 17) == 0)
    {
        return set_frame_buffer_value(conn, target, setter, 0, value);
    }
    // Both prefixes are 14 characters long. A name that audio_setting_set does not handle falls
    // through to the general tables below.
    if (strncmp(setter, "set_i2s_input_", 14) == 0 || strncmp(setter, "set_audio_cfg_", 14) == 0)
    {
        int handled;
        json_value* answer = audio_setting_set(conn, target, setter, instance, value, &handled);
        if (handled)
        {
            return answer;
        }
    }
    int handled;
    json_value* answer = settings_property_set(conn, target, setter, instance, value, &handled);
    // An unmatched name gets the not-implemented response instead of the NULL answer.
    return handled ? answer : response_not_implemented();
}
