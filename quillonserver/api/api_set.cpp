// The API module's "SET" command: audio crosspoints, EDID, IP configuration, GPIO pins, overlay, scaler,
// secure AV key, thumbnails, the receivers' display mode and the named properties, with their checks.
#include "api_commands.h"

#include "device.h"
#include "device_operations.h"
#include "ipv4.h"
#include "parse_internal.h"
#include "response.h"
#include "util.h"
#include "video_mode.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

// Sub-command ids of SET. They match the rows of set_names and the cases of the switch in api_set.
#define SET_AUDIO_XPT_IN 0
#define SET_AUDIO_XPT_OUT 1
#define SET_EDID 2
#define SET_IP 3
#define SET_GPIO 4
#define SET_OVERLAY 5
#define SET_PROPERTY 6
#define SET_SCALER 7
#define SET_SECURE_AV 8
#define SET_THUMBNAIL 9
#define SET_VIDEO 10

static const enum_entry set_names[] = {{SET_AUDIO_XPT_IN, "AUDIO_XPT_IN"},
                                       {SET_AUDIO_XPT_OUT, "AUDIO_XPT_OUT"},
                                       {SET_EDID, "EDID"},
                                       {SET_IP, "IP"},
                                       {SET_GPIO, "GPIO"},
                                       {SET_OVERLAY, "OVERLAY"},
                                       {SET_PROPERTY, "PROPERTY"},
                                       {SET_SCALER, "SCALER"},
                                       {SET_SECURE_AV, "SECURE_AV"},
                                       {SET_THUMBNAIL, "THUMBNAIL"},
                                       {SET_VIDEO, "VIDEO"},
                                       {0, ""}};
// Id 0 (channels) and id 1 (channel_allocation) are the two branches of the keyword loop in
// set_audio_xpt.
static const enum_entry xpt_names[] = {{0, "channels"}, {1, "channel_allocation"}, {0, ""}};
// The ids index given[], values[] and ip_keyword_names in set_ip_command, so the order MODE,
// ADDRESS, MASK, GATEWAY must match "mode", "address", "mask", "gateway".
static const enum_entry ip_names[] = {{0, "MODE"}, {1, "ADDRESS"}, {2, "MASK"}, {3, "GATEWAY"}, {0, ""}};
static const enum_entry ip_mode_names[] = {
    {IP_MODE_ANY, "ANY"}, {IP_MODE_DHCP, "DHCP"}, {IP_MODE_MANUAL, "MANUAL"}, {0, ""}};
static const enum_entry gpio_names[] = {{0, "MODE"}, {1, "VALUE"}, {0, ""}};
// OUTPUT is 0 and INPUT is 1. set_gpio_command sets the pin's direction bit only for INPUT.
static const enum_entry gpio_mode_names[] = {{0, "OUTPUT"}, {1, "INPUT"}, {0, ""}};
static const enum_entry overlay_switch_names[] = {{0, "OFF"}, {1, "ON"}, {0, ""}};
// The ids index seen[6], the switch cases 0-5 and overlay_names itself for the duplicate message,
// so each id must equal its row position.
static const enum_entry overlay_names[] = {
    {0, "bmp"}, {1, "color"}, {2, "invert"}, {3, "position"}, {4, "scaling"}, {5, "transparency"}, {0, ""}};
static const enum_entry scaler_names[] = {{0, "SIZE"}, {0, ""}};
static const enum_entry secure_av_names[] = {{0, "DEFAULT"}, {0, ""}};
static const enum_entry thumbnail_names[] = {{0, "FPS"}, {1, "SSRC"}, {2, "UDP"}, {0, ""}};

// Channel allocation codes run 0-49. The same bound limits the input crosspoint argument and the
// AUDIO_CFG property rows, whose high value is 49.
#define CHANNEL_ALLOCATION_CODES 50
// Sent as the thumbnail UDP port when the UDP keyword is absent.
#define THUMBNAIL_DEFAULT_UDP_PORT 6972

