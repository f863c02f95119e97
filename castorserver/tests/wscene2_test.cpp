// Second-kind window scenes: tile layers and plans, the "vw" and "matrix set" texts of the window
// operations, the stored forms and the "wscene2" handler through the factory with a recording sink.
#include "handlerrun.h"
#include "registry_fixture.h"
#include "wscene2.h"
#include "wscene2cmdhandler.h"

#include <map>
#include <memory>

namespace
{
// Compact one-line JSON text, used to compare two written trees as strings.
std::string Text(const Json::Value& i_objValue)
{
    return Json::FastWriter().write(i_objValue);
}

class WScene2Test : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Scenes are cleared on both setup and teardown so no test sees another's stored scenes.
        ClearWScene2s();
        // Makes two transmitters and six receivers; a key starting with "T" takes the "TQ31" name
        // prefix, all others "RQ38".
        for (const char* pszKey : {"TX1", "TX2", "R00", "R01", "R02", "R10", "R11", "R12"})
        {
            std::string strName = NewName(pszKey[0] == 'T' ? "TQ31" : "RQ38");
            m_mapDev[pszKey] = strName;
            // Only TX1 gets an alias: "AL" followed by its device name from the sixth character
            // on.
            MakeDevice(strName, true, std::string(pszKey) == "TX1" ? "AL" + strName.substr(5) : "");
        }
        // The alias is read back from the device so "{AL}" expands to what the registry holds.
        m_mapDev["AL"] = FindDevice(m_mapDev["TX1"])->GetAliasName();
    }
    void TearDown() override { ClearWScene2s(); }

    // "{R01}" the device name, "{TX1.t}" the true name.
    std::string D(const std::string& i_strText) { return ExpandDeviceKeys(i_strText, m_mapDev); }
    // Expands every text of a list in order; used for the expected sent texts.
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

    // S: 2 x 3 cells with R00 .. R12, and the given windows ("windows" text).
    std::string SceneJson(const std::string& i_strName, const std::string& i_strWindows = "",
                          const std::string& i_strExtra = "")
    {
        // Rows come from "n" and columns from "m"; i_strExtra lands inside the object after "m",
        // and "windows" is left out when no windows are given.
        return D("{\"name\":\"" + i_strName + "\",\"n\":2,\"m\":3" + i_strExtra +
                 ",\"rxArray\":[[{\"devName\":\"{R00}\"},{\"devName\":\"{R01}\"},{\"devName\":\"{R02}\"}],"
                 "[{\"devName\":\"{R10}\"},{\"devName\":\"{R11}\"},{\"devName\":\"{R12}\"}]]" +
                 (i_strWindows.empty() ? "" : ",\"windows\":" + i_strWindows) + "}");
    }
    // Returns what AddWScene2FromSystemJson returns, which the tests check against nullptr.
    WScene2* AddS(const std::string& i_strWindows = "")
    {
        return AddWScene2FromSystemJson(ParseJsonText(SceneJson("S", i_strWindows)));
    }

    std::map<std::string, std::string> m_mapDev;
};

