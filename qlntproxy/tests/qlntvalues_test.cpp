// Chip-family value types: the timing and resolution tables, video timing texts and factors, the
// output video mode and its command texts, stream join and leave, and the viewport texts of a wall.
#include "logcapture.h"
#include "qlnttables.h"
#include "qlntvideo.h"
#include "qlntwall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Builds a timing field by field. Scan mode, color space and depth default to empty and 0, which
// the cases use when those parts do not matter.
T_QlntVideoTiming Timing(UInt32 i_u32W, UInt32 i_u32H, UInt32 i_u32Fps, const std::string& i_strScan = "",
                         const std::string& i_strColor = "", UInt32 i_u32Depth = 0)
{
    T_QlntVideoTiming st;
    st.m_u32Width = i_u32W;
    st.m_u32Height = i_u32H;
    st.m_u32Fps = i_u32Fps;
    st.m_strScanMode = i_strScan;
    st.m_strColorSpace = i_strColor;
    st.m_u32BitDepth = i_u32Depth;
    return st;
}

// An EDID policy whose display takes exactly one timing.
class COneTimingPolicy : public CEDIDPolicy
{
  public:
    explicit COneTimingPolicy(CTiming i_objTiming) : m_objTiming(i_objTiming) {}
    // Records how many candidates were offered. It then returns the first one whose width, height
    // and refresh all equal the stored timing. A nonzero requested refresh must also match, so a
    // request at 30 fps can never be met by the 60 fps timing held here.
    CTiming GetBestTiming(const CTiming* i_pCandidates, UInt32 i_u32Count, UInt32 i_u32Refresh) override
    {
        m_u32Count = i_u32Count;
        for (UInt32 i = 0; i < i_u32Count; ++i)
        {
            const CTiming& c = i_pCandidates[i];
            if (c.GetWidth() == m_objTiming.GetWidth() && c.GetHeight() == m_objTiming.GetHeight() &&
                (i_u32Refresh == 0 || c.GetRefresh() == i_u32Refresh) &&
                c.GetRefresh() == m_objTiming.GetRefresh())
                return c;
        }
        // A default CTiming stands for no match. With it the mode keeps 1920x1080, as the 640x480
        // case below shows.
        return CTiming();
    }
    CTiming m_objTiming;
    UInt32 m_u32Count = 0;
};
} // namespace

// The cases show that both lookups ignore case and accept a leading part of a name ("1080p",
// "1280x"). Text running past a name ("1080P@60x") finds nothing, and so does a size with no row
// ("800x600"). "1920X1200@60" has a timing row but no resolution row.
TEST(QlntTables, TimingAndResolutionByName)
{
    struct Case
    {
        const char* pszText;
        const char* pszTiming; // "" for none
        const char* pszResolution;
    } kCases[] = {
        {"1080p", "1080P@24", "1080P"},
        {"1920X1200@60", "1920x1200@60", ""},
        {"1920x1200", "1920x1200@60", "1920x1200"},
        {"1280x", "1280x768@60", "1280x768"},
        {"2160P", "2160P@25", "2160P"},
        {"1080P@60x", "", ""},
        {"800x600", "", ""},
    };
    for (const Case& c : kCases)
    {
        const T_QlntVideoModeRow* pRow = FindQlntTimingByName(c.pszText);
        // A null row is turned into an empty name, so it compares equal to the "" of a case.
        EXPECT_EQ(pRow ? pRow->pszName : "", std::string(c.pszTiming)) << c.pszText;
        const T_QlntResolutionRow* pRes = FindQlntResolutionByName(c.pszText);
        EXPECT_EQ(pRes ? pRes->pszName : "", std::string(c.pszResolution)) << c.pszText;
    }
    // The lookup hands back a pointer into the table itself, here row 20. That is the same index
    // at which the candidate list holds 1920x1200@60.
    EXPECT_EQ(FindQlntTimingByName("1920X1200@60"), GetQlntTimingRows() + 20);
    // Empty text and any leading part of "auto", in either case, counts as auto; one character
    // past it does not.
    for (const char* psz : {"", "au", "auto", "AUTO"})
        EXPECT_TRUE(IsQlntAutoName(psz)) << psz;
    EXPECT_FALSE(IsQlntAutoName("autox"));
    // 1080 lines at 30 fps has no row, so its name is empty.
    EXPECT_EQ(GetQlntTimingName(1920, 1080, 30), "");
    EXPECT_EQ(GetQlntTimingName(1920, 1080, 60), "1080P@60");
    EXPECT_EQ(GetQlntRs232StreamId(103, 2), "0");
    EXPECT_EQ(GetQlntRs232StreamId(113, 1), "0");
    EXPECT_EQ(GetQlntRs232StreamId(103, 5), "1");
    // The candidate list runs in the same order as the timing rows: index 0 is 1280x720@50 and
    // index 20 is the row found above. The policy further down is offered 21 candidates.
    const CTiming* pCand = GetQlntTimingCandidates();
    EXPECT_EQ(pCand[0], CTiming(1280, 720, 50));
    EXPECT_EQ(pCand[20], CTiming(1920, 1200, 60));
}

