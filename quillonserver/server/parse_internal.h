// Character classes and the separator rule shared by the tokenizer's readers.
#ifndef QUILLON_PARSE_INTERNAL_H
#define QUILLON_PARSE_INTERNAL_H

#include <stdint.h>

static inline bool parse_is_end(char ch)
{
    return ch == '\0' || ch == '\r' || ch == '\n';
}

static inline bool parse_is_blank(char ch)
{
    return ch == ' ' || ch == '\t';
}

static inline bool parse_is_letter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

static inline bool parse_is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

static inline bool parse_is_hex(char ch)
{
    return parse_is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The separator rule: a blank or the line end follows; on success the position moves past the blanks.
static inline bool parse_take_separator(const char** p)
{
    if (!parse_is_blank(**p) && !parse_is_end(**p))
    {
        return false;
    }
    while (parse_is_blank(**p))
    {
        (*p)++;
    }
    return true;
}

// Number readers on a raw position; they move it only on success.
bool parse_raw_number(const char** p, int base, uint32_t* out);
bool parse_raw_nonneg(const char** p, int* out);
bool parse_raw_word(const char** p, const char** start, int* length);

#endif
