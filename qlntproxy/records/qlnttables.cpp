// Constant tables of the chip-family device module and their lookups by name and by value.
#include "qlnttables.h"

#include <cstring>
#include <strings.h>

namespace
{
// Rows are searched in this order and the first one the text is a prefix of wins, so the order
// decides short texts: "1080P" gives "1080P@24", not "1080P@50". The initializer has exactly
// kQlntTimingCount (21) rows.
const T_QlntVideoModeRow kTimings[kQlntTimingCount] = {
    {"720P@50", 1280, 720, 50},       {"720P@60", 1280, 720, 60},       {"1080P@24", 1920, 1080, 24},
    {"1080P@50", 1920, 1080, 50},     {"1080P@60", 1920, 1080, 60},     {"2160P@25", 3840, 2160, 25},
    {"2160P@30", 3840, 2160, 30},     {"2160P@50", 3840, 2160, 50},     {"2160P@60", 3840, 2160, 60},
    {"4096x2160@24", 4096, 2160, 24}, {"4096x2160@30", 4096, 2160, 30}, {"4096x2160@60", 4096, 2160, 60},
    {"1024x768@60", 1024, 768, 60},   {"1280x768@60", 1280, 768, 60},   {"1280x960@60", 1280, 960, 60},
    {"1280x1024@60", 1280, 1024, 60}, {"1360x768@60", 1360, 768, 60},   {"1400x1050@60", 1400, 1050, 60},
    {"1600x1200@60", 1600, 1200, 60}, {"1680x1050@60", 1680, 1050, 60}, {"1920x1200@60", 1920, 1200, 60},
};

// Searched in order like the timing rows, so "1280x" gives "1280x768" and "1" gives "1080P". The
// initializer has exactly kQlntResolutionCount (13) rows.
const T_QlntResolutionRow kResolutions[kQlntResolutionCount] = {
    {"720P", 1280, 720},       {"1080P", 1920, 1080},     {"2160P", 3840, 2160},
    {"4096x2160", 4096, 2160}, {"1024x768", 1024, 768},   {"1280x768", 1280, 768},
    {"1280x960", 1280, 960},   {"1280x1024", 1280, 1024}, {"1360x768", 1360, 768},
    {"1400x1050", 1400, 1050}, {"1600x1200", 1600, 1200}, {"1680x1050", 1680, 1050},
    {"1920x1200", 1920, 1200},
};

// One vendor and product pair with the stream id that GetQlntRs232StreamId returns for it.
struct T_StreamIdRow
{
    SInt32 s32VendorId;
    SInt32 s32ProductId;
    const char* pszStreamId;
};

// Every listed row carries "0". A pair not listed here falls through to "1".
const T_StreamIdRow kStreamIds[] = {
    {103, 1, "0"}, {103, 2, "0"}, {103, 3, "0"}, {103, 4, "0"}, {113, 1, "0"}, {113, 2, "0"},
};

// The candidates are built from the timing rows so the two lists can never disagree.
const CTiming* Candidates()
{
    // Default-constructed first, then filled once by the lambda below. The function-local static's
    // initialization runs on the first call only, and C++11 makes that one-time run thread-safe.
    static CTiming s_aCandidates[kQlntTimingCount];
    static const bool s_bBuilt = []
    {
        for (UInt32 i = 0; i < kQlntTimingCount; ++i)
        {
            s_aCandidates[i] = CTiming(kTimings[i].u32Width, kTimings[i].u32Height, kTimings[i].u32Fps);
        }
        return true;
    }();
    (void)s_bBuilt;
    return s_aCandidates;
}

// True when the text is a case-insensitive prefix of the name. Empty text matches every name,
// because a zero-length strncasecmp compares equal. A text longer than the name fails the length
// test, so "720P@500" misses "720P@50". Text with an embedded NUL is refused, because the C-string
// compare would stop at the NUL.
bool IsPrefixOf(const std::string& i_strText, const char* i_pszName)
{
    size_t uLen = i_strText.size();
    return uLen <= strlen(i_pszName) && strncasecmp(i_pszName, i_strText.c_str(), uLen) == 0 &&
           i_strText.find('\0') == std::string::npos;
}
} // namespace

// "", "au" and "Auto" count as AUTO. "AUTOX" does not, because it is longer than "AUTO".
bool IsQlntAutoName(const std::string& i_strText)
{
    return IsPrefixOf(i_strText, "AUTO");
}

const T_QlntVideoModeRow* FindQlntTimingByName(const std::string& i_strText)
{
    // Linear scan in table order. An empty text returns the first row, "720P@50".
    for (const T_QlntVideoModeRow& stRow : kTimings)
    {
        if (IsPrefixOf(i_strText, stRow.pszName))
        {
            return &stRow;
        }
    }
    return nullptr;
}

// Needs an exact match on all three values: 1920, 1080, 30 has no row and gives "".
std::string GetQlntTimingName(UInt32 i_u32Width, UInt32 i_u32Height, UInt32 i_u32Fps)
{
    for (const T_QlntVideoModeRow& stRow : kTimings)
    {
        if (stRow.u32Width == i_u32Width && stRow.u32Height == i_u32Height && stRow.u32Fps == i_u32Fps)
        {
            return stRow.pszName;
        }
    }
    return std::string();
}

const T_QlntResolutionRow* FindQlntResolutionByName(const std::string& i_strText)
{
    for (const T_QlntResolutionRow& stRow : kResolutions)
    {
        if (IsPrefixOf(i_strText, stRow.pszName))
        {
            return &stRow;
        }
    }
    return nullptr;
}

const T_QlntVideoModeRow* GetQlntTimingRows()
{
    return kTimings;
}

const T_QlntResolutionRow* GetQlntResolutionRows()
{
    return kResolutions;
}

const CTiming* GetQlntTimingCandidates()
{
    return Candidates();
}

// Exact pair match: (103, 2) gives "0", while (113, 3) and (103, 5) give "1".
std::string GetQlntRs232StreamId(SInt32 i_s32VendorId, SInt32 i_s32ProductId)
{
    for (const T_StreamIdRow& stRow : kStreamIds)
    {
        if (stRow.s32VendorId == i_s32VendorId && stRow.s32ProductId == i_s32ProductId)
        {
            return stRow.pszStreamId;
        }
    }
    return "1";
}