TEST(QlntVideoTiming, TextsBitsAndBandwidth)
{
    EXPECT_EQ(T_QlntVideoTiming().ToText(), "0x0@0");
    EXPECT_EQ(Timing(1920, 1080, 60, "INTERLACED").ToText(), "1920x1080I@60");
    EXPECT_EQ(Timing(1920, 1080, 60, "PROGRESSIVE").ToText(), "1920x1080P@60");
    EXPECT_EQ(Timing(1920, 1080, 60).GetSizeText(), "1920x1080");
    EXPECT_EQ(Timing(1920, 1080, 60).GetFpsText(), "60");

    struct Bits
    {
        const char* pszColor;
        UInt32 u32Depth;
        UInt32 u32Bits;
    } kBits[] = {{"RGB", 8, 24},        {"YCBCR_444", 12, 36}, {"YCBCR_422", 10, 20},
                 {"YCBCR_420", 10, 15}, {"YCBCR_420", 16, 0},  {"XYZ", 8, 0}};
    // Bits per pixel are component count times depth: RGB and YCBCR_444 carry 3, YCBCR_422 2 and
    // YCBCR_420 1.5, so 10-bit 4:2:0 gives 15. Depth 16 at 4:2:0 and an unknown color space both
    // give 0.
    for (const Bits& b : kBits)
        EXPECT_EQ(Timing(1, 1, 1, "", b.pszColor, b.u32Depth).GetBitsPerPixel(), b.u32Bits) << b.pszColor;

    struct Factor
    {
        T_QlntVideoTiming st;
        float f32Factor;
    } kFactors[] = {
        {Timing(3840, 2160, 60, "", "RGB", 8), 0.731f},
        {Timing(3840, 2160, 50, "", "RGB", 8), 1.064f},
        {Timing(4096, 2160, 30, "", "YCBCR_444", 12), 0.887f},
        {Timing(3840, 2160, 60, "", "YCBCR_422", 10), 0.877f},
        {Timing(3840, 2160, 60, "", "YCBCR_422", 12), 0.731f},
        {Timing(1920, 1080, 60, "", "RGB", 8), 1.064f},
    };
    // Floats are compared for exact equality, so the factor must come out as exactly these
    // literals. YCBCR_422 at 12 bits and RGB at 8 bits both carry 24 bits per pixel, and both give
    // 0.731 at 3840x2160@60.
    for (const Factor& f : kFactors)
        EXPECT_EQ(f.st.GetBandwidthFactor(), f.f32Factor) << f.st.ToText();

    T_QlntVideoTiming a = Timing(1920, 1080, 60, "P", "RGB", 8);
    T_QlntVideoTiming b = a;
    // Equality takes in the color space, so changing only that makes the two unequal.
    EXPECT_TRUE(a == b);
    b.m_strColorSpace = "YCBCR_444";
    EXPECT_TRUE(a != b);

    Json::Value json;
    a.ToJson(json);
    T_QlntVideoTiming c;
    // FromJson returns 1 when it reads a timing back, and the result equals the one written.
    EXPECT_EQ(c.FromJson(json), 1);
    EXPECT_TRUE(a == c);
}

