// Overlay plans, the "video_overlay" and "wscene" handlers through the factory with a recording sink
// (reply, message, text handed to ExeCommand, changed flag), the window engine's operations and the
// window scene store's stored forms.
#include "cmdhandler.h"
#include "handlerrun.h"
#include "overlayplan.h"
#include "registry_fixture.h"
#include "videooverlaycmdhandler.h"
#include "wscene.h"

#include <map>
#include <memory>

namespace
{
// Compact one-line JSON text, so written trees compare as strings.
std::string Text(const Json::Value& i_objValue)
{
    return Json::FastWriter().write(i_objValue);
}

class WSceneTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Scenes are cleared on setup and teardown so each test starts from an empty store.
        ClearWScenes();
        // Two transmitters and three receivers; "T" keys get the "TQ31" prefix, the rest "RQ38",
        // and only TX1 gets an "AL" alias built from its name from the sixth character on.
        for (const char* pszKey : {"TX1", "TX2", "RX1", "RX2", "RX3"})
        {
            std::string strName = NewName(pszKey[0] == 'T' ? "TQ31" : "RQ38");
            m_mapDev[pszKey] = strName;
            MakeDevice(strName, true, std::string(pszKey) == "TX1" ? "AL" + strName.substr(5) : "");
        }
        // The alias is read back from the device so "{AL}" expands to the name the registry holds.
        m_mapDev["AL"] = FindDevice(m_mapDev["TX1"])->GetAliasName();
    }
    void TearDown() override { ClearWScenes(); }

    // "{TX1}" the device name, "{TX1.t}" the true name, "{TX1.d}" the display name.
    std::string D(const std::string& i_strText) { return ExpandDeviceKeys(i_strText, m_mapDev); }
    std::vector<std::string> D(const std::vector<std::string>& i_vecTexts)
    {
        std::vector<std::string> vecOut;
        for (const std::string& strText : i_vecTexts)
        {
            vecOut.push_back(D(strText));
        }
        return vecOut;
    }
    CDevice* Dev(const std::string& i_strKey) { return FindDevice(m_mapDev[i_strKey]); }
    T_Run Run(const std::string& i_strCmd) { return RunCmd(D(i_strCmd)); }

    // S1: 1 x 2 cells of 1920 x 1080 with RX1 and RX2, and the given windows ("visualscreens" text).
    std::string SceneJson(const std::string& i_strName, const std::string& i_strWindows = "")
    {
        // One row ("n") of two columns ("m"), RX1 then RX2; windows go under "visualscreens", and
        // that key is omitted when none are given.
        return D("{\"name\":\"" + i_strName +
                 "\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"{RX1}\"},{\"devName\":\"{RX2}\"}]]" +
                 (i_strWindows.empty() ? "" : ",\"visualscreens\":" + i_strWindows) + "}");
    }
    WScene* AddS1(const std::string& i_strWindows = "")
    {
        // Returns the stored scene, which the tests check against nullptr.
        return AddWSceneFromSystemJson(ParseJsonText(SceneJson("S1", i_strWindows)));
    }

    std::map<std::string, std::string> m_mapDev;
};

// The window w1 at x 960, 1920 wide, covers RX1's right half. Each geometry reads full width, full
// height, x, y, width, height: the window text puts the 960-wide overlap at x 0 of the window, the
// cell text at x 960 of RX1's 0..1920 cell.
const char* const kRx1Left =
    "video_overlay set -a off {RX1} 1 {TX1} 1920_1080_0_0_960_1080 1920_1080_960_0_960_1080";
// On RX2 (cell 1920..3840) the overlap 1920..2880 lies at x 960 of the window and at x 0 of the
// cell, so the two texts swap.
const char* const kRx2Right =
    "video_overlay set -a off {RX2} 1 {TX1} 1920_1080_960_0_960_1080 1920_1080_0_0_960_1080";