static json_value* illegal(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

static json_value* end_expected(void)
{
    return illegal("End of command expected");
}

// Used after a loop of optional keywords has stopped on text that is neither a keyword nor the end
// of the line.
static json_value* keyword_or_end_expected(void)
{
    return illegal("Argument keyword or end of command expected");
}

// The grammar is an index, then channels and channel_allocation in any order, each at most once.
// The loop stops at the first token that is not one of these keywords, and parse_at_end then
// decides whether that token is an error.
static json_value* set_audio_xpt(connection* conn, const device_target* target, parse_cursor* c, int input)
{
    const char* name = input ? "AUDIO_XPT_IN" : "AUDIO_XPT_OUT";
    audio_xpt_args args;
    audio_xpt_args_clear(&args);
    int index, keyword;
    if (!parse_uint(c, &index))
    {
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Invalid index argument in command %s", name);
    }
    while (parse_enum(c, xpt_names, &keyword))
    {
        if (keyword == 0)
        {
            if (args.channels_given)
            {
                return illegal("Argument channels specified twice");
            }
            audio_channel_spec channels;
            if (!parse_audio_channels(c, &channels))
            {
                return illegal("Invalid channels argument");
            }
            audio_xpt_channels_copy(&args, &channels);
            args.channels_given = 1;
        }
        else
        {
            if (args.channel_allocation_given)
            {
                return illegal("Argument channel_allocation specified twice");
            }
            int code;
            // Codes run 0-49: 49 is accepted, 50 is refused.
            if (!parse_uint(c, &code) || code >= CHANNEL_ALLOCATION_CODES)
            {
                return illegal("Invalid channel_allocation argument");
            }
            args.channel_allocation = code;
            args.channel_allocation_given = 1;
        }
    }
    if (!parse_at_end(c))
    {
        return keyword_or_end_expected();
    }
    // channels is required in both directions. channel_allocation is refused for outputs even
    // after it parsed without error.
    if (!args.channels_given)
    {
        return illegal("'channels' argument is required");
    }
    if (!input && args.channel_allocation_given)
    {
        return illegal("'channel_allocation' argument only applies to input audio crosspoint");
    }
    return input ? set_audio_xpt_in(conn, target, index, &args)
                 : set_audio_xpt_out(conn, target, index, &args);
}

static json_value* set_edid_command(connection* conn, const device_target* target, parse_cursor* c)
{
    // Only a transmitter target is accepted, and this is checked before the EDID text is read.
    if (!device_is_transmitter(target))
    {
        return illegal("Command 'set edid' only applies to transmitter devices");
    }
    uint8_t* data = NULL;
    text_span span;
    // parse_hex_data allocates the decoded bytes into data. The span's length is the byte count
    // given to set_edid.
    if (!parse_hex_data(c, &data, &span))
    {
        return illegal("Invalid EDID data in command 'set edid'");
    }
    json_value* answer = set_edid(conn, target, data, (uint32_t)span.length);
    // The buffer is released after set_edid returns, whether it succeeded or refused.
    free(data);
    return answer;
}

// Indexed by the ip_names id, for the duplicate, not-applicable and required-argument messages.
static const char* const ip_keyword_names[] = {"mode", "address", "mask", "gateway"};

// SET IP applies only to a single device. MODE is required. DHCP accepts no other argument; MANUAL
// requires all three addresses, which must pass the host and gateway checks below; any other mode,
// such as ANY, is refused.
static json_value* set_ip_command(connection* conn, const device_target* target, parse_cursor* c)
{
    if (target->group != DEVICE_ONE)
    {
        return illegal("Command 'set ip' only applies to a single device");
    }
    int given[4] = {0, 0, 0, 0};
    int mode = IP_MODE_ANY, keyword;
    // Slot 0 is never written, because the mode is kept in its own variable.
    uint32_t values[4] = {0, 0, 0, 0}; // mode unused; address, mask, gateway
    while (parse_enum(c, ip_names, &keyword))
    {
        // A repeated keyword is refused before its value is read.
        if (given[keyword])
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                                   "Argument '%s' specified twice in command 'set ip'",
                                   ip_keyword_names[keyword]);
        }
        if (keyword == 0)
        {
            if (!parse_enum(c, ip_mode_names, &mode))
            {
                return illegal("Mode expected in command 'set ip'");
            }
        }
        else if (!parse_ipv4(c, &values[keyword]))
        {
            return illegal(keyword == 1   ? "IP address expected in command 'set ip'"
                           : keyword == 2 ? "Subnet mask expected in command 'set ip'"
                                          : "Gateway address expected in command 'set ip'");
        }
        given[keyword] = 1;
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    if (!given[0])
    {
        return illegal("Mode must be specified in command 'set ip'");
    }
    uint32_t address = values[1], mask = values[2], gateway = values[3];
    // The DHCP branch accepts no addresses, so set_ip receives zeros for address, mask and
    // gateway.
    if (mode == IP_MODE_DHCP)
    {
        for (int k = 1; k < 4; k++)
        {
            if (given[k])
            {
                return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                                       "Argument '%s' not applicable to mode 'DHCP' in command 'set ip'",
                                       ip_keyword_names[k]);
            }
        }
        return set_ip(conn, target, mode, address, mask, gateway);
    }
    // ANY parses as a mode but is refused here.
    if (mode != IP_MODE_MANUAL)
    {
        return illegal("Invalid IP mode in command 'set ip'");
    }
    for (int k = 1; k < 4; k++)
    {
        if (!given[k])
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                                   "Argument '%s' required for mode 'MANUAL' in command 'set ip'",
                                   ip_keyword_names[k]);
        }
    }
    // The mask must be valid before the host checks run, because the broadcast and subnet-address
    // tests use it.
    if (!ipv4_is_valid_netmask(mask))
    {
        return illegal("Invalid subnet mask in command 'set ip'");
    }
    if (ipv4_is_loopback(address))
    {
        return illegal("Invalid host IP address (loopback address) in command 'set ip'");
    }
    if (ipv4_is_zero_network(address))
    {
        return illegal("Invalid host IP address (0.x.x.x) in command 'set ip'");
    }
    if (ipv4_is_multicast(address))
    {
        return illegal("Invalid host IP address (multicast address) in command 'set ip'");
    }
    if (ipv4_is_subnet_broadcast(address, mask))
    {
        return illegal("Invalid host IP address (broadcast address) in command 'set ip'");
    }
    if ((address & ~mask) == 0)
    {
        return illegal("Invalid host IP address (subnet address) in command 'set ip'");
    }
    if (ipv4_is_loopback(gateway))
    {
        return illegal("Invalid default gateway IP address (loopback address) in command 'set ip'");
    }
    if (gateway == 0xFFFFFFFFu)
    {
        return illegal("Invalid default gateway IP address (broadcast address) in command 'set ip'");
    }
    if (ipv4_is_multicast(gateway))
    {
        return illegal("Invalid default gateway IP address (multicast address) in command 'set ip'");
    }
    return set_ip(conn, target, mode, address, mask, gateway);
}

