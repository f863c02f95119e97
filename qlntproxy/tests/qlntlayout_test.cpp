// Multiview layouts of a chip-family receiver: reading, surface numbers, the scaling rule, the
// bandwidth planner's order and budget, and the lines an apply queues (seen while no proxy runs).
#include "qlntdevicetestutil.h"
#include "qlntlayout.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
typedef std::vector<std::string> Lines;

// Builds the device name a layout uses: the type, a dash, then the id in upper case, so ("TQ79",
// "5a0000000001") gives TQ79-5A0000000001.
std::string Name(const char* i_pszType, const std::string& i_strId)
{
    std::string strUpper = i_strId;
    // toupper expects an unsigned char value; the cast keeps bytes above 127 from being passed as
    // negative numbers.
    for (char& c : strUpper)
        c = char(toupper((unsigned char)c));
    return std::string(i_pszType) + "-" + strUpper;
}

// A window object of the layout JSON.
std::string Win(const char* i_pszName, int i_nSeq, int x, int y, int w, int h, const std::string& i_strTx)
{
    // The fields are concatenated into JSON text without escaping, so callers pass plain names and
    // transmitter strings.
    return std::string(R"({"name":")") + i_pszName + R"(","layerseq":)" + std::to_string(i_nSeq) +
           R"(,"hstart":)" + std::to_string(x) + R"(,"vstart":)" + std::to_string(y) + R"(,"hsize":)" +
           std::to_string(w) + R"(,"vsize":)" + std::to_string(h) + R"(,"tx":")" + i_strTx + R"("})";
}

// Parses the layout and expects success, with the JSON text in the failure message, then gives it
// the receiver's output size and receiver id.
CQlntLayout MakeLayout(const std::string& i_strJson, SInt32 w, SInt32 h, const std::string& i_strRxId)
{
    CQlntLayout objLayout;
    EXPECT_TRUE(objLayout.ParseJson(QlntJsonOf(i_strJson))) << i_strJson;
    objLayout.SetSize(w, h);
    objLayout.SetRxId(i_strRxId);
    return objLayout;
}

class QlntLayoutTest : public ::testing::Test
{
  protected:
    // Restores a default bandwidth hook, so a test's lambda, which captures that test's locals by
    // reference, is not left installed after the test ends.
    ~QlntLayoutTest() override { SetQlntAdjustBW(T_QlntAdjustBW()); }
    // Returns the requests logged since the last clear and clears the capture.
    Lines Take()
    {
        Lines vec = m_objLog.Requests();
        m_objLog.Clear();
        return vec;
    }
    // Captures log lines down to DEBUG priority.
    CLogCapture m_objLog{log4cpp::Priority::DEBUG};
};

// Each case scales one size on one axis. The two axes differ for the same division: 1080/2 gives
// 544, while 1920/2 gives 960. The values 7 and 1921, at a scale of 1 or just above it, come back
// as given, and 0 stays 0.
TEST(QlntLayoutScale, ScalingRule)
{
    struct
    {
        bool bHorizontal;
        SInt32 s32Value;
        float fScale;
        SInt32 s32Expected;
    } aCases[] = {
        {false, 1080, 2.0f, 544}, {true, 1000, 2.0f, 512},       {true, 1920, 2.0f, 960},
        {true, 1920, 1.5f, 1280}, {false, 1080, 1.5f, 720},      {true, 1921, 1.000001f, 1921},
        {false, 7, 1.0f, 7},      {false, 2160, 3.0f, 720},      {true, 3840, 3.0f, 1280},
        {true, 0, 2.0f, 0},       {false, 1079, 1.00002f, 1080}, // 1078.97 + 4 = 1082 -> 1080
    };
    for (const auto& c : aCases)
    {
        EXPECT_EQ(c.s32Expected,
                  c.bHorizontal ? ScaleQlntH(c.s32Value, c.fScale) : ScaleQlntV(c.s32Value, c.fScale))
            << c.s32Value << " / " << c.fScale;
    }
}

// Six windows on a 3840x2160 output are bound to surfaces by size, in layer order. The fifth
// window also needs surface 0, which the third already holds, so it stays unbound with target 32.
// The sixth names a transmitter with no device. Four surfaces end up in use: 0, 1, 2 and 12.
TEST_F(QlntLayoutTest, SurfaceNumbersFollowWindowSizes)
{
    const std::string strA = "5a0000000001", strB = "5a0000000002", strC = "5a0000000003",
                      strD = "5a0000000004", strE = "5a0000000005";
    // Only the first five transmitters get device records.
    for (const std::string& strId : {strA, strB, strC, strD, strE})
        AddQlntDevice(strId);
    CQlntLayout objLayout =
        MakeLayout(R"({"name":"S","windows":[)" + Win("1", 1, 0, 0, 1920, 1080, Name("TQ79", strA)) + "," +
                       Win("2", 2, 0, 0, 1280, 720, Name("TQ79", strB)) + "," +
                       Win("3", 3, 0, 0, 3840, 2160, Name("TQ79", strC)) + "," +
                       Win("4", 4, 0, 0, 1920, 1080, Name("TQ79", strD)) + "," +
                       Win("5", 5, 0, 0, 3840, 2160, Name("TQ79", strE)) + "," +
                       Win("6", 6, 0, 0, 2048, 856, Name("TQ79", "5affffffffff")) + "]}",
                   3840, 2160, "5a00000000ff");
    CQlntRegistryLock objLock;
    objLayout.BindSurfaces();
    const auto& mapWin = objLayout.GetWindows();
    struct
    {
        UInt32 u32Seq;
        bool bBound;
        UInt32 u32Target;
    } aCases[] = {
        {1, true, 1},   // 1920x1080: first free of 1-11
        {2, true, 12},  // 1280x720: 12 first
        {3, true, 0},   // 3840x2160: 0
        {4, true, 2},   // the next free of 1-11
        {5, false, 32}, // 0 is taken and 1-11 do not hold it: none
        {6, false, 32}, // no device for the transmitter
    };
    for (const auto& c : aCases)
    {
        const CQlntWindow& w = mapWin.at(c.u32Seq);
        EXPECT_EQ(c.bBound, bool(w.m_bBound)) << c.u32Seq;
        EXPECT_EQ(c.u32Target, w.GetTargetSurfaceNo()) << c.u32Seq;
    }
    EXPECT_EQ(4u, objLayout.GetSurfaces().size());
    // An unbound window is sent with target black. In these lines the window number falls as the
    // layer sequence rises: sequence 1 is window 31 and sequence 5 is window 27.
    EXPECT_EQ("layout MV5a00000000ff_S window 27 position 0 0 size 3840 2160 target black",
              mapWin.at(5).GetWindowLine(objLayout.GetLayoutId()));
    EXPECT_EQ("layout MV5a00000000ff_S window 31 position 0 0 size 1920 1080 target 1",
              mapWin.at(1).GetWindowLine(objLayout.GetLayoutId()));
}

// Surface 0 refuses 1920x1080 yet takes 3841x100. Surfaces 1 and 11 take up to 2048x1080, and
// surface 1 refuses both 2049x1080 and 3840x2159. Surface 12 takes 2048x856, and 16, 17 and 32
// take none of the sizes tried.
TEST(QlntSurface, FitsSize)
{
    struct
    {
        UInt32 u32No;
        SInt32 w, h;
        bool bFits;
    } aCases[] = {
        {0, 3840, 2160, true},   {0, 1920, 1080, false}, {0, 3841, 100, true},   {1, 1920, 1080, true},
        {11, 2048, 1080, true},  {1, 2049, 1080, false}, {1, 3840, 2159, false}, {12, 2048, 856, true},
        {16, 1920, 1080, false}, {17, 10, 10, false},    {32, 10, 10, false},
    };
    for (const auto& c : aCases)
    {
        // A fresh surface for each case, with only its number set.
        CQlntSurface objSurface;
        objSurface.m_u32SurfaceNo = c.u32No;
        EXPECT_EQ(c.bFits, objSurface.FitsSize(c.w, c.h)) << c.u32No << " " << c.w << "x" << c.h;
    }
}

// Windows are also read from the visualscreens member. Of the eight entries, only two survive.
// Layer sequences 0 and 33 are refused while 32 is kept. A negative size, an empty name and a
// non-object entry are skipped. A later window with a layer sequence already read replaces the
// earlier one. Window "e" is kept even though its hsize is text and its tx is a number.
TEST_F(QlntLayoutTest, ReadingWindowsAndLayouts)
{
    CQlntLayout objLayout = MakeLayout(
        R"({"name":"R_1","layoutseq":4,"visualscreens":[)" + Win("a", 32, 0, 0, 10, 10, "X") + "," +
            Win("b", 0, 0, 0, 10, 10, "X") + "," + Win("c", 33, 0, 0, 10, 10, "X") + "," +
            Win("d", 5, 0, 0, -1, 10, "X") + "," + Win("", 6, 0, 0, 10, 10, "X") + "," +
            R"({"name":"e","layerseq":7,"hsize":"1920","tx":5},[1],)" + Win("f", 32, 1, 2, 3, 4, "Y") + "]}",
        1920, 1080, "5b0000000001");
    const auto& mapWin = objLayout.GetWindows();
    ASSERT_EQ(2u, mapWin.size());
    EXPECT_EQ("f", mapWin.at(32).m_strName); // replaces "a" of the same layer sequence
    // Layer sequence 32 maps to window 0 and surface 32; below, sequence 7 maps to window 25.
    EXPECT_EQ(0u, mapWin.at(32).m_u32WindowNo);
    EXPECT_EQ(32u, mapWin.at(32).m_u32SurfaceNo);
    EXPECT_EQ(0, mapWin.at(7).m_s32HSize); // text where a number belongs counts as missing
    EXPECT_EQ("", mapWin.at(7).m_strTx);
    EXPECT_EQ(25u, mapWin.at(7).m_u32WindowNo);

    // ToJson fills in a mode of tile when the input gave none, keeps layoutseq, and lists windows
    // in layer order, so "e" (7) comes before "f" (32).
    Json::Value json;
    objLayout.ToJson(json);
    EXPECT_EQ("tile", json["mode"].asString());
    EXPECT_EQ(4u, json["layoutseq"].asUInt());
    EXPECT_EQ("e", json["windows"][0]["name"].asString());

    // The same object is reused for every refusal: a name with a space or a newline, an empty or
    // non-string name, no name at all, and a document that is not an object all fail.
    CQlntLayout objBad;
    for (const char* pszJson : {R"({"name":"a b"})", R"({"name":"L\n1"})", R"({"name":""})", R"({"name":5})",
                                R"({"windows":[]})", "[]"})
    {
        EXPECT_FALSE(objBad.ParseJson(QlntJsonOf(pszJson))) << pszJson;
    }
    // An empty mode and audio members of unexpected types still parse.
    EXPECT_TRUE(objBad.ParseJson(QlntJsonOf(R"({"name":"ok","mode":"","audio":{"mode":1,"source":[2]}})")));
}

// The planner's calls, one (width, height) per transmitter and tried scale.
TEST_F(QlntLayoutTest, CalcBWTriesTheTableInOrder)
{
    const std::string strTx = "5c0000000001";
    AddQlntDevice(strTx);
    std::vector<std::pair<UInt32, UInt32>> vecAsked;
    // The hook records each size the planner asks about and refuses all of them, so the list shows
    // every size tried before the planner gives up.
    SetQlntAdjustBW(
        [&](CQlntDevice&, UInt32 w, UInt32 h, UInt16, T_QlntBandwidthPlan&)
        {
            vecAsked.emplace_back(w, h);
            return false;
        });
    typedef std::vector<std::pair<UInt32, UInt32>> Asked;
    struct
    {
        SInt32 w, h;
        Asked vecExpected;
    } aCases[] = {
        {3840, 2160, Asked{{1920, 1080}, {960, 544}, {640, 360}}}, // scales 1, 2 and 3
        {1920, 1080, Asked{{1920, 1080}, {1280, 720}}},            // 1.5 only: 1920x1080 is not smaller
        {1280, 720, Asked{{1920, 1080}}},                          // fails at once
    };
    // The window stays 1920x1080 while the output shrinks. The larger the output, the more scales
    // are tried before failure.
    for (const auto& c : aCases)
    {
        CQlntLayout objLayout = MakeLayout(R"({"name":"C","windows":[)" +
                                               Win("1", 1, 0, 0, 1920, 1080, Name("TQ79", strTx)) + "]}",
                                           c.w, c.h, "5c00000000ff");
        vecAsked.clear();
        m_objLog.Clear();
        CQlntRegistryLock objLock;
        objLayout.BindSurfaces();
        // u16Min starts at 7 so the success case below can show CalcBW writing 0 into it.
        UInt16 u16Min = 7;
        float fX = 0, fY = 0;
        SInt32 s32W = 0, s32H = 0;
        // On failure CalcBW returns false, reports the output width as s32W, stores no adjustments
        // and logs one failure line naming the receiver.
        EXPECT_FALSE(objLayout.CalcBW("RQ66-5C00000000FF", u16Min, fX, fY, s32W, s32H));
        EXPECT_EQ(c.vecExpected, vecAsked) << c.w;
        EXPECT_EQ(c.w, s32W);
        EXPECT_TRUE(objLayout.GetBWAdjust().empty());
        EXPECT_EQ(1u, m_objLog.Matching("Layout[C] failed to calcBW for RX[RQ66-5C00000000FF] ").size());
    }
    // The second scale fits: the table entry and its scale come back.
    SetQlntAdjustBW(
        [&](CQlntDevice&, UInt32 w, UInt32, UInt16, T_QlntBandwidthPlan& io_stPlan)
        {
            // Every plan asked for reports stream 1 at 1.0, and only widths below 1920 fit. On the
            // 3840x2160 output, scale 1 therefore fails and scale 2, at 960x544, is the first to
            // fit.
            io_stPlan.f32Stream1BW = 1.0f;
            return w < 1920;
        });
    CQlntLayout objLayout =
        MakeLayout(R"({"name":"C","windows":[)" + Win("1", 1, 0, 0, 1920, 1080, Name("TQ79", strTx)) + "]}",
                   3840, 2160, "x");
    CQlntRegistryLock objLock;
    objLayout.BindSurfaces();
    UInt16 u16Min = 7;
    float fX = 0, fY = 0;
    SInt32 s32W = 0, s32H = 0;
    // The receiver name can be any text here. The result reports scale 2 on both axes and the
    // layout size 3840/2 by 2160/2, that is 1920x1080, with one adjustment stored for the single
    // window.
    EXPECT_TRUE(objLayout.CalcBW("R", u16Min, fX, fY, s32W, s32H));
    EXPECT_EQ(0, u16Min);
    EXPECT_EQ(2.0f, fX);
    EXPECT_EQ(2.0f, fY);
    EXPECT_EQ(1920, s32W);
    EXPECT_EQ(1080, s32H);
    EXPECT_EQ(1u, objLayout.GetBWAdjust().size());
}

// Two windows; the hook reports 4.25 for the first transmitter and fSecond for the other. 4.25 +
// 4.25 = 8.5 fits, 4.25 + 4.26 does not, and 4.25 + 0 fits, so the total may reach 8.5 but not
// exceed it. A refused total leaves no adjustments stored, and a passing one stores one per
// window.
TEST_F(QlntLayoutTest, BudgetOfEightAndAHalf)
{
    const std::string strA = "5d0000000001", strB = "5d0000000002";
    AddQlntDevice(strA);
    AddQlntDevice(strB);
    float fSecond = 0.0f;
    SetQlntAdjustBW(
        [&](CQlntDevice& i_objTx, UInt32, UInt32, UInt16, T_QlntBandwidthPlan& io_stPlan)
        {
            io_stPlan.f32Stream1BW = i_objTx.GetDeviceId() == strA ? 4.25f : fSecond;
            return true;
        });
    CQlntLayout objLayout =
        MakeLayout(R"({"name":"B","windows":[)" + Win("1", 1, 0, 0, 1920, 1080, Name("TQ79", strA)) + "," +
                       Win("2", 2, 0, 0, 1920, 1080, Name("TQ79", strB)) + "]}",
                   1920, 1080, "5d00000000ff");
    CQlntRegistryLock objLock;
    objLayout.BindSurfaces();
    for (auto c : {std::make_pair(4.25f, true), std::make_pair(4.26f, false), std::make_pair(0.0f, true)})
    {
        fSecond = c.first;
        EXPECT_EQ(c.second, objLayout.CalcValidBW(0, 1.0f, 1.0f)) << c.first;
        EXPECT_EQ(c.second ? 2u : 0u, objLayout.GetBWAdjust().size());
    }
}

class QlntLayoutApply : public QlntLayoutTest
{
  protected:
    // Describes the receiver, resets its layout with ChangeLayout(""), then clears the requests
    // that setup produced.
    void SetUp() override
    {
        m_pRx = QlntDescribed(QlntRxDesc(m_strRx));
        ASSERT_NE(nullptr, m_pRx);
        m_pRx->ChangeLayout("");
        m_objLog.Clear();
    }
    const std::string m_strRx = "5e00000000ff";
    // The receiver's name as layouts use it, RQ66-5E00000000FF.
    const std::string m_strRxName = Name("RQ66", "5e00000000ff");
    CQlntDevice* m_pRx = nullptr;
};

// Four 1920x1080 windows tile a 3840x2160 output. With the default hook the layout is sent at
// scale 2: the layout size becomes 1920x1080, each window 960x544, and the lower row starts at
// 544. The receiver leaves its plain HDMI and audio subscriptions before the multiview request,
// and the audio of the first window is joined last.
TEST_F(QlntLayoutApply, FourTransmittersAreScaledToFit)
{
    const std::string aTx[] = {"5e0000000001", "5e0000000002", "5e0000000003", "5e0000000004"};
    std::string strWindows;
    int n = 0;
    for (const std::string& strTx : aTx)
    {
        ASSERT_NE(nullptr, QlntDescribed(QlntTxDesc(strTx)));
        // Lays the windows out in a 2x2 grid: n%2 picks the column and n/2 the row, each cell
        // 1920x1080.
        strWindows += (n ? "," : "") + Win(std::to_string(n + 1).c_str(), n + 1, (n % 2) * 1920,
                                           (n / 2) * 1080, 1920, 1080, Name("TQ79", strTx));
        ++n;
    }
    CQlntLayout objLayout = MakeLayout(R"({"name":"Q","windows":[)" + strWindows + "]}", 3840, 2160, m_strRx);
    m_objLog.Clear();
    ASSERT_TRUE(objLayout.Apply(m_strRxName));
    const Lines vecSent = Take();
    const std::string strId = "MV5e00000000ff_Q";
    Lines vecExpected = {
        "layout " + strId + " create size 1920 1080",
        "layout " + strId + " window 31 position 0 0 size 960 544 target 1",
        "layout " + strId + " window 30 position 960 0 size 960 544 target 2",
        "layout " + strId + " window 29 position 0 544 size 960 544 target 3",
        "layout " + strId + " window 28 position 960 544 size 960 544 target 4",
        "leave " + m_strRx + ":HDMI",
        "leave " + m_strRx + ":HDMI_AUDIO:0",
        "set " + m_strRx + " multiview " + strId + " " + m_pRx->GetOutputSizeText(),
    };
    // Only the leading lines are compared in order; the transmitter lines after them are checked
    // only for presence.
    ASSERT_GE(vecSent.size(), vecExpected.size());
    EXPECT_EQ(vecExpected, Lines(vecSent.begin(), vecSent.begin() + long(vecExpected.size())));
    auto Has = [&](const std::string& s)
    { return std::find(vecSent.begin(), vecSent.end(), s) != vecSent.end(); };
    n = 1;
    for (const std::string& strTx : aTx)
    {
        EXPECT_TRUE(Has("set " + strTx + " scaler size 960 544")) << strTx;
        EXPECT_TRUE(Has("start " + strTx + ":HDMI:1")) << strTx;
        EXPECT_TRUE(Has("join " + strTx + ":HDMI:1 " + m_strRx + ":HDMI:" + std::to_string(n++))) << strTx;
        // Each transmitter records the receiver name as its multiview user.
        EXPECT_EQ(m_strRxName, FindQlntDevice(strTx)->GetMultiviewRx());
    }
    EXPECT_EQ("join " + aTx[0] + ":HDMI_AUDIO:0 " + m_strRx + ":HDMI_AUDIO:0", vecSent.back());
    EXPECT_EQ(4u, objLayout.GetBWAdjust().size());
    // The layout id is registered as created.
    EXPECT_EQ(1u, GetCreatedQlntLayouts().count(strId));
}

// Applying an unchanged layout a second time sends no layout or multiview lines. Delete sends one
// delete line and unregisters the id, after which the next apply creates the layout and sends
// every window again.
TEST_F(QlntLayoutApply, ReapplyWithNothingChangedSendsNoLayoutLines)
{
    const std::string strTx = "5e0000000011";
    QlntDescribed(QlntTxDesc(strTx));
    CQlntLayout objLayout =
        MakeLayout(R"({"name":"R","windows":[)" + Win("1", 1, 0, 0, 1920, 1080, Name("TQ79", strTx)) + "]}",
                   1920, 1080, m_strRx);
    ASSERT_TRUE(objLayout.Apply(m_strRxName));
    const Lines vecFirst = Take();
    ASSERT_FALSE(vecFirst.empty());
    EXPECT_EQ("layout MV5e00000000ff_R create size 1920 1080", vecFirst.front());
    // On the second apply, subscription lines may still appear; only layout and multiview lines
    // are ruled out.
    ASSERT_TRUE(objLayout.Apply(m_strRxName));
    for (const std::string& strLine : Take())
    {
        EXPECT_EQ(std::string::npos, strLine.find("layout ")) << strLine;
        EXPECT_EQ(std::string::npos, strLine.find(" multiview ")) << strLine;
    }
    // A delete marks every window; the next apply creates and sends all again.
    objLayout.Delete();
    EXPECT_EQ(Lines{"layout MV5e00000000ff_R delete"}, Take());
    EXPECT_EQ(0u, GetCreatedQlntLayouts().count("MV5e00000000ff_R"));
    ASSERT_TRUE(objLayout.Apply(m_strRxName));
    const Lines vecAgain = Take();
    ASSERT_GE(vecAgain.size(), 2u);
    EXPECT_EQ("layout MV5e00000000ff_R create size 1920 1080", vecAgain[0]);
    EXPECT_EQ("layout MV5e00000000ff_R window 31 position 0 0 size 1920 1080 target 1", vecAgain[1]);
}

// Two side-by-side windows swap transmitters. The receiver streams stay with the transmitters, A
// on 12 and B on 13, so the windows are re-sent with swapped targets. Both streams are left and
// rejoined, both stream 1 starts are sent, and the audio follows window 1 to B.
TEST_F(QlntLayoutApply, MovedWindowIsResentAndItsSubscriptionForced)
{
    const std::string strA = "5e0000000021", strB = "5e0000000022";
    QlntDescribed(QlntTxDesc(strA));
    QlntDescribed(QlntTxDesc(strB));
    CQlntLayout objLayout =
        MakeLayout(R"({"name":"M","windows":[)" + Win("1", 1, 0, 0, 960, 540, Name("TQ79", strA)) + "," +
                       Win("2", 2, 960, 0, 960, 540, Name("TQ79", strB)) + "]}",
                   1920, 1080, m_strRx);
    ASSERT_TRUE(objLayout.Apply(m_strRxName));
    // The server reports both subscriptions running.
    for (UInt32 n : {12u, 13u})
    {
        T_QlntStreamConf stConf;
        stConf.m_bEnable = true;
        m_pRx->GetMultiviewStream(n).SetConf(stConf);
    }
    Take();
    // After the layout name, the command lists window numbers and new transmitter names in pairs.
    ASSERT_TRUE(objLayout.ChangeWindowSources("mscene change " + m_strRxName + " M 1 " + Name("TQ79", strB) +
                                              " 2 " + Name("TQ79", strA)));
    const Lines vecSent = Take();
    const Lines vecExpected = {
        "layout MV5e00000000ff_M window 31 position 0 0 size 960 540 target 13",
        "layout MV5e00000000ff_M window 30 position 960 0 size 960 540 target 12",
        "set " + m_strRx + " multiview MV5e00000000ff_M " + m_pRx->GetOutputSizeText(),
        "start " + strA + ":HDMI:1", // stream 1 is not reported running
        "start " + strB + ":HDMI:1",
        "leave " + m_strRx + ":HDMI:12", // forced: the windows moved
        "leave " + m_strRx + ":HDMI:13",
        "join " + strA + ":HDMI:1 " + m_strRx + ":HDMI:12",
        "join " + strB + ":HDMI:1 " + m_strRx + ":HDMI:13",
        "join " + strB + ":HDMI_AUDIO:0 " + m_strRx + ":HDMI_AUDIO:0",
    };
    EXPECT_EQ(vecExpected, vecSent);
    // Both moved streams are recorded as changed.
    EXPECT_EQ((std::set<UInt32>{12, 13}), objLayout.GetChangedStreams());
    // Odd or short word counts change nothing.
    EXPECT_FALSE(objLayout.ChangeWindowSources("mscene change " + m_strRxName + " M 1"));
    EXPECT_FALSE(objLayout.ChangeWindowSources("mscene change " + m_strRxName + " M 1 X 2"));
    EXPECT_FALSE(objLayout.ChangeAllSources("mscene changeall " + m_strRxName + " M"));
    EXPECT_TRUE(Take().empty());
}

// The audio source is chosen by mode. Separate takes the named transmitter. Window takes the
// transmitter of the window whose number is given: 2 gives B, and "9" matches none. With no audio
// member, window "1" is used. An unknown mode, here with only window 2 present, gives none. No
// source sends a leave for the audio subscription; a source sends a join.
TEST_F(QlntLayoutApply, AudioSourceChoice)
{
    const std::string strA = "5e0000000031", strB = "5e0000000032";
    // Device records without descriptions are enough for the audio choice.
    AddQlntDevice(strA);
    AddQlntDevice(strB);
    const std::string strWindows = Win("1", 1, 0, 0, 960, 540, Name("TQ79", strA)) + "," +
                                   Win("2", 2, 960, 0, 960, 540, Name("TQ79", strB));
    struct
    {
        std::string strAudio;
        std::string strWindows;
        std::string strSource;
    } aCases[] = {
        {R"("audio":{"mode":"separate","source":")" + Name("TQ79", strB) + R"("},)", strWindows, strB},
        {R"("audio":{"mode":"window","source":2},)", strWindows, strB},
        {R"("audio":{"mode":"window","source":"9"},)", strWindows, ""},
        {"", strWindows, strA}, // the window named "1"
        {R"("audio":{"mode":"other"},)", Win("2", 2, 0, 0, 9, 9, Name("TQ79", strB)), ""},
    };
    for (const auto& c : aCases)
    {
        CQlntLayout objLayout = MakeLayout(
            R"({"name":"A",)" + c.strAudio + R"("windows":[)" + c.strWindows + "]}", 1920, 1080, m_strRx);
        m_objLog.Clear();
        objLayout.ApplyAudio(m_strRxName);
        EXPECT_EQ(c.strSource, m_pRx->GetHdmiAudioSource()) << c.strAudio;
        const std::string strLine =
            c.strSource.empty() ? "leave " + m_strRx + ":HDMI_AUDIO:0"
                                : "join " + c.strSource + ":HDMI_AUDIO:0 " + m_strRx + ":HDMI_AUDIO:0";
        EXPECT_EQ(Lines{strLine}, Take()) << c.strAudio;
    }
}

// With a hook that never fits, Apply fails before sending anything. With the default hook and a
// receiver name that matches no device, Apply still sends the create and window lines at scale 1,
// then fails.
TEST_F(QlntLayoutApply, NoFitSendsNothingAndUnknownReceiverStopsAfterTheWindows)
{
    const std::string strTx = "5e0000000041";
    QlntDescribed(QlntTxDesc(strTx));
    SetQlntAdjustBW([](CQlntDevice&, UInt32, UInt32, UInt16, T_QlntBandwidthPlan&) { return false; });
    CQlntLayout objLayout =
        MakeLayout(R"({"name":"N","windows":[)" + Win("1", 1, 0, 0, 1920, 1080, Name("TQ79", strTx)) + "]}",
                   3840, 2160, m_strRx);
    EXPECT_FALSE(objLayout.Apply(m_strRxName));
    EXPECT_TRUE(Take().empty());
    // Restores the default hook before the second apply.
    SetQlntAdjustBW(T_QlntAdjustBW());
    EXPECT_FALSE(objLayout.Apply("RQ66-5E00000000EE"));
    EXPECT_EQ((Lines{"layout MV5e00000000ff_N create size 3840 2160",
                     "layout MV5e00000000ff_N window 31 position 0 0 size 1920 1080 target 1"}),
              Take());
}
} // namespace