TEST_F(WSceneTest, OverlayLayersAndPlans)
{
    CVisualScreen objWindow;
    // A 1920 x 1080 window at x 960 on the two-cell wall, source TX1, layer 1.
    ASSERT_TRUE(objWindow.Set("w1", 960, 0, 1920, 1080, m_mapDev["TX1"], 1, true));
    struct T_Case
    {
        CRect rcCell;
        const char* pszWindowText;
        const char* pszCellText;
        const char* pszRx;
    };
    const T_Case aCases[] = {
        {{0, 1920, 0, 1080}, "1920_1080_0_0_960_1080", "1920_1080_960_0_960_1080", "RX1"},
        {{1920, 3840, 0, 1080}, "1920_1080_960_0_960_1080", "1920_1080_0_0_960_1080", "RX2"},
    };
    for (const T_Case& stCase : aCases)
    {
        // The layer starts as the part of the cell the window covers; the cell and window set next
        // yield its two texts.
        COverlayLayer objLayer(IntersectRect(stCase.rcCell, objWindow.GetRect()));
        objLayer.SetCell(stCase.rcCell);
        objLayer.SetWindow(objWindow);
        EXPECT_EQ(stCase.pszWindowText, objLayer.GetWindowText());
        EXPECT_EQ(stCase.pszCellText, objLayer.GetCellText());
        EXPECT_EQ(Dev("TX1"), objLayer.FindSource());
        COverlayPlan objPlan;
        objPlan.SetRx(Dev(stCase.pszRx));
        // A plan with a receiver and no layers clears that receiver and reports the source list
        // "NULL".
        EXPECT_EQ(D("video_overlay clear {" + std::string(stCase.pszRx) + "}"), objPlan.BuildCommand());
        EXPECT_EQ("NULL", objPlan.GetSourceList());
        objPlan.AddLayer(objLayer);
        // The set text gives the layer count, then each layer's source, then every window text,
        // then every cell text.
        EXPECT_EQ(D("video_overlay set -a off {" + std::string(stCase.pszRx) + "} 1 {TX1} " +
                    stCase.pszWindowText + " " + stCase.pszCellText),
                  objPlan.BuildCommand());
        // A second layer whose source names no device.
        CVisualScreen objLost = objWindow;
        // The second window covers the whole cell, so both of its texts are
        // 1920_1080_0_0_1920_1080.
        objLost.Set("w2", stCase.rcCell.GetLeft(), 0, 1920, 1080, "TQ31-GONE", 2, true);
        COverlayLayer objSecond(stCase.rcCell);
        objSecond.SetCell(stCase.rcCell);
        objSecond.SetWindow(objLost);
        objPlan.AddLayer(objSecond);
        // Layers keep the order they were added in; the missing source appears as "null" in the
        // command.
        EXPECT_EQ(D("video_overlay set -a off {" + std::string(stCase.pszRx) + "} 2 {TX1} null " +
                    stCase.pszWindowText + " 1920_1080_0_0_1920_1080 " + stCase.pszCellText +
                    " 1920_1080_0_0_1920_1080"),
                  objPlan.BuildCommand());
        // The source list joins the layers' sources with "|", TX1 by true name and the missing one
        // as NULL.
        EXPECT_EQ(D("{TX1.t}|NULL"), objPlan.GetSourceList());
        objPlan.Reset();
        // Reset drops the receiver too, so nothing at all is built afterwards.
        EXPECT_EQ("", objPlan.BuildCommand());
        EXPECT_EQ("", objPlan.GetSourceList());
    }
}

TEST_F(WSceneTest, VideoOverlayForms)
{
    struct T_Case
    {
        std::string strCmd;
        std::string strRsp;
        std::vector<std::string> vecSent;
    };
    // The two geometries of kRx1Left, window text then cell text.
    const std::string strGeo = "1920_1080_0_0_960_1080 1920_1080_960_0_960_1080";
    // Short or unknown forms and the capitalised "Apply" are refused. Receivers and sources given
    // by true name or alias are echoed as typed in the reply and sent by device name; names that
    // match nothing, such as TQ31-UNKNOWN, null and nobody, are passed on unchanged.
    const T_Case aCases[] = {
        {"video_overlay", "unknown command", {}},
        {"video_overlay set", "unknown command", {}},
        {"video_overlay set {RX1} 1", "unknown command", {}},
        {"video_overlay frob a b", "unknown command", {}},
        {"video_overlay Apply {RX1}", "unknown command", {}},
        {"video_overlay set -a off {RX1.t} 1 {AL} " + strGeo,
         "{RX1.t}'s video_overlay is set to 1 {AL} " + strGeo,
         {"video_overlay set -a off {RX1} 1 {TX1} " + strGeo}},
        {"video_overlay set -a off {RX1} 2 {AL} TQ31-UNKNOWN null",
         "{RX1}'s video_overlay is set to 2 {AL} TQ31-UNKNOWN null",
         {"video_overlay set -a off {RX1} 2 {TX1} TQ31-UNKNOWN null"}},
        {"video_overlay set {RX1.t} {AL} {AL} " + strGeo,
         "{RX1.t}'s video_overlay is set to {AL} {AL} " + strGeo,
         {"video_overlay set {RX1} {AL} {TX1} " + strGeo}},
        {"video_overlay clear {AL}  {RX2.t}",
         "video_overlay clear {AL}  {RX2.t}",
         {"video_overlay clear {TX1} {RX2}"}},
        {"video_overlay apply {RX1.t} nobody",
         "video_overlay apply {RX1.t} nobody",
         {"video_overlay apply {RX1} nobody"}},
        {"video_overlay clear {RX1}\x01", "unknown command", {}},
    };
    // Without "-a off", the word after the receiver is passed on as typed ({AL}) while the
    // following source is mapped to TX1's device name; "clear" drops the doubled space and maps
    // both of its names.
    for (const T_Case& stCase : aCases)
    {
        T_Run stRun = Run(stCase.strCmd);
        EXPECT_EQ(D(stCase.strRsp), stRun.strRsp) << stCase.strCmd;
        EXPECT_EQ(D(stCase.vecSent), stRun.vecSent) << stCase.strCmd;
        // Result 2 for every form, refused ones included, and no form here marks the stores
        // changed.
        EXPECT_EQ(2u, stRun.u32Result) << stCase.strCmd;
        EXPECT_FALSE(stRun.bChanged);
    }
    // ";" inside the words (a text that reaches the handler whole) sends nothing.
    RecordingSink objSink("batch", nullptr);
    // The handler is built directly rather than through RunCmd, so the text with ";" reaches it in
    // one piece.
    T_Run stRun =
        RunHandler(new CVideoOverlayCmdHandler(D("video_overlay clear {RX1};reboot"), &objSink), objSink);
    EXPECT_EQ("unknown command", stRun.strRsp);
    EXPECT_TRUE(stRun.vecSent.empty());
    // Also after a "[": the factory keeps a text holding "command" whole.
    T_Run stSpliced = Run("video_overlay clear [x;command {RX1} reboot");
    EXPECT_EQ("unknown command", stSpliced.strRsp);
    EXPECT_TRUE(stSpliced.vecSent.empty());
}

