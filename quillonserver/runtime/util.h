// Small shared helpers: text and span comparisons, escapes, hexadecimal, rounding and bit tests,
// MDIO address packing.
#ifndef QUILLON_UTIL_H
#define QUILLON_UTIL_H

#include "strbuf.h"

#include <stdint.h>

// Text.
char* string_duplicate(const char* string);
char* span_duplicate(const text_span* span);
int span_equals_ignore_case(const text_span* span, const char* string);
int span_compare(const char* string, const char* span_ptr, int span_length);
int span_ends_with(const text_span* span, const char* suffix);
int string_ends_with(const char* string, const char* suffix);
void string_to_upper(char* string);
void string_to_lower(char* string);
const char* path_basename(const char* path);
// Appends the text with \0 \\ \n \r \t and \xHH decoded.
void strbuf_append_unescaped(strbuf* buf, const text_span* span);
void strbuf_append_unescaped_string(strbuf* buf, const char* string);

// Hexadecimal.
int hex_digit_value(char c);
void bytes_to_hex(char* buffer, const uint8_t* bytes, int count);
void hex_to_bytes(uint8_t* buffer, const char* text, int count);
// 12 upper-case hex digits in a static buffer that the next call overwrites.
const char* mac_to_string(const uint8_t* mac);

// Numbers and bits.
int divide_rounded(int a, int b);
int value_in_range(int value, int low, int high);
int flags_all_set(uint32_t value, uint32_t mask);
int flags_any_set(uint32_t value, uint32_t mask);
uint32_t flags_update(uint32_t value, int on, uint32_t mask);
int bit_is_set(const uint8_t* bytes, uint32_t n);
int temperature_from_raw(int32_t raw);
int color_depth_bits(int code);
int bits_5_6(uint8_t byte);
int bit_2(uint8_t byte);

// MDIO addresses: packed PHY << 16 | register, text "%u.%04x".
struct mdio_address
{
    uint32_t phy;
    uint16_t reg;
};
uint32_t mdio_address_pack(const mdio_address* address);
void mdio_address_unpack(mdio_address* out, uint32_t packed);
// The buffer holds at least 16 bytes.
void mdio_address_format(char* buffer, const mdio_address* address);

struct command_set;
struct connection;
struct enum_entry;
struct json_value;

// Static-buffer formatting and small helpers.
const char* format_u8_static(uint8_t value);
const char* format_u16_static(uint16_t value);
const char* format_u32_static(uint32_t value);
const char* flag_name(uint8_t flag);
void free_and_clear(void** block);
// Makes the storage a static command set object holding the keyword table and the handler.
void static_record_init(command_set* record, const enum_entry* keywords,
                        json_value* (*handler)(const command_set*, connection*, int, const char*));

#endif
