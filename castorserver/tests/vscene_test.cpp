// Video-wall scenes and layouts: readers of both stored forms, generated single-receiver screens,
// layout texts, source changes, copies, the registry's files and its client texts.
#include "kxlog.h"
#include "registry_fixture.h"
#include "vscene.h"

#include <tinyxml2.h>

namespace
{
// Each test gets three receivers (R1..R3) and two transmitters (T1, T2). The scene registry is
// emptied before and after each test, so scenes loaded by one test never reach another.
class VSceneTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ClearVScenes();
        for (const char* pszKey : {"R1", "R2", "R3", "T1", "T2"})
        {
            std::string strName = NewName(pszKey[0] == 'R' ? "RQ38" : "TQ31");
            m_mapDev[pszKey] = MakeDevice(strName, true);
        }
    }
    void TearDown() override { ClearVScenes(); }

    // N gives the device name that appears in command texts; Dev gives the device itself, for
    // comparing source grids.
    std::string N(const char* i_pszKey) { return m_mapDev[i_pszKey]->GetDevName(); }
    CDevice* Dev(const char* i_pszKey) { return m_mapDev[i_pszKey]; }

    // Project form of a 1 x cols wall of the given receivers with one layout "L" of the given sources
    // and screens (a JSON array text).
    Json::Value ProjectScene(const std::string& i_strName, const std::vector<const char*>& i_vecRx,
                             const std::vector<const char*>& i_vecTx, const std::string& i_strScreens)
    {
        Json::Value objScene;
        objScene["@name"] = i_strName;
        objScene["@row_count"] = "1";
        // The column count follows the receiver list, so the wall is always one row of
        // i_vecRx.size() cells.
        objScene["@col_count"] = std::to_string(i_vecRx.size());
        Json::Value objLayout;
        objLayout["@name"] = "L";
        // Every built layout carries sequence 4, which GetLayoutSeq later reports.
        objLayout["@layoutseq"] = "4";
        for (size_t j = 0; j < i_vecRx.size(); ++j)
        {
            Json::Value objCell;
            objCell["@pos_row"] = "0";
            // The receiver cell's column is written as a number, while the source cell's column
            // below is text, so both spellings pass through the reader.
            objCell["@pos_col"] = Json::Int(j);
            objCell["@rx"] = N(i_vecRx[j]);
            objScene["devices"].append(objCell);
            // A short list or a null entry leaves that cell without a source, which later reads as
            // "NULL".
            if (j < i_vecTx.size() && i_vecTx[j] != nullptr)
            {
                Json::Value objTx;
                objTx["@pos_row"] = "0";
                objTx["@pos_col"] = std::to_string(j);
                // The source text puts bars around the device name and adds a trailing field. The
                // wall texts below show that the reader resolves it to the named device.
                objTx["@tx"] = "|" + N(i_vecTx[j]) + "|other";
                objLayout["devices"].append(objTx);
            }
        }
        // Screens are parsed from text, so each test can state user-defined composite screens
        // inline, or "[]" for none.
        objLayout["compositescreens"] = ParseJsonText(i_strScreens);
        objScene["layouts"].append(objLayout);
        return objScene;
    }

    std::map<std::string, CDevice*> m_mapDev;
};

// Lists screens in ScreensInOrder order as "sequence:name ", with "*" after user-defined ones,
// e.g. "1:RX_0_0 2:RX_0_1 ".
std::string ScreenList(const VSceneLayout& i_objLayout)
{
    std::string strText;
    for (CCompositeScreen* pScreen : i_objLayout.ScreensInOrder())
    {
        strText += std::to_string(pScreen->GetScreenSeq()) + ":" + pScreen->GetName() +
                   (pScreen->IsUserDefined() ? "*" : "") + " ";
    }
    return strText;
}

// Prints compactly so the result can be searched for exact runs of attributes.
std::string XmlOf(const VScene& i_objScene)
{
    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("root");
    objDoc.InsertEndChild(pRoot);
    i_objScene.ToXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    return objPrinter.CStr();
}

} // namespace