TEST_F(WSceneTest, ProjectForm)
{
    // The project form: every value is a string under an "@" key.
    WScene* pScene = AddWSceneFromProjectJson(
        ParseJsonText("{\"@name\":\"s1\",\"@row_count\":\"2\",\"@col_count\":\"3\",\"@hsize\":\"1920\","
                      "\"@vsize\":\"1080\"}"));
    ASSERT_NE(nullptr, pScene);
    EXPECT_EQ(2, pScene->GetRows());
    EXPECT_EQ(3, pScene->GetCols());
    // Wall in pixels: 3 columns x 1920 = 5760 wide, 2 rows x 1080 = 2160 high.
    EXPECT_EQ(CRect(0, 5760, 0, 2160), pScene->GetWall());
    // With no maxlayerinrx the project form defaults to 4.
    EXPECT_EQ(4u, pScene->GetMaxLayerInRx());
    Json::Value objOut;
    pScene->ToJson(objOut, 0);
    // A scene without groups writes one "ungrouped" group with sequence 0, and a receiver grid of
    // nulls matching its 2 x 3 size.
    EXPECT_EQ("[{\"name\":\"ungrouped\",\"sequence\":0}]\n", Text(objOut["group"]));
    EXPECT_EQ("[[null,null,null],[null,null,null]]\n", Text(objOut["rxArray"]));
    EXPECT_FALSE(objOut.isMember("visualscreens"));

    struct T_Case
    {
        std::string strElement;
        bool bLoaded;
        UInt32 u32MaxLayer;
    };
    const std::string strBase = "\"@name\":\"p\",\"@row_count\":\"1\",\"@col_count\":\"2\",";
    // Refused: no @hsize, 0 or 65 rows, a cell width of 16385 and an empty name. Loaded:
    // maxlayerinrx 12 and -1 fall back to 4 while 0 and 10 are kept; a width of 16384 loads, and a
    // non-array "devices" and an object "group" do not stop loading.
    const T_Case aCases[] = {
        {"{" + strBase + "\"@vsize\":\"1080\"}", false, 0},
        {"{\"@name\":\"p\",\"@row_count\":\"0\",\"@col_count\":\"3\"}", false, 0},
        {"{\"@name\":\"p\",\"@row_count\":\"65\",\"@col_count\":\"3\",\"@hsize\":\"1\",\"@vsize\":\"1\"}",
         false, 0},
        {"{" + strBase + "\"@hsize\":\"16385\",\"@vsize\":\"1080\"}", false, 0},
        {"{\"@name\":\"\",\"@row_count\":\"1\",\"@col_count\":\"1\",\"@hsize\":\"1\",\"@vsize\":\"1\"}",
         false, 0},
        {"{" + strBase + "\"@hsize\":\"1\",\"@vsize\":\"1\",\"@maxlayerinrx\":\"12\"}", true, 4},
        {"{" + strBase + "\"@hsize\":\"1\",\"@vsize\":\"1\",\"@maxlayerinrx\":\"-1\"}", true, 4},
        {"{" + strBase + "\"@hsize\":\"1\",\"@vsize\":\"1\",\"@maxlayerinrx\":\"0\"}", true, 0},
        {"{" + strBase + "\"@hsize\":\"1\",\"@vsize\":\"1\",\"@maxlayerinrx\":\"10\"}", true, 10},
        {"{" + strBase + "\"@hsize\":\"16384\",\"@vsize\":\"1\",\"devices\":5,\"group\":{}}", true, 4},
    };
    for (const T_Case& stCase : aCases)
    {
        WScene objScene;
        EXPECT_EQ(stCase.bLoaded, bool(objScene.ParseProjectJson(ParseJsonText(stCase.strElement))))
            << stCase.strElement;
        if (stCase.bLoaded)
        {
            EXPECT_EQ(stCase.u32MaxLayer, objScene.GetMaxLayerInRx()) << stCase.strElement;
        }
    }

    // Receivers by position, windows renumbered by layer, flags as "y".
    WScene objFull;
    // Devices go by their row and column attributes; the true name of RX2 finds that device, and
    // "nobody" at row 0, column 0 leaves its cell empty.
    ASSERT_TRUE(objFull.ParseProjectJson(ParseJsonText(D(
        "{\"@name\":\"f\",\"@row_count\":\"1\",\"@col_count\":\"2\",\"@hsize\":\"1920\",\"@vsize\":\"1080\","
        "\"@allowedit\":\"y\",\"@autoapply\":\"n\",\"@sequence\":\"3\",\"devices\":[{\"@pos_row\":\"0\","
        "\"@pos_col\":\"1\",\"@rx\":\"{RX2.t}\"},{\"@pos_row\":\"1\",\"@pos_col\":\"0\",\"@rx\":\"{RX1}\"},"
        "{\"@pos_row\":\"0\",\"@pos_col\":\"0\",\"@rx\":\"nobody\"}],\"visualscreens\":["
        "{\"@name\":\"a\",\"@layerseq\":\"5\",\"@hsize\":\"1920\",\"@vsize\":\"1080\",\"@tx\":\"{AL}\"},"
        "{\"@name\":\"b\",\"@layerseq\":\"2\",\"@hsize\":\"1920\",\"@vsize\":\"1080\",\"@tx\":\"{TX2}\"},"
        "{\"@name\":\"c\",\"@layerseq\":\"1\",\"@hsize\":\"1920\",\"@vsize\":\"1080\",\"@tx\":\"nobody\"}]"
        "}"))));
    EXPECT_EQ(nullptr, objFull.GetRx(0, 0));
    EXPECT_EQ(Dev("RX2"), objFull.GetRx(0, 1));
    EXPECT_TRUE(objFull.GetAllowEdit());
    EXPECT_FALSE(objFull.GetAutoApply());
    // Window "c" is dropped because its source matches no device; "b" and "a" (layers 2 and 5) are
    // renumbered 1 and 2, and GetWindows is looked up by that layer number.
    ASSERT_EQ(2u, objFull.GetWindows().size());
    EXPECT_EQ("b", objFull.GetWindows().at(1).GetName());
    EXPECT_EQ(1u, objFull.GetWindows().at(1).GetLayerseq());
    EXPECT_EQ("a", objFull.GetWindows().at(2).GetName());
    // The alias given for "a" is stored as TX1's device name.
    EXPECT_EQ(m_mapDev["TX1"], objFull.GetWindows().at(2).GetTx());
}

