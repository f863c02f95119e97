// Shared pieces of the fuzz targets: a JSON source that reads the input bytes, and the check that
// stops the run when a property does not hold.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include "json_parse.h"

#include <stddef.h>
#include <stdint.h>

// A JSON source over bytes in memory; closes counts the parser's closes.
struct fuzz_bytes
{
    json_source source;
    const uint8_t* data;
    size_t size;
    size_t pos;
    int closes;
};

inline int fuzz_bytes_next(json_source* source)
{
    fuzz_bytes* b = reinterpret_cast<fuzz_bytes*>(source);
    return b->pos < b->size ? b->data[b->pos++] : -1;
}

inline int fuzz_bytes_close(json_source* source)
{
    reinterpret_cast<fuzz_bytes*>(source)->closes++;
    return 0;
}

// Sets up b over the bytes and returns its source, for json_parse.
inline json_source* fuzz_bytes_init(fuzz_bytes* b, const uint8_t* data, size_t size)
{
    json_source_init(&b->source, fuzz_bytes_next, fuzz_bytes_close);
    b->data = data;
    b->size = size;
    b->pos = 0;
    b->closes = 0;
    return &b->source;
}

// Ends the run as a crash the fuzzer reports when the condition does not hold.
inline void fuzz_check(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

#endif