TEST(QlntVideoMode, SettersAndJson)
{
    T_QlntVideoMode st;
    // A partial name is stored as given ("1080P@6"), while the row it resolves to fills in the
    // size, the rate and the full name.
    st.SetVideoTiming("1080P@6");
    EXPECT_EQ(st.GetVideoTiming(), "1080P@6");
    EXPECT_EQ(st.GetResolutionText(), "1920x1080");
    EXPECT_EQ(st.GetFps(), 60u);
    EXPECT_EQ(st.GetVideoTimingName(), "1080P@60");
    // A name with no row is ignored and the previous timing stays.
    st.SetVideoTiming("800x600");
    EXPECT_EQ(st.GetVideoTiming(), "1080P@6");
    for (const char* psz : {"auto", "AU", ""})
    {
        st.SetVideoTiming("720P@50");
        // Every auto spelling stores "AUTO" but leaves the size of the previous timing in place.
        st.SetVideoTiming(psz);
        EXPECT_EQ(st.GetVideoTiming(), "AUTO") << psz;
        EXPECT_EQ(st.GetResolutionText(), "1280x720"); // the size stays
    }
    // Unknown values fall back: "fill" is not a stretch type of the mode and becomes "none", and
    // "genlockx" becomes "fast_switch" rather than matching by prefix.
    st.SetStretchType("fill");
    EXPECT_EQ(st.GetStretchType(), "none");
    st.SetVideoMode("genlockx");
    EXPECT_EQ(st.GetVideoMode(), "fast_switch");
    // A scaling resolution of "1080" gives a scaling width of 1920.
    st.SetScalingResolution("1080");
    EXPECT_EQ(st.GetScalingResolution(), "1080");
    EXPECT_EQ(st.GetScalingWidth(), 1920u);

    Json::Value json;
    st.SetVideoTiming("2160P@30");
    // The JSON round trip carries the timing name and the mode.
    st.ToJson(json);
    EXPECT_EQ(json["video_timing"].asString(), "2160P@30");
    EXPECT_EQ(json["video_mode"].asString(), "fast_switch");
    T_QlntVideoMode stCopy;
    stCopy.FromJson(json);
    EXPECT_EQ(stCopy.GetVideoTimingName(), "2160P@30");

    Json::Value jsonStatus;
    stCopy.SetVideoMode("genlock_scaling");
    // The status JSON holds just these two members. jsoncpp lists member names in sorted order.
    stCopy.ToStatusJson(jsonStatus);
    EXPECT_EQ(jsonStatus.getMemberNames(),
              (std::vector<std::string>{"genlock_scaling_resolution", "video_mode"}));

    T_QlntVideoMode stDisplay;
    // An empty display JSON returns 0. One with a display mode and a width returns 1, and
    // FAST_SWITCHED_CROP is read as fit_in.
    EXPECT_EQ(stDisplay.FromDisplayJson(Json::Value()), 0);
    Json::Value jsonDisplay;
    jsonDisplay["display_mode"] = "FAST_SWITCHED_CROP";
    jsonDisplay["width"] = 1280;
    EXPECT_EQ(stDisplay.FromDisplayJson(jsonDisplay), 1);
    EXPECT_EQ(stDisplay.GetStretchType(), "fit_in");
    EXPECT_EQ(stDisplay.GetWidth(), 1280u);
    // Reset puts the stretch type and width back to none and 1920.
    stDisplay.Reset();
    EXPECT_EQ(stDisplay.GetStretchType(), "none");
    EXPECT_EQ(stDisplay.GetWidth(), 1920u);
}

