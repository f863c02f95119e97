// Device management: GPIO pins, LED functions, reboot, the secure AV key, factory reset, IP
// configuration and device name. The packets and settings edits here; the requests in the unit.
#ifndef QUILLON_DEVICE_MANAGEMENT_H
#define QUILLON_DEVICE_MANAGEMENT_H

#include "device_info.h"
#include "obj.h"
#include "packet.h"

#include <stdint.h>

#define PACKET_RESET 9
#define PACKET_LED 26
#define PACKET_SECURE_AV 41

#define SECURE_AV_SET_KEY 0x000B0B69u
#define SECURE_AV_DEFAULT_KEY 0x000B0B6Au
#define SECURE_AV_KEY_LENGTH 8
#define DEVICE_NAME_MAX 19

struct device_settings_args
{
    obj_header header;
    uint8_t factory_reset;
    uint8_t ip_given;
    uint8_t name_given;
    int ip_mode;                     // 1 DHCP, 2 MANUAL
    uint32_t address, mask, gateway; // network order
    uint8_t name[20];                // zero-filled
};
extern const obj_class device_settings_args_class;

packet* gpio_write_packet(uint32_t pins, uint32_t directions, uint32_t values);
packet* led_packet(uint32_t value, uint32_t mask);
packet* reset_packet(void);
// The key packet: the default key with key NULL, else the 8-character key scrambled for the device.
packet* secure_av_packet(const uint8_t* device_id, const char* key);
// The LED register value and mask of the function on the LED; 0 with the refusal text when the
// combination is not supported.
int led_register_values(const device_info* info, int index, int function, uint32_t* value, uint32_t* mask,
                        const char** message);
struct connection;
struct device_target;
struct json_value;
json_value* set_led_function(connection* conn, const device_target* target, int index, int function);

// Edits a write copy of the settings as the arguments ask.
void device_settings_apply(settings_view* copy, const device_settings_args* args);

#endif
