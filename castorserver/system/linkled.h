// Link LED: a plain thread that drives the board's activity LED through its sysfs GPIO value file in
// steps of 200 ms according to a mode (6: one short blink on every API request).
#ifndef LINKLED_H
#define LINKLED_H

#include "OSHeaders.h"

class CLinkLED
{
  public:
    // Creates and starts the thread, once (system manager initialisation).
    static void Start();
    // Sets the mode for the next step; callable whether the thread runs or not.
    static void SetMode(UInt32 i_u32Mode);
    static SInt32 GetMode();
    // Writes 0, 1, 0, 1 with 500 ms after each write, on the caller's thread.
    static void Flash();
};

#endif