TEST_F(WSceneTest, SystemFormAndStore)
{
    struct T_Case
    {
        std::string strElement;
        bool bLoaded;
    };
    // Refused: 100000 rows, a zero width, a height of 20000, a receiver grid of three rows for
    // two, no name, null and an array. The last case loads though "n" is a string, "m" a fraction,
    // one grid row is short and one long, and "visualscreens" is an object.
    const T_Case aCases[] = {
        {"{\"name\":\"a\",\"n\":1,\"m\":2}", true},
        {"{\"name\":\"b\",\"n\":100000,\"m\":1}", false},
        {"{\"name\":\"b\",\"n\":1,\"m\":2,\"hsize\":0}", false},
        {"{\"name\":\"b\",\"n\":1,\"m\":2,\"vsize\":20000}", false},
        {"{\"name\":\"b\",\"n\":2,\"m\":3,\"rxArray\":[[],[],[]]}", false},
        {"{\"n\":1,\"m\":1}", false},
        {"null", false},
        {"[1]", false},
        {"{\"name\":\"b\",\"n\":\"2\",\"m\":3.9,\"rxArray\":[[],[{},{},{},{}]],\"visualscreens\":{\"x\":1}}",
         true},
    };
    for (const T_Case& stCase : aCases)
    {
        WScene objScene;
        EXPECT_EQ(stCase.bLoaded, bool(objScene.ParseSystemJson(ParseJsonText(stCase.strElement))))
            << stCase.strElement;
    }
    WScene objDefault;
    ASSERT_TRUE(objDefault.ParseSystemJson(ParseJsonText("{\"name\":\"a\",\"n\":1,\"m\":2}")));
    // Without sizes each cell is 1920 x 1080, so two columns make a wall 3840 wide.
    EXPECT_EQ(CRect(0, 3840, 0, 1080), objDefault.GetWall());

    // The array loader keeps the store order and skips what fails.
    LoadWScenesFromSystemJson(
        ParseJsonText("[{\"name\":\"a\",\"n\":1,\"m\":1},null,{\"name\":\"x\",\"n\":0},"
                      "{\"name\":\"b\",\"n\":1,\"m\":1},{\"name\":\"a\",\"n\":2,\"m\":2}]"));
    EXPECT_EQ(" a b a", GetWSceneNames());
    // FindWScene returns the first "a", the one with 1 row.
    EXPECT_EQ(1, FindWScene("a")->GetRows());
    // Input that is not an array loads nothing and leaves the store as it was.
    LoadWScenesFromSystemJson(ParseJsonText("{\"not\":\"an array\"}"));
    EXPECT_EQ(" a b a", GetWSceneNames());
    EXPECT_EQ("wscene json string:\r\n[\r\n\t{\r\n", Run("wscene getjson b nope").strRsp.substr(0, 28));
    // Given the command text, the JSON holds one element per name after "getjson": "b" found and
    // "nope" as null.
    std::string strJson = GetWScenesJsonText("wscene getjson b nope", 2);
    Json::Value objArray = ParseJsonText(strJson);
    ASSERT_EQ(2u, objArray.size());
    EXPECT_EQ("b", objArray[0]["name"].asString());
    EXPECT_TRUE(objArray[1].isNull());
    EXPECT_EQ(std::string::npos, strJson.find("   "));
    // "wscene" alone yields an empty text, while "getjson" with no names lists all three stored
    // scenes.
    EXPECT_EQ("", GetWScenesJsonText("wscene", 2));
    EXPECT_EQ(3u, ParseJsonText(GetWScenesJsonText("wscene getjson", 2)).size());
    ClearWScenes();
    EXPECT_EQ("", GetWSceneNames());
    // An empty store still yields an array, "[]" followed by CRLF.
    EXPECT_EQ("[]\r\n", GetWScenesJsonText("wscene getjson", 2));
}

