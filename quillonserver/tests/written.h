// The text that json_write gives for a value (compact, or human-readable with human set), for the
// unit tests, and the text of a value a call handed over.
#ifndef QUILLON_TESTS_WRITTEN_H
#define QUILLON_TESTS_WRITTEN_H

#include "json.h"

#include <stdio.h>
#include <stdlib.h>
#include <string>

inline std::string written(const json_value* value, int human = 0)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    json_write(out, value, human);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// The value written ("NULL" for none) and released.
inline std::string Text(json_value* i_value)
{
    std::string text = i_value != nullptr ? written(i_value) : "NULL";
    json_unref(i_value);
    return text;
}

#endif
