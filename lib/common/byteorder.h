// Big-endian 32-bit words of the API frames and the device report messages.
#ifndef BYTEORDER_H
#define BYTEORDER_H

#include "OSHeaders.h"

inline UInt32 GetBE32(const char* i_p)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(i_p);
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

inline void PutBE32(char* o_p, UInt32 i_u32Value)
{
    o_p[0] = char(i_u32Value >> 24);
    o_p[1] = char(i_u32Value >> 16);
    o_p[2] = char(i_u32Value >> 8);
    o_p[3] = char(i_u32Value);
}

#endif