TEST_F(WSceneTest, WrittenFormsRoundTrip)
{
    // Both flag spellings, 1 and true, load as set; maxlayerinrx 11 is above the limit and loads
    // as 4.
    WScene* pScene = AddWSceneFromSystemJson(ParseJsonText(D(
        "{\"name\":\"S1\",\"n\":1,\"m\":2,\"allowedit\":1,\"autoapply\":true,\"sequence\":4,\"layoutseq\":5,"
        "\"maxlayerinrx\":11,\"rxArray\":[[null,{\"devName\":\"{RX2}\"}]],\"group\":[{\"name\":\"g\","
        "\"sequence\":2}],\"visualscreens\":[{\"name\":\"w1\",\"layerseq\":3,\"hstart\":960,\"vstart\":0,"
        "\"hsize\":1920,\"vsize\":1080,\"tx\":\"{TX1}\"},{\"name\":\"w2\",\"layerseq\":1,\"hstart\":0,"
        "\"vstart\":0,\"hsize\":1920,\"vsize\":1080,\"tx\":\"\"}]}")));
    ASSERT_NE(nullptr, pScene);
    EXPECT_TRUE(pScene->GetAllowEdit());
    EXPECT_TRUE(pScene->GetAutoApply());
    EXPECT_EQ(4u, pScene->GetMaxLayerInRx());
    Json::Value objOut;
    WriteWScenesJson(objOut);
    ASSERT_EQ(1u, objOut.size());
    const Json::Value& objScene = objOut[0];
    EXPECT_EQ(1, objScene["allowedit"].asInt());
    EXPECT_EQ(1, objScene["autoapply"].asInt());
    EXPECT_EQ(4u, objScene["sequence"].asUInt());
    EXPECT_EQ(5u, objScene["layoutseq"].asUInt());
    EXPECT_EQ(1920, objScene["hsize"].asInt());
    // A null receiver cell stays null in the written grid.
    EXPECT_TRUE(objScene["rxArray"][0][0].isNull());
    EXPECT_EQ(m_mapDev["RX2"], objScene["rxArray"][0][1]["devName"].asString());
    // Window w2 has an empty source and is not written; w1's layer 3 is renumbered to 1.
    ASSERT_EQ(1u, objScene["visualscreens"].size());
    EXPECT_EQ(1u, objScene["visualscreens"][0]["layerseq"].asUInt());
    EXPECT_EQ(m_mapDev["TX1"], objScene["visualscreens"][0]["tx"].asString());

    // Read back: the same scene.
    ClearWScenes();
    LoadWScenesFromSystemJson(objOut);
    Json::Value objAgain;
    WriteWScenesJson(objAgain);
    EXPECT_EQ(Text(objOut), Text(objAgain));
    EXPECT_TRUE(FindWScene("S1")->GetAllowEdit());

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("qzo");
    objDoc.InsertEndChild(pRoot);
    WriteWScenesXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    // XML attributes follow a fixed order; only cells with a receiver appear under "devices", and
    // both flags are written as 1.
    EXPECT_EQ(
        D("<qzo><wscenes><item name=\"S1\" row_count=\"1\" col_count=\"2\" hsize=\"1920\" vsize=\"1080\" "
          "sequence=\"4\" layoutseq=\"5\" autoapply=\"1\" allowedit=\"1\" maxlayerinrx=\"4\"><devices>"
          "<item pos_row=\"0\" pos_col=\"1\" rx=\"{RX2}\"/></devices><visualscreens><item name=\"w1\" "
          "layerseq=\"1\" hstart=\"960\" vstart=\"0\" hsize=\"1920\" vsize=\"1080\" tx=\"{TX1}\"/>"
          "</visualscreens><group><item name=\"g\" sequence=\"2\"/></group></item></wscenes></qzo>"),
        std::string(objPrinter.CStr()));
}

