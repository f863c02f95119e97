// Constant tables of the chip-family device module: output timing names, the same timings as EDID
// candidates, scaling resolutions, and the RS-232 stream ids of the models that use UART 0.
#ifndef QLNTTABLES_H
#define QLNTTABLES_H

#include "OSHeaders.h"
#include "edidpolicy.h"

#include <string>

struct T_QlntVideoModeRow
{
    const char* pszName;
    UInt32 u32Width;
    UInt32 u32Height;
    UInt32 u32Fps;
};

struct T_QlntResolutionRow
{
    const char* pszName;
    UInt32 u32Width;
    UInt32 u32Height;
};

enum : UInt32
{
    kQlntTimingCount = 21,
    kQlntResolutionCount = 13,
};

// Builds the tables and the empty registry containers once (also done before main by the module's
// static initialisation); their release is registered for program exit.
void InitQlntDeviceModule();

// True when the text is a case-insensitive prefix of "AUTO" (the empty text included): such a name, or
// such a stored text, means "AUTO".
bool IsQlntAutoName(const std::string& i_strText);

// First timing row of which the text is a case-insensitive prefix; null when none.
const T_QlntVideoModeRow* FindQlntTimingByName(const std::string& i_strText);
// Name of the first timing row with the width, height and frame rate; "" when none.
std::string GetQlntTimingName(UInt32 i_u32Width, UInt32 i_u32Height, UInt32 i_u32Fps);
// First scaling row of which the text is a case-insensitive prefix; null when none.
const T_QlntResolutionRow* FindQlntResolutionByName(const std::string& i_strText);
const T_QlntVideoModeRow* GetQlntTimingRows();
const T_QlntResolutionRow* GetQlntResolutionRows();
// The 21 timings as one block of EDID-policy candidates.
const CTiming* GetQlntTimingCandidates();
// "0" for the models that carry RS-232 on UART 0, "1" for every other vendor and product pair.
std::string GetQlntRs232StreamId(SInt32 i_s32VendorId, SInt32 i_s32ProductId);

#endif
