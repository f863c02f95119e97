// Viewport calculation of a video-wall receiver. Unsigned 32-bit integer arithmetic and single-precision
// floats throughout; the library is built without contraction so no fused multiply-add moves a result.
#include "qlntwall.h"

#include "kxlog.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Clears bit 0 to round down to even: 1081 becomes 1080, 0 stays 0.
inline UInt32 Even(UInt32 i_u32Value)
{
    return i_u32Value & ~1u;
}

// Values at or below 0 give 0. Values at or above 4294967040, the largest float below 2^32, give
// the maximum. Anything between is truncated toward zero, so 607.9 gives 607.
inline UInt32 ToU(float i_f32Value)
{
    return i_f32Value <= 0.0f ? 0u : (i_f32Value >= 4294967040.0f ? 0xFFFFFFFFu : UInt32(i_f32Value));
}

struct T_Wall
{
    UInt32 X, Y, W, H, F, R, K, I, J, ow, oh, vw, vh;
    const char* pszMode;
};

// The mode pointer points into i_stWall's string, so the result must not outlive i_stWall or a
// change of its mode.
T_Wall MakeWall(const T_QlntWallInfo& i_stWall, const T_QlntVideoTiming& i_stSource,
                const T_QlntVideoMode& i_stMode)
{
    T_Wall w;
    w.X = i_stSource.m_u32Width;
    w.Y = i_stSource.m_u32Height;
    w.W = i_stMode.GetWidth();
    w.H = i_stMode.GetHeight();
    w.F = i_stMode.GetFps();
    // Stored sizes are zero-based: a rowsize of 1 means R = 2 rows, and a rowpos of 0 means row I
    // = 1.
    w.R = UInt32(i_stWall.m_u16RowSize) + 1;
    w.K = UInt32(i_stWall.m_u16ColSize) + 1;
    w.I = UInt32(i_stWall.m_u16RowPos) + 1;
    w.J = UInt32(i_stWall.m_u16ColPos) + 1;
    w.ow = i_stWall.m_u16OW;
    w.oh = i_stWall.m_u16OH;
    w.vw = i_stWall.m_u16VW;
    w.vh = i_stWall.m_u16VH;
    w.pszMode = i_stWall.m_strWallDisplayMode.c_str();
    return w;
}

// Gives, for example, "wall size 1920 1080 fps 60 offset 1920 0 keep 1920 1080". Output is cut off
// at 255 characters.
std::string KeepText(const T_Wall& w, UInt32 OX, UInt32 OY, UInt32 SX, UInt32 SY)
{
    char szBuf[256];
    snprintf(szBuf, sizeof(szBuf), "%s size %u %u fps %u offset %u %u keep %u %u", w.pszMode, w.W, w.H, w.F,
             OX, OY, SX, SY);
    return szBuf;
}

std::string Stretch(const T_Wall& w)
{
    // Bezel gap in source pixels: the hidden width ow - vw, scaled by the source width per column
    // over the visible width vw. vw and vh are nonzero and no larger than ow and oh, as
    // CheckDisplaySize keeps them.
    UInt32 BH = ((w.ow - w.vw) * (w.X / w.K)) / w.vw;
    UInt32 BV = ((w.oh - w.vh) * (w.Y / w.R)) / w.vh;
    // Source 3840x2160 on 2 columns with ow 2000 and vw 1920 gives BH = 80*1920/1920 = 80 and SX =
    // Even(1920 - 80/2) = 1880. Column J = 2 then gives OX = Even(1 * (1920 + 40)) = 1960.
    UInt32 SX = Even(w.X / w.K - ((w.K - 1) * BH) / w.K);
    UInt32 SY = Even(w.Y / w.R - ((w.R - 1) * BV) / w.R);
    UInt32 OX = Even((w.J - 1) * (w.X / w.K + BH / w.K));
    UInt32 OY = Even((w.I - 1) * (w.Y / w.R + BV / w.R));
    std::string strText = KeepText(w, OX, OY, SX, SY);
    LOG_INFO("GetViewPortInfoStretch: u32X[%u] u32Y[%u] u32R[%u] u32C[%u] u32I[%u] u32J[%u]u32OW[%u] "
             "u32VW[%u] u32OH[%u] u32OW[%u] u32BV[%u] u32BH[%u] u32AOISizeX[%u] u32AOISizeY[%u] "
             "u32AOIOffsetX[%u] u32AOIOffsetY[%u]----[%s]",
             w.X, w.Y, w.R, w.K, w.I, w.J, w.ow, w.vw, w.oh, w.vh, BV, BH, SX, SY, OX, OY, strText.c_str());
    return strText;
}