// The source is 3840x2160 at 30 fps. genlock ignores size and rate. genlock_scaling takes its size
// from the scaling resolution (1920x1080 when AUTO) and its rate from the source. fast_switch
// takes both from its own timing, with stretch_out adding "stretch" and fit_in adding "crop". AUTO
// fast_switch with no policy gives 1920x1080 at 60.
TEST(QlntVideoMode, CommandTexts)
{
    struct Case
    {
        const char* pszMode;
        const char* pszStretch;
        const char* pszTiming;
        const char* pszScaling;
        const char* pszText;
    } kCases[] = {
        {"genlock", "none", "AUTO", "AUTO", "genlock"},
        {"genlock_scaling", "none", "AUTO", "720P", "genlock_scaling size 1280 720 fps 30"},
        {"genlock_scaling", "none", "AUTO", "AUTO", "genlock_scaling size 1920 1080 fps 30"},
        {"fast_switch", "none", "720P@50", "AUTO", "fastswitch size 1280 720 fps 50"},
        {"fast_switch", "stretch_out", "720P@50", "AUTO", "fastswitch stretch size 1280 720 fps 50"},
        {"fast_switch", "fit_in", "720P@50", "AUTO", "fastswitch crop size 1280 720 fps 50"},
        {"fast_switch", "none", "AUTO", "AUTO", "fastswitch size 1920 1080 fps 60"},
    };
    T_QlntVideoTiming stSource = Timing(3840, 2160, 30);
    for (const Case& c : kCases)
    {
        T_QlntVideoMode st;
        st.SetVideoMode(c.pszMode);
        st.SetStretchType(c.pszStretch);
        st.SetVideoTiming(c.pszTiming);
        st.SetScalingResolution(c.pszScaling);
        EXPECT_EQ(st.GetVideoCommandText(&stSource), c.pszText) << c.pszMode << " " << c.pszStretch;
    }
    T_QlntVideoMode stNoSource;
    stNoSource.SetVideoMode("genlock_scaling");
    // With no source, genlock_scaling falls back to 60 fps.
    EXPECT_EQ(stNoSource.GetVideoCommandText(nullptr), "genlock_scaling size 1920 1080 fps 60");

    // "AUTO" with a display that takes 720P@60 only.
    COneTimingPolicy objPolicy(CTiming(1280, 720, 60));
    T_QlntVideoMode st;
    st.SetEDIDPolicy(&objPolicy);
    // With a policy, an AUTO timing is chosen from the 21 candidates offered, and only 1280x720@60
    // matches.
    EXPECT_EQ(st.GetVideoCommandText(&stSource), "fastswitch size 1280 720 fps 60");
    EXPECT_EQ(objPolicy.m_u32Count, 21u);
    // Resolving stores the chosen size into the mode, so later texts use 1280x720.
    st.ResolveAutoTiming();
    EXPECT_EQ(st.GetResolutionText(), "1280x720");
    st.SetVideoMode("genlock_scaling");
    T_QlntVideoTiming st60 = Timing(1920, 1080, 60);
    // After the mode switch, a 60 fps source keeps the resolved 1280x720. The 30 fps source
    // instead gives 1920 1080 at 30, a rate this display's only timing does not have.
    EXPECT_EQ(st.GetVideoCommandText(&st60), "genlock_scaling size 1280 720 fps 60");
    EXPECT_EQ(st.GetVideoCommandText(&stSource), "genlock_scaling size 1920 1080 fps 30");
    // A display that takes none of the timings.
    COneTimingPolicy objNone(CTiming(640, 480, 60));
    T_QlntVideoMode stNone;
    stNone.SetEDIDPolicy(&objNone);
    stNone.SetVideoTiming("720P@50");
    stNone.SetVideoTiming("auto");
    // None of the candidates match, so resolving leaves the 1920x1080 default rather than the
    // 1280x720 of the timing set before.
    stNone.ResolveAutoTiming();
    EXPECT_EQ(stNone.GetResolutionText(), "1920x1080");
    EXPECT_EQ(stNone.GetVideoCommandText(nullptr), "fastswitch size 1920 1080 fps 60");
}

