// Video timing, stream subscription and output video mode of a chip-family device.
#include "qlntvideo.h"

#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlnttables.h"

#include <cstdio>

namespace
{
// The format must take exactly three unsigned conversions. Output longer than 63 characters is cut
// off by snprintf.
std::string Format(const char* i_pszFormat, UInt32 i_u32A, UInt32 i_u32B, UInt32 i_u32C)
{
    char szBuf[64];
    snprintf(szBuf, sizeof(szBuf), i_pszFormat, i_u32A, i_u32B, i_u32C);
    return szBuf;
}

std::string UIntText(UInt32 i_u32Value)
{
    return std::to_string(i_u32Value);
}
} // namespace

// Returns 1 even when the value is not an object, and then changes nothing. Keys that are missing
// or of the wrong type keep their earlier values.
int T_QlntVideoTiming::FromJson(const Json::Value& i_jsonObj)
{
    if (!i_jsonObj.isObject())
    {
        return 1;
    }
    auto readU = [&](const char* i_pszKey, UInt32& o_u32Value)
    {
        const Json::Value& jsonV = i_jsonObj[i_pszKey];
        // A value that fits as unsigned is taken as is. A negative int is converted to UInt32
        // modulo 2^32, so -1 becomes 4294967295. Any other value accepted by the test stores 0.
        if (jsonV.isNumeric() || jsonV.isBool())
        {
            o_u32Value = jsonV.isUInt() ? jsonV.asUInt() : UInt32(jsonV.isInt() ? jsonV.asInt() : 0);
        }
    };
    auto readS = [&](const char* i_pszKey, std::string& o_strValue)
    {
        const Json::Value& jsonV = i_jsonObj[i_pszKey];
        if (jsonV.isString())
        {
            o_strValue = jsonV.asString();
        }
    };
    readU("width", m_u32Width);
    readU("height", m_u32Height);
    readU("frames_per_second", m_u32Fps);
    readU("bits_per_pixel", m_u32BitDepth);
    readS("scan_mode", m_strScanMode);
    readS("color_space", m_strColorSpace);
    return 1;
}

void T_QlntVideoTiming::ToJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["width"] = m_u32Width;
    o_jsonObj["height"] = m_u32Height;
    o_jsonObj["frames_per_second"] = m_u32Fps;
    o_jsonObj["scan_mode"] = m_strScanMode;
    o_jsonObj["color_space"] = m_strColorSpace;
    o_jsonObj["bits_per_pixel"] = m_u32BitDepth;
}

// A zero width prints "0x0@0" whatever the other fields hold. Only the exact text "INTERLACED"
// prints I, so 1920x1080 at 60 with any other scan mode gives "1920x1080P@60".
std::string T_QlntVideoTiming::ToText() const
{
    if (m_u32Width == 0)
    {
        return "0x0@0";
    }
    return Format(m_strScanMode == "INTERLACED" ? "%ux%uI@%u" : "%ux%uP@%u", m_u32Width, m_u32Height,
                  m_u32Fps);
}

std::string T_QlntVideoTiming::GetSizeText() const
{
    return UIntText(m_u32Width) + "x" + UIntText(m_u32Height);
}

std::string T_QlntVideoTiming::GetFpsText() const
{
    return UIntText(m_u32Fps);
}

// The component factor is in halves, so the result is depth * factor / 2. RGB at 8 gives 24,
// YCBCR_422 at 10 gives 20, and YCBCR_420 at 12 gives 18. An unknown color space, or a depth other
// than 8, 10 or 12, gives 0.
UInt32 T_QlntVideoTiming::GetBitsPerPixel() const
{
    UInt32 u32Components;
    if (m_strColorSpace == "RGB" || m_strColorSpace == "YCBCR_444")
    {
        u32Components = 6; // bits per pixel = depth * 3, in halves
    }
    else if (m_strColorSpace == "YCBCR_422")
    {
        u32Components = 4;
    }
    else if (m_strColorSpace == "YCBCR_420")
    {
        u32Components = 3;
    }
    else
    {
        return 0;
    }
    if (m_u32BitDepth != 8 && m_u32BitDepth != 10 && m_u32BitDepth != 12)
    {
        return 0;
    }
    return m_u32BitDepth * u32Components / 2;
}

