// Dispatch of the logical key events (0 down, 1 click, 2 long press) by key name to the light panel.
#ifndef KEYLOGIC_H
#define KEYLOGIC_H

#include "OSHeaders.h"

#include <string>

class CKeyLogic
{
  public:
    enum : SInt32
    {
        kKeyDown = 0,
        kKeyClick = 1,
        kKeyLongPress = 2,
    };
    static void ProcessKeyEvent(const std::string& i_strName, SInt32 i_s32Event);
};

#endif