// With no user screens, each receiver gets a generated screen named RX_row_col, numbered from 1.
// The wall text joins segments with ";": one "vw" per screen (0 0 0 0 after a lone receiver), then
// a "matrix set" of the source and its receivers. A layout with no overlay screens gives an empty
// overlay text, and the only layout is what GetSingleLayout returns.
TEST_F(VSceneTest, GeneratedScreensAndWallText)
{
    VScene objScene;
    ASSERT_TRUE(objScene.ParseProjectJson(ProjectScene("V", {"R1", "R2"}, {"T1", "T2"}, "[]")));
    VSceneLayout* pLayout = objScene.FindLayout("L");
    ASSERT_NE(pLayout, nullptr);
    EXPECT_EQ(ScreenList(*pLayout), "1:RX_0_0 2:RX_0_1 ");
    EXPECT_EQ(pLayout->BuildWallCommand(), "vw " + N("R1") + " 0 0 0 0;matrix set " + N("T1") + " " +
                                               N("R1") + ";vw " + N("R2") + " 0 0 0 0;matrix set " + N("T2") +
                                               " " + N("R2"));
    EXPECT_EQ(pLayout->BuildOverlayCommand(), "");
    EXPECT_EQ(pLayout->GetLayoutSeq(), 4u);
    EXPECT_EQ(objScene.GetSingleLayout(), pLayout);
}

// The user screen at sequence 5 spans R1 and R2 with T1, so only R3 gets a generated screen,
// numbered 6. In the second case the user screen already holds the name RX_0_2, so the generated
// one becomes RX_0_2-RX_0_2; having no third source, it reads "NULL".
TEST_F(VSceneTest, UserScreensClaimCellsAndGeneratedNamesAvoidClashes)
{
    struct Case
    {
        std::string userName;
        const char* thirdTx;
        std::string screens;
        std::string thirdSource;
    } cases[] = {
        {"SC", "T2", "5:SC* 6:RX_0_2 ", "T2"},
        {"RX_0_2", nullptr, "5:RX_0_2* 6:RX_0_2-RX_0_2 ", "NULL"},
    };
    for (const Case& c : cases)
    {
        std::string strScreens =
            "[{\"@name\":\"" + c.userName +
            "\",\"@screenseq\":\"5\",\"@row_count\":\"1\",\"@col_count\":\"2\",\"@tx\":\"" + N("T1") + "\"}]";
        VScene objScene;
        ASSERT_TRUE(objScene.ParseProjectJson(
            ProjectScene("V", {"R1", "R2", "R3"}, {"T1", "T1", c.thirdTx}, strScreens)));
        VSceneLayout* pLayout = objScene.FindLayout("L");
        ASSERT_NE(pLayout, nullptr);
        EXPECT_EQ(ScreenList(*pLayout), c.screens);
        CCompositeScreen* pGenerated = pLayout->ScreensInOrder()[1];
        // Sources are held by true name, or as the text "NULL" when none is set.
        EXPECT_EQ(pGenerated->GetTx(), c.thirdSource == "T2" ? Dev("T2")->GetTrueName() : c.thirdSource);
        // A user screen sends one "vw" naming both receivers, with 0 1 0 0 and 0 1 0 1 after them,
        // then one "matrix set" for both. R3 follows on its own.
        EXPECT_EQ(pLayout->BuildWallCommand(),
                  "vw " + N("R1") + " 0 1 0 0 " + N("R2") + " 0 1 0 1;matrix set " + N("T1") + " " + N("R1") +
                      " " + N("R2") + ";vw " + N("R3") + " 0 0 0 0;matrix set " +
                      (c.thirdTx != nullptr ? N("T2") : std::string("NULL")) + " " + N("R3"));

        // The XML holds the user-defined screen only, the system form both.
        std::string strXml = XmlOf(objScene);
        // XML holds only the user-defined screen, written with attribute "sequence" 5; sequence 6
        // is absent. The system JSON keeps both screens.
        EXPECT_NE(strXml.find("<compositescreens><item name=\"" + c.userName + "\" sequence=\"5\""),
                  std::string::npos);
        EXPECT_EQ(strXml.find("sequence=\"6\""), std::string::npos) << strXml;
        Json::Value objJson;
        objScene.ToJson(objJson, 0);
        EXPECT_EQ(objJson["layouts"][0]["compositescreens"].size(), 2u);

        // A receiver inside the user screen cannot change source alone; the generated one can.
        std::string strText;
        // Column 1 lies inside the user screen, so changing its source alone is refused. Column 2
        // is a generated screen, so it changes, sending one matrix text and updating the source
        // grid.
        EXPECT_FALSE(pLayout->ChangeRxTx(0, 1, N("T2"), strText));
        ASSERT_TRUE(pLayout->ChangeRxTx(0, 2, N("T1"), strText));
        EXPECT_EQ(strText, "matrix set " + N("T1") + " " + N("R3"));
        EXPECT_EQ(pLayout->GetSourceGrid()[0][2], Dev("T1"));
    }
}