// SET GPIO takes an index, then MODE and VALUE in any order. A repeated keyword overwrites the
// earlier value. MODE is always required, and OUTPUT also requires VALUE.
static json_value* set_gpio_command(connection* conn, const device_target* target, parse_cursor* c)
{
    uint32_t index, value = 0;
    int mode = -1, keyword, value_given = 0;
    if (!parse_u32(c, &index))
    {
        return illegal("Index expected");
    }
    while (parse_enum(c, gpio_names, &keyword))
    {
        if (keyword == 0)
        {
            if (!parse_enum(c, gpio_mode_names, &mode))
            {
                return illegal("Mode expected");
            }
        }
        else
        {
            if (!parse_u32(c, &value))
            {
                return illegal("Set value expected");
            }
            if (value > 1)
            {
                return illegal("Value must be 0 or 1");
            }
            value_given = 1;
        }
    }
    // This check comes before the end check, so missing arguments are reported ahead of trailing
    // text.
    if (mode < 0 || (mode == 0 && !value_given))
    {
        return illegal(":missing arguments");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    // The index becomes a one-bit mask, and index 32 or above becomes mask 0. For example, "5 MODE
    // OUTPUT VALUE 1" gives pin 0x20, direction mask 0 and value mask 0x20.
    uint32_t pin = index < 32 ? 1u << index : 0;
    return set_gpio(conn, target, pin, mode == 1 ? pin : 0, value != 0 ? pin : 0);
}

// Percent 0-100 to the device scale 0-128, rounded.
static uint8_t transparency_scale(int percent)
{
    // Adding 50 before dividing by 100 rounds to the nearest step: 50% gives (6400+50)/100 = 64,
    // 1% gives 1, and 100% gives 128.
    return (uint8_t)((percent * 128 + 50) / 100);
}

// SET OVERLAY takes ON or OFF. After ON come optional keywords, each at most once. After OFF the
// loop does not run, so any further text fails the end check.
static json_value* set_overlay_command(connection* conn, const device_target* target, parse_cursor* c)
{
    overlay_args args;
    memset(&args, 0, sizeof args);
    int on, keyword;
    if (!parse_enum(c, overlay_switch_names, &on))
    {
        return illegal("Keyword on or off expected");
    }
    args.overlay_on = (uint8_t)on;
    int seen[6] = {0, 0, 0, 0, 0, 0};
    // on is tested first, so with OFF no keyword is consumed.
    while (on && parse_enum(c, overlay_names, &keyword))
    {
        if (seen[keyword])
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Argument %s was specified more than once",
                                   overlay_names[keyword].name);
        }
        seen[keyword] = 1;
        switch (keyword)
        {
        case 0:
            if (!parse_hex_arg(c, &args.bitmap))
            {
                return illegal("Invalid bitmap file argument - not an hexadecimal string");
            }
            args.bitmap_given = 1;
            break;
        case 1:
        {
            uint32_t fg, bg;
            if (!parse_color(c, &fg))
            {
                return illegal("Invalid foreground color argument");
            }
            if (!parse_color(c, &bg))
            {
                return illegal("Invalid background color argument");
            }
            for (int i = 0; i < 3; i++)
            {
                // Each 0xRRGGBB color is split high byte first. For example, 0x112233 gives {0x11,
                // 0x22, 0x33}, because shift 16, then 8, then 0 picks red, green, blue.
                args.foreground[i] = (uint8_t)(fg >> (16 - 8 * i));
                args.background[i] = (uint8_t)(bg >> (16 - 8 * i));
            }
            args.color_given = 1;
            break;
        }
        case 2:
            args.invert = 1;
            break;
        case 3:
        {
            int x, y;
            if (!parse_uint(c, &x))
            {
                return illegal("Invalid horizontal position argument");
            }
            if (!parse_uint(c, &y))
            {
                return illegal("Invalid vertical position argument");
            }
            // The horizontal position must be even; the vertical position may be any value.
            if (x % 2 != 0)
            {
                return illegal("Invalid horizontal position argument - must be even");
            }
            args.x = (uint32_t)x;
            args.y = (uint32_t)y;
            args.position_given = 1;
            break;
        }
        case 4:
        {
            int factor;
            if (!parse_uint(c, &factor))
            {
                return illegal("Invalid scaling factor argument");
            }
            if (factor != 1 && factor != 2 && factor != 4)
            {
                return illegal("Invalid scaling factor argument - must be 1, 2 or 4");
            }
            // The factor becomes a code: 1 gives 0, 2 gives 1 and 4 gives 2.
            args.scaling = factor == 1 ? 0 : factor == 2 ? 1 : 2;
            args.scaling_given = 1;
            break;
        }
        case 5:
        {
            int fg, bg;
            if (!parse_uint(c, &fg))
            {
                return illegal("Invalid foreground transparency argument");
            }
            if (fg > 100)
            {
                return illegal("Invalid foreground transparency argument - must be between 0 and 100");
            }
            if (!parse_uint(c, &bg))
            {
                return illegal("Invalid background transparency argument");
            }
            if (bg > 100)
            {
                return illegal("Invalid background transparency argument - must be between 0 and 100");
            }
            args.foreground_transparency = transparency_scale(fg);
            args.background_transparency = transparency_scale(bg);
            args.transparency_given = 1;
            break;
        }
        default:
            // parse_enum on overlay_names yields only ids 0-5, which all have cases, so this
            // answer is reached only if the table and the switch diverge.
            return response_internal_error();
        }
    }
    if (!parse_at_end(c))
    {
        return keyword_or_end_expected();
    }
    // This is checked after the loop, so invert and bmp may appear in either order.
    if (args.invert && !args.bitmap_given)
    {
        return illegal("Argument keyword invert only allowed when specifying a bitmap file");
    }
    return set_overlay(conn, target, &args);
}

