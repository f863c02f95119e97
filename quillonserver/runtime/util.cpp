// Small shared helpers: text, escapes, hexadecimal, numbers and bits, MDIO addresses.
#include "util.h"

#include "module.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char util_fold(char c)
{
    // Folds only ASCII A–Z; every other byte, including bytes above 127, is left as it is.
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

char* string_duplicate(const char* string)
{
    return string != NULL ? strdup(string) : NULL;
}

char* span_duplicate(const text_span* span)
{
    // A negative length counts as empty, so the result is always a terminated copy, "" at the
    // least.
    size_t length = span->length > 0 ? (size_t)span->length : 0;
    char* copy = (char*)malloc(length + 1);
    if (copy == NULL)
    {
        return NULL;
    }
    if (length > 0)
    {
        memcpy(copy, span->ptr, length);
    }
    copy[length] = '\0';
    return copy;
}

int span_equals_ignore_case(const text_span* span, const char* string)
{
    if (string == NULL)
    {
        return 0;
    }
    // The loop stops at the string's NUL, so a string shorter than the span is never read past its
    // end.
    for (int i = 0; i < span->length; i++)
    {
        if (string[i] == '\0' || util_fold(string[i]) != util_fold(span->ptr[i]))
        {
            return 0;
        }
    }
    // The string must end exactly where the span ends. For example, the span "Set" matches "set"
    // but not "settings", because string[3] is 't'.
    return string[span->length > 0 ? span->length : 0] == '\0';
}

// Compares case-sensitively with strcmp's sign, string against span. Once the span is used up, the
// string's next byte is returned, so "abc" against the span "ab" gives 'c', which is positive.
int span_compare(const char* string, const char* span_ptr, int span_length)
{
    for (int i = 0; i < span_length; i++)
    {
        if (string[i] != span_ptr[i] || string[i] == '\0')
        {
            return (unsigned char)string[i] - (unsigned char)span_ptr[i];
        }
    }
    return (unsigned char)string[span_length > 0 ? span_length : 0];
}

int span_ends_with(const text_span* span, const char* suffix)
{
    size_t length = strlen(suffix);
    if (span->length < 0 || (size_t)span->length < length)
    {
        return 0;
    }
    // An empty suffix matches any span whose length is not negative.
    return length == 0 || memcmp(span->ptr + span->length - length, suffix, length) == 0;
}

int string_ends_with(const char* string, const char* suffix)
{
    text_span span;
    // A NULL string becomes an empty span, which matches only an empty suffix.
    span_from_string(&span, string);
    return span_ends_with(&span, suffix);
}

void string_to_upper(char* string)
{
    for (; *string != '\0'; string++)
    {
        if (*string >= 'a' && *string <= 'z')
        {
            *string = (char)(*string - 'a' + 'A');
        }
    }
}

void string_to_lower(char* string)
{
    for (; *string != '\0'; string++)
    {
        *string = util_fold(*string);
    }
}

const char* path_basename(const char* path)
{
    // Returns the text after the last '/', or the whole path when there is none; a trailing '/'
    // gives "".
    const char* slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

// Append results are not checked, so running out of memory silently drops characters.
void strbuf_append_unescaped(strbuf* buf, const text_span* span)
{
    const char* p = span->ptr;
    const char* end = span->ptr + (span->length > 0 ? span->length : 0);
    while (p < end)
    {
        if (*p != '\\')
        {
            strbuf_append_char(buf, *p++);
            continue;
        }
        if (p + 1 >= end)
        {
            return; // a lone backslash at the very end ends the decoding
        }
        char e = p[1];
        // The backslash and the escape letter are both consumed here, so each case only moves p
        // over the bytes after them.
        p += 2;
        switch (e)
        {
        case '0':
            strbuf_append_char(buf, '\0');
            break;
        case '\\':
            strbuf_append_char(buf, '\\');
            break;
        case 'n':
            strbuf_append_char(buf, '\n');
            break;
        case 'r':
            strbuf_append_char(buf, '\r');
            break;
        case 't':
            strbuf_append_char(buf, '\t');
            break;
        case 'x':
            // With fewer than two characters after "\x", decoding ends and the tail is dropped;
            // "\x4" at the end appends nothing.
            if (end - p < 2)
            {
                return;
            }
            if (strbuf_hex_value(p[0]) < 0)
            {
                break; // "\x" dropped, reading goes on at that character
            }
            if (strbuf_hex_value(p[1]) < 0)
            {
                p += 1; // "\x" and the first digit dropped
                break;
            }
            strbuf_append_hex_pair(buf, p[0], p[1]);
            p += 2;
            break;
        default:
            p -= 1; // the backslash is dropped, the character read normally
            break;
        }
    }
}

void strbuf_append_unescaped_string(strbuf* buf, const char* string)
{
    text_span span;
    span_from_string(&span, string);
    strbuf_append_unescaped(buf, &span);
}

int hex_digit_value(char c)
{
    // Unlike strbuf_hex_value, a non-hex character counts as 0 instead of -1.
    int value = strbuf_hex_value(c);
    return value < 0 ? 0 : value;
}

void bytes_to_hex(char* buffer, const uint8_t* bytes, int count)
{
    // The buffer needs 2 × count + 1 bytes; for example, {0xAB, 0x01} becomes "ab01".
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; i++)
    {
        buffer[2 * i] = digits[bytes[i] >> 4];
        buffer[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    buffer[count > 0 ? 2 * count : 0] = '\0';
}

void hex_to_bytes(uint8_t* buffer, const char* text, int count)
{
    for (int i = 0; i < count; i++)
    {
        // Reads 2 × count characters, and any that are not hex digits count as 0; for example,
        // "4g" gives 0x40.
        buffer[i] = (uint8_t)(hex_digit_value(text[2 * i]) * 16 + hex_digit_value(text[2 * i + 1]));
    }
}

const char* mac_to_string(const uint8_t* mac)
{
    static char text[13];
    // The six bytes fill 12 characters plus the terminator, which is exactly the 13-byte buffer.
    snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

int divide_rounded(int a, int b)
{
    // Adds half the divisor before the truncating division, so 7/2 gives 4 and 5/3 gives 2. b must
    // not be 0.
    return (a + b / 2) / b;
}

int value_in_range(int value, int low, int high)
{
    // Both bounds are inclusive.
    return low <= value && value <= high;
}

int flags_all_set(uint32_t value, uint32_t mask)
{
    return (value & mask) == mask;
}

int flags_any_set(uint32_t value, uint32_t mask)
{
    return (value & mask) != 0;
}

uint32_t flags_update(uint32_t value, int on, uint32_t mask)
{
    // Sets or clears every bit of the mask together.
    return on ? (value | mask) : (value & ~mask);
}

int bit_is_set(const uint8_t* bytes, uint32_t n)
{
    // Bits are counted from the least significant bit of each byte; n = 10 reads bit 2 of
    // bytes[1].
    return (bytes[n / 8] >> (n % 8)) & 1;
}

int temperature_from_raw(int32_t raw)
{
    // Subtracts a fixed offset in 64 bits, so it cannot overflow, then divides by 1024, truncating
    // toward zero.
    return (int)(((int64_t)raw - 279706) / 1024);
}

int color_depth_bits(int code)
{
    // Only the low four bits count; for example, 0x25 gives 10, and any code other than 5, 6 or 7
    // gives 8.
    switch (code & 0x0f)
    {
    case 5:
        return 10;
    case 6:
        return 12;
    case 7:
        return 16;
    default:
        return 8;
    }
}

int bits_5_6(uint8_t byte)
{
    // Returns bits 5 and 6 as a value from 0 to 3; for example, 0x60 gives 3.
    return (byte >> 5) & 0x03;
}

int bit_2(uint8_t byte)
{
    return (byte >> 2) & 0x01;
}

uint32_t mdio_address_pack(const mdio_address* address)
{
    // Puts the PHY in the upper half and the register in the lower 16 bits; phy 1 with reg 0x1f
    // packs to 0x1001f.
    return (address->phy << 16) | address->reg;
}

void mdio_address_unpack(mdio_address* out, uint32_t packed)
{
    // The inverse of mdio_address_pack.
    out->phy = packed >> 16;
    out->reg = (uint16_t)(packed & 0xffff);
}

void mdio_address_format(char* buffer, const mdio_address* address)
{
    // phy 1 with reg 0x1f gives "1.001f". snprintf is limited to 16 bytes, so longer text is cut
    // short.
    snprintf(buffer, 16, "%u.%04x", address->phy, address->reg);
}

const char* format_u8_static(uint8_t value)
{
    // Each static buffer fits the largest value of its type plus the terminator, and the next call
    // to the same function overwrites it.
    static char text[4];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

const char* format_u16_static(uint16_t value)
{
    static char text[8];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

const char* format_u32_static(uint32_t value)
{
    static char text[12];
    snprintf(text, sizeof text, "%u", value);
    return text;
}

const char* flag_name(uint8_t flag)
{
    return flag ? "TRUE" : "FALSE";
}

void free_and_clear(void** block)
{
    // Clearing the pointer makes a repeated call only free NULL, which does nothing.
    free(*block);
    *block = NULL;
}

void static_record_init(command_set* record, const enum_entry* keywords,
                        json_value* (*handler)(const command_set*, connection*, int, const char*))
{
    // The fields are set after obj_init_static, because it zeroes the whole record.
    obj_init_static(record, &command_set_class);
    record->keywords = keywords;
    record->handler = handler;
}