// A join is queued only for a used stream whose new transmitter id differs from the current one,
// or whose conf is disabled. The text pairs the new id with the receiver id, type and index, and
// the new id then becomes the current one.
TEST(QlntStream, JoinAndLeaveQueueOnlyWhatIsNeeded)
{
    CLogCapture objLog(log4cpp::Priority::DEBUG);
    T_QlntStream st;
    st.SetType("HDMI");
    st.SetIndex(3);
    T_QlntStreamConf stConf;
    stConf.m_bEnable = true;
    st.SetConf(stConf);

    st.SetUsed(true);
    st.SetNewTxId("0a0000000001:HDMI:1");
    st.DoStreamJoin("0b0000000002");
    EXPECT_EQ(objLog.Requests(), std::vector<std::string>{"join 0a0000000001:HDMI:1 0b0000000002:HDMI:3"});
    EXPECT_EQ(st.GetTxId(), "0a0000000001:HDMI:1");
    // One debug line starting "DoStreamJoin " is logged for the join.
    EXPECT_EQ(objLog.Matching("DoStreamJoin ").size(), 1u);

    objLog.Clear();
    st.DoStreamJoin("0b0000000002"); // unchanged and enabled
    EXPECT_TRUE(objLog.Requests().empty());

    stConf.m_bEnable = false; // disabled: joined again
    st.SetConf(stConf);
    st.DoStreamJoin("0b0000000002");
    EXPECT_EQ(objLog.Requests().size(), 1u);

    objLog.Clear();
    stConf.m_bEnable = true;
    st.SetConf(stConf);
    // A leave is queued only when one is pending. Of the two pending calls below, exactly one
    // queues the leave, which also clears the pending flag and the current transmitter id.
    st.DoStreamLeave("0b0000000002", false); // used, nothing pending
    EXPECT_TRUE(objLog.Requests().empty());
    st.SetPendingLeave(true);
    st.DoStreamLeave("0b0000000002", false);
    st.SetPendingLeave(true);
    st.DoStreamLeave("0b0000000002", true);
    EXPECT_EQ(objLog.Requests(), std::vector<std::string>{"leave 0b0000000002:HDMI:3"});
    EXPECT_FALSE(st.IsPendingLeave());
    EXPECT_EQ(st.GetTxId(), "");

    objLog.Clear();
    st.SetUsed(false);
    st.DoStreamJoin("0b0000000002"); // unused: no join
    EXPECT_TRUE(objLog.Requests().empty());

    Json::Value json;
    st.SetTxId("0a0000000001:HDMI:1");
    st.ToJson(json);
    T_QlntStream stCopy;
    EXPECT_EQ(stCopy.FromJson(json), 1);
    EXPECT_EQ(stCopy.GetTxId(), "0a0000000001:HDMI:1");
    // The copy's text shows Used[0] from the SetUsed(false) above and an empty new id. FromJson of
    // a null value returns 0.
    EXPECT_EQ(stCopy.ToText(), "Type[HDMI] Index[3] Enable[0] Used[0] TxID[0a0000000001:HDMI:1] NewTxID[]");
    EXPECT_EQ(stCopy.FromJson(Json::Value()), 0);
}