// Below 3840x2160 the factor is always 1.064. At 4K and 60 fps only the three listed combinations
// are lower, so 10-bit YCBCR_420 at 60 still gets 1.064. At 30 fps only 12-bit RGB or 4:4:4 gets
// 0.887.
float T_QlntVideoTiming::GetBandwidthFactor() const
{
    if (!Is4K())
    {
        return 1.064f;
    }
    bool bFull = m_strColorSpace == "RGB" || m_strColorSpace == "YCBCR_444";
    if (m_u32Fps == 60)
    {
        if (m_u32BitDepth == 8 && bFull)
            return 0.731f;
        if (m_u32BitDepth == 10 && m_strColorSpace == "YCBCR_422")
            return 0.877f;
        if (m_u32BitDepth == 12 && m_strColorSpace == "YCBCR_422")
            return 0.731f;
        return 1.064f;
    }
    if (m_u32Fps == 30 && m_u32BitDepth == 12 && bFull)
    {
        return 0.887f;
    }
    return 1.064f;
}

// All six fields take part, and the texts are compared exactly, so "rgb" and "RGB" differ.
bool T_QlntVideoTiming::operator==(const T_QlntVideoTiming& i_stOther) const
{
    return m_u32Width == i_stOther.m_u32Width && m_u32Height == i_stOther.m_u32Height &&
           m_u32Fps == i_stOther.m_u32Fps && m_strScanMode == i_stOther.m_strScanMode &&
           m_strColorSpace == i_stOther.m_strColorSpace && m_u32BitDepth == i_stOther.m_u32BitDepth;
}

// Returns 0 for null or non-object values. Keys that are absent or of the wrong type keep their
// earlier values.
int T_QlntStreamConf::FromJson(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isNull() || !i_jsonValue.isObject())
    {
        return 0;
    }
    if (i_jsonValue["address"].isString())
    {
        m_strAddress = i_jsonValue["address"].asString();
    }
    if (i_jsonValue["enable"].isBool())
    {
        m_bEnable = i_jsonValue["enable"].asBool();
    }
    return 1;
}

// Reads the device's own view of the stream, including its nested configuration. A configuration
// that is not an object is refused by T_QlntStreamConf::FromJson and leaves m_stConf as it was.
int T_QlntStream::FromDeviceJson(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isNull() || !i_jsonValue.isObject())
    {
        return 0;
    }
    if (i_jsonValue["type"].isString())
    {
        m_strType = i_jsonValue["type"].asString();
    }
    if (i_jsonValue["index"].isInt())
    {
        m_s32Index = i_jsonValue["index"].asInt();
    }
    if (!i_jsonValue["configuration"].isNull())
    {
        m_stConf.FromJson(i_jsonValue["configuration"]);
    }
    return 1;
}

// Reads the usage flag and the current transmitter, but not the configuration. Returns 0 only for
// null or non-object values.
int T_QlntStream::FromJson(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isNull() || !i_jsonValue.isObject())
    {
        return 0;
    }
    if (i_jsonValue["type"].isString())
    {
        m_strType = i_jsonValue["type"].asString();
    }
    if (i_jsonValue["index"].isInt())
    {
        m_s32Index = i_jsonValue["index"].asInt();
    }
    if (i_jsonValue["used"].isBool())
    {
        m_bUsed = i_jsonValue["used"].asBool();
    }
    if (i_jsonValue["txid"].isString())
    {
        m_strTxId = i_jsonValue["txid"].asString();
    }
    return 1;
}

void T_QlntStream::ToJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["type"] = m_strType;
    o_jsonObj["index"] = m_s32Index;
    o_jsonObj["used"] = bool(m_bUsed);
    o_jsonObj["txid"] = m_strTxId;
}

// Output is cut off at 1023 characters by snprintf.
std::string T_QlntStream::ToText() const
{
    char szBuf[1024];
    snprintf(szBuf, sizeof(szBuf), "Type[%s] Index[%d] Enable[%d] Used[%d] TxID[%s] NewTxID[%s]",
             m_strType.c_str(), m_s32Index, int(m_stConf.m_bEnable), int(m_bUsed), m_strTxId.c_str(),
             m_strNewTxId.c_str());
    return szBuf;
}

