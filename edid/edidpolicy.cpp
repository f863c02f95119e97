// EDID policy: decoding of the base block (established, standard and detailed timings) and of the first
// CEA extension (video data blocks, native video code, detailed timings), and the best-timing choice.
#include "edidpolicy.h"

#include "kxlog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
// Sizes of the EDID layout as this code reads it: 128-byte blocks, 18-byte timing descriptors, at
// most 32 video codes and 6 CEA descriptors examined, and 107 as the highest code the table knows.
enum : UInt32
{
    kBlockLen = 128,
    kDescriptorLen = 18,
    kMaxVideoCodes = 32,
    kMaxCeaDescriptors = 6,
    kMaxVideoCode = 107,
};

// One row of the video code table, indexed by the code itself.
struct T_VideoCode
{
    UInt16 u16Width;
    UInt16 u16Height;
    UInt8 u8Refresh;
    UInt8 u8Interlaced;
};

// CTA-861 video identification codes 1 to 107 (index 0 unused): frame size, field rate in whole hertz,
// interlaced flag; the pixel-repeated 720(1440) formats count as 720 wide.
const T_VideoCode s_aVideoCodes[kMaxVideoCode + 1] = {
    {0, 0, 0, 0},         {640, 480, 60, 0},    {720, 480, 60, 0},    {720, 480, 60, 0},
    {1280, 720, 60, 0},   {1920, 1080, 60, 1},  {720, 480, 60, 1},    {720, 480, 60, 1},
    {720, 240, 60, 0},    {720, 240, 60, 0},    {2880, 480, 60, 1},   {2880, 480, 60, 1},
    {2880, 240, 60, 0},   {2880, 240, 60, 0},   {1440, 480, 60, 0},   {1440, 480, 60, 0},
    {1920, 1080, 60, 0},  {720, 576, 50, 0},    {720, 576, 50, 0},    {1280, 720, 50, 0},
    {1920, 1080, 50, 1},  {720, 576, 50, 1},    {720, 576, 50, 1},    {720, 288, 50, 0},
    {720, 288, 50, 0},    {2880, 576, 50, 1},   {2880, 576, 50, 1},   {2880, 288, 50, 0},
    {2880, 288, 50, 0},   {1440, 576, 50, 0},   {1440, 576, 50, 0},   {1920, 1080, 50, 0},
    {1920, 1080, 24, 0},  {1920, 1080, 25, 0},  {1920, 1080, 30, 0},  {2880, 480, 60, 0},
    {2880, 480, 60, 0},   {2880, 576, 50, 0},   {2880, 576, 50, 0},   {1920, 1080, 50, 1},
    {1920, 1080, 100, 1}, {1280, 720, 100, 0},  {720, 576, 100, 0},   {720, 576, 100, 0},
    {720, 576, 100, 1},   {720, 576, 100, 1},   {1920, 1080, 120, 1}, {1280, 720, 120, 0},
    {720, 480, 120, 0},   {720, 480, 120, 0},   {720, 480, 120, 1},   {720, 480, 120, 1},
    {720, 576, 200, 0},   {720, 576, 200, 0},   {720, 576, 200, 1},   {720, 576, 200, 1},
    {720, 480, 240, 0},   {720, 480, 240, 0},   {720, 480, 240, 1},   {720, 480, 240, 1},
    {1280, 720, 24, 0},   {1280, 720, 25, 0},   {1280, 720, 30, 0},   {1920, 1080, 120, 0},
    {1920, 1080, 100, 0}, {1280, 720, 24, 0},   {1280, 720, 25, 0},   {1280, 720, 30, 0},
    {1280, 720, 50, 0},   {1280, 720, 60, 0},   {1280, 720, 100, 0},  {1280, 720, 120, 0},
    {1920, 1080, 24, 0},  {1920, 1080, 25, 0},  {1920, 1080, 30, 0},  {1920, 1080, 50, 0},
    {1920, 1080, 60, 0},  {1920, 1080, 100, 0}, {1920, 1080, 120, 0}, {1680, 720, 24, 0},
    {1680, 720, 25, 0},   {1680, 720, 30, 0},   {1680, 720, 50, 0},   {1680, 720, 60, 0},
    {1680, 720, 100, 0},  {1680, 720, 120, 0},  {2560, 1080, 24, 0},  {2560, 1080, 25, 0},
    {2560, 1080, 30, 0},  {2560, 1080, 50, 0},  {2560, 1080, 60, 0},  {2560, 1080, 100, 0},
    {2560, 1080, 120, 0}, {3840, 2160, 24, 0},  {3840, 2160, 25, 0},  {3840, 2160, 30, 0},
    {3840, 2160, 50, 0},  {3840, 2160, 60, 0},  {4096, 2160, 24, 0},  {4096, 2160, 25, 0},
    {4096, 2160, 30, 0},  {4096, 2160, 50, 0},  {4096, 2160, 60, 0},  {3840, 2160, 24, 0},
    {3840, 2160, 25, 0},  {3840, 2160, 30, 0},  {3840, 2160, 50, 0},  {3840, 2160, 60, 0},
};

