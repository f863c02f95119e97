// Fuzz target over the JSON parser: any text either fails cleanly or gives an object whose written
// form parses again to the same written form (member names are written unescaped, so only objects
// whose names need no escape are compared).
#include "config.h"
#include "fuzz_support.h"
#include "log.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{
json_value* parse_bytes(const uint8_t* data, size_t size)
{
    fuzz_bytes b;
    json_value* value = json_parse(fuzz_bytes_init(&b, data, size));
    fuzz_check(b.closes == 1);
    return value;
}

// True when every member name below the value is printable without a quote or backslash.
bool names_plain(const json_value* value)
{
    int type = json_type(value);
    if (type != JSON_OBJECT && type != JSON_ARRAY)
    {
        return true;
    }
    for (const json_node* node = value->a.first; node != NULL; node = node->next)
    {
        for (const char* p = node->name; p != NULL && *p != '\0'; p++)
        {
            if (*p < 0x20 || *p > 0x7e || *p == '"' || *p == '\\')
            {
                return false;
            }
        }
        if (!names_plain(node->value))
        {
            return false;
        }
    }
    return true;
}

// The compact written form in a malloc'd block.
char* written(const json_value* value, size_t* size)
{
    char* text = NULL;
    FILE* out = open_memstream(&text, size);
    json_write(out, value, 0);
    fclose(out);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    json_value* value = parse_bytes(data, size);
    if (value == NULL)
    {
        return 0;
    }
    fuzz_check(json_type(value) == JSON_OBJECT);
    if (!names_plain(value))
    {
        json_unref(value);
        return 0;
    }
    size_t first_size = 0;
    char* first = written(value, &first_size);
    json_value* again = parse_bytes((const uint8_t*)first, first_size);
    fuzz_check(again != NULL);
    size_t second_size = 0;
    char* second = written(again, &second_size);
    fuzz_check(first_size == second_size && memcmp(first, second, first_size) == 0);
    free(first);
    free(second);
    json_unref(again);
    json_unref(value);
    return 0;
}
