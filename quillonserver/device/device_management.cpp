// Device management requests: GPIO write, LED function, reboot and the secure AV key send one packet
// and complete; factory reset, IP configuration and device name are settings writes.
#include "device_management.h"

#include "device_json.h"
#include "device_operations.h"
#include "info_request.h"
#include "ipv4.h"
#include "settings_write.h"

#include <string.h>

// Sends the packet and then drops the caller's reference to it. A NULL packet, as from a failed
// packet builder, is skipped with nothing sent.
static void send_and_release(Device* device, packet* p)
{
    if (p != NULL)
    {
        device_send_packet(device, p);
        packet_unref(p);
    }
}

// GPIO.
static void gpio_enqueue(device_request* dr)
{
    // Runs against the snapshot of the device record taken for this request. A device without GPIO
    // gets a device-type error. Otherwise the request stays queued for its run hook.
    if (!device_info_has_gpio(&dr->snapshot))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                       "GPIO access is not supported on this device");
    }
}

json_value* set_gpio(connection* conn, const device_target* target, uint32_t pins, uint32_t directions,
                     uint32_t values)
{
    // The operation is recorded before the packet is built, so it is logged even when allocation
    // fails below.
    device_operation_record(target, "set_gpio 0x%x 0x%x 0x%x", pins, directions, values);
    packet* p = gpio_write_packet(pins, directions, values);
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, NULL, "gpio", p);
    // The local reference is dropped whether or not the request was created, so on either path
    // this function holds no reference to the packet afterwards.
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    // The enqueue hook refuses devices without GPIO. The run hook sends the packet the request was
    // created with and completes it, with no reply body since no result callback was given.
    r->enqueue_hook = gpio_enqueue;
    r->run_hook = request_hook_send_packet_and_complete;
    return request_submit_and_release(r, target);
}

// LED.
struct led_args
{
    // Comes first so that obj_create and obj_unref can manage the struct as a counted object.
    obj_header header;
    // LED number on the device. It is checked against the snapshot's LED count at enqueue time,
    // and again by led_register_values at run time.
    int index;
    // Requested function, in the numbering of led_register_values and led_names (for example 1
    // blink, 6 always on, 8 default).
    int function;
};
// Nothing to release: both fields are plain integers.
static void led_args_destroy(void* obj)
{
    (void)obj;
}
// Gives obj_create the allocation size and the destructor to call when the last reference goes.
static const obj_class led_args_class = {sizeof(led_args), led_args_destroy};

static void led_enqueue(device_request* dr)
{
    // The argument is the led_args object passed to request_create_with_object by
    // set_led_function.
    const led_args* args = (const led_args*)dr->parent->argument;
    // With an LED count of 4, indexes 0 to 3 pass, while -1 or 4 are refused here before any
    // packet is built.
    if (args->index < 0 || args->index >= device_info_led_count(&dr->snapshot))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE, "Invalid LED index for this device");
    }
}

static void led_run(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    const led_args* args = (const led_args*)dr->parent->argument;
    uint32_t value, mask;
    const char* message;
    // Fails with the refusal text for combinations the engine lacks. For example, on a device that
    // is not a Tolverin engine, LED 1 with function 6 (always on) yields mask 0x0000CE00 and value
    // 0x00000200.
    if (!led_register_values(&dr->snapshot, args->index, args->function, &value, &mask, &message))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE, message);
        return;
    }
    send_and_release(dr->device, led_packet(value, mask));
    request_complete_success(dr);
}

json_value* set_led_function(connection* conn, const device_target* target, int index, int function)
{
    // The arguments live in a counted object so that the run hook can read them from
    // dr->parent->argument after this function has returned.
    led_args* args = (led_args*)obj_create(&led_args_class);
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    args->index = index;
    args->function = function;
    request* r = request_create_with_object(conn, request_result_device_subset, "devices", args);
    // Drops this function's reference on both paths, so a failed request creation frees the
    // arguments here.
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    // 0x07 is DEVICE_SUBSET_SETTINGS. The request_result_device_subset callback therefore answers
    // with the settings description of the device once the LED has been set.
    r->json_subset = 0x07;
    r->enqueue_hook = led_enqueue;
    r->run_hook = led_run;
    return request_submit_and_release(r, target);
}