// Cases run in order on S1, a wall 3840 x 1080 of RX1 and RX2, each starting from the state the
// ones before it left.
TEST_F(WSceneTest, WindowOperations)
{
    ASSERT_NE(nullptr, AddS1());
    struct T_Case
    {
        std::string strCmd;
        std::string strRsp; // "+" stands for the command followed by " success", "-" for " failure"
        std::vector<std::string> vecSent;
    };
    const std::string strOpen = "wscene vscreen open S1 w1 960 0 1920 1080 {AL}";
    // w1 at 960..2880 overlaps both cells, so both receivers get a set text and one apply names
    // them both. Refused opens: a reused name, an unknown source, x 3000, a width of 99, x -10000
    // and x 2147483000. w2 at x 2880 is accepted although it runs past 3840, and only its 960-wide
    // part on RX2 is sent.
    const T_Case aCases[] = {
        {strOpen, "+", {std::string(kRx1Left) + ";" + kRx2Right + ";video_overlay apply {RX1} {RX2}"}},
        {"wscene vscreen open S1 w1 0 0 1920 1080 {TX2}", "-", {}},
        {"wscene vscreen open S1 w9 0 0 1920 1080 nobody", "-", {}},
        {"wscene vscreen open S1 w9 3000 0 1920 1080 {TX2}", "-", {}},
        {"wscene vscreen open S1 w9 0 0 99 1080 {TX2}", "-", {}},
        {"wscene vscreen open S1 w9 -10000 0 1920 1080 {TX2}", "-", {}},
        {"wscene vscreen open S1 w9 2147483000 0 1920 1080 {TX2}", "-", {}},
        {"wscene vscreen open S1 w2 2880 0 1920 1080 {TX2}",
         "+",
         {"video_overlay set -a off {RX2} 2 {TX1} {TX2} 1920_1080_960_0_960_1080 1920_1080_0_0_960_1080 "
          "1920_1080_0_0_960_1080 1920_1080_960_0_960_1080;video_overlay apply {RX2}"}},
        {"wscene vscreen move S1 w1 up",
         "+",
         {"video_overlay set -a off {RX1} 1 {TX1} 1920_1080_0_0_960_1080 1920_1080_960_0_960_1080;"
          "video_overlay set -a off {RX2} 2 {TX2} {TX1} 1920_1080_0_0_960_1080 1920_1080_960_0_960_1080 "
          "1920_1080_960_0_960_1080 1920_1080_0_0_960_1080;video_overlay apply {RX1} {RX2}"}},
        {"wscene vscreen move S1 w1 top", "+", {""}},
        {"wscene vscreen move S1 w1 bottom",
         "+",
         {std::string(kRx1Left) +
          ";video_overlay set -a off {RX2} 2 {TX1} {TX2} 1920_1080_960_0_960_1080 1920_1080_0_0_960_1080 "
          "1920_1080_0_0_960_1080 1920_1080_960_0_960_1080;video_overlay apply {RX1} {RX2}"}},
        {"wscene vscreen move S1 w9 up", "-", {}},
        {"wscene vscreen adjust S1 w1 0 0 1920 1080",
         "+",
         {"video_overlay set -a off {RX1} 1 {TX1} 1920_1080_0_0_1920_1080 1920_1080_0_0_1920_1080;"
          "video_overlay set -a off {RX2} 1 {TX2} 1920_1080_0_0_960_1080 1920_1080_960_0_960_1080;"
          "video_overlay apply {RX1} {RX2}"}},
        {"wscene vscreen adjust S1 w1 0 0 99 99", "-", {}},
        {"wscene vscreen adjust S1 w1 5000 0 100 100", "-", {}},
        {"wscene vscreen adjust S1 w1 2147483000 0 1920 1080", "-", {}},
        {"wscene vscreen adjust S1 w9 0 0 1920 1080", "-", {}},
        {"wscene vscreen connect S1 w1 {TX2} w3 {TX2}",
         "+",
         {"video_overlay set -a off {RX1} 1 {TX2} 1920_1080_0_0_1920_1080 1920_1080_0_0_1920_1080;"
          "video_overlay apply {RX1}"}},
        {"wscene vscreen connect S1 w1 TQ31-NONE x", "unknown command", {}},
        {"wscene vscreen connect S1 w1 TQ31-NONE x y", "+", {""}},
        {"wscene vscreen close S1 w1", "+", {"video_overlay clear {RX1};video_overlay apply {RX1}"}},
        {"wscene vscreen close S1 w1", "-", {}},
        {"wscene vscreen changeall S1 {AL}",
         "+",
         {"video_overlay clear {RX1};video_overlay set -a off {RX2} 1 {TX1} 1920_1080_0_0_960_1080 "
          "1920_1080_960_0_960_1080;video_overlay apply {RX1} {RX2}"}},
    };
    // On RX2 the later-opened w2 comes second, so "up" on w1 puts TX2 before TX1 and resends both
    // receivers; "top" then sends one empty text and "bottom" restores the first order. Adjusting
    // w1 to 0..1920 leaves RX2 with w2 alone. connect takes window and source pairs: a pair naming
    // the unknown w3 is accepted, an odd word count is refused, and pairs naming nothing succeed
    // with nothing to send.
    for (const T_Case& stCase : aCases)
    {
        T_Run stRun = Run(stCase.strCmd);
        std::string strRsp = stCase.strRsp == "+"   ? stCase.strCmd + " success"
                             : stCase.strRsp == "-" ? stCase.strCmd + " failure"
                                                    : stCase.strRsp;
        // The "+" and "-" replies are built from the unexpanded command and expanded together with
        // it.
        EXPECT_EQ(D(strRsp), stRun.strRsp) << stCase.strCmd;
        EXPECT_EQ(D(stCase.vecSent), stRun.vecSent) << stCase.strCmd;
        // Only succeeding cases mark the stores changed; the result is 2 either way.
        EXPECT_EQ(stCase.strRsp == "+", stRun.bChanged) << stCase.strCmd;
        EXPECT_EQ(2u, stRun.u32Result) << stCase.strCmd;
    }
    // Open keeps the source by device name; its message shows the display name.
    WScene* pScene = FindWScene("S1");
    // Only w2 is left, and it is now found under layer 1.
    ASSERT_EQ(1u, pScene->GetWindows().size());
    // changeall was given the alias, yet the window keeps TX1's device name.
    EXPECT_EQ(m_mapDev["TX1"], pScene->GetWindows().at(1).GetTx());
    T_Run stOpen = Run("wscene vscreen open S1 w5 0 0 1920 1080 {TX1}");
    EXPECT_EQ(D("wscene vscreen open S1 w5 0 0 1920 1080 {TX1.d} success"), stOpen.strMsg);
    // w5 at x 0 covers cell 0 (RX1) and is found under layer 2; w2 keeps cell 1 (RX2) only.
    EXPECT_EQ((std::set<SInt32>{0}), pScene->GetWindows().at(2).GetCells());
    EXPECT_EQ((std::set<SInt32>{1}), pScene->GetWindows().at(1).GetCells());
}