// Established timings I and II and the manufacturer's timing, by byte 35..37 and bit 7..0.
const CTiming s_aEstablished[17] = {
    {720, 400, 70},  {720, 400, 88},  {640, 480, 60},  {640, 480, 67},   {640, 480, 72},  {640, 480, 75},
    {800, 600, 56},  {800, 600, 60},  {800, 600, 72},  {800, 600, 75},   {832, 624, 75},  {1024, 768, 87},
    {1024, 768, 60}, {1024, 768, 70}, {1024, 768, 75}, {1280, 1024, 75}, {1152, 870, 75},
};

// What the decoding found, before it is sorted into the policy's lists.
struct T_EdidTimings
{
    std::vector<CTiming> vecEstablished;
    std::vector<CTiming> vecStandard;
    std::vector<CTiming> vecBaseDetailed;
    // Indexed by the code's position in the video data block; a slot stays default when its code
    // is unknown to the table.
    CTiming aVideoCodes[kMaxVideoCodes];
    // The native, progressive code from 1 to 64 with the highest refresh among those seen; an
    // earlier code keeps the slot on a tie.
    CTiming objNativeCode;
    std::vector<CTiming> vecCeaDetailed;
    // Low nibble of CEA byte 3, read from revision 2 on: how many of the CEA detailed descriptors
    // ParseEdid treats as native.
    UInt32 u32NativeCount = 0;
};

// Codes 0 and above 107 give false; the interlaced flag is dropped, since a CTiming holds only
// width, height and refresh.
Bool16 VideoCodeTiming(UInt32 i_u32Code, CTiming& o_objTiming)
{
    if (i_u32Code == 0 || i_u32Code > kMaxVideoCode)
    {
        return false;
    }
    const T_VideoCode& stCode = s_aVideoCodes[i_u32Code];
    o_objTiming = CTiming(stCode.u16Width, stCode.u16Height, stCode.u8Refresh);
    return true;
}

// The low byte of the sum of all 128 bytes must be zero, so a single altered byte makes the block
// fail.
Bool16 SumsToZero(const UInt8* i_pBlock)
{
    UInt32 u32Sum = 0;
    for (UInt32 i = 0; i < kBlockLen; ++i)
    {
        u32Sum += i_pBlock[i];
    }
    return (u32Sum & 0xFF) == 0;
}