// SIZE with width and height is optional. Without it, set_scaler receives 0 and 0.
static json_value* set_scaler_command(connection* conn, const device_target* target, parse_cursor* c)
{
    int keyword, width = 0, height = 0;
    if (parse_enum(c, scaler_names, &keyword))
    {
        if (!parse_uint(c, &width))
        {
            return illegal("Width expected");
        }
        if (!parse_uint(c, &height))
        {
            return illegal("Height expected");
        }
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return set_scaler(conn, target, (uint32_t)width, (uint32_t)height);
}

// The key: a run of printable characters other than blanks.
static bool parse_key_text(parse_cursor* c, text_span* out)
{
    // Scans characters from '!' to '~', so a blank, a control character or the string's end stops
    // the key.
    const char* p = c->pos;
    while (*p > ' ' && *p <= '~')
    {
        p++;
    }
    const char* end = p;
    // The key needs at least one character followed by a separator. parse_take_separator advances
    // only the local p, so the cursor moves only on success.
    if (end == c->pos || !parse_take_separator(&p))
    {
        return false;
    }
    span_init(out, c->pos, (int)(end - c->pos));
    c->pos = p;
    return true;
}

// SET SECURE_AV takes either the word DEFAULT or a key. The target checks come after parsing, so
// syntax errors are reported first. A key spelled like DEFAULT is taken as the keyword whenever
// parse_enum matches it.
static json_value* set_secure_av_command(connection* conn, const device_target* target, parse_cursor* c)
{
    int keyword;
    text_span key = {NULL, 0};
    int is_default = parse_enum(c, secure_av_names, &keyword);
    if (!is_default && !parse_key_text(c, &key))
    {
        return illegal("Invalid key argument in command 'set secure_av'");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    if (target->group == DEVICE_ALL_RX)
    {
        return illegal("Destination cannot be all receiver devices in command 'set secure_av'");
    }
    if (target->group == DEVICE_ALL_TX)
    {
        return illegal("Destination cannot be all transmitter devices in command 'set secure_av'");
    }
    return is_default ? set_secure_av_default(conn, target) : set_secure_av_key(conn, target, &key);
}

// SET THUMBNAIL takes FPS, SSRC and UDP in any order, each at most once. FPS and SSRC are
// required; UDP falls back to THUMBNAIL_DEFAULT_UDP_PORT.
static json_value* set_thumbnail_command(connection* conn, const device_target* target, parse_cursor* c)
{
    thumbnail_args args;
    memset(&args, 0, sizeof args);
    int keyword;
    while (parse_enum(c, thumbnail_names, &keyword))
    {
        if ((keyword == 0 && args.fps_given) || (keyword == 1 && args.ssrc_given) ||
            (keyword == 2 && args.udp_port_given))
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Argument %s was specified more than once",
                                   thumbnail_names[keyword].name);
        }
        if (keyword == 0)
        {
            if (!parse_frame_rate(c, &args.frame_rate))
            {
                return illegal("Frame rate expected");
            }
            // The frame rate is held in millionths, so the bounds 500000 and 200000000 are the 0.5
            // and 200 of the message.
            if (args.frame_rate < 500000 || args.frame_rate > 200000000)
            {
                return illegal("Frame rate must be between 0.5 and 200");
            }
            args.fps_given = 1;
        }
        else if (keyword == 1)
        {
            if (!parse_u32(c, &args.ssrc))
            {
                return illegal("RTP synchronization source identifier (SSRC) port expected - see RFC 3550 "
                               "sections 3 and 8");
            }
            args.ssrc_given = 1;
        }
        else
        {
            if (!parse_uint(c, &args.udp_port))
            {
                return illegal("UDP port expected");
            }
            // Port 0 passes this check.
            if (args.udp_port > 65535)
            {
                return illegal("UDP port must be in range 0 to 65535");
            }
            args.udp_port_given = 1;
        }
    }
    if (!parse_at_end(c))
    {
        return keyword_or_end_expected();
    }
    if (!args.fps_given)
    {
        return illegal("Argument FPS must be specified");
    }
    if (!args.ssrc_given)
    {
        return illegal("Argument SSRC must be specified");
    }
    if (!args.udp_port_given)
    {
        args.udp_port = THUMBNAIL_DEFAULT_UDP_PORT;
    }
    return set_thumbnail(conn, target, &args);
}