TEST_F(WSceneTest, CommandForms)
{
    // S1 gets w1 filling RX1's cell exactly, and S2 is a bare 1 x 1 scene.
    ASSERT_NE(nullptr, AddS1("[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":1920,"
                             "\"vsize\":1080,\"tx\":\"" +
                             m_mapDev["TX1"] + "\"}]"));
    AddWSceneFromSystemJson(ParseJsonText("{\"name\":\"S2\",\"n\":1,\"m\":1}"));
    struct T_Case
    {
        std::string strCmd;
        std::string strRsp;
        std::vector<std::string> vecSent;
        bool bChanged;
    };
    // Activating S1 sets RX1 to the whole of TX1, clears RX2, which no window covers, and applies
    // both.
    const std::string strS1Text =
        "video_overlay set -a off {RX1} 1 {TX1} 1920_1080_0_0_1920_1080 "
        "1920_1080_0_0_1920_1080;video_overlay clear {RX2};video_overlay apply {RX1} {RX2}";
    // Cases run in order and build on each other: connectall gives w1 TX2, which getsource reports
    // later. A missing scene gets the bare "S9 does not exist", except for change and changeall,
    // whose failures carry the command; a move with an unknown direction is refused before the
    // scene is looked up.
    const T_Case aCases[] = {
        {"wscene", "unknown command", {}, false},
        {"wscene bogus", "unknown command", {}, false},
        {"wscene get", "wscene list:\r\n S1 S2", {}, false},
        {"wscene get extra words", "wscene list:\r\n S1 S2", {}, false},
        {"wscene active S1", "wscene active S1 success", {strS1Text}, true},
        {"wscene active S9", "wscene active S9 failure: S9 does not exist", {}, false},
        {"wscene active S1 x", "unknown command", {}, false},
        {"wscene vscreen open S9 w1 0 0 1920 1080 {TX1}", "S9 does not exist", {}, false},
        {"wscene vscreen open S1 w1 0 0 1920 1080", "unknown command", {}, false},
        {"wscene vscreen close S9 w1", "S9 does not exist", {}, false},
        {"wscene vscreen adjust S9 w1 0 0 1 1", "S9 does not exist", {}, false},
        {"wscene vscreen move S9 w1 left", "unknown command", {}, false},
        {"wscene vscreen move S9 w1 up", "S9 does not exist", {}, false},
        {"wscene vscreen connect S9 w1 {TX1}", "S9 does not exist", {}, false},
        {"wscene vscreen connectall S1 w1 {TX2} w2", "unknown command", {}, false},
        {"wscene vscreen connectall S1 w1 {TX2}",
         "wscene vscreen connectall S1 w1 {TX2} success",
         {"video_overlay set -a off {RX1} 1 {TX2} 1920_1080_0_0_1920_1080 1920_1080_0_0_1920_1080;"
          "video_overlay clear {RX2};video_overlay apply {RX1} {RX2}"},
         true},
        {"wscene vscreen changetx S1 w1 {TX2} w2", "unknown command", {}, false},
        {"wscene vscreen changetx S9 w1 {TX2}", "S9 does not exist", {}, false},
        {"wscene vscreen change S9 w1 {TX2}",
         "wscene vscreen change S9 w1 {TX2} failure :S9 does not exist",
         {},
         false},
        {"wscene vscreen change S1 w1 TX9",
         "wscene vscreen change S1 w1 TX9 failure :TX9 does not exist",
         {},
         false},
        {"wscene vscreen change S1 w1 {TX2} w2", "wscene vscreen change S1 w1 {TX2} w2 failure", {}, false},
        {"wscene vscreen changeall S9 {TX1}",
         "wscene vscreen changeall S9 {TX1} failure :S9 does not exist",
         {},
         false},
        {"wscene vscreen changeall S1 TX9",
         "wscene vscreen changeall S1 TX9 failure :TX9 does not exist",
         {},
         false},
        {"wscene vscreen getsource S9", "S9 does not exist", {}, false},
        {"wscene vscreen getsource S1 w1 nope",
         "wscene vscreen source info:\r\n{\r\n\t\"name\" : \"S1\",\r\n\t\"source\" : "
         "[\r\n\t\t{\r\n\t\t\t\"layerseq\" : "
         "1,\r\n\t\t\t\"name\" : \"w1\",\r\n\t\t\t\"source\" : "
         "\"{TX2.t}\"\r\n\t\t},\r\n\t\tnull\r\n\t]\r\n}\r\n",
         {},
         false},
        {"wscene vscreen frob S1 w1", "unknown command", {}, false},
        {"wscene apply", "unknown command", {}, false},
        {"wscene apply no array", "unknown command", {}, false},
        {"wscene apply [1,", "unknown command", {}, false},
        // The JSON runs from the first "[" and must end with its array: "}" is left over.
        {"wscene apply {\"a\":[1]}", "unknown command", {}, false},
        {"wscene apply {\"a\":[1]} \t", "unknown command", {}, false},
        {"wscene apply [] \t", "wscene apply success", {""}, false},
        {"wscene apply [null,{\"name\":\"S1\",\"n\":1,\"m\":1,\"rxArray\":[[{\"devName\":\"{RX1}\"}]]}]",
         "wscene apply success",
         {"video_overlay clear {RX1};video_overlay apply {RX1}"},
         false},
        {"wscene update [{\"name\":\"S7\",\"n\":1,\"m\":1}]", "wscene update success", {""}, true},
        {"wscene update [{\"name\":\"S1\",\"n\":1,\"m\":1,\"rxArray\":[[{\"devName\":\"{RX3}\"}]]}]",
         "wscene update success",
         {"video_overlay clear {RX3};video_overlay apply {RX3}"},
         true},
        // Texts the stored files could not carry as given: in the words or in the JSON.
        {"wscene update [{\"name\":\"S8\\u0001\",\"n\":1,\"m\":1}]", "unknown command", {}, false},
        {"wscene apply [{\"name\":\"S1\",\"n\":1,\"m\":1,\"rxArray\":[[{\"devName\":\"{RX1}\","
         "\"aliasName\":\"a\xff\"}]]}]",
         "unknown command",
         {},
         false},
        {"wscene vscreen open S1 w\xef\xbf\xbe 0 0 1920 1080 {TX1}", "unknown command", {}, false},
        {"wscene get", "wscene list:\r\n S2 S1", {}, false},
        {"wscene vscreen open S1 w1 0 0 1920 1080 {TX1}\x7f", "unknown command", {}, false},
    };
    // apply needs a JSON array starting at the first "[" and ending the text, trailing whitespace
    // aside; it sends what the scenes would show without storing them. update stores S1's one-cell
    // form with RX3, moving S1 behind S2 in the list, but keeps the unknown S7 out. Control
    // characters, bytes that are not UTF-8 and U+FFFE are refused, whether in the words or in the
    // JSON.
    for (const T_Case& stCase : aCases)
    {
        T_Run stRun = Run(stCase.strCmd);
        EXPECT_EQ(D(stCase.strRsp), stRun.strRsp) << stCase.strCmd;
        EXPECT_EQ(D(stCase.vecSent), stRun.vecSent) << stCase.strCmd;
        EXPECT_EQ(stCase.bChanged, stRun.bChanged) << stCase.strCmd;
        EXPECT_EQ(2u, stRun.u32Result) << stCase.strCmd;
    }
    // Active recorded the receivers' sources; apply stored nothing, update kept S7 out.
    EXPECT_EQ(nullptr, FindWScene("S7"));
    // S1 now has the one column that update gave it.
    EXPECT_EQ(1, FindWScene("S1")->GetCols());
}