// Posts "join <new tx> <rx>:<type>:<index>", for example "join tx1 rx9:video:0". The guards run in
// order: an unused stream does nothing, and an enabled stream already on the new transmitter does
// nothing.
void T_QlntStream::DoStreamJoin(const std::string& i_strRxId)
{
    LOG_DEBUG("DoStreamJoin Type[%s] Index[%d] Enable[%d] Used[%d] TxID[%s] NewTxID[%s]", m_strType.c_str(),
              m_s32Index, int(m_stConf.m_bEnable), int(m_bUsed), m_strTxId.c_str(), m_strNewTxId.c_str());
    if (!m_bUsed)
    {
        return;
    }
    // A disabled stream is joined again even when its transmitter did not change.
    if (m_stConf.m_bEnable && m_strNewTxId == m_strTxId)
    {
        return;
    }
    char szBuf[1024];
    snprintf(szBuf, sizeof(szBuf), "join %s %s:%s:%d", m_strNewTxId.c_str(), i_strRxId.c_str(),
             m_strType.c_str(), m_s32Index);
    PostQlntCmd(szBuf);
    // Clearing the left flag lets a later Leave post again. Storing the new transmitter makes a
    // repeat call with the same one a no-op while the stream is enabled.
    m_bLeft = false;
    m_strTxId = m_strNewTxId;
}

// Only an enabled stream can leave. An unused one always leaves; a used one leaves only on a
// pending leave or when forced. The pending flag is cleared in every case, disabled streams
// included.
void T_QlntStream::DoStreamLeave(const std::string& i_strRxId, Bool16 i_bForce)
{
    if (m_stConf.m_bEnable)
    {
        if (!m_bUsed)
        {
            Leave(i_strRxId);
            // Leave skips both the command and the clear when the stream has already left. This
            // clear drops the transmitter of an unused stream anyway.
            m_strTxId.clear();
        }
        else if (m_bPendingLeave || i_bForce)
        {
            Leave(i_strRxId);
        }
    }
    m_bPendingLeave = false;
}

// Posts "leave <rx>:<type>:<index>", for example "leave rx9:video:0". The left flag stops a second
// leave until a join clears it again.
void T_QlntStream::Leave(const std::string& i_strRxId)
{
    if (m_bLeft)
    {
        return;
    }
    char szBuf[1024];
    snprintf(szBuf, sizeof(szBuf), "leave %s:%s:%d", i_strRxId.c_str(), m_strType.c_str(), m_s32Index);
    PostQlntCmd(szBuf);
    m_strTxId.clear();
    m_bLeft = true;
}

// Exact, case-sensitive match against the three lowercase mode names.
bool T_QlntVideoMode::IsValidVideoMode(const std::string& i_strMode)
{
    return i_strMode == "genlock" || i_strMode == "fast_switch" || i_strMode == "genlock_scaling";
}

// An invalid mode is ignored and the earlier mode kept.
void T_QlntVideoMode::SetVideoMode(const std::string& i_strMode)
{
    if (IsValidVideoMode(i_strMode))
    {
        m_strVideoMode = i_strMode;
    }
}

void T_QlntVideoMode::SetStretchType(const std::string& i_strType)
{
    if (i_strType == "none" || i_strType == "stretch_out" || i_strType == "fit_in")
    {
        m_strStretchType = i_strType;
    }
}

// The text is stored as given, not as the row's name: "1080p@6" stores "1080p@6" and the size
// 1920x1080 at 60. GetVideoTimingName rebuilds the table name from that size.
void T_QlntVideoMode::SetVideoTiming(const std::string& i_strName)
{
    if (IsQlntAutoName(i_strName))
    {
        m_strVideoTiming = "AUTO";
        return;
    }
    const T_QlntVideoModeRow* pRow = FindQlntTimingByName(i_strName);
    if (pRow == nullptr)
    {
        return;
    }
    m_strVideoTiming = i_strName;
    m_u32Width = pRow->u32Width;
    m_u32Height = pRow->u32Height;
    m_u32Fps = pRow->u32Fps;
}

