// JSON parser for the small subset the server reads (one object; non-negative 31-bit integers; 7-bit
// text) and its character sources: a stream, a file path, a libzip archive member, or any function.
#ifndef QUILLON_JSON_PARSE_H
#define QUILLON_JSON_PARSE_H

#include "json.h"

#include <stdint.h>
#include <stdio.h>

struct zip_file;

#define JSON_SOURCE_BUFFER_SIZE 512

struct json_source;
// The next byte as 0-255, or -1 at the end.
typedef int (*json_source_next_fn)(json_source* source);
// Called once when parsing ends; 0 on success, -1 on failure.
typedef int (*json_source_close_fn)(json_source* source);

struct json_source
{
    json_source_next_fn next;
    json_source_close_fn close;
    void* handle;   // the stream or the open archive member
    uint8_t at_end; // archive member: a read returned nothing or failed
    uint8_t buffer[JSON_SOURCE_BUFFER_SIZE];
    int64_t buffered; // archive member: bytes in the buffer
    int64_t position; // archive member: index of the next buffered byte
};

// A new object (one reference, the caller's) or NULL after an error, which is logged with its line
// and column. Always closes the source.
json_value* json_parse(json_source* source);

// Each sets up the caller's source record and returns it; NULL when there is nothing to read. The
// parser closes the stream or member: the caller must not close it again.
json_source* json_source_init(json_source* source, json_source_next_fn next, json_source_close_fn close);
json_source* json_source_stream(json_source* source, FILE* stream);
json_source* json_source_path(json_source* source, const char* path);
json_source* json_source_zip(json_source* source, zip_file* member);

// Deepest nesting of objects and arrays accepted.
#define JSON_PARSE_MAX_DEPTH 64

#endif