TEST_F(WSceneTest, ActiveRecordsSourcesAndMessagesUseDisplayNames)
{
    // w1 at x 960 again spans both cells, with TX1 given by device name.
    ASSERT_NE(nullptr, AddS1("[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":960,\"vstart\":0,\"hsize\":1920,"
                             "\"vsize\":1080,\"tx\":\"" +
                             m_mapDev["TX1"] + "\"}]"));
    EXPECT_EQ("wscene active S1 success", Run("wscene active S1").strRsp);
    // Active records TX1's true name as RX1's source.
    EXPECT_EQ(Dev("TX1")->GetTrueName(), Dev("RX1")->GetTxName());
    EXPECT_EQ(3, Dev("RX1")->GetRxStatus());
    T_Run stChange = Run("wscene vscreen change S1 w1 {TX1.t}");
    // A source given by true name shows in the message by its display name.
    EXPECT_EQ(D("wscene vscreen change S1 w1 {TX1.d} success"), stChange.strMsg);
    T_Run stAll = Run("wscene vscreen changeall S1 {TX1.t}");
    EXPECT_EQ(D("wscene vscreen changeall S1 {TX1.d} success"), stAll.strMsg);
    T_Run stJson = Run("wscene getjson S1");
    // getjson writes the true name into the reply and the display name into the message.
    EXPECT_NE(std::string::npos, stJson.strRsp.find(D("\"tx\" : \"{TX1.t}\""))) << stJson.strRsp;
    EXPECT_NE(std::string::npos, stJson.strMsg.find(D("\"tx\" : \"{TX1.d}\""))) << stJson.strMsg;
}
} // namespace
