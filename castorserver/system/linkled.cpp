// Stand-in for the link LED: until the LED thread is built only the mode is kept; nothing is written
// to the GPIO.
#include "linkled.h"

#include <atomic>

namespace
{
std::atomic<SInt32> s_s32Mode{-2};
} // namespace

void CLinkLED::Start() {}

void CLinkLED::SetMode(UInt32 i_u32Mode)
{
    s_s32Mode.store(SInt32(i_u32Mode));
}

SInt32 CLinkLED::GetMode()
{
    return s_s32Mode.load();
}

void CLinkLED::Flash() {}