static json_value* set_video_command(connection* conn, const device_target* target, parse_cursor* c)
{
    if (!device_is_receiver(target))
    {
        return illegal("Destination must be a receiver device in command 'set video'");
    }
    video_mode_args args = {};
    // video_mode_args_parse reads the mode arguments itself and returns its own error answer,
    // which is passed back unchanged.
    json_value* error = video_mode_args_parse(c, &args, 3840, 2160);
    if (error != NULL)
    {
        return error;
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return set_video(conn, target, 0, &args);
}

// Property value readers.
#define READ_TEXT 0
// Reader codes pick how property_read parses a row's value. READ_TEXT rows skip property_read and
// are handled in set_property_command.
#define READ_BOOL 1
#define READ_U32 2
#define READ_UINT 3
#define READ_HZ 4
#define READ_ENUM 5
#define READ_COLOR 6

// Value rules beyond the reader's range.
#define RULE_NONE 0
// Rules are applied in set_property_command after the value has been read and range-checked. The
// rows' RULE_ONE_DEVICE and RULE_USB_LOCAL have no case there, so their values pass unchanged.
#define RULE_ONE_DEVICE 1 // the target must be one device
#define RULE_BUTTON_0 2   // 0, 1 or 3
#define RULE_BUTTON_1 3   // 0; 1 and 3 are not supported
// INPUT (0) is sent as 0 and OUTPUT (1) is sent as 3.
#define RULE_DIRECTION 4  // OUTPUT passes 3
#define RULE_USB_LOCAL 5  // flag set for REMOTE
#define RULE_USB_REMOTE 6 // flag set for LOCAL
// Multiplied by 1000000 after the 0-255 range check: 60 fps becomes 60000000, and even 255 stays
// well within uint32_t.
#define RULE_FRAME_RATE 7 // frames per second in millionths

#define INVALID_VALUE "Invalid value argument in command 'set property'"
#define INVALID_PROPERTY_VALUE "Invalid property value"
#define NOT_IN_RANGE "Argument value is not in range in command 'set property'"

static const enum_entry direction_names[] = {{0, "INPUT"}, {1, "OUTPUT"}, {0, ""}};
static const enum_entry speed_names[] = {{0, "SPEED_10G"}, {1, "SPEED_5G"}, {2, "SPEED_2_5G"},
                                         {3, "AUTO_10G"},  {4, "AUTO_5G"},  {0, ""}};
static const enum_entry parity_names[] = {{0, "NONE"}, {1, "EVEN"}, {2, "ODD"}, {0, ""}};
static const enum_entry pins_names[] = {{0, "DEFAULT"}, {1, "ALTERNATE"}, {0, ""}};
static const enum_entry extender_names[] = {{0, "LOCAL"}, {1, "REMOTE"}, {0, ""}};

struct property_row
{
    // The row id is not used by the lookup, which matches on key alone.
    int id;
    const char* key;
    int reader;
    const enum_entry* names; // READ_ENUM
    // The range check is applied only to READ_U32 and READ_UINT values.
    uint32_t low, high;      // inclusive range of numeric values
    const char* range_text;  // out-of-range answer; NULL for the invalid-value text
    // The instance, with the setter name and the final value, is passed to set_property_value.
    int instance;
    int rule;
    // The setter name is passed as text to set_property_value. Several rows share one name and
    // differ in their instance.
    const char* setter;
};

// Fills low, high and range_text so that any 32-bit value passes the range check and a refusal
// uses the invalid-value text.
#define ANY 0, 0xFFFFFFFFu, NULL
// Expands to four rows for UART n, with ids first to first+3: baud rate 2400-115200, data bits
// 6-8, stop bits 1-2 and parity. #n puts n into the keys, so UART_ROWS(46, 1) gives ids 46-49 with
// keys starting "nodes[UART:1]".
#define UART_ROWS(first, n)                                                                                  \
    {first,        "nodes[UART:" #n "].configuration.baud_rate",                                             \
     READ_UINT,    NULL,                                                                                     \
     2400,         115200,                                                                                   \
     NOT_IN_RANGE, n,                                                                                        \
     RULE_NONE,    "set_uart_baud_rate"},                                                                    \
        {first + 1,                                                                                          \
         "nodes[UART:" #n "].configuration.data_bits",                                                       \
         READ_UINT,                                                                                          \
         NULL,                                                                                               \
         6,                                                                                                  \
         8,                                                                                                  \
         NOT_IN_RANGE,                                                                                       \
         n,                                                                                                  \
         RULE_NONE,                                                                                          \
         "set_uart_data_bits"},                                                                              \
        {first + 2,                                                                                          \
         "nodes[UART:" #n "].configuration.stop_bits",                                                       \
         READ_UINT,                                                                                          \
         NULL,                                                                                               \
         1,                                                                                                  \
         2,                                                                                                  \
         NOT_IN_RANGE,                                                                                       \
         n,                                                                                                  \
         RULE_NONE,                                                                                          \
         "set_uart_stop_bits"},                                                                              \
    {                                                                                                        \
        first + 3, "nodes[UART:" #n "].configuration.parity", READ_ENUM, parity_names, ANY, n, RULE_NONE,    \
            "set_uart_parity"                                                                                \
    }
// Expands to three rows for AUDIO_CFG n: channel allocation 0-49, a sampling frequency in Hz
// mapped through the hz tables, and a channel count of 2-8. Out-of-range values get the
// invalid-value text.
#define AUDIO_CFG_ROWS(first, n)                                                                             \
    {first,     "nodes[AUDIO_CFG:" #n "].configuration.channel_allocation.value",                            \
     READ_UINT, NULL,                                                                                        \
     0,         CHANNEL_ALLOCATION_CODES - 1,                                                                \
     NULL,      n,                                                                                           \
     RULE_NONE, "set_audio_cfg_channel_allocation"},                                                         \
        {first + 1, "nodes[AUDIO_CFG:" #n "].configuration.sampling_frequency.value",                        \
         READ_HZ,   NULL,                                                                                    \
         ANY,       n,                                                                                       \
         RULE_NONE, "set_audio_cfg_sampling_frequency"},                                                     \
    {                                                                                                        \
        first + 2, "nodes[AUDIO_CFG:" #n "].configuration.number_of_channels.value", READ_U32, NULL, 2, 8,   \
            NULL, n, RULE_NONE, "set_audio_cfg_channel_count"                                                \
    }
// One LED row whose function accepts any unsigned value. The node index n is also the instance.
#define LED_ROW(id, n)                                                                                       \
    {                                                                                                        \
        id, "nodes[LED:" #n "].configuration.function.value", READ_UINT, NULL, ANY, n, RULE_NONE,            \
            "set_led_function"                                                                               \
    }

// In stored order (ids 65 and 66 after 3).
static const property_row property_rows[] = {
    {0, "configuration.device_name", READ_TEXT, NULL, ANY, 0, RULE_ONE_DEVICE, "set_device_name"},
    {1, "configuration.locate_mode", READ_BOOL, NULL, ANY, 0, RULE_NONE, "set_locate_mode"},
    {2, "streams[HDMI:0].configuration.source.value", READ_UINT, NULL, 0, 1, INVALID_PROPERTY_VALUE, 0,
     RULE_NONE, "set_video_source"},
    {3, "streams[HDMI:0].configuration.remove_audio", READ_BOOL, NULL, ANY, 0, RULE_NONE, "set_remove_audio"},
    {65, "streams[HDMI:1].configuration.auto_stop", READ_BOOL, NULL, ANY, 0, RULE_NONE, "set_auto_stop"},
    {66, "subscriptions[HDMI_AUDIO:0].configuration.mute_msec", READ_UINT, NULL, 0, 5000, NULL, 0, RULE_NONE,
     "set_mute_msec"},
    {4, "nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].configuration.direction", READ_ENUM, direction_names, ANY, 0,
     RULE_DIRECTION, "set_analog_audio_direction"},
    {5, "nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].inputs[main:0].configuration.source.value", READ_U32, NULL, ANY,
     0, RULE_NONE, "set_analog_audio_io_source"},
    {6, "nodes[ANALOG_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value", READ_U32, NULL, ANY, 0,
     RULE_NONE, "set_analog_audio_output_source"},
    AUDIO_CFG_ROWS(7, 0),
    AUDIO_CFG_ROWS(10, 1),
    AUDIO_CFG_ROWS(13, 2),
    AUDIO_CFG_ROWS(16, 3),
    {19, "nodes[BUTTON:0].configuration.action.value", READ_UINT, NULL, ANY, 0, RULE_BUTTON_0,
     "set_button_action"},
    {20, "nodes[BUTTON:1].configuration.action.value", READ_UINT, NULL, ANY, 1, RULE_BUTTON_1,
     "set_button_action"},
    {21, "nodes[FRAME_BUFFER:0].configuration.width", READ_U32, NULL, 0, 65535, NULL, 0, RULE_NONE,
     "set_frame_buffer_width"},
    {22, "nodes[FRAME_BUFFER:0].configuration.height", READ_U32, NULL, 0, 65535, NULL, 0, RULE_NONE,
     "set_frame_buffer_height"},
    {23, "nodes[FRAME_BUFFER:0].configuration.horiz_offset", READ_U32, NULL, 0, 65535, NULL, 0, RULE_NONE,
     "set_frame_buffer_horiz_offset"},
    {24, "nodes[FRAME_BUFFER:0].configuration.vert_offset", READ_U32, NULL, 0, 65535, NULL, 0, RULE_NONE,
     "set_frame_buffer_vert_offset"},
    {25, "nodes[FRAME_BUFFER:0].configuration.frames_per_second", READ_U32, NULL, 0, 255, NULL, 0,
     RULE_FRAME_RATE, "set_frame_buffer_frame_rate"},
    {26, "nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value", READ_U32, NULL, ANY, 0, RULE_NONE,
     "set_hdmi_decoder_source"},
    {27, "nodes[HDMI_DECODER:0].configuration.hdcp_support_enable", READ_BOOL, NULL, ANY, 0, RULE_NONE,
     "set_hdcp_support_enable"},
    {28, "nodes[HDMI_DECODER:0].configuration.hdcp_22_support_disable", READ_BOOL, NULL, ANY, 0, RULE_NONE,
     "set_hdcp_22_support_disable"},
    {29, "nodes[HDMI_ENCODER:0].inputs[audio:0].configuration.source.value", READ_U32, NULL, ANY, 0,
     RULE_NONE, "set_hdmi_encoder_audio_source"},
    {30, "nodes[I2S_AUDIO_INPUT:0].configuration.sampling_frequency.value", READ_HZ, NULL, ANY, 0, RULE_NONE,
     "set_i2s_input_sampling_frequency"},
    {31, "nodes[I2S_AUDIO_INPUT:0].configuration.number_of_channels.value", READ_U32, NULL, 2, 8, NULL, 0,
     RULE_NONE, "set_i2s_input_channel_count"},
    {32, "nodes[I2S_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value", READ_U32, NULL, ANY, 0,
     RULE_NONE, "set_i2s_output_source"},
    LED_ROW(33, 0),
    LED_ROW(34, 1),
    LED_ROW(35, 2),
    LED_ROW(36, 3),
    {37, "nodes[NETWORK_PORT:0].configuration.speed", READ_ENUM, speed_names, ANY, 0, RULE_NONE,
     "set_network_port_speed"},
    {38, "nodes[NETWORK_PORT:1].configuration.speed", READ_ENUM, speed_names, ANY, 1, RULE_NONE,
     "set_network_port_speed"},
    {39, "nodes[NETWORK_SWITCH:0].configuration.gigabit_port_1_enable", READ_BOOL, NULL, ANY, 0, RULE_NONE,
     "set_gigabit_port_1_enable"},
    {40, "nodes[SCALER:0].inputs[main:0].configuration.source.value", READ_UINT, NULL, 0, 1,
     INVALID_PROPERTY_VALUE, 1, RULE_NONE, "set_video_source"},
    UART_ROWS(41, 0),
    {45, "nodes[UART:0].configuration.pins", READ_ENUM, pins_names, ANY, 0, RULE_NONE, "set_uart_pins"},
    UART_ROWS(46, 1),
    UART_ROWS(50, 2),
    UART_ROWS(54, 3),
    {58, "nodes[USB_ICRON_CHIP_LOCAL:0].configuration.extender_type", READ_ENUM, extender_names, ANY, 0,
     RULE_USB_LOCAL, "set_usb_extender_type"},
    {59, "nodes[USB_ICRON_CHIP_REMOTE:0].configuration.extender_type", READ_ENUM, extender_names, ANY, 1,
     RULE_USB_REMOTE, "set_usb_extender_type"},
    {60, "nodes[VIDEO_COMPRESSOR:0].configuration.always_compress", READ_BOOL, NULL, ANY, 0, RULE_NONE,
     "set_always_compress"},
    {61, "nodes[VIDEO_COMPRESSOR:0].configuration.version", READ_UINT, NULL, ANY, 0, RULE_NONE,
     "set_compressor_version"},
    {62, "nodes[VIDEO_DECOMPRESSOR:0].configuration.version", READ_UINT, NULL, ANY, 0, RULE_NONE,
     "set_decompressor_version"},
    {63, "nodes[COLOR_GENERATOR:0].configuration.enable", READ_BOOL, NULL, ANY, 0, RULE_NONE,
     "set_color_generator_enable"},
    {64, "nodes[COLOR_GENERATOR:0].configuration.color", READ_COLOR, NULL, ANY, 0, RULE_NONE,
     "set_color_generator_color"},
};

// Sampling frequencies in Hz and their IEC 60958 codes.
static const int hz_values[] = {22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 768000};
// Code i belongs to frequency i, so 48000 Hz is sent as 4 and 44100 Hz as 0. The two tables must
// keep the same length and order.
static const uint32_t hz_codes[] = {2, 6, 12, 0, 4, 1, 5, 3, 7, 9};

// Linear, case-insensitive search. The first row whose key matches is returned, and NULL is
// returned when none matches.
static const property_row* property_find(const text_span* key)
{
    for (size_t i = 0; i < sizeof property_rows / sizeof property_rows[0]; i++)
    {
        if (span_equals_ignore_case(key, property_rows[i].key))
        {
            return &property_rows[i];
        }
    }
    return NULL;
}

// Reads the row's value; NULL with the value stored, else the refusal.
static json_value* property_read(const property_row* row, parse_cursor* c, uint32_t* value)
{
    // The BOOL, ENUM, COLOR and HZ readers return before the range check. Only U32 and UINT values
    // are compared with low and high.
    int n;
    switch (row->reader)
    {
    case READ_BOOL:
        if (!parse_bool(c, &n))
        {
            return illegal(INVALID_VALUE);
        }
        *value = (uint32_t)n;
        return NULL;
    case READ_ENUM:
        if (!parse_enum(c, row->names, &n))
        {
            return illegal(INVALID_VALUE);
        }
        *value = (uint32_t)n;
        return NULL;
    case READ_COLOR:
        return parse_color(c, value) ? NULL : illegal(INVALID_VALUE);
    case READ_HZ:
        if (!parse_uint(c, &n))
        {
            return illegal(INVALID_VALUE);
        }
        // Only the listed frequencies are accepted; for example, 44000 Hz is refused.
        for (size_t i = 0; i < sizeof hz_values / sizeof hz_values[0]; i++)
        {
            if (hz_values[i] == n)
            {
                *value = hz_codes[i];
                return NULL;
            }
        }
        return illegal(INVALID_VALUE);
    case READ_U32:
        if (!parse_u32(c, value))
        {
            return illegal(INVALID_VALUE);
        }
        break;
    default: // READ_UINT
        if (!parse_uint(c, &n))
        {
            return illegal(INVALID_VALUE);
        }
        *value = (uint32_t)n;
        break;
    }
    // For example, a baud rate of 1200 gets NOT_IN_RANGE, and mute_msec 6000 gets the
    // invalid-value text, because that row's range_text is NULL.
    if (*value < row->low || *value > row->high)
    {
        return illegal(row->range_text != NULL ? row->range_text : INVALID_VALUE);
    }
    return NULL;
}

// SET PROPERTY takes a key path, then a value read according to its row. Rules adjust the value,
// the end of the line is checked, and the setter is called.
static json_value* set_property_command(connection* conn, const device_target* target, parse_cursor* c)
{
    text_span key;
    const property_row* row = NULL;
    if (parse_path(c, &key))
    {
        row = property_find(&key);
    }
    if (row == NULL)
    {
        return illegal("Invalid key argument in command 'set property'");
    }
    // The device name is the only text row. It is limited to one device here, and the text goes to
    // set_device_name.
    if (row->reader == READ_TEXT)
    {
        if (target->group != DEVICE_ONE)
        {
            return illegal("This property can only be set for one device at a time");
        }
        text_span name;
        if (!parse_printable(c, &name) || name.length == 0)
        {
            return illegal(INVALID_VALUE);
        }
        if (!parse_at_end(c))
        {
            return end_expected();
        }
        return set_device_name(conn, target, &name);
    }
    uint32_t value = 0;
    json_value* error = property_read(row, c, &value);
    if (error != NULL)
    {
        return error;
    }
    // Each value has already passed the reader and the range check, so these rules narrow it
    // further or map it to the value sent.
    switch (row->rule)
    {
    case RULE_BUTTON_0:
        // Button 0 accepts actions 0, 1 or 3; 2 is refused.
        if (value != 0 && value != 1 && value != 3)
        {
            return illegal(INVALID_VALUE);
        }
        break;
    case RULE_BUTTON_1:
        // Button 1 gives a separate message for actions 1 and 3 and refuses every other value
        // except 0.
        if (value == 1 || value == 3)
        {
            return illegal("Action not supported for this button");
        }
        if (value != 0)
        {
            return illegal(INVALID_VALUE);
        }
        break;
    case RULE_DIRECTION:
        value = value == 1 ? 3 : 0;
        break;
    case RULE_USB_REMOTE:
        value = value == 0 ? 1 : 0;
        break;
    case RULE_FRAME_RATE:
        value *= 1000000u;
        break;
    default:
        break;
    }
    // The end of the line is checked after the value and its rule, so a bad value is reported
    // before any trailing text.
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    return set_property_value(conn, target, row->setter, row->instance, value);
}

// SET takes a device target and then a sub-command name; each sub-command reads the rest of the
// line.
json_value* api_set(connection* conn, parse_cursor* c)
{
    device_target target;
    int sub;
    // A copy of the cursor, so a failed device parse can rewind and try the receiver stream form.
    parse_cursor start = *c;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        device_target stream_target;
        int type, index;
        *c = start;
        // The stream form is only used to choose the error. A stream target followed by a SET name
        // is an invalid target. A stream target followed by anything else is an invalid
        // sub-command, and so is anything that is not a stream target at all.
        if (!parse_device_stream(c, DEVICE_KIND_RECEIVER, 1, 0, 1, 0, &stream_target, &type, &index) ||
            parse_enum(c, set_names, &sub))
        {
            return illegal("Invalid target argument in command 'set'");
        }
        return response_error(API_ERROR_INVALID_COMMAND, "Invalid sub-command name in command 'set'");
    }
    if (!parse_enum(c, set_names, &sub))
    {
        return response_error(API_ERROR_INVALID_COMMAND, "Invalid sub-command name in command 'set'");
    }
    switch (sub)
    {
    case SET_AUDIO_XPT_IN:
        return set_audio_xpt(conn, &target, c, 1);
    case SET_AUDIO_XPT_OUT:
        return set_audio_xpt(conn, &target, c, 0);
    case SET_EDID:
        return set_edid_command(conn, &target, c);
    case SET_IP:
        return set_ip_command(conn, &target, c);
    case SET_GPIO:
        return set_gpio_command(conn, &target, c);
    case SET_OVERLAY:
        return set_overlay_command(conn, &target, c);
    case SET_PROPERTY:
        return set_property_command(conn, &target, c);
    case SET_SCALER:
        return set_scaler_command(conn, &target, c);
    case SET_SECURE_AV:
        return set_secure_av_command(conn, &target, c);
    case SET_THUMBNAIL:
        return set_thumbnail_command(conn, &target, c);
    case SET_VIDEO:
        return set_video_command(conn, &target, c);
    default:
        // Every id in set_names has a case, so this default is reached only if the two diverge.
        return response_internal_error();
    }
}
