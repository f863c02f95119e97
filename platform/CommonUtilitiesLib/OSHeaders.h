// Integer and error types of the task and socket library.
#ifndef OSHEADERS_H
#define OSHEADERS_H

#include <cstdint>

typedef int8_t SInt8;
typedef uint8_t UInt8;
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef int16_t Bool16;
typedef float Float32;
typedef double Float64;

typedef SInt32 OS_Error;
enum
{
    OS_NoErr = 0,
};

#endif
