// Command tokenizer: hexadecimal data, colours, IPv4 and MDIO addresses and version numbers.
#include "parse.h"

#include "ipv4.h"
#include "parse_internal.h"

#include <stdlib.h>

// Length of the run of hex digits at p.
static int parse_hex_run(const char* p)
{
    int n = 0;
    while (parse_is_hex(p[n]))
    {
        n++;
    }
    return n;
}

static bool parse_raw_hex_span(const char** p, text_span* out)
{
    int n = parse_hex_run(*p);
    // An empty run and an odd count both fail, because each byte takes two digits. "abc" fails;
    // "abcd" passes with four digits.
    if (n == 0 || n % 2 != 0)
    {
        return false;
    }
    span_init(out, *p, n);
    *p += n;
    return true;
}

bool parse_hex_span(parse_cursor* c, text_span* out)
{
    return parse_raw_hex_span(&c->pos, out);
}

bool parse_hex_arg(parse_cursor* c, text_span* out)
{
    const char* p = c->pos;
    text_span span;
    if (!parse_raw_hex_span(&p, &span) || !parse_take_separator(&p))
    {
        return false;
    }
    *out = span;
    c->pos = p;
    return true;
}

// Converts the hex digits at the cursor into a new block; needs `multiple` to divide the byte count
// and, with `sep`, the separator rule after the digits. The span (when given) covers the block.
static bool parse_raw_hex_block(parse_cursor* c, int multiple, bool sep, uint8_t** block, text_span* span)
{
    const char* p = c->pos;
    text_span digits;
    // The count rule applies to bytes. With multiple 4, "00112233" (4 bytes) passes and "0011" (2
    // bytes) fails. The separator is checked before malloc, so a failure allocates nothing.
    if (!parse_raw_hex_span(&p, &digits) || (digits.length / 2) % multiple != 0)
    {
        return false;
    }
    if (sep && !parse_take_separator(&p))
    {
        return false;
    }
    int n = digits.length / 2;
    // When a span is given, it points into this new block, not into the command text.
    uint8_t* bytes = (uint8_t*)malloc((size_t)n);
    if (bytes == NULL)
    {
        // An allocation failure returns false and leaves the cursor and the outputs untouched.
        return false;
    }
    hex_to_bytes(bytes, digits.ptr, n);
    *block = bytes;
    if (span != NULL)
    {
        span_init(span, (const char*)bytes, n);
    }
    c->pos = p;
    return true;
}

bool parse_hex_bytes(parse_cursor* c, uint8_t** block, text_span* span)
{
    return parse_raw_hex_block(c, 1, false, block, span);
}

bool parse_hex_data(parse_cursor* c, uint8_t** block, text_span* span)
{
    return parse_raw_hex_block(c, 1, true, block, span);
}

bool parse_hex_words(parse_cursor* c, int order, uint8_t** block, text_span* span)
{
    text_span words;
    if ((order != BYTE_ORDER_LITTLE && order != BYTE_ORDER_BIG && order != BYTE_ORDER_BYTES) ||
        !parse_raw_hex_block(c, 4, true, block, &words))
    {
        return false;
    }
    // Example: for "11223344", BIG reads the word 0x11223344 and LITTLE reads 0x44332211; each
    // word is then written back in place. BYTES leaves the bytes as written.
    if (order != BYTE_ORDER_BYTES)
    {
        for (int i = 0; i < words.length; i += 4)
        {
            uint8_t* b = *block + i;
            uint32_t word =
                order == BYTE_ORDER_BIG
                    ? ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3]
                    : ((uint32_t)b[3] << 24) | ((uint32_t)b[2] << 16) | ((uint32_t)b[1] << 8) | b[0];
            __builtin_memcpy(b, &word, 4); // host byte order
        }
    }
    if (span != NULL)
    {
        *span = words;
    }
    return true;
}

bool parse_color(parse_cursor* c, uint32_t* out)
{
    const char* p = c->pos;
    // Exactly six hex digits are required, so a seven-digit run fails here. "FF8000" gives
    // 0xFF8000.
    if (parse_hex_run(p) != 6)
    {
        return false;
    }
    uint32_t value = 0;
    for (int i = 0; i < 6; i++)
    {
        value = value * 16 + (uint32_t)hex_digit_value(p[i]);
    }
    p += 6;
    if (!parse_take_separator(&p))
    {
        return false;
    }
    *out = value;
    c->pos = p;
    return true;
}

bool parse_ipv4(parse_cursor* c, uint32_t* out)
{
    const char* p = c->pos;
    uint32_t octets[4];
    for (int i = 0; i < 4; i++)
    {
        if (i > 0)
        {
            if (*p != '.')
            {
                return false;
            }
            p++;
        }
        // Each octet follows the base-0 rules, so "0x0A" is an octet while "010" is refused.
        // Values above 255 fail.
        if (!parse_raw_number(&p, 0, &octets[i]) || octets[i] > 255)
        {
            return false;
        }
    }
    if (!parse_take_separator(&p))
    {
        return false;
    }
    *out = ipv4_make(octets[0], octets[1], octets[2], octets[3]);
    c->pos = p;
    return true;
}

bool parse_mdio_address(parse_cursor* c, mdio_address* out)
{
    const char* p = c->pos;
    uint32_t phy, reg;
    // The PHY number follows the base-0 rules, must be 0 to 31, and must be followed directly by
    // '.'. "3.001f" gives PHY 3 and register 0x1F.
    if (!parse_raw_number(&p, 0, &phy) || phy > 31 || *p != '.')
    {
        return false;
    }
    p++;
    // The register is one to four hex digits, leading zeros allowed: the "%u.%04x" form the server
    // prints reads back.
    int digits = parse_hex_run(p);
    // At most four digits are allowed, which keeps the register within 16 bits for the cast below.
    if (digits < 1 || digits > 4)
    {
        return false;
    }
    reg = 0;
    for (int i = 0; i < digits; i++)
    {
        reg = reg << 4 | (uint32_t)hex_digit_value(p[i]);
    }
    p += digits;
    if (!parse_take_separator(&p))
    {
        return false;
    }
    out->phy = phy;
    out->reg = (uint16_t)reg;
    c->pos = p;
    return true;
}

static bool parse_is_suffix_char(char ch)
{
    return parse_is_letter(ch) || parse_is_digit(ch) || ch == '_' || ch == '.' || ch == '-';
}

bool parse_version(parse_cursor* c, version_number* out)
{
    const char* p = c->pos;
    int parts[3];
    for (int i = 0; i < 3; i++)
    {
        if (i > 0)
        {
            if (*p != '.')
            {
                return false;
            }
            p++;
        }
        if (!parse_raw_nonneg(&p, &parts[i]))
        {
            return false;
        }
    }
    int build = 0;
    uint8_t has_build = 0;
    if (*p == '.')
    {
        const char* q = p + 1;
        if (parse_raw_nonneg(&q, &build))
        {
            has_build = 1;
            p = q;
        }
    }
    const char* suffix = p;
    while (parse_is_suffix_char(*p))
    {
        p++;
    }
    // The suffix may be empty. It is a span into the input text.
    text_span suffix_span;
    span_init(&suffix_span, suffix, (int)(p - suffix));
    // A character that is neither a suffix character nor a separator makes the parse fail, as '+'
    // does in "1.2.3+x".
    if (!parse_take_separator(&p))
    {
        return false;
    }
    out->major = parts[0];
    out->minor = parts[1];
    out->patch = parts[2];
    out->build = build;
    out->has_build = has_build;
    out->suffix = suffix_span;
    c->pos = p;
    return true;
}