TEST_F(WScene2Test, TileLayersAndPlans)
{
    // A window three rows high and four columns wide; the cell in its second row and third column.
    CVisualScreen objWindow;
    // Set's numbers here are start column, start row, width and height in cells, so the window
    // spans columns 10 to 13 and rows 20 to 22.
    ASSERT_TRUE(objWindow.Set("w", 10, 20, 4, 3, m_mapDev["TX1"], 1, false));
    CRect rcCell(12, 13, 21, 22);
    // The layer starts from the cell cut against the window; until Set gives it a receiver and a
    // window, both of its texts are empty.
    CTileLayer objLayer(IntersectRect(rcCell, objWindow.GetRect()));
    EXPECT_EQ("", objLayer.GetVwText());
    EXPECT_EQ("", objLayer.GetMatrixText());
    objLayer.Set(Dev("R01"), rcCell, objWindow);
    // The numbers are window height minus one, width minus one, then the cell's row and column
    // inside the window: 3-1=2, 4-1=3, 21-20=1, 12-10=2.
    EXPECT_EQ(D("vw {R01} 2 3 1 2"), objLayer.GetVwText());
    EXPECT_EQ(D("matrix set {TX1} {R01}"), objLayer.GetMatrixText());
    EXPECT_EQ(Dev("TX1"), objLayer.FindSource());

    CVisualScreen objLost;
    // "TQ31-GONE" names no registered device, so this layer has no source.
    ASSERT_TRUE(objLost.Set("x", 12, 21, 1, 1, "TQ31-GONE", 2, false));
    CTileLayer objLostLayer(rcCell);
    objLostLayer.Set(Dev("R01"), rcCell, objLost);
    // With no source the receiver is pointed at NULL and its vw numbers are all zero, whatever the
    // window's shape.
    EXPECT_EQ(D("matrix set NULL {R01}"), objLostLayer.GetMatrixText());
    EXPECT_EQ(D("vw {R01} 0 0 0 0"), objLostLayer.GetVwText());

    struct T_Case
    {
        CDevice* pRx;
        std::vector<CTileLayer> vecLayers;
        const char* pszVw;
        const char* pszMatrix;
        const char* pszSource;
    };
    // Without a receiver the plan builds nothing even with a layer; with a receiver but no layer
    // it builds the zero vw text and the NULL matrix text.
    const T_Case aCases[] = {
        {nullptr, {}, "", "", ""},
        {nullptr, {objLayer}, "", "", ""},
        {Dev("R01"), {}, "vw {R01} 0 0 0 0", "matrix set NULL {R01}", "NULL"},
        {Dev("R01"), {objLayer}, "vw {R01} 2 3 1 2", "matrix set {TX1} {R01}", "{TX1.t}"},
        // The later layer replaces the earlier one.
        {Dev("R01"), {objLayer, objLostLayer}, "vw {R01} 0 0 0 0", "matrix set NULL {R01}", "NULL"},
        {Dev("R01"), {objLostLayer, objLayer}, "vw {R01} 2 3 1 2", "matrix set {TX1} {R01}", "{TX1.t}"},
    };
    for (const T_Case& stCase : aCases)
    {
        CTilePlan objPlan;
        objPlan.SetRx(stCase.pRx);
        for (const CTileLayer& objOne : stCase.vecLayers)
        {
            objPlan.SetLayer(objOne);
        }
        // A plan holds at most one layer, since each SetLayer replaces the one before.
        EXPECT_LE(objPlan.GetLayers().size(), 1u);
        EXPECT_EQ(D(stCase.pszVw), objPlan.BuildVwText());
        EXPECT_EQ(D(stCase.pszMatrix), objPlan.BuildMatrixText());
        EXPECT_EQ(D(stCase.pszSource), objPlan.GetSource());
        // Reset drops the receiver too: a plan that had one builds an empty vw text afterwards.
        objPlan.Reset();
        EXPECT_EQ("", objPlan.BuildVwText());
        EXPECT_TRUE(objPlan.GetLayers().empty());
    }
}

TEST_F(WScene2Test, LongNamesAreCut)
{
    // A receiver name of 2005 characters, far longer than the texts may grow.
    std::string strLong = "RQ38-" + std::string(2000, 'x');
    CDevice* pRx = MakeDevice(strLong);
    ASSERT_NE(nullptr, pRx);
    CTilePlan objPlan;
    objPlan.SetRx(pRx);
    // Texts built with no layer are cut to 1022 characters each.
    EXPECT_EQ(1022u, objPlan.BuildVwText().size());
    EXPECT_EQ(1022u, objPlan.BuildMatrixText().size());
    CVisualScreen objWindow;
    ASSERT_TRUE(objWindow.Set("w", 0, 0, 1, 1, m_mapDev["TX1"], 1, false));
    // Layer and cell are both the single corner cell.
    CTileLayer objLayer(CRect(0, 1, 0, 1));
    objLayer.Set(pRx, CRect(0, 1, 0, 1), objWindow);
    // Layer texts are cut far shorter, to 62 characters, and the cut keeps their start, as the "vw
    // RQ38-xxx" prefix shows.
    EXPECT_EQ(62u, objLayer.GetVwText().size());
    EXPECT_EQ(62u, objLayer.GetMatrixText().size());
    EXPECT_EQ("vw RQ38-xxx", objLayer.GetVwText().substr(0, 11));
}