// An empty name counts as AUTO, since IsQlntAutoName accepts "". An unknown name leaves both the
// text and the size unchanged.
void T_QlntVideoMode::SetScalingResolution(const std::string& i_strName)
{
    if (IsQlntAutoName(i_strName))
    {
        m_strScalingResolution = "AUTO";
        return;
    }
    const T_QlntResolutionRow* pRow = FindQlntResolutionByName(i_strName);
    if (pRow == nullptr)
    {
        return;
    }
    m_strScalingResolution = i_strName;
    m_u32ScalingWidth = pRow->u32Width;
    m_u32ScalingHeight = pRow->u32Height;
}

// Only the exact text "AUTO" is echoed back. Otherwise the name comes from the stored size, so a
// size set by FromDisplayJson that has no row, such as 1920x1080 at 30, gives "".
std::string T_QlntVideoMode::GetVideoTimingName() const
{
    if (m_strVideoTiming == "AUTO")
    {
        return "AUTO";
    }
    return GetQlntTimingName(m_u32Width, m_u32Height, m_u32Fps);
}

void T_QlntVideoMode::ToJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["video_mode"] = m_strVideoMode;
    o_jsonObj["video_timing"] = GetVideoTimingName();
    o_jsonObj["video_stretch_type"] = m_strStretchType;
    o_jsonObj["genlock_scaling_resolution"] = m_strScalingResolution;
}

// Writes only the fields that matter for the mode, so "genlock" reports video_mode alone.
void T_QlntVideoMode::ToStatusJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["video_mode"] = m_strVideoMode;
    if (m_strVideoMode == "fast_switch")
    {
        o_jsonObj["video_timing"] = GetVideoTimingName();
        o_jsonObj["video_stretch_type"] = m_strStretchType;
    }
    else if (m_strVideoMode == "genlock_scaling")
    {
        o_jsonObj["genlock_scaling_resolution"] = m_strScalingResolution;
    }
}

// Applies mode, stretch, timing and resolution in that order, each through its checking setter, so
// invalid values are dropped one by one. Always returns 1.
int T_QlntVideoMode::FromJson(const Json::Value& i_jsonObj)
{
    if (!i_jsonObj.isObject())
    {
        return 1;
    }
    if (i_jsonObj["video_mode"].isString())
    {
        SetVideoMode(i_jsonObj["video_mode"].asString());
    }
    if (i_jsonObj["video_stretch_type"].isString())
    {
        SetStretchType(i_jsonObj["video_stretch_type"].asString());
    }
    if (i_jsonObj["video_timing"].isString())
    {
        SetVideoTiming(i_jsonObj["video_timing"].asString());
    }
    if (i_jsonObj["genlock_scaling_resolution"].isString())
    {
        SetScalingResolution(i_jsonObj["genlock_scaling_resolution"].asString());
    }
    return 1;
}

// Only fitting unsigned values update the size and rate. Display modes other than the three listed
// leave the stretch type unchanged. The timing text is not touched, so an AUTO timing stays AUTO.
int T_QlntVideoMode::FromDisplayJson(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isNull() || !i_jsonValue.isObject())
    {
        return 0;
    }
    auto readU = [&](const char* i_pszKey, UInt32& o_u32Value)
    {
        const Json::Value& jsonV = i_jsonValue[i_pszKey];
        if (jsonV.isUInt())
        {
            o_u32Value = jsonV.asUInt();
        }
    };
    readU("width", m_u32Width);
    readU("height", m_u32Height);
    readU("frames_per_second", m_u32Fps);
    const Json::Value& jsonMode = i_jsonValue["display_mode"];
    if (jsonMode.isString())
    {
        const std::string strMode = jsonMode.asString();
        if (strMode == "FAST_SWITCHED")
            m_strStretchType = "none";
        else if (strMode == "FAST_SWITCHED_STRETCH")
            m_strStretchType = "stretch_out";
        else if (strMode == "FAST_SWITCHED_CROP")
            m_strStretchType = "fit_in";
    }
    return 1;
}

// Scaling resolution and policy are left as they are.
void T_QlntVideoMode::Reset()
{
    m_strVideoMode = "fast_switch";
    m_strStretchType = "none";
    m_strVideoTiming = "AUTO";
    m_u32Width = 1920;
    m_u32Height = 1080;
    m_u32Fps = 60;
}

