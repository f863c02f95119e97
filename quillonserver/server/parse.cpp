// Command tokenizer: the cursor, line handling, words, keywords and numbers.
#include "parse.h"

#include "parse_internal.h"

// The values match DEVICE_ALL_TX to DEVICE_NONE in device_control.h. Every table ends with the {0,
// ""} row that lookups stop at.
const enum_entry device_group_names[] = {{0, "ALL_TX"}, {1, "ALL_RX"}, {2, "ALL"}, {3, "NULL"}, {0, ""}};
// The values match the STREAM_* codes in parse.h.
const enum_entry stream_type_names[] = {{0, "UNKNOWN"},     {1, "HDMI"},       {2, "AUDIO"},     {3, "RS232"},
                                        {4, "INFRARED"},    {5, "HDMI_AUDIO"}, {6, "I2S_AUDIO"}, {7, "CEC"},
                                        {8, "MULTI_AUDIO"}, {9, "THUMBNAIL"},  {0, ""}};
const enum_entry audio_channel_names[] = {{0, "MUTE"}, {0, ""}};
// Several spellings share one value. LITTLE_ENDIAN and LITTLE give BYTE_ORDER_LITTLE (0);
// BIG_ENDIAN, BIG and NETWORK give BYTE_ORDER_BIG (1).
const enum_entry byte_order_names[] = {
    {0, "LITTLE_ENDIAN"}, {0, "LITTLE"}, {1, "BIG_ENDIAN"}, {1, "BIG"}, {1, "NETWORK"},
    {2, "BYTES"},         {0, ""}};

void parse_init(parse_cursor* c, const char* text)
{
    c->pos = text;
}

const char* parse_position(const parse_cursor* c)
{
    return c->pos;
}

// True at CR, LF or NUL, so it marks the end of the line, not only the end of the string.
bool parse_at_end(const parse_cursor* c)
{
    return parse_is_end(*c->pos);
}

// Looks past the blanks without moving the cursor.
bool parse_blank_to_end(const parse_cursor* c)
{
    const char* p = c->pos;
    while (parse_is_blank(*p))
    {
        p++;
    }
    return parse_is_end(*p);
}

bool parse_accept_char(parse_cursor* c, char ch)
{
    // A line-end character can never be accepted, so this cannot step over the end of the line.
    if (parse_is_end(ch) || *c->pos != ch)
    {
        return false;
    }
    c->pos++;
    return true;
}

// Returns true only if a CR or LF comes before the NUL. Text that ends in NUL alone counts as
// incomplete, so input still waiting for its newline is not taken as a line.
bool parse_line_complete(const parse_cursor* c)
{
    for (const char* p = c->pos; *p != '\0'; p++)
    {
        if (*p == '\r' || *p == '\n')
        {
            return true;
        }
    }
    return false;
}

// The count excludes the CR, LF or NUL that ends the line.
int parse_line_length(const parse_cursor* c)
{
    const char* p = c->pos;
    while (!parse_is_end(*p))
    {
        p++;
    }
    return (int)(p - c->pos);
}

// Example: from 'a' in "ab\r\n\r\ncd\n", the cursor moves to 'c', skipping the empty line, and the
// call returns true because of the final LF. From "ab\r\ncd" it returns false.
bool parse_next_line(parse_cursor* c)
{
    const char* p = c->pos;
    while (!parse_is_end(*p))
    {
        p++;
    }
    while (*p == '\r' || *p == '\n')
    {
        p++;
    }
    c->pos = p;
    return parse_line_complete(c);
}

// A word starts with a letter and continues over letters, digits and '_'; for example, "set_1x y"
// gives "set_1x". The function works on a raw pointer, so callers can check more before committing
// the cursor.
bool parse_raw_word(const char** p, const char** start, int* length)
{
    const char* q = *p;
    if (!parse_is_letter(*q))
    {
        return false;
    }
    while (parse_is_letter(*q) || parse_is_digit(*q) || *q == '_')
    {
        q++;
    }
    *start = *p;
    *length = (int)(q - *p);
    *p = q;
    return true;
}

// Unlike parse_keyword, nothing is required after the word. "abc-" gives "abc" and leaves the
// cursor on '-'.
bool parse_word(parse_cursor* c, text_span* out)
{
    const char* p = c->pos;
    const char* start;
    int length;
    if (!parse_raw_word(&p, &start, &length))
    {
        return false;
    }
    span_init(out, start, length);
    c->pos = p;
    return true;
}

// "go x" succeeds and moves to 'x'. "go-x" fails and the cursor stays put, because the word must
// be followed by a separator.
bool parse_keyword(parse_cursor* c, text_span* out)
{
    const char* p = c->pos;
    const char* start;
    int length;
    if (!parse_raw_word(&p, &start, &length) || !parse_take_separator(&p))
    {
        return false;
    }
    span_init(out, start, length);
    c->pos = p;
    return true;
}