std::string Fill(const T_Wall& w)
{
    // The wall's size in output pixels, without bezels. Comparing its aspect with the source's
    // aspect picks which source axis is cropped.
    UInt32 WH = w.W * w.K;
    UInt32 WV = w.H * w.R;
    float AW = float(WH) / float(WV);
    float AS = float(w.X) / float(w.Y);
    UInt32 CX, CY, CXo, CYo;
    // A wall wider than the source keeps the full width and crops a centered band of rows. Source
    // 1024x1024 on a wall of 2 columns by 1 row of 1024x512 gives AW = 4, CX = 1024, CY = 256 and
    // CYo = 384.
    if (AW > AS)
    {
        CX = w.X;
        CY = ToU(float(w.X) / AW);
        CXo = 0;
        CYo = (w.Y - CY) >> 1;
    }
    else
    {
        CX = ToU(float(w.Y) * AW);
        CY = w.Y;
        CXo = (w.X - CX) >> 1;
        CYo = 0;
    }
    // Bezels and tiles are computed on the cropped area, and the crop origin is added to the
    // offsets. In the example, with no bezel, column 2 keeps 512x256 at offset 512, 384.
    UInt32 BH = ((w.ow - w.vw) * (CX / w.K)) / w.vw;
    UInt32 BV = ((w.oh - w.vh) * (CY / w.R)) / w.vh;
    UInt32 SY = Even(CY / w.R - ((w.R - 1) * BV) / w.R);
    UInt32 SX = Even(CX / w.K - ((w.K - 1) * BH) / w.K);
    UInt32 OY = Even((w.I - 1) * (CY / w.R + BV / w.R) + CYo);
    UInt32 OX = Even((w.J - 1) * (CX / w.K + BH / w.K) + CXo);
    std::string strText = KeepText(w, OX, OY, SX, SY);
    LOG_INFO("GetViewPortInfoFill: u32X[%u] u32Y[%u] u32R[%u] u32C[%u] u32I[%u] u32J[%u]u32OW[%u] u32VW[%u] "
             "u32OH[%u] u32OW[%u] u32DH[%u] u32DV[%u] u32WH[%u] u32WV[%u] f32AW[%f] f32AS[%f]u32CropX[%u] "
             "u32CropY[%u] u32CropOffsetH[%u] u32CropOffsetV[%u]u32BV[%u] u32BH[%u] u32AOISizeX[%u] "
             "u32AOISizeY[%u] u32AOIOffsetX[%u] u32AOIOffsetY[%u]----[%s]",
             w.X, w.Y, w.R, w.K, w.I, w.J, w.ow, w.vw, w.oh, w.vh, w.W, w.H, WH, WV, double(AW), double(AS),
             CX, CY, CXo, CYo, BV, BH, SX, SY, OX, OY, strText.c_str());
    return strText;
}

// The part of the picture [i_u32Bar, i_u32Bar + i_u32Size) that lies on the display's span
// [i_u32Start, i_u32Start + i_u32Len): offset on the display, length, and offset in the picture.
bool Overlap(UInt32 i_u32Bar, UInt32 i_u32Size, UInt32 i_u32Start, UInt32 i_u32Len, UInt32& o_u32Offset,
             UInt32& o_u32Length, UInt32& o_u32PictureOffset)
{
    // The ends are computed in 64 bits so that start plus length cannot wrap. Bar 240, size 1440
    // on the span 0 to 1920 gives offset 240, length 1440 and picture offset 0. On the span
    // starting at 1920 there is no overlap and false is returned.
    UInt64 u64From = std::max<UInt64>(i_u32Bar, i_u32Start);
    UInt64 u64To = std::min<UInt64>(UInt64(i_u32Bar) + i_u32Size, UInt64(i_u32Start) + i_u32Len);
    if (u64To <= u64From)
    {
        return false;
    }
    o_u32Offset = UInt32(u64From - i_u32Start);
    o_u32Length = UInt32(u64To - u64From);
    o_u32PictureOffset = UInt32(u64From - i_u32Bar);
    return true;
}

