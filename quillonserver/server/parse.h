// Command tokenizer: a cursor over one command line and the readers of its arguments. A reader that
// fails returns false and leaves the cursor where it was; "sep" readers also need a blank or the line
// end after the argument and skip the blanks that follow it.
#ifndef QUILLON_PARSE_H
#define QUILLON_PARSE_H

#include "device_control.h"
#include "enum_table.h"
#include "strbuf.h"
#include "util.h"
#include "version_number.h"

#include <stdint.h>

// The text of a line ends at its first CR, LF or NUL; no reader moves past that end.
struct parse_cursor
{
    const char* pos;
};

#define AUDIO_CHANNEL_COUNT 10

struct audio_channel_entry
{
    uint8_t muted;
    int input;
    int channel;
};

struct audio_channel_spec
{
    audio_channel_entry entries[AUDIO_CHANNEL_COUNT];
};

#define STREAM_UNKNOWN 0
#define STREAM_HDMI 1
#define STREAM_AUDIO 2
#define STREAM_RS232 3
#define STREAM_INFRARED 4
#define STREAM_HDMI_AUDIO 5
#define STREAM_I2S_AUDIO 6
#define STREAM_CEC 7
#define STREAM_MULTI_AUDIO 8
#define STREAM_THUMBNAIL 9

#define BYTE_ORDER_LITTLE 0
#define BYTE_ORDER_BIG 1
#define BYTE_ORDER_BYTES 2

extern const enum_entry device_group_names[];
extern const enum_entry stream_type_names[];
extern const enum_entry audio_channel_names[];
extern const enum_entry byte_order_names[];

// Cursor and line.
void parse_init(parse_cursor* c, const char* text);
const char* parse_position(const parse_cursor* c);
bool parse_at_end(const parse_cursor* c);
bool parse_blank_to_end(const parse_cursor* c);
bool parse_accept_char(parse_cursor* c, char ch);
bool parse_line_complete(const parse_cursor* c);
int parse_line_length(const parse_cursor* c);
// Moves past the line end and the run of CR and LF after it; true when the next line is complete.
bool parse_next_line(parse_cursor* c);

// Words and text.
bool parse_word(parse_cursor* c, text_span* out);
bool parse_keyword(parse_cursor* c, text_span* out); // sep
bool parse_enum_word(parse_cursor* c, const enum_entry* table, int* out);
bool parse_enum(parse_cursor* c, const enum_entry* table, int* out); // sep
bool parse_literal(parse_cursor* c, const char* name);               // sep
bool parse_bool(parse_cursor* c, int* out);                          // sep
bool parse_printable(parse_cursor* c, text_span* out);
bool parse_path(parse_cursor* c, text_span* out); // sep

// Numbers. Base 0 is decimal, "0x" hexadecimal or "0b" binary; no leading zeros.
bool parse_number(parse_cursor* c, int base, uint32_t* out);
bool parse_nonneg(parse_cursor* c, int* out);              // below 2^31
bool parse_signed(parse_cursor* c, int* out);              // optional "-"
bool parse_uint(parse_cursor* c, int* out);                // sep
bool parse_int(parse_cursor* c, int* out);                 // sep
bool parse_u32(parse_cursor* c, uint32_t* out);            // sep
bool parse_pair(parse_cursor* c, int* first, int* second); // sep
// "first[:last]"; without a last, last = first + count.
bool parse_range(parse_cursor* c, uint32_t count, uint32_t* first, uint32_t* last); // sep
// Decimal with optional fraction, times 10^digits (digits 0-9).
bool parse_fixed(parse_cursor* c, int digits, int* out);
bool parse_fixed_arg(parse_cursor* c, int digits, int* out); // sep
// Frame rate in millionths; a trailing "m" multiplies by 1000/1001.
bool parse_frame_rate(parse_cursor* c, int* out);            // sep
bool parse_mdio_address(parse_cursor* c, mdio_address* out); // sep
bool parse_ipv4(parse_cursor* c, uint32_t* out);             // sep, network byte order
bool parse_version(parse_cursor* c, version_number* out);    // sep

// Hexadecimal data: an even, non-empty run of hex digits. Blocks are malloc'd; the caller frees them.
bool parse_hex_span(parse_cursor* c, text_span* out);
bool parse_hex_arg(parse_cursor* c, text_span* out);                     // sep
bool parse_hex_bytes(parse_cursor* c, uint8_t** block, text_span* span); // span may be NULL
bool parse_hex_data(parse_cursor* c, uint8_t** block, text_span* span);  // sep
// Byte count a multiple of 4; order BYTE_ORDER_LITTLE or _BIG words are stored in host order.
bool parse_hex_words(parse_cursor* c, int order, uint8_t** block, text_span* span); // sep
bool parse_color(parse_cursor* c, uint32_t* out);                                   // sep

// Streams and devices.
bool parse_stream(parse_cursor* c, int index_required, int default_index, int* type, int* index); // sep
bool parse_device_word(parse_cursor* c, int kind, device_target* out);
bool parse_device(parse_cursor* c, int kind, device_target* out); // sep
bool parse_device_stream(parse_cursor* c, int kind, int type_required, int default_type, int index_required,
                         int default_index, device_target* target, int* type, int* index); // sep
bool parse_audio_channels(parse_cursor* c, audio_channel_spec* out);                       // sep

#endif