namespace
{
// One wall display: the position and sizes given to T_QlntWallInfo, its stretch type, the source
// size and the command text expected.
struct WallCase
{
    const char* pszName;
    UInt16 u16Rows, u16Cols, u16Row, u16Col; // rowsize, colsize, rowpos, colpos
    // The four sizes handed to SetDisplaySize, in order.
    UInt16 u16OW, u16OH, u16VW, u16VH;
    const char* pszStretch;
    // Source width and height, at 60 fps.
    UInt32 u32X, u32Y;
    const char* pszText;
};

// Every case runs with the output mode at 1080P@60, so each wall text opens with size 1920 1080
// fps 60.
std::string Viewport(const WallCase& c)
{
    T_QlntWallInfo stWall;
    stWall.SetPosition(c.u16Rows, c.u16Cols, c.u16Row, c.u16Col);
    stWall.SetDisplaySize(c.u16OW, c.u16OH, c.u16VW, c.u16VH);
    stWall.SetStretchType(c.pszStretch);
    T_QlntVideoMode stMode;
    stMode.SetVideoTiming("1080P@60");
    return GetVideoSettingText(stWall, Timing(c.u32X, c.u32Y, 60), stMode);
}
} // namespace

// Row and column sizes count from zero, so 0,1 is one row of two displays and 1,1 is a 2x2 wall. A
// source height of 0 gives no text, a position outside the wall gives the plain fastswitch text,
// and sizes with visible above outer fall back to the defaults, giving the plain stretch halves.
TEST(QlntWall, ViewportTexts)
{
    // Fit example: a 1440x1080 source on a 3840x1080 wall is centred with 1200-pixel bars. The
    // left display therefore shows source columns 0 to 720 in a viewport starting at x 1200, and
    // the right one shows columns 720 to 1440 at x 0. A display lying wholly in a bar keeps the
    // full frame in a 1-pixel viewport at 1919 1079. Stacked, a 1920x1080 source on a 1920x2160
    // wall leaves 540-pixel bars above and below.
    const WallCase kCases[] = {
        {"stretch 2x2", 1, 1, 1, 1, 1920, 1080, 1920, 1080, "stretch", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 960 540 keep 960 540"},
        {"stretch bezel left", 0, 1, 0, 0, 1000, 1080, 950, 1080, "stretch", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 0 keep 934 1080"},
        {"stretch bezel right", 0, 1, 0, 1, 1000, 1080, 950, 1080, "stretch", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 984 0 keep 934 1080"},
        {"unknown type is stretch", 1, 1, 1, 1, 1920, 1080, 1920, 1080, "zoom", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 960 540 keep 960 540"},
        {"fill 2x1 left", 0, 1, 0, 0, 1920, 1080, 1920, 1080, "fill", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 270 keep 960 540"},
        {"fill 2x1 right", 0, 1, 0, 1, 1920, 1080, 1920, 1080, "fill", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 960 270 keep 960 540"},
        {"fit 1x2 left", 0, 1, 0, 0, 1920, 1080, 1920, 1080, "fit", 1440, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 0 keep 720 1080 viewport 1200 0 720 1080"},
        {"fit 1x2 right", 0, 1, 0, 1, 1920, 1080, 1920, 1080, "fit", 1440, 1080,
         "wall_fs size 1920 1080 fps 60 offset 720 0 keep 720 1080 viewport 0 0 720 1080"},
        {"fit narrow 1x3 left in a bar", 0, 2, 0, 0, 1920, 1080, 1920, 1080, "fit", 480, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 0 keep 1920 1080 viewport 1919 1079 1 1"},
        {"fit narrow 1x3 middle", 0, 2, 0, 1, 1920, 1080, 1920, 1080, "fit", 480, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 0 keep 480 1080 viewport 720 0 480 1080"},
        {"fit narrow 1x3 right in a bar", 0, 2, 0, 2, 1920, 1080, 1920, 1080, "fit", 480, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 0 keep 1920 1080 viewport 1919 1079 1 1"},
        {"fit 2x1 of a 16:9 source is stretch", 0, 1, 0, 1, 1920, 1080, 1920, 1080, "fit", 3840, 1080,
         "wall_fs size 1920 1080 fps 60 offset 1920 0 keep 1920 1080"},
        {"fit wide source, bars top and bottom", 1, 0, 0, 0, 1920, 1080, 1920, 1080, "fit", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 0 keep 1920 540 viewport 0 540 1920 540"},
        {"fit wide source, lower display", 1, 0, 1, 0, 1920, 1080, 1920, 1080, "fit", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 0 540 keep 1920 540 viewport 0 0 1920 540"},
        {"source height 0", 1, 1, 0, 0, 1920, 1080, 1920, 1080, "fit", 1920, 0, ""},
        {"not a member", 0, 0, 0, 0, 1920, 1080, 1920, 1080, "fit", 1920, 1080,
         "fastswitch size 1920 1080 fps 60"},
        {"position beyond the wall", 1, 1, 2, 0, 1920, 1080, 1920, 1080, "fit", 1920, 1080,
         "fastswitch size 1920 1080 fps 60"},
        {"visible above outer falls back", 0, 1, 0, 1, 900, 1080, 950, 1080, "stretch", 1920, 1080,
         "wall_fs size 1920 1080 fps 60 offset 960 0 keep 960 1080"},
    };
    CLogCapture objLog;
    for (const WallCase& c : kCases)
        EXPECT_EQ(Viewport(c), c.pszText) << c.pszName;
    // The fit log notes when there are no bars, as for the 3840x1080 source on the 3840x1080 wall,
    // and the fill log names the source width.
    EXPECT_FALSE(objLog.Matching("GetViewPortInfoFit: Get OX=0 OY=0, so it equal to stretch mode").empty());
    EXPECT_FALSE(objLog.Matching("GetViewPortInfoFill: u32X[1920]").empty());
}

TEST(QlntWall, FillCropsTheSourceHeight)
{
    // 16:9 on a 2x1 wall of 16:9 displays (32:9): CY = 540, CYo = 270, so each display keeps 960x540.
    CLogCapture objLog;
    WallCase c = {"fill", 0, 1, 0, 0, 1920, 1080, 1920, 1080, "fill", 1920, 1080, ""};
    Viewport(c);
    std::vector<std::string> vec = objLog.Matching("GetViewPortInfoFill: ");
    // A single fill case logs exactly one fill line, carrying the crop size and vertical offset of
    // the worked example above.
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_NE(vec[0].find("u32CropX[1920] u32CropY[540] u32CropOffsetH[0] u32CropOffsetV[270]"),
              std::string::npos)
        << vec[0];
}

TEST(QlntWall, SizesAndJson)
{
    T_QlntWallInfo st;
    EXPECT_FALSE(st.IsWallMember());
    // A zero OH sends OW back to 1920. The sizes on the next call, with visible at or below outer,
    // are kept.
    st.SetDisplaySize(1000, 0, 950, 1080);
    EXPECT_EQ(st.m_u16OW, 1920);
    st.SetDisplaySize(1000, 1100, 950, 1080);
    EXPECT_EQ(st.m_u16VW, 950);
    // An unknown wall display mode becomes "wall_fs"; "wall" is accepted as given.
    st.SetWallDisplayMode("wallx");
    EXPECT_EQ(st.m_strWallDisplayMode, "wall_fs");
    st.SetWallDisplayMode("wall");
    st.SetPosition(1, 2, 1, 2);
    // A position within the sizes makes the display a wall member, and ClearPosition below undoes
    // it.
    EXPECT_TRUE(st.IsWallMember());
    Json::Value json;
    st.ToJson(json);
    T_QlntWallInfo stCopy;
    stCopy.FromJson(json);
    EXPECT_EQ(stCopy.m_u16ColPos, 2);
    EXPECT_EQ(stCopy.m_u16OH, 1100);
    EXPECT_EQ(stCopy.m_strWallDisplayMode, "wall");
    json["vw"] = 2000; // above ow: all four back to the defaults
    stCopy.FromJson(json);
    EXPECT_EQ(stCopy.m_u16OW, 1920);
    EXPECT_EQ(stCopy.m_u16VW, 1920);
    stCopy.ClearPosition();
    EXPECT_FALSE(stCopy.IsWallMember());
}