// One axis of a fit viewport: offset and size on the display, offset and size in the picture.
struct T_FitAxis
{
    UInt32 Vo = 0, Vs = 0, Ao = 0, As = 0;
};

// The barred axis: the part of the scaled picture [i_u32Bar, i_u32Bar + i_u32Size) on the display's span.
bool BarredAxis(UInt32 i_u32Bar, UInt32 i_u32Size, UInt32 i_u32Start, UInt32 i_u32Len, float i_f32SF,
                T_FitAxis& o_stAxis)
{
    UInt32 u32PicOffset = 0;
    bool bShown = Overlap(i_u32Bar, i_u32Size, i_u32Start, i_u32Len, o_stAxis.Vo, o_stAxis.Vs, u32PicOffset);
    // Display-side values are divided by the scale factor to get source pixels.
    o_stAxis.Ao = ToU(float(u32PicOffset) / i_f32SF);
    o_stAxis.As = ToU(float(o_stAxis.Vs) / i_f32SF);
    return bShown;
}

// The axis without bars: the whole display span.
T_FitAxis FullAxis(UInt32 i_u32Start, UInt32 i_u32Len, float i_f32SF)
{
    // Vo stays 0: the display shows its whole span on this axis.
    T_FitAxis stAxis;
    stAxis.Vs = i_u32Len;
    stAxis.Ao = ToU(float(i_u32Start) / i_f32SF);
    stAxis.As = ToU(float(i_u32Len) / i_f32SF);
    return stAxis;
}