// A word that is not in the table fails and leaves the cursor unchanged, even though it was a
// valid word.
bool parse_enum_word(parse_cursor* c, const enum_entry* table, int* out)
{
    const char* p = c->pos;
    text_span word;
    if (!parse_raw_word(&p, &word.ptr, &word.length))
    {
        return false;
    }
    const enum_entry* row = enum_find_by_span(&word, table);
    if (row == NULL)
    {
        return false;
    }
    *out = row->value;
    c->pos = p;
    return true;
}

bool parse_enum(parse_cursor* c, const enum_entry* table, int* out)
{
    // Works on a copy, so the cursor moves only when both the word and the separator are accepted.
    parse_cursor probe = *c;
    int value;
    if (!parse_enum_word(&probe, table, &value) || !parse_take_separator(&probe.pos))
    {
        return false;
    }
    *out = value;
    *c = probe;
    return true;
}

bool parse_literal(parse_cursor* c, const char* name)
{
    const char* p = c->pos;
    text_span word;
    if (!parse_raw_word(&p, &word.ptr, &word.length) || !span_equals_ignore_case(&word, name) ||
        !parse_take_separator(&p))
    {
        return false;
    }
    c->pos = p;
    return true;
}

bool parse_bool(parse_cursor* c, int* out)
{
    return parse_enum(c, bool_names, out);
}

// Takes the run of printable ASCII from space to '~', spaces included. The run must end at a tab
// or at the line end. For example, "a b\tc" gives "a b", while "a" followed by a control character
// fails. The separator result below is ignored because the stop character is already a tab or the
// end.
bool parse_printable(parse_cursor* c, text_span* out)
{
    const char* p = c->pos;
    while (*p >= ' ' && *p <= '~')
    {
        p++;
    }
    if (p == c->pos || !(*p == '\t' || parse_is_end(*p)))
    {
        return false;
    }
    span_init(out, c->pos, (int)(p - c->pos));
    parse_take_separator(&p);
    c->pos = p;
    return true;
}

// Paths may contain '[', ']', '.' and ':', so "video.out[2]:x" is one path. It must start with a
// letter.
bool parse_path(parse_cursor* c, text_span* out)
{
    const char* p = c->pos;
    if (!parse_is_letter(*p))
    {
        return false;
    }
    while (parse_is_letter(*p) || parse_is_digit(*p) || *p == '[' || *p == ']' || *p == '_' || *p == '.' ||
           *p == ':')
    {
        p++;
    }
    const char* end = p;
    if (!parse_take_separator(&p))
    {
        return false;
    }
    span_init(out, c->pos, (int)(end - c->pos));
    c->pos = p;
    return true;
}

// A value at or above the base becomes -1, so, for example, '7' is not a digit in base 2.
static int parse_digit_value(char ch, int base)
{
    int value = strbuf_hex_value(ch);
    return value < base ? value : -1;
}

// One or more digits of the base; fails above 4294967295.
static bool parse_raw_digits(const char** p, int base, uint32_t* out)
{
    const char* q = *p;
    // The value is accumulated in 64 bits so the step that crosses UINT32_MAX can be seen.
    // "4294967296" fails on its last digit.
    uint64_t value = 0;
    int digit;
    if (parse_digit_value(*q, base) < 0)
    {
        return false;
    }
    while ((digit = parse_digit_value(*q, base)) >= 0)
    {
        value = value * (uint64_t)base + (uint64_t)digit;
        if (value > UINT32_MAX)
        {
            return false;
        }
        q++;
    }
    *out = (uint32_t)value;
    *p = q;
    return true;
}

bool parse_raw_number(const char** p, int base, uint32_t* out)
{
    const char* q = *p;
    if (base == 0)
    {
        // Prefixes are read only in base 0: "0x1F" gives 31 and "0b101" gives 5. A bare "0x" fails
        // because a digit must follow. Uppercase "0X" and "0B" are not prefixes.
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'b'))
        {
            q += 2;
            if (!parse_raw_digits(&q, q[-1] == 'x' ? 16 : 2, out))
            {
                return false;
            }
            *p = q;
            return true;
        }
        base = 10;
    }
    if (base != 2 && base != 10 && base != 16)
    {
        return false;
    }
    // This rule also holds for an explicit base. "007" fails and "0" gives 0. In base 16, "0x"
    // reads as 0 followed by 'x'.
    if (*q == '0')
    {
        // A leading zero is the number 0 itself, never the start of a longer number.
        if (parse_is_digit(q[1]))
        {
            return false;
        }
        *out = 0;
        *p = q + 1;
        return true;
    }
    if (!parse_raw_digits(&q, base, out))
    {
        return false;
    }
    *p = q;
    return true;
}

bool parse_raw_nonneg(const char** p, int* out)
{
    const char* q = *p;
    uint32_t value;
    // Values above INT32_MAX fail, so the result fits an int; "2147483648" fails.
    if (!parse_raw_number(&q, 0, &value) || value > INT32_MAX)
    {
        return false;
    }
    *out = (int)value;
    *p = q;
    return true;
}

bool parse_number(parse_cursor* c, int base, uint32_t* out)
{
    return parse_raw_number(&c->pos, base, out);
}

bool parse_nonneg(parse_cursor* c, int* out)
{
    return parse_raw_nonneg(&c->pos, out);
}