// Cases run in order on the one scene S, each starting from the state the ones before it left;
// positions and sizes are in cells of the 2 x 3 wall.
TEST_F(WScene2Test, WindowOperations)
{
    ASSERT_NE(nullptr, AddS());
    struct T_Case
    {
        std::string strCmd;
        std::string strRsp; // "+" stands for the command followed by " success", "-" for " failure"
        std::vector<std::string> vecSent;
    };
    // Opening w1 at column 1, row 0, two by two covers R01, R02, R11 and R12, each getting "vw 1 1
    // r c"; all vw texts come before all matrix texts, joined by ";" into one sent text. A height
    // of 2147483647 is refused like the other off-wall windows, a reused name or unknown source
    // fails, and a size-0 window succeeds yet sends one empty text.
    const T_Case aCases[] = {
        {"wscene2 window open S w1 1 0 2 2 {AL}",
         "+",
         {"vw {R01} 1 1 0 0;vw {R02} 1 1 0 1;vw {R11} 1 1 1 0;vw {R12} 1 1 1 1;matrix set {TX1} {R01};"
          "matrix set {TX1} {R02};matrix set {TX1} {R11};matrix set {TX1} {R12}"}},
        // Off the wall (right edge 4 of 3 columns, or above the top).
        {"wscene2 window open S w9 2 0 2 1 {TX2}", "-", {}},
        {"wscene2 window open S w9 0 -1 1 1 {TX2}", "-", {}},
        {"wscene2 window open S w9 0 0 1 2147483647 {TX2}", "-", {}},
        {"wscene2 window open S w1 0 0 1 1 {TX2}", "-", {}},
        {"wscene2 window open S w9 0 0 1 1 nobody", "-", {}},
        // A window of size 0 on the wall is taken and covers no cell.
        {"wscene2 window open S w0 1 1 0 0 {TX2}", "+", {""}},
        {"wscene2 window close S w0", "+", {""}},
        {"wscene2 window close S w0", "-", {}},
        {"wscene2 vscreen open S w9 0 0 1 1 {TX2}", "unknown command", {}},
        {"wscene2 window open S w9 0 0 1 1", "unknown command", {}},
        {"wscene2 window open S9 w9 0 0 1 1 {TX2}", "S9 does not exist", {}},
        {"wscene2 window close S w1",
         "+",
         {"vw {R01} 0 0 0 0;vw {R02} 0 0 0 0;vw {R11} 0 0 0 0;vw {R12} 0 0 0 0;matrix set NULL {R01};"
          "matrix set NULL {R02};matrix set NULL {R11};matrix set NULL {R12}"}},
        {"wscene2 window open S w1 0 0 3 2 {TX1}",
         "+",
         {"vw {R00} 1 2 0 0;vw {R01} 1 2 0 1;vw {R02} 1 2 0 2;vw {R10} 1 2 1 0;vw {R11} 1 2 1 1;"
          "vw {R12} 1 2 1 2;matrix set {TX1} {R00};matrix set {TX1} {R01};matrix set {TX1} {R02};"
          "matrix set {TX1} {R10};matrix set {TX1} {R11};matrix set {TX1} {R12}"}},
        {"wscene2 window open S w2 0 0 1 1 {TX2}", "+", {"vw {R00} 0 0 0 0;matrix set {TX2} {R00}"}},
        {"wscene2 window move S w2 down", "+", {"vw {R00} 1 2 0 0;matrix set {TX1} {R00}"}},
        {"wscene2 window move S w2 sideways", "unknown command", {}},
        {"wscene2 window adjust S w2 2 1 1 1",
         "+",
         {"vw {R00} 1 2 0 0;vw {R12} 1 2 1 2;matrix set {TX1} {R00};matrix set {TX1} {R12}"}},
        {"wscene2 window adjust S w2 2 1 2 1", "-", {}},
        {"wscene2 window change S w2 {TX1}", "+", {"vw {R12} 1 2 1 2;matrix set {TX1} {R12}"}},
        {"wscene2 window change S w2 nobody",
         "wscene2 window change S w2 nobody failure :nobody does not exist",
         {}},
        {"wscene2 window changeall S {TX2}",
         "+",
         {"vw {R00} 1 2 0 0;vw {R01} 1 2 0 1;vw {R02} 1 2 0 2;vw {R10} 1 2 1 0;vw {R11} 1 2 1 1;"
          "vw {R12} 1 2 1 2;matrix set {TX2} {R00};matrix set {TX2} {R01};matrix set {TX2} {R02};"
          "matrix set {TX2} {R10};matrix set {TX2} {R11};matrix set {TX2} {R12}"}},
        {"wscene2 window open S w\x01x 0 0 1 1 {TX2}", "unknown command", {}},
    };
    // After "move down", w2 lies under the full-wall w1, so R00 shows w1's "1 2 0 0" and TX1
    // again; adjusting w2 to column 2, row 1 resends only its old and new cells, R00 and R12, both
    // still showing w1; "change" resends just w2's cell, while "changeall" resends all six.
    for (const T_Case& stCase : aCases)
    {
        T_Run stRun = Run(stCase.strCmd);
        // The expected reply is built from the expanded command, so "+" and "-" cases echo device
        // names, not keys.
        std::string strRsp = stCase.strRsp == "+"   ? D(stCase.strCmd) + " success"
                             : stCase.strRsp == "-" ? D(stCase.strCmd) + " failure"
                                                    : D(stCase.strRsp);
        EXPECT_EQ(strRsp, stRun.strRsp) << stCase.strCmd;
        // The sent list holds one ";"-joined text per run; {""} means a run that succeeded with no
        // cell to update, {} that nothing was handed on.
        EXPECT_EQ(D(stCase.vecSent), stRun.vecSent) << stCase.strCmd;
        // Every case here, refused ones included, ends with result code 2.
        EXPECT_EQ(2u, stRun.u32Result) << stCase.strCmd;
        // Only the "+" cases may mark the stores changed.
        EXPECT_EQ(stCase.strRsp == "+", stRun.bChanged) << stCase.strCmd;
    }
    // The windows beneath still record the cells of the top window.
    CVisualScreen objW1;
    // w1 covers the whole wall, so it holds all six cells, one for each receiver.
    ASSERT_TRUE(FindWScene2("S")->FindScreen("w1", objW1));
    EXPECT_EQ((std::set<SInt32>{0, 1, 2, 3, 4, 5}), objW1.GetCells());

    T_Run stSource = Run("wscene2 window getsource S");
    // The getsource reply must name TX2 by true name after the changeall above.
    EXPECT_EQ("wscene2 window source info:\r\n", stSource.strRsp.substr(0, 29));
    EXPECT_NE(std::string::npos, stSource.strRsp.find(D("{TX2.t}")));
}