// A detailed timing descriptor; false when it gives no timing.
Bool16 DecodeDetailed(const UInt8* i_pDesc, CTiming& o_objTiming)
{
    // The pixel clock is stored little endian in units of 10 kHz; times 10000 gives hertz, at most
    // 655,350,000, which fits in 32 bits.
    UInt32 u32Clock = (UInt32(i_pDesc[0]) | (UInt32(i_pDesc[1]) << 8)) * 10000;
    // The upper nibble of byte 4 supplies bits 8 to 11 of the horizontal active count, the lower
    // nibble those of the blanking; bytes 7, 5 and 6 do the same vertically.
    UInt32 u32HActive = i_pDesc[2] + UInt32(i_pDesc[4] >> 4) * 256;
    UInt32 u32HBlank = i_pDesc[3] + UInt32(i_pDesc[4] & 0x0F) * 256;
    UInt32 u32VActive = i_pDesc[5] + UInt32(i_pDesc[7] >> 4) * 256;
    UInt32 u32VBlank = i_pDesc[6] + UInt32(i_pDesc[7] & 0x0F) * 256;
    UInt32 u32VTotal = u32VActive + u32VBlank;
    // No vertical lines would divide by zero.
    if (u32HActive == 0 || u32VTotal == 0)
    {
        return false;
    }
    // Refresh is the pixel clock over total pixels per frame, and adding 0.499 rounds it:
    // 148,500,000 / (2200 × 1125) = 60.0, giving 60.
    double dRefresh = double(u32Clock) / (double(u32HActive + u32HBlank) * double(u32VTotal)) + 0.499;
    o_objTiming = CTiming(u32HActive, u32VActive, UInt32(dRefresh));
    return true;
}

void DecodeStandard(const UInt8* i_pBase, T_EdidTimings& io_stTimings)
{
    // The eight two-byte standard timing slots lie at bytes 38 to 53; a slot with either byte 0x01
    // is skipped.
    for (UInt32 i = 0; i < 8; ++i)
    {
        UInt8 u8First = i_pBase[38 + 2 * i];
        UInt8 u8Second = i_pBase[39 + 2 * i];
        if (u8First == 0x01 || u8Second == 0x01)
        {
            continue;
        }
        // For example, a first byte of 209 gives (209 + 31) × 8 = 1920.
        UInt32 u32Width = (UInt32(u8First) + 31) * 8;
        UInt32 u32Height = 0;
        // The top two bits choose the aspect: 0 is 16:10, 1 is 4:3, 2 is 5:4, 3 is 16:9. The
        // division comes first, so 1920 with aspect 3 gives 120 × 9 = 1080.
        switch (u8Second >> 6)
        {
        case 0:
            u32Height = (u32Width / 16) * 10;
            break;
        case 1:
            u32Height = (u32Width / 4) * 3;
            break;
        case 2:
            u32Height = (u32Width / 5) * 4;
            break;
        default:
            u32Height = (u32Width / 16) * 9;
            break;
        }
        // The low six bits plus 60 give the refresh, so 0xC0 means 16:9 at 60 Hz.
        io_stTimings.vecStandard.push_back(CTiming(u32Width, u32Height, UInt32(u8Second & 0x3F) + 60));
    }
}

Bool16 DecodeBase(const std::vector<UInt8>& i_vecEdid, T_EdidTimings& io_stTimings)
{
    static const UInt8 s_aHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (i_vecEdid.size() < kBlockLen)
    {
        printf("edid len=%d err\n", int(i_vecEdid.size()));
        return false;
    }
    const UInt8* pBase = i_vecEdid.data();
    if (!std::equal(s_aHeader, s_aHeader + 8, pBase))
    {
        printf("edid header err\n");
        return false;
    }
    if (!SumsToZero(pBase))
    {
        printf("edid check sum err\n");
        return false;
    }
    // Bit i is bit (7 - i % 8) of byte 35 + i / 8. The first 16 cover bytes 35 and 36, and i = 16
    // reads bit 7 of byte 37 with mask 0x80.
    for (UInt32 i = 0; i < 17; ++i)
    {
        if (pBase[35 + i / 8] & (0x80 >> (i % 8)))
        {
            io_stTimings.vecEstablished.push_back(s_aEstablished[i]);
        }
    }
    DecodeStandard(pBase, io_stTimings);
    // The four descriptors sit at offsets 54, 72, 90 and 108. One whose clock bytes are both zero
    // holds no timing and is skipped.
    for (UInt32 u32Offset = 54; u32Offset <= 108; u32Offset += kDescriptorLen)
    {
        CTiming objTiming;
        const UInt8* pDesc = pBase + u32Offset;
        if ((pDesc[0] != 0 || pDesc[1] != 0) && DecodeDetailed(pDesc, objTiming))
        {
            io_stTimings.vecBaseDetailed.push_back(objTiming);
        }
    }
    return true;
}

