// Growable NUL-terminated text buffer and the borrowed text span.
#ifndef QUILLON_STRBUF_H
#define QUILLON_STRBUF_H

#include <stddef.h>
#include <stdint.h>

// A borrowed piece of text, not terminated.
struct text_span
{
    const char* ptr;
    int length;
};

void span_init(text_span* span, const char* ptr, int length);
void span_from_string(text_span* span, const char* string);

struct strbuf
{
    uint32_t length;
    uint32_t capacity; // counts the terminator's byte
    char* data;        // always NUL-terminated while storage exists
};

void strbuf_init(strbuf* buf);
void strbuf_dispose(strbuf* buf);
// The append functions return 1, or 0 when storage could not grow (the buffer is left as it was).
int strbuf_append(strbuf* buf, const char* string);
int strbuf_append_span(strbuf* buf, const text_span* span);
int strbuf_append_bytes(strbuf* buf, const char* bytes, uint32_t count);
// Returns the formatted length, negative when formatting or growing fails.
int strbuf_appendf(strbuf* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
int strbuf_append_char(strbuf* buf, char c);
// Appends the byte of two hex digit characters; nothing when either is not a hex digit.
int strbuf_append_hex_pair(strbuf* buf, char high, char low);
// The value of a hexadecimal digit (either case), -1 for any other character.
int strbuf_hex_value(char c);
uint32_t strbuf_length(const strbuf* buf);
const char* strbuf_text(const strbuf* buf);
void strbuf_truncate(strbuf* buf, uint32_t length);
void strbuf_remove_front(strbuf* buf, uint32_t count);
void strbuf_consume_to(strbuf* buf, const char* position);
char* strbuf_dup(const strbuf* buf);
char* strbuf_detach(strbuf* buf);

#endif