TEST_F(WScene2Test, ActiveGetAndJson)
{
    // w1 spans columns 1 and 2 of row 0, so R01 and R02 get "0 1 0 c" (height 1, width 2) and the
    // other four cells zero and NULL.
    ASSERT_NE(nullptr,
              AddS(D("[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":1,\"vstart\":0,\"hsize\":2,\"vsize\":1,"
                     "\"tx\":\"{TX1}\"}]")));
    // A second scene, 1 x 1 without receivers, so "get" has two names to list.
    AddWScene2FromSystemJson(ParseJsonText("{\"name\":\"E\",\"n\":1,\"m\":1}"));
    // A stale source on R00, which active must replace with NULL because no window covers that
    // cell.
    Dev("R00")->SetTxName("old", 1);
    T_Run stActive = Run("wscene2 active S");
    EXPECT_EQ("wscene2 active S success", stActive.strRsp);
    EXPECT_EQ(D(std::vector<std::string>{
                  "vw {R00} 0 0 0 0;vw {R01} 0 1 0 0;vw {R02} 0 1 0 1;vw {R10} 0 0 0 0;vw {R11} 0 0 0 0;"
                  "vw {R12} 0 0 0 0;matrix set NULL {R00};matrix set {TX1} {R01};matrix set {TX1} {R02};"
                  "matrix set NULL {R10};matrix set NULL {R11};matrix set NULL {R12}"}),
              stActive.vecSent);
    EXPECT_TRUE(stActive.bChanged);
    EXPECT_EQ("NULL", Dev("R00")->GetTxName());
    // Active records each receiver's source by the transmitter's true name.
    EXPECT_EQ(Dev("TX1")->GetTrueName(), Dev("R01")->GetTxName());

    EXPECT_EQ("wscene2 active nope failure: nope does not exist", Run("wscene2 active nope").strRsp);
    // Names appear in store order, each behind a space.
    EXPECT_EQ("wscene2 list:\r\n S E", Run("wscene2 get").strRsp);
    T_Run stJson = Run("wscene2 getjson S");
    EXPECT_EQ("wscene2 json string:\r\n[\r\n\t{\r\n", stJson.strRsp.substr(0, 29));
    EXPECT_NE(std::string::npos, stJson.strRsp.find(D("{TX1.t}")));
    // The message carries the same header as the reply.
    EXPECT_NE(std::string::npos, stJson.strMsg.find("wscene2 json string:\r\n"));
    EXPECT_EQ("S9 does not exist", Run("wscene2 window getsource S9").strRsp);
}