void DecodeVideoBlock(const UInt8* i_pData, UInt32 i_u32Len, T_EdidTimings& io_stTimings)
{
    // The limit keeps p inside aVideoCodes, so codes past the 32nd of a block are ignored.
    for (UInt32 p = 0; p < i_u32Len && p < kMaxVideoCodes; ++p)
    {
        // The low seven bits are the code and the top bit is its native flag.
        UInt32 u32Code = i_pData[p] & 0x7F;
        Bool16 bNative = (i_pData[p] & 0x80) != 0;
        CTiming objTiming;
        if (!VideoCodeTiming(u32Code, objTiming))
        {
            continue;
        }
        io_stTimings.aVideoCodes[p] = objTiming;
        // Only codes 1 to 64 are read as native here, and interlaced ones never become the native
        // code.
        if (bNative && u32Code <= 64 && !s_aVideoCodes[u32Code].u8Interlaced &&
            objTiming.GetRefresh() > io_stTimings.objNativeCode.GetRefresh())
        {
            io_stTimings.objNativeCode = objTiming;
        }
    }
}

Bool16 DecodeCea(const UInt8* i_pCea, T_EdidTimings& io_stTimings)
{
    // A first extension whose tag is not 0x02 fails the whole decode.
    if (i_pCea[0] != 0x02)
    {
        printf("edid cea head err\n");
        return false;
    }
    if (!SumsToZero(i_pCea))
    {
        printf("edid cea check sum err\n");
        return false;
    }
    // Byte 1 is the revision and byte 2 the offset where the detailed descriptors begin; 0 there
    // means no descriptors.
    UInt32 u32Revision = i_pCea[1];
    UInt32 u32Dtd = i_pCea[2];
    io_stTimings.u32NativeCount = u32Revision >= 2 ? (i_pCea[3] & 0x0F) : 0;
    // Data blocks are read only from revision 3. An offset of 4 leaves no room for them, since
    // they start at byte 4.
    if (u32Revision >= 3 && u32Dtd != 4)
    {
        // Data blocks end where the descriptors begin, and never past the block.
        UInt32 u32End = std::min<UInt32>(u32Dtd, kBlockLen);
        for (UInt32 u32Offset = 4; u32Offset < u32End;)
        {
            // Each data block begins with a header byte: the tag in the top three bits and the
            // payload length in the low five. Tag 2 is a video data block.
            UInt32 u32Tag = i_pCea[u32Offset] >> 5;
            UInt32 u32Len = i_pCea[u32Offset] & 0x1F;
            if (u32Tag == 2)
            {
                // The payload is clamped to the bytes left in the block; a block at offset 4 may
                // read at most 123 bytes.
                UInt32 u32Room = kBlockLen - (u32Offset + 1);
                DecodeVideoBlock(i_pCea + u32Offset + 1, std::min(u32Len, u32Room), io_stTimings);
            }
            // The offset skips the header byte and its payload, so a zero-length block still
            // advances by one.
            u32Offset += u32Len + 1;
        }
    }
    for (UInt32 i = 0, u32Offset = u32Dtd; u32Dtd > 0 && i < kMaxCeaDescriptors;
         ++i, u32Offset += kDescriptorLen)
    {
        // A descriptor must end within the 128 bytes. From offset 100 the second would end at 136,
        // so only one is read.
        if (u32Offset > 126 || u32Offset + kDescriptorLen > kBlockLen)
        {
            break;
        }
        CTiming objTiming;
        if (DecodeDetailed(i_pCea + u32Offset, objTiming))
        {
            io_stTimings.vecCeaDetailed.push_back(objTiming);
        }
    }
    return true;
}

Bool16 DecodeEdid(const std::vector<UInt8>& i_vecEdid, T_EdidTimings& o_stTimings)
{
    if (!DecodeBase(i_vecEdid, o_stTimings))
    {
        printf("edid parse err\n");
        fflush(stdout);
        return false;
    }
    // Byte 126 is the extension count. The CEA block is decoded only when it is nonzero and a
    // second block is present, and a bad CEA block fails the whole decode.
    if (i_vecEdid.size() >= 2 * kBlockLen && i_vecEdid[126] != 0 &&
        !DecodeCea(i_vecEdid.data() + kBlockLen, o_stTimings))
    {
        fflush(stdout);
        return false;
    }
    return true;
}

