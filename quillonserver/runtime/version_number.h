// A version "major.minor.patch[.build][suffix]" as read from a command and written in JSON.
#ifndef QUILLON_VERSION_NUMBER_H
#define QUILLON_VERSION_NUMBER_H

#include "strbuf.h"

#include <stdint.h>

struct version_number
{
    int major;
    int minor;
    int patch;
    int build;
    uint8_t has_build;
    text_span suffix; // ptr may be NULL
};

#endif
