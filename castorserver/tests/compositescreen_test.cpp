// Composite screens, their windows and member devices: the device texts, window layers, geometry
// checks and the three stored forms.
#include "compositescreen.h"
#include "kxlog.h"
#include "registry_fixture.h"

#include <tinyxml2.h>

namespace
{
// Nine devices are made per test, keyed by short names. "R" keys are RQ38 receivers and "V" keys
// are MQ31 overlay members; the rest are TQ31. Each alias is "Al" plus its key, so "S" has the
// alias "AlS".
class CompositeScreenTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        for (const char* pszKey : {"R1", "R3", "R4", "S", "T1", "T2", "VP", "VP1", "VP2"})
        {
            std::string strName = NewName(pszKey[0] == 'R' ? "RQ38" : (pszKey[0] == 'V' ? "MQ31" : "TQ31"));
            m_mapDev[pszKey] = MakeDevice(strName, true, std::string("Al") + pszKey);
        }
    }
    std::string N(const char* i_pszKey) { return m_mapDev[i_pszKey]->GetDevName(); }
    CDevice* Dev(const char* i_pszKey) { return m_mapDev[i_pszKey]; }

    // An overlay screen of rows x cols with the given member devices (sequence 1, 2, ...) and no windows.
    CCompositeScreen Overlay(UInt32 i_u32Rows, UInt32 i_u32Cols, const std::vector<const char*>& i_vecMembers)
    {
        Json::Value objScreen;
        objScreen["name"] = "SC";
        objScreen["overlay"] = 1;
        objScreen["rownum"] = i_u32Rows;
        objScreen["colnum"] = i_u32Cols;
        UInt32 u32Seq = 0;
        for (const char* pszKey : i_vecMembers)
        {
            Json::Value objMember;
            objMember["name"] = N(pszKey);
            objMember["sequence"] = ++u32Seq;
            objScreen["vpdevices"].append(objMember);
        }
        CCompositeScreen objScreenRecord;
        EXPECT_TRUE(objScreenRecord.ParseSystemJson(objScreen));
        return objScreenRecord;
    }

    std::map<std::string, CDevice*> m_mapDev;
};

// Renders each window as key:name/layerseq, so a test sees both the map key a window is stored
// under and its own layer number.
std::string LayerNames(const CCompositeScreen& i_objScreen)
{
    std::string strText;
    for (const auto& stPair : i_objScreen.GetWindows())
    {
        strText += std::to_string(stPair.first) + ":" + stPair.second.GetName() + "/" +
                   std::to_string(stPair.second.GetLayerseq()) + " ";
    }
    return strText;
}

// The printer's compact flag puts the whole document on one line with no whitespace between
// elements, which the exact string comparisons depend on.
std::string XmlText(const CCompositeScreen& i_objScreen)
{
    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("layouts");
    objDoc.InsertEndChild(pRoot);
    i_objScreen.ToXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    return objPrinter.CStr();
}
} // namespace

TEST_F(CompositeScreenTest, PlainScreenTextsKeepEmptyCellsAsBlanks)
{
    // The grid has an empty cell at row 0, column 1. The matrix text keeps it as a blank between
    // two spaces, while the vw text leaves it out.
    T_DeviceGrid vecReceivers = {{Dev("R1"), nullptr}, {Dev("R3"), Dev("R4")}};
    CCompositeScreen objScreen;
    objScreen.Init("A", 1, 0, 0, 2, 2, N("S"));
    objScreen.ClaimCells(vecReceivers);
    EXPECT_EQ(objScreen.BuildMatrixCommand(),
              "matrix set " + N("S") + " " + N("R1") + "  " + N("R3") + " " + N("R4"));
    // Each vw entry reads: device, rows minus one, columns minus one, then its row and column
    // inside the block. So "R3 1 1 1 0" means a 2 x 2 block, second row, first column.
    EXPECT_EQ(objScreen.BuildVwCommand(),
              "vw " + N("R1") + " 1 1 0 0 " + N("R3") + " 1 1 1 0 " + N("R4") + " 1 1 1 1");
    EXPECT_EQ(objScreen.BuildCommand(), objScreen.BuildMatrixCommand());
    // Claiming nulls every grid cell it takes, so no later screen can claim the same receiver.
    for (const auto& vecRow : vecReceivers)
    {
        for (CDevice* pCell : vecRow)
        {
            EXPECT_EQ(pCell, nullptr);
        }
    }
    EXPECT_FALSE(objScreen.IsUserDefined());

    objScreen.SetTx("nosuchdevice");
    // A tx that names no device is written as "NULL" in the matrix text.
    EXPECT_EQ(objScreen.BuildMatrixCommand(), "matrix set NULL " + N("R1") + "  " + N("R3") + " " + N("R4"));
}