// Expects a hex digit; SetHex passes only characters accepted by isxdigit.
UInt8 HexValue(char i_chDigit)
{
    if (i_chDigit >= '0' && i_chDigit <= '9')
    {
        return UInt8(i_chDigit - '0');
    }
    return UInt8(tolower((unsigned char)i_chDigit) - 'a' + 10);
}
} // namespace

// Orders by width, then height, then refresh; SortUnique relies on this order so that equal
// timings end up adjacent.
bool CTiming::operator<(const CTiming& i_objOther) const
{
    if (m_u32Width != i_objOther.m_u32Width)
    {
        return m_u32Width < i_objOther.m_u32Width;
    }
    if (m_u32Height != i_objOther.m_u32Height)
    {
        return m_u32Height < i_objOther.m_u32Height;
    }
    return m_u32Refresh < i_objOther.m_u32Refresh;
}

bool CTiming::operator==(const CTiming& i_objOther) const
{
    return m_u32Width == i_objOther.m_u32Width && m_u32Height == i_objOther.m_u32Height &&
           m_u32Refresh == i_objOther.m_u32Refresh;
}

std::string CTiming::ToText() const
{
    char szText[128];
    // For example, "1920X1080@60Hz".
    snprintf(szText, sizeof(szText), "%uX%u@%uHz", m_u32Width, m_u32Height, m_u32Refresh);
    return szText;
}

Bool16 CEDIDPolicy::SetHex(const std::string& i_strHex)
{
    // Every character that is no hex digit is dropped, so spaces and separators between bytes do
    // no harm.
    std::string strDigits;
    for (char ch : i_strHex)
    {
        if (isxdigit((unsigned char)ch))
        {
            strDigits += ch;
        }
    }
    LOG_INFO("SetHex[%s] to [%s]", i_strHex.c_str(), strDigits.c_str());
    // Exactly one or two blocks are accepted: 256 or 512 digits.
    if (strDigits.size() != 2 * kBlockLen && strDigits.size() != 4 * kBlockLen)
    {
        return false;
    }
    // An unchanged EDID also returns false, and the lists are left as they are.
    if (strDigits == m_strHex)
    {
        return false;
    }
    m_strHex = strDigits;
    m_vecEdid.clear();
    for (size_t i = 0; i + 1 < strDigits.size(); i += 2)
    {
        // The first digit of each pair is the high nibble.
        m_vecEdid.push_back(UInt8(HexValue(strDigits[i]) << 4 | HexValue(strDigits[i + 1])));
    }
    ParseEdid();
    return true;
}

Bool16 CEDIDPolicy::ParseEdid()
{
    LOG_INFO("ParseEdid : <%s>, bin length<%u>", m_strHex.c_str(), UInt32(m_vecEdid.size()));
    ClearTimings();
    T_EdidTimings stTimings;
    // A display whose EDID does not decode keeps none of the previous display's timings.
    if (!DecodeEdid(m_vecEdid, stTimings))
    {
        return false;
    }
    // Established timings go to native and all, standard timings to all only, and base detailed
    // timings to native and all, with the first also preferred.
    for (const CTiming& objTiming : stTimings.vecEstablished)
    {
        AddTiming(objTiming, false, true);
    }
    for (const CTiming& objTiming : stTimings.vecStandard)
    {
        AddTiming(objTiming, false, false);
    }
    for (size_t i = 0; i < stTimings.vecBaseDetailed.size(); ++i)
    {
        AddTiming(stTimings.vecBaseDetailed[i], i == 0, true);
    }
    for (const CTiming& objTiming : stTimings.aVideoCodes)
    {
        if (!objTiming.IsZero())
        {
            AddTiming(objTiming, false, true);
        }
    }
    if (!stTimings.objNativeCode.IsZero())
    {
        AddTiming(stTimings.objNativeCode, false, true);
    }
    // Only the first u32NativeCount CEA descriptors are added; with a count of 2 and five
    // descriptors, two are added and the first is preferred.
    size_t nCeaNative = std::min<size_t>(stTimings.u32NativeCount, stTimings.vecCeaDetailed.size());
    for (size_t i = 0; i < nCeaNative; ++i)
    {
        AddTiming(stTimings.vecCeaDetailed[i], i == 0, true);
    }
    // The same timing can come from several sources, so each list is sorted and freed of
    // duplicates.
    SortUnique(m_vecPreferred);
    SortUnique(m_vecNative);
    SortUnique(m_vecAll);
    PrintTimings("Preferred", m_vecPreferred);
    PrintTimings("Native", m_vecNative);
    PrintTimings("All", m_vecAll);
    return true;
}