// Reading back the system form, which already lists the generated screen, must not add another.
// The second output equals the first, and the generated screen is numbered 2, after the user
// screen's 1.
TEST_F(VSceneTest, SystemFormRoundTripsWithoutNewScreens)
{
    std::string strScreens =
        "[{\"@name\":\"SC\",\"@screenseq\":\"1\",\"@row_count\":\"1\",\"@col_count\":\"2\","
        "\"@tx\":\"" +
        N("T1") + "\"}]";
    VScene objScene;
    ASSERT_TRUE(
        objScene.ParseProjectJson(ProjectScene("V", {"R1", "R2", "R3"}, {"T1", "T1", "T2"}, strScreens)));
    Json::Value objFirst;
    objScene.ToJson(objFirst, 0);

    VScene objBack;
    ASSERT_TRUE(objBack.ParseSystemJson(objFirst));
    Json::Value objSecond;
    objBack.ToJson(objSecond, 0);
    EXPECT_EQ(objSecond, objFirst);
    EXPECT_EQ(ScreenList(*objBack.FindLayout("L")), "1:SC* 2:RX_0_2 ");
    EXPECT_EQ(objBack.FindLayout("L")->BuildWallCommand(), objScene.FindLayout("L")->BuildWallCommand());
}

// The copy is taken by value before RemoveLayout, so its grids must survive the removal. A second
// RemoveLayout of the same name returns false.
TEST_F(VSceneTest, CopiedLayoutKeepsItsGrids)
{
    VScene objScene;
    ASSERT_TRUE(objScene.ParseProjectJson(ProjectScene("V", {"R1", "R2"}, {"T1", "T2"}, "[]")));
    VSceneLayout objCopy = *objScene.FindLayout("L");
    objScene.RemoveLayout("L");
    EXPECT_EQ(objScene.FindLayout("L"), nullptr);
    EXPECT_FALSE(objScene.RemoveLayout("L"));
    objScene.AddLayoutCopy(objCopy);
    VSceneLayout* pLayout = objScene.FindLayout("L");
    ASSERT_NE(pLayout, nullptr);
    Json::Value objJson;
    pLayout->ToJson(objJson, 0);
    // txListArray is indexed by row, then column, and each cell holds a devices array.
    ASSERT_EQ(objJson["txListArray"][0].size(), 2u);
    EXPECT_EQ(objJson["txListArray"][0][1]["devices"][0]["devName"].asString(), N("T2"));
    pLayout->ChangeAllTx(N("T1"));
    EXPECT_EQ(pLayout->GetSourceGrid()[0][1], Dev("T1"));
    EXPECT_EQ(pLayout->GetMaxScreenSeq(), 2u);
    std::string strText;
    // ChangeScreenTx accepts an unknown source and sends "NULL", but fails for an unknown screen.
    // ChangeWindowTx fails for window "w" on RX_0_1.
    EXPECT_TRUE(pLayout->ChangeScreenTx("RX_0_1", "nosuch", strText));
    EXPECT_EQ(strText, "matrix set NULL " + N("R2"));
    EXPECT_FALSE(pLayout->ChangeScreenTx("nope", N("T1"), strText));
    EXPECT_FALSE(pLayout->ChangeWindowTx("RX_0_1", "w", N("T1"), strText));
}