TEST_F(CompositeScreenTest, ClaimingSkipsCellsOutsideTheGridAndLeavesOthers)
{
    // 1 x 3 block at column 1 of a 2 x 3 grid: the third cell lies outside.
    T_DeviceGrid vecReceivers = {{Dev("R1"), Dev("R3"), Dev("R4")}, {Dev("S"), nullptr, nullptr}};
    CCompositeScreen objScreen;
    // Columns 1 and 2 are claimed; column 0 and the whole second row stay untouched. The cell past
    // the grid still leaves a trailing space in the matrix text and gets no vw entry, where "0 2"
    // means one row and three columns.
    objScreen.Init("A", 1, 0, 1, 1, 3, N("S"));
    objScreen.ClaimCells(vecReceivers);
    EXPECT_EQ(vecReceivers[0][0], Dev("R1"));
    EXPECT_EQ(vecReceivers[0][1], nullptr);
    EXPECT_EQ(vecReceivers[1][0], Dev("S"));
    EXPECT_EQ(objScreen.BuildMatrixCommand(), "matrix set " + N("S") + " " + N("R3") + " " + N("R4") + " ");
    EXPECT_EQ(objScreen.BuildVwCommand(), "vw " + N("R3") + " 0 2 0 0 " + N("R4") + " 0 2 0 1");

    CCompositeScreen objEmpty;
    objEmpty.Init("B", 2, 0, 0, 1, 1, "");
    // With no cells claimed, the vw text is the bare word "vw".
    EXPECT_EQ(objEmpty.BuildVwCommand(), "vw");
}