TEST_F(WScene2Test, StoredForms)
{
    struct T_Case
    {
        std::string strElement;
        bool bLoaded;
        UInt32 u32MaxLayer;
    };
    // An absent, negative or above-10 maxlayerinrx loads as 10, while 0 to 10 are kept; 65 rows, 0
    // columns, a zero cell size, a missing name and a non-object are each refused.
    const T_Case aCases[] = {
        {"{\"name\":\"a\",\"n\":1,\"m\":2}", true, 10},
        {"{\"name\":\"a\",\"n\":1,\"m\":2,\"maxlayerinrx\":11}", true, 10},
        {"{\"name\":\"a\",\"n\":1,\"m\":2,\"maxlayerinrx\":-1}", true, 10},
        {"{\"name\":\"a\",\"n\":1,\"m\":2,\"maxlayerinrx\":3}", true, 3},
        {"{\"name\":\"a\",\"n\":1,\"m\":2,\"maxlayerinrx\":0}", true, 0},
        {"{\"name\":\"a\",\"n\":65,\"m\":2}", false, 0},
        {"{\"name\":\"a\",\"n\":1,\"m\":0}", false, 0},
        {"{\"name\":\"a\",\"n\":1,\"m\":1,\"hsize\":0}", false, 0},
        {"{\"n\":1,\"m\":1}", false, 0},
        {"[1]", false, 0},
    };
    for (const T_Case& stCase : aCases)
    {
        WScene2 objScene;
        EXPECT_EQ(stCase.bLoaded, bool(objScene.ParseSystemJson(ParseJsonText(stCase.strElement))))
            << stCase.strElement;
        if (stCase.bLoaded)
        {
            EXPECT_EQ(stCase.u32MaxLayer, objScene.GetMaxLayerInRx()) << stCase.strElement;
            // The wall here is measured in cells: 2 columns by 1 row.
            EXPECT_EQ(CRect(0, 2, 0, 1), objScene.GetWall());
        }
    }

    // Extra keys: maxlayerinrx 11, sequence 3 and both flags, to see which of them survive
    // writing.
    WScene2* pScene = AddWScene2FromSystemJson(
        ParseJsonText(SceneJson("S",
                                D("[{\"name\":\"w1\",\"layerseq\":2,\"hstart\":1,\"vstart\":0,\"hsize\":2,"
                                  "\"vsize\":2,\"tx\":\"{TX1}\"}]"),
                                ",\"maxlayerinrx\":11,\"sequence\":3,\"allowedit\":1,\"autoapply\":1")));
    ASSERT_NE(nullptr, pScene);
    Json::Value objOut;
    WriteWScene2sJson(objOut);
    ASSERT_EQ(1u, objOut.size());
    const Json::Value& objScene = objOut[0];
    // Written as 10, the value it was loaded as.
    EXPECT_EQ(10u, objScene["maxlayerinrx"].asUInt());
    EXPECT_EQ(3u, objScene["sequence"].asUInt());
    // The flags are read but not written in this form, and windows go under "windows" rather than
    // "visualscreens".
    EXPECT_FALSE(objScene.isMember("autoapply"));
    EXPECT_FALSE(objScene.isMember("allowedit"));
    EXPECT_FALSE(objScene.isMember("visualscreens"));
    ASSERT_EQ(1u, objScene["windows"].size());
    // The lone window's layer 2 is renumbered to 1.
    EXPECT_EQ(1u, objScene["windows"][0]["layerseq"].asUInt());
    EXPECT_EQ(m_mapDev["TX1"], objScene["windows"][0]["tx"].asString());

    // Read back: the same scene.
    ClearWScene2s();
    EXPECT_EQ("", GetWScene2Names());
    LoadWScene2sFromSystemJson(objOut);
    Json::Value objAgain;
    WriteWScene2sJson(objAgain);
    EXPECT_EQ(Text(objOut), Text(objAgain));

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("qzo");
    objDoc.InsertEndChild(pRoot);
    WriteWScene2sXml(objDoc, pRoot);
    // Compact printing puts the whole document on one line, which can then be cut at the first
    // "<item pos_row".
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    std::string strXml = objPrinter.CStr();
    // A cell size of 1920 x 1080 is written though the loaded JSON gave none, and maxlayerinrx as
    // 10.
    EXPECT_EQ(
        D("<qzo><wscene2s><item name=\"S\" row_count=\"2\" col_count=\"3\" hsize=\"1920\" vsize=\"1080\" "
          "sequence=\"3\" layoutseq=\"0\" maxlayerinrx=\"10\"><devices>"),
        strXml.substr(0, strXml.find("<item pos_row")));
    // In XML the windows sit under "visualscreens", with layer 1 and the transmitter's device
    // name.
    EXPECT_NE(std::string::npos,
              strXml.find(D("<visualscreens><item name=\"w1\" layerseq=\"1\" hstart=\"1\" "
                            "vstart=\"0\" hsize=\"2\" vsize=\"2\" tx=\"{TX1}\"/></visualscreens>")));

    // The project form: windows under "visualscreens", no autoapply.
    ClearWScene2s();
    // Project attributes are all strings under "@" keys; the array's trailing null is skipped, and
    // the alias {AL} resolves to TX1.
    LoadWScene2sFromProjectJson(ParseJsonText(D(
        "[{\"@name\":\"p\",\"@row_count\":\"1\",\"@col_count\":\"2\",\"@hsize\":\"1920\",\"@vsize\":\"1080\","
        "\"@maxlayerinrx\":\"12\",\"@autoapply\":\"y\",\"devices\":[{\"@pos_row\":\"0\",\"@pos_col\":\"1\","
        "\"@rx\":\"{R01}\"}],\"visualscreens\":[{\"@name\":\"w\",\"@layerseq\":\"1\",\"@hstart\":\"1\","
        "\"@vstart\":\"0\",\"@hsize\":\"1\",\"@vsize\":\"1\",\"@tx\":\"{AL}\"}]},null]")));
    EXPECT_EQ(" p", GetWScene2Names());
    // 12 is above the limit, so it loads as 10 here too.
    EXPECT_EQ(10u, FindWScene2("p")->GetMaxLayerInRx());
    // Only R01 is placed, at row 0, column 1, and the 1 x 1 window at column 1 covers it with "0 0
    // 0 0".
    EXPECT_EQ(D("vw {R01} 0 0 0 0;matrix set {TX1} {R01}"), FindWScene2("p")->GetWallCmd());
}