std::string Fit(const T_Wall& w)
{
    // Unlike Stretch, the bezel gaps here are in output pixels. WH and WV are the whole wall
    // including the gaps between displays.
    UInt32 BH = ((w.ow - w.vw) * w.W) / w.vw;
    UInt32 BV = ((w.oh - w.vh) * w.H) / w.vh;
    UInt32 WH = w.W * w.K + (w.K - 1) * BH;
    UInt32 WV = w.H * w.R + (w.R - 1) * BV;
    float AW = float(WH) / float(WV);
    float AS = float(w.X) / float(w.Y);
    // The scale matches the wall's limiting axis. Source 1920x1080 on 1 row of 2 displays of
    // 1920x1080 gives SF = 1, XS = 1920, YS = 1080 and side bars BX = (3840 - 1920) >> 1 = 960.
    float SF = AW > AS ? float(WV) / float(w.Y) : float(WH) / float(w.X);
    UInt32 XS = ToU(float(w.X) * SF);
    UInt32 YS = ToU(float(w.Y) * SF);
    UInt32 BX = 0;
    UInt32 BY = 0;
    if (AW > AS)
    {
        BX = XS < WH ? (WH - XS) >> 1 : 0;
    }
    else
    {
        BY = YS < WV ? (WV - YS) >> 1 : 0;
    }
    // An equal aspect, or a scaled picture at least as large as the wall, leaves no bars. For
    // example, 1920x1080 on a 2x2 wall of 1920x1080 gives SF = 2 and no bars.
    if (BX == 0 && BY == 0)
    {
        LOG_INFO("GetViewPortInfoFit: Get OX=0 OY=0, so it equal to stretch mode");
        return Stretch(w);
    }
    // Position of this display's top left corner on the wall, counting the bezel gaps before it.
    const UInt32 u32StartX = (w.J - 1) * (w.W + BH);
    const UInt32 u32StartY = (w.I - 1) * (w.H + BV);
    T_FitAxis stX, stY;
    bool bShown;
    if (BX != 0)
    {
        // In the example, column 1 (start 0) shows 960 pixels at display offset 960 from picture
        // offset 0. Column 2 (start 1920) shows 960 pixels at display offset 0 from picture offset
        // 960.
        bShown = BarredAxis(BX, XS, u32StartX, w.W, SF, stX);
        stY = FullAxis(u32StartY, w.H, SF);
    }
    else
    {
        bShown = BarredAxis(BY, YS, u32StartY, w.H, SF, stY);
        stX = FullAxis(u32StartX, w.W, SF);
    }
    UInt32 VXo = stX.Vo, VXs = stX.Vs, AXo = stX.Ao, AXs = stX.As;
    UInt32 VYo = stY.Vo, VYs = stY.Vs, AYo = stY.Ao, AYs = stY.As;
    if (!bShown)
    {
        // The display lies wholly in a bar: a 1 x 1 viewport in its last pixel.
        VXo = w.W - 1;
        VYo = w.H - 1;
        VXs = 1;
        VYs = 1;
        AXo = 0;
        AYo = 0;
        AXs = w.W;
        AYs = w.H;
    }
    else
    {
        // All eight values are rounded down to even, in the same way as Stretch and Fill round
        // theirs.
        VXo = Even(VXo);
        VYo = Even(VYo);
        VXs = Even(VXs);
        VYs = Even(VYs);
        AXo = Even(AXo);
        AYo = Even(AYo);
        AXs = Even(AXs);
        AYs = Even(AYs);
    }
    // Same form as KeepText with the display viewport added. Output is cut off at 255 characters.
    char szBuf[256];
    snprintf(szBuf, sizeof(szBuf), "%s size %u %u fps %u offset %u %u keep %u %u viewport %u %u %u %u",
             w.pszMode, w.W, w.H, w.F, AXo, AYo, AXs, AYs, VXo, VYo, VXs, VYs);
    LOG_INFO(
        "GetViewPortInfoFit: u32X[%u] u32Y[%u] u32R[%u] u32C[%u] u32I[%u] u32J[%u] u32OW[%u] u32VW[%u] "
        "u32OH[%u] u32OW[%u] u32DH[%u] u32DV[%u] u32WH[%u] u32WV[%u] f32AW[%f] f32AS[%f] f32SF[%f] u32BV[%u] "
        "u32BH[%u] u32XS[%u] u32YS[%u] u32OX[%u] u32OY[%u] u32VXo[%u] u32VYo[%u] u32VXs[%u] u32VYs[%u] "
        "u32AOIXo[%u] u32AOIYo[%u] u32AOIXs[%u] u32AOIYs[%u] ----[%s]",
        w.X, w.Y, w.R, w.K, w.I, w.J, w.ow, w.vw, w.oh, w.vh, w.W, w.H, WH, WV, double(AW), double(AS),
        double(SF), BV, BH, XS, YS, BX, BY, VXo, VYo, VXs, VYs, AXo, AYo, AXs, AYs, szBuf);
    return szBuf;
}
} // namespace

// Values are stored unchecked. IsWallMember decides later whether they form a valid wall position.
void T_QlntWallInfo::SetPosition(UInt16 i_u16RowSize, UInt16 i_u16ColSize, UInt16 i_u16RowPos,
                                 UInt16 i_u16ColPos)
{
    m_u16RowSize = i_u16RowSize;
    m_u16ColSize = i_u16ColSize;
    m_u16RowPos = i_u16RowPos;
    m_u16ColPos = i_u16ColPos;
}

void T_QlntWallInfo::SetDisplaySize(UInt16 i_u16OW, UInt16 i_u16OH, UInt16 i_u16VW, UInt16 i_u16VH)
{
    m_u16OW = i_u16OW;
    m_u16OH = i_u16OH;
    m_u16VW = i_u16VW;
    m_u16VH = i_u16VH;
    CheckDisplaySize();
}

// Any one bad value resets all four together, so vw 2000 with ow 1920 gives 1920, 1080, 1920,
// 1080.
void T_QlntWallInfo::CheckDisplaySize()
{
    // A zero size or a visible part larger than the display would make the bezel differences wrap.
    if (m_u16OW == 0 || m_u16OH == 0 || m_u16VW == 0 || m_u16VH == 0 || m_u16VW > m_u16OW ||
        m_u16VH > m_u16OH)
    {
        m_u16OW = 1920;
        m_u16OH = 1080;
        m_u16VW = 1920;
        m_u16VH = 1080;
    }
}

// Other values are ignored and the earlier mode kept.
void T_QlntWallInfo::SetWallDisplayMode(const std::string& i_strMode)
{
    if (i_strMode == "wall" || i_strMode == "wall_fs")
    {
        m_strWallDisplayMode = i_strMode;
    }
}