// The lists are tried in the order preferred, native, all, and the first list with a match
// decides. Within a list, timings are scanned in ascending order and the candidates in the order
// given. A nonzero refresh must also equal the timing's refresh. A zero timing is returned when
// nothing matches or the candidates are null.
CTiming CEDIDPolicy::GetBestTiming(const CTiming* i_pCandidates, UInt32 i_u32Count, UInt32 i_u32Refresh)
{
    CTiming objBest;
    const std::vector<CTiming>* apLists[] = {&m_vecPreferred, &m_vecNative, &m_vecAll};
    for (UInt32 l = 0; l < 3 && objBest.IsZero() && i_pCandidates != nullptr; ++l)
    {
        for (const CTiming& objTiming : *apLists[l])
        {
            for (UInt32 c = 0; c < i_u32Count && objBest.IsZero(); ++c)
            {
                LOG_DEBUG("Compare [%s] with [%s]", i_pCandidates[c].ToText().c_str(),
                          objTiming.ToText().c_str());
                if (i_pCandidates[c] != objTiming)
                {
                    continue;
                }
                if (i_u32Refresh == 0)
                {
                    LOG_INFO("@@@@@@ Got MatchTiming [%s]", objTiming.ToText().c_str());
                    objBest = objTiming;
                }
                else if (objTiming.GetRefresh() == i_u32Refresh)
                {
                    objBest = objTiming;
                }
            }
            // The first matching timing ends the scan of this list, and the loop condition then
            // skips the remaining lists.
            if (!objBest.IsZero())
            {
                break;
            }
        }
    }
    LOG_INFO("Get map Timing[%s]", objBest.ToText().c_str());
    return objBest;
}

void CEDIDPolicy::ClearTimings()
{
    m_vecPreferred.clear();
    m_vecNative.clear();
    m_vecAll.clear();
}

void CEDIDPolicy::AddTiming(const CTiming& i_objTiming, Bool16 i_bPreferred, Bool16 i_bNative)
{
    LOG_INFO("Find Timing: <%s>", i_objTiming.ToText().c_str());
    if (i_bPreferred)
    {
        m_vecPreferred.push_back(i_objTiming);
    }
    if (i_bNative)
    {
        m_vecNative.push_back(i_objTiming);
    }
    // Every timing goes into the all list, whatever its flags.
    m_vecAll.push_back(i_objTiming);
}

void CEDIDPolicy::SortUnique(std::vector<CTiming>& io_vecTimings)
{
    std::sort(io_vecTimings.begin(), io_vecTimings.end());
    // After sorting, every duplicate is adjacent, so unique removes them all.
    io_vecTimings.erase(std::unique(io_vecTimings.begin(), io_vecTimings.end()), io_vecTimings.end());
}

void CEDIDPolicy::PrintTimings(const char* i_pszTitle, const std::vector<CTiming>& i_vecTimings) const
{
    LOG_INFO("Print %s Timing\n------------", i_pszTitle);
    for (size_t i = 0; i < i_vecTimings.size(); ++i)
    {
        LOG_INFO("Timing[%d]: <%s>", int(i), i_vecTimings[i].ToText().c_str());
    }
}

// The caller owns the policy and releases it with DestroyEDIDPolicy.
CEDIDPolicy* CreateEDIDPolicy()
{
    return new CEDIDPolicy();
}

// Takes a pointer from CreateEDIDPolicy; deleting null does nothing.
void DestroyEDIDPolicy(CEDIDPolicy* i_pPolicy)
{
    delete i_pPolicy;
}