TEST_F(CompositeScreenTest, ContainsTable)
{
    CCompositeScreen objScreen;
    objScreen.Init("A", 1, 1, 2, 2, 3, "");
    struct Case
    {
        UInt32 row, col;
        bool in;
    } cases[] = {{1, 2, true}, {2, 4, true}, {0, 2, false}, {3, 2, false}, {1, 1, false}, {1, 5, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(bool(objScreen.Contains(c.row, c.col)), c.in) << c.row << "," << c.col;
    }
}

TEST_F(CompositeScreenTest, ChangeTxSetsTheBlockOfTheSourceGrid)
{
    T_DeviceGrid vecSources(2, std::vector<CDevice*>(2, nullptr));
    CCompositeScreen objScreen;
    objScreen.Init("A", 1, 0, 1, 2, 2, "");
    // A plain screen fills its block of the source grid with the tx device. Here that is columns 1
    // to 2 of both rows, leaving column 0 empty.
    objScreen.ChangeTx(N("S"), vecSources);
    EXPECT_EQ(objScreen.GetTx(), N("S"));
    EXPECT_EQ(vecSources[0][0], nullptr);
    EXPECT_EQ(vecSources[0][1], Dev("S"));
    EXPECT_EQ(vecSources[1][1], Dev("S"));

    CCompositeScreen objOverlay = Overlay(1, 1, {"VP"});
    CCompositeWindow objWindow;
    ASSERT_TRUE(objWindow.InitWindow("w", 1, 0, 0, 960, 540, N("T1"), "stretch"));
    objOverlay.AddWindow(objWindow);
    vecSources[0][0] = Dev("R1");
    // An overlay screen instead hands the tx to its windows and clears its cell of the source
    // grid.
    objOverlay.ChangeTx(N("T2"), vecSources);
    EXPECT_EQ(vecSources[0][0], nullptr);
    EXPECT_EQ(objOverlay.GetWindows().at(1).GetTx(), N("T2"));
}

TEST_F(CompositeScreenTest, OverlayTexts)
{
    CCompositeScreen objNone = Overlay(1, 1, {});
    // A screen with no member devices builds no overlay text.
    EXPECT_EQ(objNone.BuildOverlayCommand(), "");

    CCompositeScreen objScreen = Overlay(1, 1, {"VP"});
    std::string strVp = N("VP");
    // With no windows, each member gets one full-screen NULL window, then a "mode overlay"
    // command, joined by ";".
    EXPECT_EQ(objScreen.BuildCommand(), "multiview set " + strVp +
                                            " NULL:1:0_0_1920_1080:stretch;multiview set " + strVp +
                                            " mode overlay");

    CCompositeWindow objWindow;
    ASSERT_TRUE(objWindow.InitWindow("a", 1, 0, 0, 960, 540, N("T1"), "stretch"));
    objScreen.AddWindow(objWindow);
    ASSERT_TRUE(objWindow.InitWindow("b", 2, 960, 0, 960, 540, N("T2"), "stretch"));
    objScreen.AddWindow(objWindow);
    // Window strings are listed in layer order, each ending in a space, then the mode command for
    // the same member.
    EXPECT_EQ(objScreen.BuildOverlayCommand(),
              "multiview set " + strVp + " " + N("T1") + ":1:0_0_960_540:stretch " + N("T2") +
                  ":1:960_0_960_540:stretch ;multiview set " + strVp + " mode overlay");

    CCompositeScreen objTwo = Overlay(1, 1, {"VP1", "VP2"});
    // Each member gets its own pair of commands, in sequence order.
    EXPECT_EQ(objTwo.BuildOverlayCommand(),
              "multiview set " + N("VP1") + " NULL:1:0_0_1920_1080:stretch;multiview set " + N("VP1") +
                  " mode overlay;multiview set " + N("VP2") + " NULL:1:0_0_1920_1080:stretch;multiview set " +
                  N("VP2") + " mode overlay");
}

TEST_F(CompositeScreenTest, OverlaySwitchingTextPerMemberDevice)
{
    T_DeviceGrid vecReceivers = {{Dev("R1"), Dev("R3")}};
    CCompositeScreen objOne = Overlay(1, 2, {"VP"});
    objOne.ClaimCells(vecReceivers);
    // An overlay screen sends one matrix command per member device, each listing the receivers the
    // screen claimed.
    EXPECT_EQ(objOne.BuildMatrixCommand(), "matrix set " + N("VP") + " " + N("R1") + " " + N("R3"));

    vecReceivers = {{Dev("R1"), Dev("R3")}};
    CCompositeScreen objTwo = Overlay(1, 2, {"VP1", "VP2"});
    objTwo.ClaimCells(vecReceivers);
    EXPECT_EQ(objTwo.BuildMatrixCommand(), "matrix set " + N("VP1") + " " + N("R1") + " " + N("R3") +
                                               ";matrix set " + N("VP2") + " " + N("R1") + " " + N("R3"));
}

TEST_F(CompositeScreenTest, WindowStringsAreDividedByTheScreenSize)
{
    struct Case
    {
        SInt32 rows, cols, h, v, w, ht;
        std::string tx;
        std::string expected;
    } cases[] = {
        {2, 2, 960, 540, 1920, 1080, "T1", ":1:480_270_960_540:stretch "},
        {2, 2, 0, 0, 3840, 2160, "T1", ":1:0_0_1920_1080:stretch "},
        {1, 3, 101, -101, 301, 200, "T1", ":1:33_-101_100_200:stretch "},
        {0, -4, 5, 5, 200, 200, "T1", ":1:5_5_200_200:stretch "},
        {1, 1, 0, 0, 200, 200, "unknownTx", "unknownTx:1:0_0_200_200:stretch "},
    };
    for (const Case& c : cases)
    {
        CCompositeWindow objWindow;
        ASSERT_TRUE(
            objWindow.InitWindow("w", 1, c.h, c.v, c.w, c.ht, c.tx == "T1" ? N("T1") : c.tx, "stretch"));
        objWindow.SetDivisors(c.rows, c.cols);
        EXPECT_EQ(objWindow.BuildWindowString(), (c.tx == "T1" ? N("T1") : "") + c.expected);
    }
    CCompositeWindow objLong;
    objLong.InitWindow("w", 1, 0, 0, 200, 200, std::string(400, 'x'), "stretch");
    // A 400-character tx yields a string capped at 254 characters.
    EXPECT_EQ(objLong.BuildWindowString().size(), 254u);
}

TEST_F(CompositeScreenTest, WindowGeometryChecks)
{
    struct Case
    {
        SInt32 h, v, w, ht;
        bool ok;
    } cases[] = {{0, 0, 99, 100, false},
                 {0, 0, 100, 99, false},
                 {0, 0, 100, 100, true},
                 {-50, -50, 100, 100, true},
                 {INT_MAX - 50, 0, 100, 100, false},
                 {0, INT_MIN, 100, 100, true},
                 {0, INT_MAX, 100, 100, false}};
    for (const Case& c : cases)
    {
        CCompositeWindow objWindow;
        ASSERT_TRUE(objWindow.InitWindow("w", 1, 10, 20, 300, 400, "", "stretch"));
        EXPECT_EQ(bool(objWindow.SetGeometry(c.h, c.v, c.w, c.ht)), c.ok) << c.h << " " << c.v << " " << c.w;
        EXPECT_EQ(objWindow.GetHsize(), c.w);
        // A refused geometry keeps the rect from InitWindow. CRect takes left, right, top, bottom,
        // so 10, 20, 300, 400 gives (10, 310, 20, 420).
        CRect objExpected = c.ok ? CRect(c.h, c.h + c.w, c.v, c.v + c.ht) : CRect(10, 310, 20, 420);
        EXPECT_TRUE(objWindow.GetRect() == objExpected) << c.h << " " << c.v;
    }
    CCompositeWindow objFresh;
    // A refused size still stores the layer and mode, but the rect stays empty.
    EXPECT_FALSE(objFresh.InitWindow("w", 3, 1, 2, 99, 200, "T", "fit"));
    EXPECT_EQ(objFresh.GetLayerseq(), 3u);
    EXPECT_EQ(objFresh.GetMode(), "fit");
    EXPECT_TRUE(objFresh.GetRect() == CRect());
}

TEST_F(CompositeScreenTest, LayerOperations)
{
    struct Case
    {
        const char* op;
        const char* window;
        bool ok;
        const char* after;
    } cases[] = {
        {"remove", "b", true, "1:a/1 2:c/2 "},          {"remove", "a", true, "1:b/1 2:c/2 "},
        {"up", "c", true, "1:a/1 2:b/2 3:c/3 "},        {"up", "a", true, "1:b/1 2:a/2 3:c/3 "},
        {"down", "a", true, "1:a/1 2:b/2 3:c/3 "},      {"down", "c", true, "1:a/1 2:c/2 3:b/3 "},
        {"top", "a", true, "1:b/1 2:c/2 3:a/3 "},       {"top", "c", true, "1:a/1 2:b/2 3:c/3 "},
        {"bottom", "c", true, "1:c/1 2:a/2 3:b/3 "},    {"bottom", "b", true, "1:b/1 2:a/2 3:c/3 "},
        {"sideways", "b", false, "1:a/1 2:b/2 3:c/3 "},
    };
    for (const Case& c : cases)
    {
        CCompositeScreen objScreen = Overlay(1, 1, {"VP"});
        UInt32 u32Layer = 0;
        for (const char* pszName : {"a", "b", "c"})
        {
            CCompositeWindow objWindow;
            objWindow.InitWindow(pszName, ++u32Layer, 0, 0, 200, 200, "", "stretch");
            objScreen.AddWindow(objWindow);
        }
        CCompositeWindow objWindow;
        ASSERT_TRUE(objScreen.GetWindow(c.window, objWindow));
        bool bOk = std::string(c.op) == "remove" ? objScreen.RemoveWindow(objWindow)
                                                 : objScreen.MoveWindow(c.op, objWindow);
        EXPECT_EQ(bOk, c.ok) << c.op << " " << c.window;
        EXPECT_EQ(LayerNames(objScreen), c.after) << c.op << " " << c.window;
    }

    // A neighbour stored under a layer that is not its own makes "up" fail.
    CCompositeScreen objBroken = Overlay(1, 1, {"VP"});
    CCompositeWindow objA;
    objA.InitWindow("a", 1, 0, 0, 200, 200, "", "stretch");
    objBroken.AddWindow(objA);
    CCompositeWindow objB;
    objB.InitWindow("b", 2, 0, 0, 200, 200, "", "stretch");
    objBroken.AddWindow(objB);
    // The screen holds its own copy of each window, so changing objB here moves nothing inside the
    // screen.
    objB.SetLayerseq(5);
    objBroken.SetWindowTx("b", "x");
    CCompositeScreen::T_WindowMap mapCopy = objBroken.GetWindows();
    EXPECT_FALSE(objBroken.GetWindow("zz", objA));
    EXPECT_FALSE(objBroken.SetWindowTx("zz", "x"));
    // No window is stored at layer 5, so the update is refused.
    EXPECT_FALSE(objBroken.UpdateWindow(objB));
    objB.SetLayerseq(2);
    EXPECT_TRUE(objBroken.UpdateWindow(objB));
    // The update replaces the stored window with objB as it is, so the "x" set earlier is lost.
    EXPECT_EQ(objBroken.GetWindows().at(2).GetTx(), "");
}

TEST_F(CompositeScreenTest, ProjectFormResolvesSourcesAndMembers)
{
    // Project-form keys start with "@" and carry numbers as strings. "2x" still reads as 2, from
    // its leading digits.
    Json::Value objScreen =
        ParseJsonText("{\"@name\":\"P\",\"@screenseq\":\"3\",\"@pos_row\":\"1\",\"@pos_col\":\"0\","
                      "\"@row_count\":\"2\",\"@col_count\":\"2x\",\"@overlay\":\"0\","
                      "\"@maxwindownum\":\"8\",\"@tx\":\"" +
                      N("S") + "\"}");
    CCompositeScreen objPlain;
    ASSERT_TRUE(objPlain.ParseProjectJson(objScreen));
    EXPECT_EQ(objPlain.GetScreenSeq(), 3u);
    EXPECT_EQ(objPlain.GetRowNum(), 2u);
    EXPECT_EQ(objPlain.GetColNum(), 2u);
    EXPECT_TRUE(objPlain.IsUserDefined());
    Json::Value objOut;
    // Form 1 reports the tx by alias ("AlS") and the window limit as maxwinsnum. A plain screen
    // writes no member or window lists.
    objPlain.ToJson(objOut, 1);
    EXPECT_EQ(objOut["tx"].asString(), "AlS");
    EXPECT_EQ(objOut["maxwinsnum"].asUInt(), 8u);
    EXPECT_FALSE(objOut.isMember("vpdevices"));
    EXPECT_FALSE(objOut.isMember("windows"));

    objScreen["@tx"] = "nosuch";
    CCompositeScreen objUnknown;
    ASSERT_TRUE(objUnknown.ParseProjectJson(objScreen));
    // An unknown tx becomes lowercase "null" here, unlike the "NULL" in matrix texts.
    EXPECT_EQ(objUnknown.GetTx(), "null");

    Json::Value objOverlay = ParseJsonText(
        "{\"@name\":\"O\",\"@row_count\":\"2\",\"@col_count\":\"2\",\"@overlay\":\"1\",\"@tx\":\"x\","
        "\"vpdevices\":[{\"@name\":\"" +
        N("VP") +
        "\",\"@sequence\":\"2\"},null,{\"@name\":\"ghost\"}],"
        "\"windows\":[{\"@name\":\"w\",\"@layerseq\":\"1\",\"@hstart\":\"960\",\"@vstart\":\"540\","
        "\"@hsize\":\"1920\",\"@vsize\":\"1080\",\"@tx\":\"nosuch\"},{\"@layerseq\":\"2\"},"
        "{\"@name\":\"v\",\"@layerseq\":\"2\",\"@hsize\":\"50\",\"@vsize\":\"50\",\"@tx\":\"" +
        N("T1") + "\"}]}");
    CCompositeScreen objO;
    // An overlay screen ignores its tx. The null entry and the unknown "ghost" member are dropped,
    // and the remaining member is keyed by sequence 2. The unnamed window is dropped too.
    ASSERT_TRUE(objO.ParseProjectJson(objOverlay));
    EXPECT_EQ(objO.GetTx(), "");
    ASSERT_EQ(objO.GetVpDevices().size(), 1u);
    EXPECT_EQ(objO.GetVpDevices().begin()->first, 2u);
    ASSERT_EQ(objO.GetWindowCount(), 2u);
    EXPECT_EQ(objO.GetWindows().at(1).GetTx(), "null");
    // Window geometry is divided by the 2 x 2 screen size, so 960_540_1920_1080 becomes
    // 480_270_960_540 and 50_50 becomes 25_25.
    EXPECT_EQ(objO.BuildOverlayCommand(), "multiview set " + N("VP") + " null:1:480_270_960_540:stretch " +
                                              N("T1") + ":1:0_0_25_25:stretch ;multiview set " + N("VP") +
                                              " mode overlay");
    Json::Value objJson;
    // Form 2 writes window tx as a true name ("null" becomes empty) and names members by alias,
    // not name. It writes no screen tx for an overlay screen.
    objO.ToJson(objJson, 2);
    EXPECT_EQ(objJson["windows"][0]["tx"].asString(), "");
    EXPECT_EQ(objJson["windows"][1]["tx"].asString(), Dev("T1")->GetTrueName());
    EXPECT_FALSE(objJson["vpdevices"][0].isMember("name"));
    EXPECT_EQ(objJson["vpdevices"][0]["aliasName"].asString(), "AlVP");
    EXPECT_FALSE(objJson.isMember("tx"));

    // An empty or non-string name makes the project form fail.
    EXPECT_FALSE(CCompositeScreen().ParseProjectJson(ParseJsonText("{\"@name\":\"\"}")));
    EXPECT_FALSE(CCompositeScreen().ParseProjectJson(ParseJsonText("{\"@name\":7}")));
}

TEST_F(CompositeScreenTest, SystemFormRoundTripsAndNamesMembersByTheirFirstName)
{
    CCompositeScreen objScreen = Overlay(2, 2, {"VP"});
    CCompositeWindow objWindow;
    // The divisors are set before AddWindow, so 3840_2160 is written out as 1920_1080.
    objWindow.InitWindow("w", 1, 0, 0, 3840, 2160, N("T1"), "fit");
    objWindow.SetDivisors(2, 2);
    objScreen.AddWindow(objWindow);
    Json::Value objJson;
    // Form 0 names members and window tx by generated name and marks the screen user-defined.
    objScreen.ToJson(objJson, 0);
    EXPECT_EQ(objJson["vpdevices"][0]["name"].asString(), N("VP"));
    EXPECT_EQ(objJson["userdefined"].asInt(), 1);
    EXPECT_EQ(objJson["windows"][0]["tx"].asString(), N("T1"));

    CCompositeScreen objBack;
    ASSERT_TRUE(objBack.ParseSystemJson(objJson));
    Json::Value objAgain;
    objBack.ToJson(objAgain, 0);
    // Reading form 0 back and writing it again gives identical JSON and the same overlay text.
    EXPECT_EQ(objAgain, objJson);
    EXPECT_EQ(objBack.BuildOverlayCommand(), objScreen.BuildOverlayCommand());

    // A member named by alias only is found by it; an unknown first name is not retried.
    Json::Value objMembers =
        ParseJsonText("{\"name\":\"S\",\"overlay\":1,\"userdefined\":0,\"tx\":\"ignored\","
                      "\"vpdevices\":[{\"aliasName\":\"AlVP1\",\"sequence\":1},"
                      "{\"name\":\"ghost\",\"aliasName\":\"AlVP2\",\"sequence\":2}]}");
    CCompositeScreen objAlias;
    ASSERT_TRUE(objAlias.ParseSystemJson(objMembers));
    EXPECT_FALSE(objAlias.IsUserDefined());
    // The overlay system form ignores the stored tx.
    EXPECT_EQ(objAlias.GetTx(), "");
    ASSERT_EQ(objAlias.GetVpDevices().size(), 1u);
    EXPECT_EQ(objAlias.GetVpDevices().at(1).GetName(), N("VP1"));

    // The plain system form keeps the stored tx as it is.
    CCompositeScreen objPlain;
    ASSERT_TRUE(
        objPlain.ParseSystemJson(ParseJsonText("{\"name\":\"A\",\"tx\":\"someone\",\"rownum\":\"2\"}")));
    EXPECT_EQ(objPlain.GetTx(), "someone");
    // In the system form a row count given as the string "2" reads as 0.
    EXPECT_EQ(objPlain.GetRowNum(), 0u);
}

TEST_F(CompositeScreenTest, ScreensOutsideTheLargestGridAreRefused)
{
    struct Case
    {
        const char* json;
        bool ok;
    } cases[] = {
        {"{\"name\":\"A\",\"rownum\":64,\"colnum\":64,\"rowpos\":63,\"colpos\":63}", true},
        {"{\"name\":\"A\",\"rownum\":65,\"colnum\":1}", false},
        {"{\"name\":\"A\",\"rownum\":1,\"colnum\":100000}", false},
        {"{\"name\":\"A\",\"rownum\":-1,\"colnum\":1}", false},
        {"{\"name\":\"A\",\"rownum\":1,\"colnum\":1,\"rowpos\":64}", false},
        {"{\"name\":\"A\",\"rownum\":1,\"colnum\":1,\"colpos\":-3}", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(bool(CCompositeScreen().ParseSystemJson(ParseJsonText(c.json))), c.ok) << c.json;
    }
    // A project-form count too large for 32 bits is refused too.
    EXPECT_FALSE(CCompositeScreen().ParseProjectJson(
        ParseJsonText("{\"@name\":\"A\",\"@row_count\":\"99999999999\",\"@col_count\":\"1\"}")));
}

TEST_F(CompositeScreenTest, XmlHoldsChildrenForOverlayScreensOnly)
{
    CCompositeScreen objPlain;
    ASSERT_TRUE(objPlain.ParseProjectJson(ParseJsonText(
        "{\"@name\":\"P\",\"@screenseq\":\"2\",\"@pos_row\":\"1\",\"@pos_col\":\"2\",\"@row_count\":\"1\","
        "\"@col_count\":\"3\",\"@tx\":\"nosuch\"}")));
    // Attributes come in a fixed order. Without an "@maxwindownum" key, maxwindownum is written as
    // 6, and a plain screen has no child elements.
    EXPECT_EQ(XmlText(objPlain),
              "<layouts><item name=\"P\" sequence=\"2\" pos_row=\"1\" pos_col=\"2\" row_count=\"1\" "
              "col_count=\"3\" overlay=\"0\" maxwindownum=\"6\" tx=\"null\"/></layouts>");

    CCompositeScreen objOverlay = Overlay(1, 1, {"VP"});
    CCompositeWindow objWindow;
    objWindow.InitWindow("w", 1, 0, 10, 200, 300, "raw", "fit");
    objOverlay.AddWindow(objWindow);
    EXPECT_EQ(
        XmlText(objOverlay),
        "<layouts><item name=\"SC\" sequence=\"0\" pos_row=\"0\" pos_col=\"0\" row_count=\"1\" "
        "col_count=\"1\" "
        "overlay=\"1\" maxwindownum=\"6\"><vpdevices><item name=\"" +
            N("VP") +
            "\" sequence=\"1\"/></vpdevices><windows><item name=\"w\" layerseq=\"1\" hstart=\"0\" "
            "vstart=\"10\" hsize=\"200\" vsize=\"300\" tx=\"raw\" mode=\"fit\"/></windows></item></layouts>");
}

TEST_F(CompositeScreenTest, UnknownMemberDevicesAreLogged)
{
    // The console is raised to INFO so the info line is captured, and it is set back to ERROR once
    // stderr has been read.
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    testing::internal::CaptureStderr();
    // An unknown member device fails in both forms and logs an error naming it. The log line holds
    // the level, the text and the source file.
    EXPECT_FALSE(CVpDevice().ParseProjectJson(ParseJsonText("{\"@name\":\"ghost1\"}")));
    EXPECT_FALSE(CVpDevice().ParseSystemJson(ParseJsonText("{\"name\":\"ghost2\"}")));
    CCompositeScreen objScreen;
    objScreen.ParseProjectJson(
        ParseJsonText("{\"@name\":\"wall1\",\"@row_count\":\"2\",\"@col_count\":\"3\"}"));
    std::string strLog = testing::internal::GetCapturedStderr();
    kxlog::ConfigureConsole(log4cpp::Priority::ERROR);
    EXPECT_NE(strLog.find("[ERROR] Parse Project VpDevice got nonexist device <ghost1> --[vpdevice.cpp:"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("[ERROR] Parse System VpDevice got nonexist device <ghost2> --[vpdevice.cpp:"),
              std::string::npos);
    // Parsing a screen logs its row and column counts as n and m.
    EXPECT_NE(strLog.find("[INFO] CCompositeScreen wall1 get: n=2, m=3 --[compositescreen.cpp:"),
              std::string::npos);
}