// "n" and "m" may be numbers or text, and 2 by 64 with hsize 16384 passes. m 100000, n -1, hsize 0
// and vsize 16385 are refused. So are an rxArray of three rows when n is 2, a missing name and a
// numeric name.
TEST_F(VSceneTest, ScenesOutsideTheBoundsAreRefused)
{
    struct Case
    {
        std::string json;
        bool ok;
    } cases[] = {
        {"{\"name\":\"A\",\"n\":1,\"m\":1}", true},
        {"{\"name\":\"A\",\"n\":\"2\",\"m\":\"64\",\"hsize\":\"16384\"}", true},
        {"{\"name\":\"A\",\"n\":1,\"m\":100000}", false},
        {"{\"name\":\"A\",\"n\":-1,\"m\":1}", false},
        {"{\"name\":\"A\",\"n\":1,\"m\":1,\"hsize\":0}", false},
        {"{\"name\":\"A\",\"n\":1,\"m\":1,\"vsize\":16385}", false},
        {"{\"name\":\"A\",\"n\":2,\"m\":1,\"rxArray\":[[null],[null],[null]]}", false},
        {"{\"n\":1,\"m\":1}", false},
        {"{\"name\":5,\"n\":1,\"m\":1}", false},
    };
    for (const Case& c : cases)
    {
        VScene objScene;
        EXPECT_EQ(bool(objScene.ParseSystemJson(ParseJsonText(c.json))), c.ok) << c.json;
    }
    VScene objDefault;
    ASSERT_TRUE(objDefault.ParseProjectJson(
        ParseJsonText("{\"@name\":\"P\",\"@row_count\":1,\"@col_count\":\"1\"}")));
    Json::Value objJson;
    objDefault.ToJson(objJson, 0);
    EXPECT_EQ(objJson["hsize"].asInt(), 1920);
    EXPECT_EQ(objJson["vsize"].asInt(), 1080);
    EXPECT_EQ(objJson["group"][0]["name"].asString(), "ungrouped");

    // The console is raised to INFO only while stderr is captured, then set back to ERROR, so the
    // following tests run at ERROR again.
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        VScene().ParseProjectJson(ParseJsonText("{\"@name\":\"Z\",\"@hsize\":\"0\",\"@vsize\":\"5\"}")));
    VScene().ParseSystemJson(ParseJsonText("{\"name\":\"Y\",\"n\":1,\"m\":1}"));
    std::string strLog = testing::internal::GetCapturedStderr();
    kxlog::ConfigureConsole(log4cpp::Priority::ERROR);
    // Log lines end with " --[" and the source file name. The message is matched exactly as
    // written.
    EXPECT_NE(strLog.find("[ERROR] VScene ParseProjectJson Z failed: hsize=0, visze=5 --[vscene.cpp:"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("[INFO] VScene ParseSystemJson Y success --[vscene.cpp:"), std::string::npos);
}