std::string T_QlntVideoMode::GetResolutionText() const
{
    return UIntText(m_u32Width) + "x" + UIntText(m_u32Height);
}

std::string T_QlntVideoMode::GetFpsText() const
{
    return UIntText(m_u32Fps);
}

// The policy is not owned here and must outlive this object once set. All 21 table timings are
// offered as candidates, and a frame rate of 0 is passed on as given.
CTiming T_QlntVideoMode::BestTiming(UInt32 i_u32Fps) const
{
    if (m_pPolicy == nullptr)
    {
        return CTiming();
    }
    return m_pPolicy->GetBestTiming(GetQlntTimingCandidates(), kQlntTimingCount, i_u32Fps);
}

// A candidate with zero width or height counts as no match, and the fallback is 1920x1080 at 60.
CTiming T_QlntVideoMode::AutoTiming() const
{
    CTiming objBest = BestTiming(0);
    if (objBest.GetWidth() == 0 || objBest.GetHeight() == 0)
    {
        return CTiming(1920, 1080, 60);
    }
    return objBest;
}

// Runs only in fast switch with an AUTO timing text. The text stays AUTO while the stored size is
// overwritten, so GetVideoTimingName still reports "AUTO".
void T_QlntVideoMode::ResolveAutoTiming()
{
    if (m_strVideoMode != "fast_switch" || !IsQlntAutoName(m_strVideoTiming))
    {
        return;
    }
    const CTiming objBest = AutoTiming();
    m_u32Width = objBest.GetWidth();
    m_u32Height = objBest.GetHeight();
    m_u32Fps = objBest.GetRefresh();
}

// Gives, for example, "1920 1080 fps 60". An AUTO timing asks the policy again instead of using
// the stored size.
std::string T_QlntVideoMode::GetSizeText() const
{
    if (!IsQlntAutoName(m_strVideoTiming))
    {
        return Format("%u %u fps %u", m_u32Width, m_u32Height, m_u32Fps);
    }
    const CTiming objBest = AutoTiming();
    return Format("%u %u fps %u", objBest.GetWidth(), objBest.GetHeight(), objBest.GetRefresh());
}

std::string T_QlntVideoMode::GetScalingSizeText(const T_QlntVideoTiming* i_pSource) const
{
    // The source's frame rate is used, or 60 when there is no source or its rate is 0. With no
    // policy and a 50 fps source, AUTO gives "1920 1080 fps 50".
    UInt32 u32Fps = (i_pSource == nullptr || i_pSource->m_u32Fps == 0) ? 60 : i_pSource->m_u32Fps;
    if (!IsQlntAutoName(m_strScalingResolution))
    {
        return Format("%u %u fps %u", m_u32ScalingWidth, m_u32ScalingHeight, u32Fps);
    }
    CTiming objBest = BestTiming(u32Fps);
    UInt32 u32Width = objBest.GetWidth();
    UInt32 u32Height = objBest.GetHeight();
    if (u32Width == 0 || u32Height == 0)
    {
        u32Width = 1920;
        u32Height = 1080;
    }
    return Format("%u %u fps %u", u32Width, u32Height, u32Fps);
}

// Fast switch with fit_in at 1920x1080 and 60 fps gives "fastswitch crop size 1920 1080 fps 60".
// Any mode other than the two named gives "genlock". The text is cut to at most 255 characters.
std::string T_QlntVideoMode::GetVideoCommandText(const T_QlntVideoTiming* i_pSource) const
{
    std::string strText;
    if (m_strVideoMode == "genlock_scaling")
    {
        strText = "genlock_scaling size " + GetScalingSizeText(i_pSource);
    }
    else if (m_strVideoMode == "fast_switch")
    {
        if (m_strStretchType == "stretch_out")
            strText = "fastswitch stretch size " + GetSizeText();
        else if (m_strStretchType == "fit_in")
            strText = "fastswitch crop size " + GetSizeText();
        else
            strText = "fastswitch size " + GetSizeText();
    }
    else
    {
        strText = "genlock";
    }
    return strText.substr(0, 255);
}
