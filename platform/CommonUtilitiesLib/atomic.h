// Atomic counter operations shared by the task pools and the event loops.
#ifndef KX_ATOMIC_H
#define KX_ATOMIC_H

#include "OSHeaders.h"

// Adds the value to the counter and returns the counter's new value.
inline UInt32 kx_atomic_add(UInt32* io_pu32Counter, SInt32 i_s32Value)
{
    return __atomic_add_fetch(io_pu32Counter, (UInt32)i_s32Value, __ATOMIC_SEQ_CST);
}

// Stores the new value when the counter holds the old one; non-zero when it stored.
inline UInt32 kx_compare_and_store(UInt32 i_u32Old, UInt32 i_u32New, UInt32* io_pu32Counter)
{
    return __atomic_compare_exchange_n(io_pu32Counter, &i_u32Old, i_u32New, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST)
               ? 1
               : 0;
}

#endif