// Scene A gets layout L2 first and L1 appended, yet lists and XML show L1 before L2. The null
// entry in the project array is skipped, and B, with no rows, columns or devices, gets 0 x 0 and
// the default sizes.
TEST_F(VSceneTest, RegistryTextsAndFiles)
{
    Json::Value objA = ProjectScene("A", {"R1"}, {"T1"}, "[]");
    Json::Value objL1 = objA["layouts"][0];
    objA["layouts"][0]["@name"] = "L2";
    objL1["@name"] = "L1";
    objA["layouts"].append(objL1);
    Json::Value objB;
    objB["@name"] = "B";
    Json::Value objProject(Json::arrayValue);
    objProject.append(objA);
    objProject.append(Json::Value());
    objProject.append(objB);
    LoadVScenesFromProjectJson(objProject);

    // "vscene get" lists each scene as its name followed by its layouts, one "\r\n" line each.
    // Names after "get" select scenes in the order asked, skipping the unknown "x" and tolerating
    // extra spaces. With no subcommand the list is empty.
    struct Case
    {
        std::string cmd;
        std::string list;
    } cases[] = {
        {"vscene get", "A L1 L2\r\nB\r\n"}, {"vscene  get  B x A", "B\r\nA L1 L2\r\n"}, {"vscene", ""}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(BuildVSceneList(c.cmd), c.list) << c.cmd;
    }

    // For A, x, B the array holds A, then B, then a null. The text breaks lines with "\r\n" and
    // indents with tabs rather than spaces.
    std::string strJson = BuildVSceneJson("vscene getjson A x B", 1);
    Json::Value objArray = ParseJsonText(strJson);
    ASSERT_EQ(objArray.size(), 3u);
    EXPECT_EQ(objArray[0]["name"].asString(), "A");
    EXPECT_EQ(objArray[1]["name"].asString(), "B");
    EXPECT_TRUE(objArray[2].isNull());
    EXPECT_EQ(strJson.find('\n'), strJson.find("\r\n") + 1);
    EXPECT_NE(strJson.find("\t"), std::string::npos);
    EXPECT_EQ(strJson.find("   "), std::string::npos);
    EXPECT_EQ(BuildVSceneJson("vscene", 1), "");

    // An unknown layout gives only "\r\n"; a known one gives the scene reduced to that single
    // layout.
    EXPECT_EQ(BuildVSceneLayoutJson(FindVScene("A"), "L3", 1), "\r\n");
    Json::Value objLayout = ParseJsonText(BuildVSceneLayoutJson(FindVScene("A"), "L1", 1));
    ASSERT_EQ(objLayout[0]["layouts"].size(), 1u);
    EXPECT_EQ(objLayout[0]["layouts"][0]["name"].asString(), "L1");

    // Written and read back through the system form.
    Json::Value objSaved;
    // The saved array has two scenes because the null entry never became one. Reading it back and
    // saving again must give the same JSON and the same list.
    WriteVScenesJson(objSaved);
    ASSERT_EQ(objSaved.size(), 2u);
    ClearVScenes();
    EXPECT_EQ(FindVScene("A"), nullptr);
    LoadVScenesFromSystemJson(objSaved);
    Json::Value objAgain;
    WriteVScenesJson(objAgain);
    EXPECT_EQ(objAgain, objSaved);
    EXPECT_EQ(BuildVSceneList("vscene get"), "A L1 L2\r\nB\r\n");

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("root");
    objDoc.InsertEndChild(pRoot);
    // The XML holds each scene's receiver cells, its layouts in name order with empty
    // compositescreens, and the default group.
    WriteVScenesXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    EXPECT_EQ(
        std::string(objPrinter.CStr()),
        "<root><videowalls><item name=\"A\" row_count=\"1\" col_count=\"1\" hsize=\"1920\" vsize=\"1080\" "
        "sequence=\"0\"><devices><item pos_row=\"0\" pos_col=\"0\" rx=\"" +
            N("R1") +
            "\"/></devices><layouts><item name=\"L1\" layoutseq=\"4\"><compositescreens/></item><item "
            "name=\"L2\" layoutseq=\"4\"><compositescreens/></item></layouts><group><item name=\"ungrouped\" "
            "sequence=\"0\"/></group></item><item name=\"B\" row_count=\"0\" col_count=\"0\" hsize=\"1920\" "
            "vsize=\"1080\" sequence=\"0\"><devices/><layouts/><group><item name=\"ungrouped\" "
            "sequence=\"0\"/></group></item></videowalls></root>");
}
