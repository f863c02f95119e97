// The library's clock: monotonic milliseconds and a coarse copy refreshed by the main loop.
#ifndef OS_H
#define OS_H

#include "OSHeaders.h"

class OS
{
  public:
    // Sets the coarse clock; call once at start-up.
    static void Initialize();

    // Monotonic milliseconds (never goes back, not wall-clock time).
    static SInt64 Milliseconds();

    // The coarse clock: the value of Milliseconds() at the last refresh.
    static SInt64 MilSecLowPrecision();
    static void UpdateMilSecLowPrecision();
};

#endif