// Reboot.
json_value* reboot(connection* conn, const device_target* target)
{
    device_operation_record(target, "reboot");
    packet* p = reset_packet();
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, NULL, "reboot", p);
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    // There is no enqueue hook, so any device type is sent the header-only reset packet.
    r->run_hook = request_hook_send_packet_and_complete;
    return request_submit_and_release(r, target);
}

// Secure AV. The key lives only in the argument object and is wiped with it.
struct secure_av_args
{
    // Lets obj_create and obj_unref manage the struct as a counted object.
    obj_header header;
    // Nonzero when no key was given; secure_av_run then asks for the default-key packet.
    uint8_t is_default;
    // Room for the 8 key characters plus one byte. Only the first SECURE_AV_KEY_LENGTH bytes are
    // ever read.
    char key[SECURE_AV_KEY_LENGTH + 1];
};
// Runs when the last reference to the arguments is dropped, so the plain-text key does not outlive
// the request.
static void secure_av_args_destroy(void* obj)
{
    secure_av_args* args = (secure_av_args*)obj;
    // Writing through a volatile pointer keeps the compiler from discarding the zeroing as dead
    // stores to memory that is about to be freed.
    volatile char* key = args->key;
    for (size_t i = 0; i < sizeof args->key; i++)
    {
        key[i] = 0;
    }
}
static const obj_class secure_av_args_class = {sizeof(secure_av_args), secure_av_args_destroy};

static void secure_av_enqueue(device_request* dr)
{
    // Refused with a device-type error, and no message, when the snapshot shows no secure AV
    // support.
    if (!device_info_supports_secure_av(&dr->snapshot))
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

static void secure_av_run(device_request* dr, int from_watchdog)
{
    (void)from_watchdog;
    const secure_av_args* args = (const secure_av_args*)dr->parent->argument;
    // The device ID from the snapshot feeds the scrambling. A NULL key selects the default-key
    // command, which leaves the key words unset.
    packet* p = secure_av_packet(device_info_device_id(&dr->snapshot), args->is_default ? NULL : args->key);
    if (p == NULL)
    {
        request_complete_error(dr, DEVICE_ERROR_OUT_OF_MEMORY);
        return;
    }
    device_send_packet(dr->device, p);
    // Once sent, this clears the 16 bytes at offset 18, where secure_av_packet wrote the four
    // scrambled key words, before the reference to the packet is dropped.
    memset(p->data + 18, 0, 16);
    packet_unref(p);
    request_complete_success(dr);
}

static json_value* submit_secure_av(connection* conn, const device_target* target, const text_span* key)
{
    secure_av_args* args = (secure_av_args*)obj_create(&secure_av_args_class);
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    // set_secure_av_default passes NULL and set_secure_av_key passes a span of checked length, so
    // these are the only two shapes of key that arrive here.
    args->is_default = key == NULL;
    if (key != NULL)
    {
        // Copies exactly SECURE_AV_KEY_LENGTH bytes. The span text need not be terminated, and
        // set_secure_av_key has already checked its length.
        memcpy(args->key, key->ptr, SECURE_AV_KEY_LENGTH);
    }
    request* r = request_create_with_object(conn, NULL, "secure_av", args);
    // Drops this function's reference, so a failed request creation destroys the object and its
    // key at once.
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->enqueue_hook = secure_av_enqueue;
    r->run_hook = secure_av_run;
    return request_submit_and_release(r, target);
}

json_value* set_secure_av_default(connection* conn, const device_target* target)
{
    device_operation_record(target, "set_secure_av_default");
    return submit_secure_av(conn, target, NULL);
}

json_value* set_secure_av_key(connection* conn, const device_target* target, const text_span* key)
{
    // Only the key length is logged, never its characters.
    device_operation_record(target, "set_secure_av_key (%d bytes)", key->length);
    // The length must be exactly 8, so a 7- or 9-character key is refused before any object
    // holding it is allocated.
    if (key->length != SECURE_AV_KEY_LENGTH)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                               "Key must be %d characters long in command 'set secure_av'",
                               SECURE_AV_KEY_LENGTH);
    }
    return submit_secure_av(conn, target, key);
}

