// Growable NUL-terminated text buffer: grows geometrically (by at least 16 bytes), never loses its
// text on failure.
#include "strbuf.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void span_init(text_span* span, const char* ptr, int length)
{
    // The span only borrows the pointer; the text is not copied.
    span->ptr = ptr;
    span->length = length;
}

void span_from_string(text_span* span, const char* string)
{
    span->ptr = string;
    // A NULL string gives an empty span whose ptr stays NULL.
    span->length = string != NULL ? (int)strlen(string) : 0;
}

void strbuf_init(strbuf* buf)
{
    buf->length = 0;
    // A failed allocation leaves data NULL and capacity 0. strbuf_text then still returns "", and
    // a later append tries to allocate again through strbuf_reserve.
    buf->data = (char*)malloc(16);
    buf->capacity = buf->data != NULL ? 16 : 0;
    if (buf->data != NULL)
    {
        buf->data[0] = '\0';
    }
}

void strbuf_dispose(strbuf* buf)
{
    // This leaves the buffer like a failed init, so it can be appended to again without a new
    // strbuf_init.
    free(buf->data);
    buf->data = NULL;
    buf->length = 0;
    buf->capacity = 0;
}

// Makes room for `extra` more characters and the terminator.
static int strbuf_reserve(strbuf* buf, uint32_t extra)
{
    // The sum is computed in 64 bits, so length + extra + 1 cannot wrap around.
    uint64_t needed = (uint64_t)buf->length + extra + 1;
    if (needed <= buf->capacity && buf->data != NULL)
    {
        return 1;
    }
    // Doubling keeps a buffer that is filled in many small pieces from being copied for each one.
    uint64_t grown = (uint64_t)buf->capacity * 2;
    // The new capacity is the largest of needed, 2 × capacity and capacity + 16. For example,
    // capacity 16 with length 10 appending 20 needs 31 and grows to 32; capacity 0 grows to 16.
    if (grown < (uint64_t)buf->capacity + 16)
    {
        grown = (uint64_t)buf->capacity + 16;
    }
    uint64_t capacity = needed > grown ? needed : grown;
    // Refused because the capacity field is 32 bits wide.
    if (capacity > UINT32_MAX)
    {
        return 0;
    }
    char* data = (char*)realloc(buf->data, capacity);
    if (data == NULL)
    {
        // A failed realloc leaves the old block in place, so the text survives unchanged.
        return 0;
    }
    // A buffer with no storage gets an empty terminated text first, so the append that follows
    // starts at 0.
    if (buf->data == NULL)
    {
        data[0] = '\0';
        buf->length = 0;
    }
    buf->data = data;
    buf->capacity = (uint32_t)capacity;
    return 1;
}

int strbuf_append_bytes(strbuf* buf, const char* bytes, uint32_t count)
{
    if (!strbuf_reserve(buf, count))
    {
        return 0;
    }
    // The bytes are copied as they are, embedded NULs included, and length counts them.
    memcpy(buf->data + buf->length, bytes, count);
    buf->length += count;
    buf->data[buf->length] = '\0';
    return 1;
}

int strbuf_append(strbuf* buf, const char* string)
{
    return strbuf_append_bytes(buf, string, (uint32_t)strlen(string));
}

int strbuf_append_span(strbuf* buf, const text_span* span)
{
    // A zero or negative span length appends nothing and still reports success.
    if (span->length <= 0)
    {
        return 1;
    }
    return strbuf_append_bytes(buf, span->ptr, (uint32_t)span->length);
}

int strbuf_appendf(strbuf* buf, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = NULL;
    // vasprintf allocates the formatted text, which is freed once it has been appended. A failed
    // append also returns -1.
    int length = vasprintf(&text, format, args);
    va_end(args);
    if (length < 0)
    {
        return -1;
    }
    int ok = strbuf_append_bytes(buf, text, (uint32_t)length);
    free(text);
    return ok ? length : -1;
}

int strbuf_append_char(strbuf* buf, char c)
{
    return strbuf_append_bytes(buf, &c, 1);
}

int strbuf_hex_value(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

int strbuf_append_hex_pair(strbuf* buf, char high, char low)
{
    int h = strbuf_hex_value(high);
    int l = strbuf_hex_value(low);
    if (h < 0 || l < 0)
    {
        return 0;
    }
    // Combines the two digit values as high × 16 + low; for example, '4' and '1' give 65.
    return strbuf_append_char(buf, (char)(h * 16 + l));
}

uint32_t strbuf_length(const strbuf* buf)
{
    return buf->length;
}

const char* strbuf_text(const strbuf* buf)
{
    // Gives "" instead of NULL when the buffer has no storage.
    return buf->data != NULL ? buf->data : "";
}

void strbuf_truncate(strbuf* buf, uint32_t length)
{
    // Truncating only ever shortens; a length at or past the current one leaves the text alone.
    if (buf->data == NULL || length >= buf->length)
    {
        return;
    }
    buf->length = length;
    buf->data[length] = '\0';
}

void strbuf_remove_front(strbuf* buf, uint32_t count)
{
    if (buf->data == NULL)
    {
        return;
    }
    if (count >= buf->length)
    {
        buf->length = 0;
        buf->data[0] = '\0';
        return;
    }
    // Moves the rest of the text and its terminator (the +1) to the front; for example, "abcdef"
    // minus 2 becomes "cdef".
    memmove(buf->data, buf->data + count, buf->length - count + 1);
    buf->length -= count;
}

void strbuf_consume_to(strbuf* buf, const char* position)
{
    // A position before the start is ignored, and one past the end is clamped, so the whole text
    // is cleared.
    if (buf->data == NULL || position < buf->data)
    {
        return;
    }
    strbuf_remove_front(
        buf, (uint32_t)(position - buf->data) > buf->length ? buf->length : (uint32_t)(position - buf->data));
}

char* strbuf_dup(const strbuf* buf)
{
    const char* text = strbuf_text(buf);
    // A buffer without storage gives a malloc'd "".
    size_t length = buf->data != NULL ? buf->length : 0;
    char* copy = (char*)malloc(length + 1);
    if (copy != NULL)
    {
        memcpy(copy, text, length + 1);
    }
    return copy;
}

char* strbuf_detach(strbuf* buf)
{
    // The caller takes over the block, which may be NULL, and must free it. The buffer is left
    // without storage, as after dispose.
    char* data = buf->data;
    buf->data = NULL;
    buf->length = 0;
    buf->capacity = 0;
    return data;
}
