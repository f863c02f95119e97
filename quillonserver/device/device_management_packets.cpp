// Device management packets (GPIO write, LED, reset, secure AV key), the LED register table and the
// settings edit of factory reset, IP configuration and device name.
#include "device_management.h"

#include "device.h"

#include <string.h>

static void device_settings_args_destroy(void* obj)
{
    (void)obj;
}

const obj_class device_settings_args_class = {sizeof(device_settings_args), device_settings_args_destroy};

static packet* packet_of_type(int type, int32_t length)
{
    packet* p = packet_create(NULL, length);
    if (p != NULL)
    {
        packet_write_header(p->data, type);
    }
    return p;
}

packet* gpio_write_packet(uint32_t pins, uint32_t directions, uint32_t values)
{
    packet* p = packet_of_type(PACKET_GPIO, 38);
    if (p != NULL)
    {
        put_le32(p->data + 10, 2);
        put_le32(p->data + 22, pins);
        put_le32(p->data + 26, directions);
        put_le32(p->data + 30, values);
    }
    return p;
}

packet* led_packet(uint32_t value, uint32_t mask)
{
    packet* p = packet_of_type(PACKET_LED, 18);
    if (p != NULL)
    {
        put_le32(p->data + 10, value);
        put_le32(p->data + 14, mask);
    }
    return p;
}

packet* reset_packet(void)
{
    return packet_of_type(PACKET_RESET, PACKET_HEADER_SIZE);
}

// How the device firmware expects a user key: each of the four key words is made of four key
// characters (each XORed with the mask byte), four bytes of the device ID and a constant of its own.
// Byte i of a word takes key character key[i] and ID byte id[i]. This table is the only place that
// knows the arrangement; the key itself is never logged or kept.
struct secure_av_word
{
    uint8_t key[4];
    uint8_t id[4];
    uint32_t constant;
};
static const struct
{
    uint8_t mask;
    secure_av_word words[4];
} secure_av_scramble_table = {0xA5,
                              {{{0, 2, 4, 6}, {0, 1, 2, 3}, 0x3C6EF372u},
                               {{1, 3, 5, 7}, {2, 3, 4, 5}, 0xBB67AE85u},
                               {{7, 6, 5, 4}, {4, 5, 0, 1}, 0x6A09E667u},
                               {{3, 2, 1, 0}, {5, 4, 3, 2}, 0xA54FF53Au}}};

packet* secure_av_packet(const uint8_t* device_id, const char* key)
{
    packet* p = packet_of_type(PACKET_SECURE_AV, 38);
    if (p == NULL)
    {
        return NULL;
    }
    uint8_t* d = p->data;
    put_le32(d + 10, key != NULL ? SECURE_AV_SET_KEY : SECURE_AV_DEFAULT_KEY);
    put_le32(d + 14, 16);
    if (key != NULL)
    {
        for (int w = 0; w < 4; w++)
        {
            const secure_av_word* row = &secure_av_scramble_table.words[w];
            uint8_t bytes[4];
            for (int i = 0; i < 4; i++)
            {
                bytes[i] = (uint8_t)((uint8_t)key[row->key[i]] ^ secure_av_scramble_table.mask ^
                                     device_id[row->id[i]]);
            }
            put_le32(d + 18 + 4 * w, le32(bytes) ^ row->constant);
            memset(bytes, 0, sizeof bytes);
        }
    }
    uint32_t check = 0;
    for (int w = 0; w < 6; w++)
    {
        check ^= le32(d + 10 + 4 * w);
    }
    put_le32(d + 34, check);
    return p;
}

#define LED_FUNCTION_BLINK 1
#define LED_FUNCTION_POWER 2
#define LED_FUNCTION_RX_ACTIVITY 5
#define LED_FUNCTION_ON 6
#define LED_FUNCTION_OFF 7
#define LED_FUNCTION_DEFAULT 8

int led_register_values(const device_info* info, int index, int function, uint32_t* value, uint32_t* mask,
                        const char** message)
{
    *message = "Function unsupported by this LED";
    if (device_info_is_tolverin_engine(info))
    {
        if (index != 0)
        {
            *message = "Invalid LED index for this device";
            return 0;
        }
        *mask = 0x0003FE04u;
        if (function != LED_FUNCTION_BLINK && function != LED_FUNCTION_DEFAULT)
        {
            return 0;
        }
        *value = function == LED_FUNCTION_BLINK ? *mask : 0;
        return 1;
    }
    if (index < 0 || index > 3)
    {
        *message = "Invalid LED index for this device";
        return 0;
    }
    int low_pair = index < 2;
    *mask = low_pair ? 0x0000CE00u : 0x00033004u;
    switch (function)
    {
    case LED_FUNCTION_BLINK:
        *value = *mask;
        return 1;
    case LED_FUNCTION_ON:
        *value = low_pair ? 0x00000200u : 0x00000004u;
        return 1;
    case LED_FUNCTION_OFF:
        *value = low_pair ? 0x00000E00u : 0x00003004u;
        return 1;
    case LED_FUNCTION_DEFAULT:
        *value = 0;
        return 1;
    default:
        // Each indicator function belongs to one LED: power to 0, video to 1, TX to 2, RX to 3.
        if (function >= LED_FUNCTION_POWER && function <= LED_FUNCTION_RX_ACTIVITY &&
            function - LED_FUNCTION_POWER == index)
        {
            *value = 0;
            return 1;
        }
        return 0;
    }
}

void device_settings_apply(settings_view* copy, const device_settings_args* args)
{
    if (args->factory_reset)
    {
        settings_view_set_factory_reset(copy);
    }
    uint8_t* ip = settings_view_ip_config(copy);
    if (args->ip_given && ip != NULL)
    {
        ip[0] = (uint8_t)args->ip_mode;
        if (args->ip_mode == 2)
        {
            memcpy(ip + 1, &args->address, 4);
            memcpy(ip + 5, &args->mask, 4);
            memcpy(ip + 9, &args->gateway, 4);
        }
    }
    uint8_t* name = settings_view_device_name(copy);
    if (args->name_given && name != NULL)
    {
        memcpy(name, args->name, DEVICE_NAME_SIZE);
    }
}