// Factory reset, IP configuration and device name: settings writes.
static void device_settings_enqueue(device_request* dr)
{
    if (!device_info_has_settings(&dr->snapshot))
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

// settings_write_run calls this with a write copy of the device settings. The copy is edited in
// place from the request's arguments.
static void device_settings_edit(device_request* dr, settings_view* copy)
{
    device_settings_apply(copy, (const device_settings_args*)dr->parent->argument);
}

static void device_settings_run(device_request* dr, int from_watchdog)
{
    // All three settings operations share this run hook. Only the argument flags decide which
    // parts of the copy change.
    settings_write_run(dr, from_watchdog, device_settings_edit);
}

static json_value* submit_device_settings(connection* conn, const device_target* target,
                                          device_settings_args* args)
{
    // The settings write request takes the arguments as its argument object.
    request* r = settings_write_request_create(conn, args);
    // Releases this function's reference on every path, including when creation fails.
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    // Devices without settings are refused at enqueue time with a device-type error.
    r->enqueue_hook = device_settings_enqueue;
    r->run_hook = device_settings_run;
    return request_submit_and_release(r, target);
}

static device_settings_args* device_settings_args_create(void)
{
    return (device_settings_args*)obj_create(&device_settings_args_class);
}

json_value* factory_reset(connection* conn, const device_target* target)
{
    device_operation_record(target, "factory_reset");
    device_settings_args* args = device_settings_args_create();
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    // Sets only the factory-reset flag. ip_given and name_given stay as obj_create left them.
    args->factory_reset = 1;
    return submit_device_settings(conn, target, args);
}

json_value* set_ip(connection* conn, const device_target* target, int mode, uint32_t address, uint32_t mask,
                   uint32_t gateway)
{
    char a[16], m[16], g[16];
    device_operation_record(target, "set_ip %d %s %s %s", mode, ipv4_to_string(a, address),
                            ipv4_to_string(m, mask), ipv4_to_string(g, gateway));
    device_settings_args* args = device_settings_args_create();
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    args->ip_given = 1;
    // 1 is DHCP and 2 is MANUAL. device_settings_apply writes the three addresses only for mode 2,
    // so in DHCP mode they are logged but not stored.
    args->ip_mode = mode;
    // Stored as given. The settings header treats address, mask and gateway as network byte order,
    // and device_settings_apply copies them byte for byte.
    args->address = address;
    args->mask = mask;
    args->gateway = gateway;
    return submit_device_settings(conn, target, args);
}

json_value* set_device_name(connection* conn, const device_target* target, const text_span* name)
{
    device_operation_record(target, "set_device_name '%.*s'", name->length, name->ptr);
    // DEVICE_NAME_MAX is 19 and the name field is 20 bytes. A 19-character name fits with one byte
    // to spare, while a 20-character name is refused here.
    if (name->length > DEVICE_NAME_MAX)
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                               "Device name too long, must be %u characters at most", DEVICE_NAME_MAX);
    }
    device_settings_args* args = device_settings_args_create();
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    args->name_given = 1;
    // Copies only the span's length. device_settings_apply later copies the whole DEVICE_NAME_SIZE
    // field into the settings.
    memcpy(args->name, name->ptr, (size_t)name->length);
    return submit_device_settings(conn, target, args);
}