TEST_F(WScene2Test, ApplyAndUpdate)
{
    ASSERT_NE(nullptr, AddS());
    const std::string strScene = SceneJson(
        "S", D("[{\"name\":\"a;b\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":1,\"vsize\":1,"
               "\"tx\":\"{TX1}\"}]"));
    // The 1 x 1 window at the origin covers R00 alone, so only R00 gets TX1; every vw text is zero
    // because a one-cell window's height and width minus one are both 0.
    const std::string strWall = "vw {R00} 0 0 0 0;vw {R01} 0 0 0 0;vw {R02} 0 0 0 0;vw {R10} 0 0 0 0;"
                                "vw {R11} 0 0 0 0;vw {R12} 0 0 0 0;matrix set {TX1} {R00};"
                                "matrix set NULL {R01};matrix set NULL {R02};matrix set NULL {R10};"
                                "matrix set NULL {R11};matrix set NULL {R12}";
    // ";" inside the JSON: the batch keeps it in its part, which runs whole.
    T_Run stApply = RunCmd("wscene2 apply [" + strScene + "]");
    EXPECT_EQ("wscene2 apply success", stApply.strRsp);
    EXPECT_EQ(D(std::vector<std::string>{strWall}), stApply.vecSent);
    // Apply sends the wall texts without storing: no change flag, and S still has no windows.
    EXPECT_FALSE(stApply.bChanged);
    EXPECT_TRUE(FindWScene2("S")->GetWindows().empty());

    T_Run stUpdate = RunCmd("wscene2 update [" + strScene + "]");
    EXPECT_EQ("wscene2 update success", stUpdate.strRsp);
    EXPECT_EQ(D(std::vector<std::string>{strWall}), stUpdate.vecSent);
    // Update sends the same texts and also stores the scene, taking its one window.
    EXPECT_TRUE(stUpdate.bChanged);
    EXPECT_EQ(1u, FindWScene2("S")->GetWindows().size());

    EXPECT_EQ("unknown command", RunCmd("wscene2 apply [not json").strRsp);
    // A ";" outside any JSON: a batch whose parts fail one by one.
    EXPECT_EQ("unknown command;unknown command", RunCmd("wscene2 apply;reboot x").strRsp);
}
} // namespace