// The minus sign is taken only directly before the digits, so "-0" gives 0. The lowest result is
// -2147483647, because the magnitude is capped at INT32_MAX.
bool parse_signed(parse_cursor* c, int* out)
{
    const char* p = c->pos;
    bool negative = *p == '-';
    if (negative)
    {
        p++;
    }
    int value;
    if (!parse_raw_nonneg(&p, &value))
    {
        return false;
    }
    *out = negative ? -value : value;
    c->pos = p;
    return true;
}

bool parse_uint(parse_cursor* c, int* out)
{
    const char* p = c->pos;
    int value;
    if (!parse_raw_nonneg(&p, &value) || !parse_take_separator(&p))
    {
        return false;
    }
    *out = value;
    c->pos = p;
    return true;
}

bool parse_int(parse_cursor* c, int* out)
{
    parse_cursor probe = *c;
    int value;
    if (!parse_signed(&probe, &value) || !parse_take_separator(&probe.pos))
    {
        return false;
    }
    *out = value;
    *c = probe;
    return true;
}

bool parse_u32(parse_cursor* c, uint32_t* out)
{
    const char* p = c->pos;
    uint32_t value;
    if (!parse_raw_number(&p, 0, &value) || !parse_take_separator(&p))
    {
        return false;
    }
    *out = value;
    c->pos = p;
    return true;
}

// Example: "3:7" gives 3 and 7. No blank is allowed around ':', and both parts follow the base-0
// rules.
bool parse_pair(parse_cursor* c, int* first, int* second)
{
    const char* p = c->pos;
    int a, b;
    if (!parse_raw_nonneg(&p, &a) || *p != ':')
    {
        return false;
    }
    p++;
    if (!parse_raw_nonneg(&p, &b) || !parse_take_separator(&p))
    {
        return false;
    }
    *first = a;
    *second = b;
    c->pos = p;
    return true;
}

// Example with count 4: "16" gives first 16 and last 20, and "16:18" gives last 18 whatever the
// count is. The addition is unsigned 32-bit arithmetic.
bool parse_range(parse_cursor* c, uint32_t count, uint32_t* first, uint32_t* last)
{
    const char* p = c->pos;
    uint32_t a, b;
    if (!parse_raw_number(&p, 0, &a))
    {
        return false;
    }
    if (*p == ':')
    {
        p++;
        if (!parse_raw_number(&p, 0, &b))
        {
            return false;
        }
    }
    else
    {
        b = a + count;
    }
    if (!parse_take_separator(&p))
    {
        return false;
    }
    *first = a;
    *last = b;
    c->pos = p;
    return true;
}

// With digits 3, "1.5" gives a fraction of 5, padded to 500, for 1500. "2.12345" keeps 123 and
// drops the rest without rounding, giving 2123. "1." fails, because a digit must follow '.'.
static bool parse_raw_fixed(const char** p, int digits, int* out)
{
    if (digits < 0 || digits > 9)
    {
        return false;
    }
    const char* q = *p;
    uint32_t whole;
    if (!parse_is_digit(*q) || !parse_raw_number(&q, 10, &whole) || whole > INT32_MAX)
    {
        return false;
    }
    int64_t fraction = 0;
    int taken = 0;
    if (*q == '.')
    {
        q++;
        if (!parse_is_digit(*q))
        {
            return false;
        }
        for (; parse_is_digit(*q); q++)
        {
            if (taken < digits)
            {
                fraction = fraction * 10 + (*q - '0');
                taken++;
            }
        }
    }
    // Digits are limited to at most 9, so the scale is at most 10^9, and whole times scale stays
    // well inside int64_t.
    int64_t scale = 1;
    for (int i = 0; i < digits; i++)
    {
        scale *= 10;
    }
    for (; taken < digits; taken++)
    {
        fraction *= 10;
    }
    int64_t value = (int64_t)whole * scale + fraction;
    // The scaled total must fit an int. With digits 6, "2148" fails, because 2148000000 is greater
    // than 2147483647.
    if (value > INT32_MAX)
    {
        return false;
    }
    *out = (int)value;
    *p = q;
    return true;
}

bool parse_fixed(parse_cursor* c, int digits, int* out)
{
    return parse_raw_fixed(&c->pos, digits, out);
}

bool parse_fixed_arg(parse_cursor* c, int digits, int* out)
{
    const char* p = c->pos;
    int value;
    if (!parse_raw_fixed(&p, digits, &value) || !parse_take_separator(&p))
    {
        return false;
    }
    *out = value;
    c->pos = p;
    return true;
}

// Six fraction digits give millionths: "59.94" gives 59940000. "60m" gives 60000000 * 1000 / 1001
// = 59940059, truncated. The 'm' must follow the number directly.
bool parse_frame_rate(parse_cursor* c, int* out)
{
    const char* p = c->pos;
    int value;
    if (!parse_raw_fixed(&p, 6, &value))
    {
        return false;
    }
    if (*p == 'm')
    {
        value = (int)((int64_t)value * 1000 / 1001);
        p++;
    }
    if (!parse_take_separator(&p))
    {
        return false;
    }
    *out = value;
    c->pos = p;
    return true;
}