void T_QlntWallInfo::ClearPosition()
{
    SetPosition(0, 0, 0, 0);
}

// Both sizes zero means a single display. Otherwise the positions must lie within the zero-based
// sizes, so rowsize 0 with colsize 3 is a member as one row of four.
bool T_QlntWallInfo::IsWallMember() const
{
    if (m_u16RowSize == 0 && m_u16ColSize == 0)
    {
        return false;
    }
    return m_u16RowPos <= m_u16RowSize && m_u16ColPos <= m_u16ColSize;
}

void T_QlntWallInfo::ToJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["rowsize"] = m_u16RowSize;
    o_jsonObj["colsize"] = m_u16ColSize;
    o_jsonObj["rowpos"] = m_u16RowPos;
    o_jsonObj["colpos"] = m_u16ColPos;
    o_jsonObj["ow"] = m_u16OW;
    o_jsonObj["oh"] = m_u16OH;
    o_jsonObj["vw"] = m_u16VW;
    o_jsonObj["vh"] = m_u16VH;
    o_jsonObj["stretch_type"] = m_strStretchType;
    o_jsonObj["wall_display_mode"] = m_strWallDisplayMode;
}

int T_QlntWallInfo::FromJson(const Json::Value& i_jsonObj)
{
    if (!i_jsonObj.isObject())
    {
        return 1;
    }
    auto readUnsigned = [&](const char* i_pszKey, UInt16& o_u16Value)
    {
        if (i_jsonObj[i_pszKey].isUInt())
        {
            // The cast keeps the low 16 bits: 65536 becomes 0, which CheckDisplaySize then resets
            // for a size field.
            o_u16Value = UInt16(i_jsonObj[i_pszKey].asUInt());
        }
    };
    auto readInt = [&](const char* i_pszKey, UInt16& o_u16Value)
    {
        if (i_jsonObj[i_pszKey].isInt())
        {
            o_u16Value = UInt16(i_jsonObj[i_pszKey].asInt());
        }
    };
    readUnsigned("rowsize", m_u16RowSize);
    readUnsigned("colsize", m_u16ColSize);
    readUnsigned("rowpos", m_u16RowPos);
    readUnsigned("colpos", m_u16ColPos);
    readUnsigned("vw", m_u16VW);
    readUnsigned("vh", m_u16VH);
    // ow and oh are read only when they fit a signed int, while vw and vh are read only when they
    // fit unsigned.
    readInt("ow", m_u16OW);
    readInt("oh", m_u16OH);
    if (i_jsonObj["stretch_type"].isString())
    {
        m_strStretchType = i_jsonObj["stretch_type"].asString();
    }
    if (i_jsonObj["wall_display_mode"].isString())
    {
        // Through the setter: the mode is the first word of a command line.
        SetWallDisplayMode(i_jsonObj["wall_display_mode"].asString());
    }
    // Runs even when no size key was present, so stored sizes are checked again on every read.
    CheckDisplaySize();
    return 1;
}

std::string GetVideoSettingText(const T_QlntWallInfo& i_stWall, const T_QlntVideoTiming& i_stSource,
                                T_QlntVideoMode& io_stMode)
{
    // Resolves AUTO first, which changes the mode and is why it is not const, so the wall formulas
    // use a real output size and rate.
    io_stMode.ResolveAutoTiming();
    if (!i_stWall.IsWallMember())
    {
        return io_stMode.GetVideoCommandText(&i_stSource);
    }
    // The wall formulas divide by and scale from the source size, so an unknown source gives ""
    // for wall members.
    if (i_stSource.m_u32Width == 0 || i_stSource.m_u32Height == 0)
    {
        return std::string();
    }
    T_Wall w = MakeWall(i_stWall, i_stSource, io_stMode);
    // Exactly "fit" and "fill" choose those layouts. Any other stretch type, the empty one
    // included, stretches.
    if (i_stWall.m_strStretchType == "fit")
    {
        return Fit(w);
    }
    if (i_stWall.m_strStretchType == "fill")
    {
        return Fill(w);
    }
    return Stretch(w);
}
