// Multiview scenes: layouts and their texts, the store's stored forms and lists, and the "mscene"
// handler through the factory with a recording sink.
#include "handlerrun.h"
#include "mscene.h"
#include "registry_fixture.h"

#include <map>
#include <memory>

namespace
{
// Compact JSON text of a value; FastWriter ends its output with a newline, so every expected text
// compared through this helper ends in "\n".
std::string Text(const Json::Value& i_objValue)
{
    return Json::FastWriter().write(i_objValue);
}

// Fixture that registers six devices under short keys, so expected texts can be written with
// "{KEY}" placeholders and expanded by D before comparing.
class MSceneTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Scenes are cleared on entry as well as in TearDown, so each test starts from an empty
        // scene store whatever ran before it.
        ClearMScenes();
        const std::pair<const char*, const char*> aDevices[] = {{"TX", "TQ31"},  {"TX2", "TQ31"},
                                                                {"MRX", "MQ31"}, {"MRXM", "MQ31M"},
                                                                {"QRX", "RQ66"}, {"RX", "RQ38"}};
        // Each key gets a fresh name of its model. Only TX and MRX get a third argument built from
        // "AL", the key and the name from index 5 on; the other four get an empty one.
        for (const auto& stDevice : aDevices)
        {
            std::string strName = NewName(stDevice.second);
            m_mapDev[stDevice.first] = strName;
            std::string strKey = stDevice.first;
            MakeDevice(strName, true,
                       strKey == "TX" || strKey == "MRX" ? "AL" + strKey + strName.substr(5) : "");
        }
        // CAM and MAL hold the alias names read back from the TX and MRX devices, so tests can
        // name those devices by alias and expect the device name in the results.
        m_mapDev["CAM"] = FindDevice(m_mapDev["TX"])->GetAliasName();
        m_mapDev["MAL"] = FindDevice(m_mapDev["MRX"])->GetAliasName();
    }
    void TearDown() override { ClearMScenes(); }

    // "{TX}" the device name, "{TX.t}" the true name, "{TX.d}" the display name.
    std::string D(const std::string& i_strText) { return ExpandDeviceKeys(i_strText, m_mapDev); }
    // Expands the keys in each text, keeping order; used to compare whole lists of sent commands.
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
    // Expands the keys first, so commands may name devices as "{MRX}" and so on.
    T_Run Run(const std::string& i_strCmd) { return RunCmd(D(i_strCmd)); }

    // A system-form scene of the receiver with layouts b (file first) and a; a holds window "1" at
    // 0,0 960 x 540 showing TX and window "2" showing an unknown source.
    std::string SceneJson(const std::string& i_strRx, const std::string& i_strExtra = "")
    {
        // i_strExtra is spliced straight after the devname pair, so it must start with a comma.
        // The whole text goes through D, so keys in i_strRx and i_strExtra are expanded too.
        // Window "2" is listed before window "1" so tests can show that output order does not
        // follow file order.
        return D("{\"devname\":\"" + i_strRx + "\"" + i_strExtra +
                 ",\"layouts\":[{\"name\":\"b\",\"mode\":\"overlay\"},{\"name\":\"a\",\"windows\":["
                 "{\"name\":\"2\",\"layerseq\":2,\"hstart\":960,\"vstart\":0,\"hsize\":960,\"vsize\":540,"
                 "\"tx\":\"TQ31-GONE\",\"mode\":\"full\"},"
                 "{\"name\":\"1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":960,\"vsize\":540,"
                 "\"tx\":\"{TX}\"}]}]}");
    }
    // Joins comma-separated scene objects into one JSON array and loads them as system-form
    // scenes.
    void LoadScenes(const std::string& i_strScenes)
    {
        LoadMScenesFromSystemJson(ParseJsonText("[" + i_strScenes + "]"));
    }

    // Key to device name; CAM and MAL map to alias names instead.
    std::map<std::string, std::string> m_mapDev;
};

TEST_F(MSceneTest, LayoutTexts)
{
    LoadScenes(SceneJson("{MRX}"));
    MScene* pScene = FindMScene(m_mapDev["MRX"]);
    ASSERT_NE(nullptr, pScene);
    MSceneLayout objLayout = pScene->GetLayouts().at("a");
    // Window "1" comes first although the file lists "2" first. Its missing mode reads as "fit",
    // and the unknown source "TQ31-GONE" shows as NULL. The middle field is not layerseq: window 2
    // has layerseq 2 but shows 1, the value GetTxStreamIndex gives for no device.
    EXPECT_EQ(D("{TX}:1:0_0_960_540:fit NULL:1:960_0_960_540:full"), objLayout.GetWindowsText());
    // The same windows without the middle field.
    EXPECT_EQ(D("{TX}:0_0_960_540:fit NULL:960_0_960_540:full"), objLayout.GetWindowsTxText());
    EXPECT_EQ("1", GetTxStreamIndex(nullptr));
    CVisualScreen4MScene objWindow;
    // FindWindow fills the out parameter and reports whether a window of that name exists; window
    // "1" reads back its defaulted "fit" mode.
    EXPECT_TRUE(objLayout.FindWindow("1", objWindow));
    EXPECT_EQ("fit", objWindow.GetMode());
    EXPECT_FALSE(objLayout.FindWindow("3", objWindow));

    // Words passed to SetAudio, whether they are accepted, the expected audio text, and the source
    // as ToJson writes it in form 1.
    struct T_Case
    {
        std::string strWords;
        bool bTaken;
        const char* pszAudio;
        const char* pszSource; // as written in form 1
    };
    // The cases run in order on one layout, so each refused case must leave the state of the last
    // accepted one ("separate NULL", source "9"). "nobody" and unknown windows give NULL. Window 9
    // does not exist and is dropped from "window 2 1 9", which gives "separate NULL {TX}". A list
    // left empty, as for "window 9", shows as NULL. "follow x" is accepted with an empty source.
    const T_Case aCases[] = {
        {"follow", true, "follow", ""},
        {"separate {CAM} nobody", true, "separate {TX} NULL", "{TX.d} NULL"},
        {"window 2 1 9", true, "separate NULL {TX}", "2 1 9"},
        {"window 9", true, "separate NULL", "9"},
        {"separate", false, "separate NULL", "9"},
        {"window", false, "separate NULL", "9"},
        {"stereo x", false, "separate NULL", "9"},
        {"", false, "separate NULL", "9"},
        {"follow x", true, "follow", ""},
    };
    for (const T_Case& stCase : aCases)
    {
        EXPECT_EQ(stCase.bTaken, bool(objLayout.SetAudio(D(stCase.strWords)))) << stCase.strWords;
        EXPECT_EQ(D(stCase.pszAudio), objLayout.GetAudioText()) << stCase.strWords;
        Json::Value objOut;
        objLayout.ToJson(objOut, 1);
        EXPECT_EQ(D(stCase.pszSource), objOut["audio"]["source"].asString()) << stCase.strWords;
    }
    // A separate-mode audio with no sources at all renders as "NULL", the same text an all-dropped
    // window list gives.
    MSceneAudio stEmpty;
    stEmpty.strMode = "separate";
    EXPECT_EQ("NULL", stEmpty.GetSourceText(0));

    // Sources from pairs; windows that do not exist are passed over.
    EXPECT_FALSE(objLayout.SetWindowSources("mscene change s a 1"));
    // Sources start at the fifth word and must come in window/source pairs; three words there,
    // like the one word above, are refused.
    EXPECT_FALSE(objLayout.SetWindowSources("mscene change s a 1 x 2"));
    // Pair (9, {TX}) names no window and is passed over. Pair (2, {CAM}) resolves the alias to TX,
    // while window 2 keeps its "full" mode.
    EXPECT_TRUE(objLayout.SetWindowSources(D("mscene change s a 9 {TX} 2 {CAM}")));
    EXPECT_EQ(D("{TX}:1:0_0_960_540:fit {TX}:1:960_0_960_540:full"), objLayout.GetWindowsText());
    // changeall needs a source word after the layout; an unknown one, as in the next line, sets
    // every window to NULL.
    EXPECT_FALSE(objLayout.SetAllWindowSources("mscene changeall s a"));
    EXPECT_TRUE(objLayout.SetAllWindowSources("mscene changeall s a nobody"));
    EXPECT_EQ("NULL:1:0_0_960_540:fit NULL:1:960_0_960_540:full", objLayout.GetWindowsText());
}

TEST_F(MSceneTest, ReadingForms)
{
    // An element, whether it is read as system form (true) or project form (false), and whether it
    // loads.
    struct T_Case
    {
        std::string strElement;
        bool bSystem;
        bool bLoaded;
    };
    // Unknown, empty or missing devnames, non-objects and a zero or negative size are refused.
    // Members of the wrong type (layouts as an object, a numeric group, a text userdefine) still
    // load. Project form resolves @hostname by alias and accepts a size given as text or as a
    // number.
    const T_Case aCases[] = {
        {"{\"devname\":\"{MRX}\"}", true, true},
        {"{\"devname\":\"MQ31-UNKNOWN\"}", true, false},
        {"{\"devname\":\"\"}", true, false},
        {"null", true, false},
        {"[1]", true, false},
        {"{\"devname\":\"{MRX}\",\"hsize\":0}", true, false},
        {"{\"devname\":\"{MRX}\",\"vsize\":-1}", true, false},
        {"{\"devname\":\"{MRX}\",\"layouts\":{\"a\":1},\"group\":7,\"userdefine\":\"x\"}", true, true},
        {"{\"@hostname\":\"{MAL}\",\"@hsize\":\"0\"}", false, false},
        {"{\"@hostname\":\"{MAL}\",\"@hsize\":\"1280\",\"@vsize\":720}", false, true},
        {"{\"@hostname\":\"nobody\"}", false, false},
    };
    for (const T_Case& stCase : aCases)
    {
        MScene objScene;
        Json::Value objElement = ParseJsonText(D(stCase.strElement));
        EXPECT_EQ(stCase.bLoaded, bool(stCase.bSystem ? objScene.ParseSystemJson(objElement)
                                                      : objScene.ParseProjectJson(objElement)))
            << stCase.strElement;
    }

    // aes: only the exact text "true" in the project form; true and numbers in the system form.
    const std::pair<std::string, bool> aAes[] = {
        {"{\"@hostname\":\"{MRX}\",\"@aes\":\"true\"}", true},
        {"{\"@hostname\":\"{MRX}\",\"@aes\":\"TRUE\"}", false},
        {"{\"devname\":\"{MRX}\",\"aes\":true}", true},
        {"{\"devname\":\"{MRX}\",\"aes\":2}", true},
        {"{\"devname\":\"{MRX}\",\"aes\":0}", false},
    };
    // The form is chosen by whether the element has "devname"; every element must load, so the aes
    // result is tested on its own.
    for (const auto& stCase : aAes)
    {
        MScene objScene;
        Json::Value objElement = ParseJsonText(D(stCase.first));
        ASSERT_TRUE(objElement.isMember("devname") ? objScene.ParseSystemJson(objElement)
                                                   : objScene.ParseProjectJson(objElement));
        EXPECT_EQ(stCase.second, bool(objScene.GetAes())) << stCase.first;
    }

    // Mode records by model when the scene names none.
    const std::pair<std::string, std::string> aModes[] = {
        {"{MRX}", "[{\"maxwinsnum\":8,\"mode\":\"tile\"}]\n"},
        {"{MRXM}", "[{\"maxwinsnum\":8,\"mode\":\"tile\"},{\"maxwinsnum\":6,\"mode\":\"overlay\"}]\n"},
        {"{QRX}", "[]\n"},
        {"{MAL}", "[{\"maxwinsnum\":8,\"mode\":\"tile\"}]\n"},
    };
    // Each scene names no mode records, so ToJson writes the model's defaults. MAL resolves to the
    // MRX device and gets the same records as MRX; the RQ66 receiver gets an empty list.
    for (const auto& stCase : aModes)
    {
        MScene objScene;
        ASSERT_TRUE(objScene.ParseSystemJson(ParseJsonText(D("{\"devname\":\"" + stCase.first + "\"}"))));
        Json::Value objOut;
        ASSERT_TRUE(objScene.ToJson(objOut, 0));
        EXPECT_EQ(stCase.second, Text(objOut["userdefine"])) << stCase.first;
    }

    // Project form: layouts, windows (converted sources), audio, groups.
    LoadMScenesFromProjectJson(ParseJsonText(D(
        "[null,{\"@hostname\":\"{MAL}\",\"@sequence\":\"4\",\"group\":[{\"@name\":\"g\",\"@sequence\":\"2\"}]"
        ","
        "\"userdefine\":[{\"@mode\":\"tile\",\"@maxwinsnum\":\"4\"},{\"@mode\":\"\"}],"
        "\"layouts\":[{\"@name\":\"L\",\"@layoutseq\":\"3\",\"audio\":{\"@mode\":\"separate\",\"@source\":\"{"
        "CAM}\"},"
        "\"visualscreens\":[{\"@name\":\"w\",\"@layerseq\":\"1\",\"@hstart\":\"0\",\"@vstart\":\"0\","
        "\"@hsize\":\"1920\",\"@vsize\":\"1080\",\"@tx\":\"{CAM}\",\"@mode\":\"\"}]},{\"@name\":\"\"}]}]")));
    // The project file named the receiver by alias, yet the scene is found under the MRX device
    // name. The null first element is passed over.
    MScene* pScene = FindMScene(m_mapDev["MRX"]);
    ASSERT_NE(nullptr, pScene);
    // The name stays as written (the alias), and "@sequence" given as text reads as the number 4.
    EXPECT_EQ(D("{MAL}"), pScene->GetName());
    EXPECT_EQ(4u, pScene->GetSequence());
    // The second layout has an empty name and is not kept.
    ASSERT_EQ(1u, pScene->GetLayouts().size());
    // The empty "@mode" reads as "fit", and the {CAM} alias is stored as the TX device.
    EXPECT_EQ(D("{TX}:1:0_0_1920_1080:fit"), pScene->GetLayouts().at("L").GetWindowsText());
    EXPECT_EQ(D("separate {TX}"), pScene->GetLayouts().at("L").GetAudioText());
    Json::Value objOut;
    // Form 2 writes no devname. Of the userdefine records only the one with a mode remains, with
    // "4" turned into a number. The audio source is written as the TX true name.
    ASSERT_TRUE(pScene->ToJson(objOut, 2));
    EXPECT_FALSE(objOut.isMember("devname"));
    EXPECT_EQ("[{\"maxwinsnum\":4,\"mode\":\"tile\"}]\n", Text(objOut["userdefine"]));
    EXPECT_EQ("g", objOut["group"][0]["name"].asString());
    EXPECT_EQ(D("{TX.t}"), objOut["layouts"][0]["audio"]["source"].asString());
}

TEST_F(MSceneTest, WrittenFormsRoundTrip)
{
    // Two elements name the same receiver: the full test scene with sequence 5 and aes, then one
    // with only a layout "z"; both are written back out.
    LoadScenes(SceneJson("{MRX}", ",\"sequence\":5,\"aes\":true") + "," +
               D("{\"devname\":\"{MRX}\",\"layouts\":[{\"name\":\"z\"}]}"));
    Json::Value objOut;
    WriteMScenesJson(objOut);
    ASSERT_EQ(2u, objOut.size());
    const Json::Value& objScene = objOut[0];
    EXPECT_EQ(m_mapDev["MRX"], objScene["devname"].asString());
    EXPECT_EQ(5u, objScene["sequence"].asUInt());
    EXPECT_TRUE(objScene["aes"].asBool());
    // No group was given, so a single "ungrouped" group with sequence 0 is written.
    EXPECT_EQ("[{\"name\":\"ungrouped\",\"sequence\":0}]\n", Text(objScene["group"]));
    ASSERT_EQ(2u, objScene["layouts"].size());
    // Layouts are written "a" before "b", the reverse of the file order.
    EXPECT_EQ("a", objScene["layouts"][0]["name"].asString());
    EXPECT_EQ("b", objScene["layouts"][1]["name"].asString());
    EXPECT_EQ("overlay", objScene["layouts"][1]["mode"].asString());
    // Layout "a" had no mode and is written as "tile"; "b" keeps its "overlay".
    EXPECT_EQ("tile", objScene["layouts"][0]["mode"].asString());
    const Json::Value& objWindows = objScene["layouts"][0]["windows"];
    ASSERT_EQ(2u, objWindows.size());
    EXPECT_EQ("1", objWindows[0]["name"].asString());
    EXPECT_EQ(m_mapDev["TX"], objWindows[0]["tx"].asString());
    EXPECT_EQ("fit", objWindows[0]["mode"].asString());
    // The unknown source of window 2 is written as an empty tx, not as NULL.
    EXPECT_EQ("", objWindows[1]["tx"].asString());
    // A layout given no audio gets "follow" with an empty source.
    EXPECT_EQ("{\"mode\":\"follow\",\"source\":\"\"}\n", Text(objScene["layouts"][0]["audio"]));

    ClearMScenes();
    // Reloading the written array and writing it again must give identical text, so the system
    // form survives a round trip unchanged.
    LoadMScenesFromSystemJson(objOut);
    Json::Value objAgain;
    WriteMScenesJson(objAgain);
    EXPECT_EQ(Text(objOut), Text(objAgain));

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("qzo");
    objDoc.InsertEndChild(pRoot);
    WriteMScenesXml(objDoc, pRoot);
    // Compact printing puts no whitespace between elements, so the XML can be compared as one
    // string.
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    std::string strXml = objPrinter.CStr();
    // Only the text before window "2" is compared here. It shows hostname as the device name, a
    // default size of 1920 x 1080 since the scene gave none, layoutseq 0, and window "1" with its
    // defaulted "fit" mode.
    EXPECT_EQ(
        D("<qzo><mscenes><item hostname=\"{MRX}\" hsize=\"1920\" vsize=\"1080\" sequence=\"5\" aes=\"true\">"
          "<layouts><item name=\"a\" layoutseq=\"0\" mode=\"tile\"><windows><item name=\"1\" layerseq=\"1\" "
          "hstart=\"0\" vstart=\"0\" hsize=\"960\" vsize=\"540\" tx=\"{TX}\" mode=\"fit\"/>"),
        strXml.substr(0, strXml.find("<item name=\"2\"")));
    // The tail: empty windows for "b", the default group, and the MRX model's single tile record
    // closing the scene.
    EXPECT_NE(
        std::string::npos,
        strXml.find("<audio mode=\"follow\" source=\"\"/></item><item name=\"b\" layoutseq=\"0\" "
                    "mode=\"overlay\"><windows/><audio mode=\"follow\" source=\"\"/></item></layouts>"
                    "<group><item name=\"ungrouped\" sequence=\"0\"/></group><userdefine><item mode=\"tile\" "
                    "maxwinsnum=\"8\"/></userdefine></item>"));
}

TEST_F(MSceneTest, ListsJsonAndInit)
{
    LoadScenes(SceneJson("{MRX}") + "," + SceneJson("{QRX}") + "," + SceneJson("{MRXM}"));
    std::string strMsg;
    // With no names every scene is listed, one line per scene as the true name followed by its
    // layout names, each ended by CRLF. The message gets display names instead.
    EXPECT_EQ(D("{MRX.t} a b\r\n{QRX.t} a b\r\n{MRXM.t} a b\r\n"), GetMSceneList("mscene get", strMsg));
    EXPECT_EQ(D("{MRX.d} a b\r\n{QRX.d} a b\r\n{MRXM.d} a b\r\n"), strMsg);
    // MAL resolves to MRX, "nobody" is passed over, and naming MRX twice lists it twice.
    EXPECT_EQ(D("{MRX.t} a b\r\n{MRX.t} a b\r\n"), GetMSceneList(D("mscene get {MAL} nobody {MRX}"), strMsg));
    // Too few words give an empty list.
    EXPECT_EQ("", GetMSceneList("mscene", strMsg));

    // Two entries come back: the QRX scene, carrying "trueName", and then null.
    Json::Value objArray = ParseJsonText(GetMSceneJson(D("mscene getjson nobody {QRX}"), 2));
    ASSERT_EQ(2u, objArray.size());
    EXPECT_EQ(Dev("QRX")->GetTrueName(), objArray[0]["trueName"].asString());
    EXPECT_TRUE(objArray[1].isNull());
    std::string strJson = GetMSceneJson("mscene getjson", 1);
    // With 1 the text is laid out with CRLF line ends and tab indents.
    EXPECT_EQ("[\r\n\t{\r\n", strJson.substr(0, 7));
    EXPECT_EQ(3u, ParseJsonText(strJson).size());
    // Too few words give an empty text.
    EXPECT_EQ("", GetMSceneJson("mscene", 1));

    // Only the chip-family scene, in one line.
    std::string strInit = GetMSceneInitJson();
    // Exactly one newline, at the very end: the substring without the last character must hold
    // none.
    ASSERT_FALSE(strInit.empty());
    EXPECT_EQ('\n', strInit.back());
    EXPECT_EQ(std::string::npos, strInit.substr(0, strInit.size() - 1).find('\n'));
    Json::Value objInit = ParseJsonText(strInit);
    ASSERT_EQ(1u, objInit.size());
    EXPECT_EQ(m_mapDev["QRX"], objInit[0]["devname"].asString());
    // With no chip-family scene loaded, the init text is empty rather than an empty array.
    ClearMScenes();
    LoadScenes(SceneJson("{MRX}"));
    EXPECT_EQ("", GetMSceneInitJson());
}

TEST_F(MSceneTest, CommandForms)
{
    LoadScenes(SceneJson("{MRX}") + "," + SceneJson("{QRX}"));
    // What activating layout "a" of MRX sends: the windows text, the mode and the audio, as three
    // multiview commands joined by ";".
    const std::string strActive = "multiview set {MRX} {TX}:1:0_0_960_540:fit NULL:1:960_0_960_540:full;"
                                  "multiview set {MRX} mode tile;multiview set {MRX} audio follow";
    struct T_Case
    {
        std::string strCmd;
        std::string strRsp; // "+" the command followed by " success"
        std::string strMsg;
        std::vector<std::string> vecSent;
    };
    // The cases run in order on the same scenes, so later expectations include earlier accepted
    // changes. Window 9 does not exist, yet the change succeeds and resends layout a as it stands.
    // The audio of layout "b" is set while "a" is active, so nothing is sent until "b" is
    // activated. That sends an empty windows text, "overlay" and the stored audio. In the last
    // changeaudio the unknown "x" becomes NULL in the sent text but stays as typed in the message.
    const T_Case aCases[] = {
        {"mscene", "unknown command", "", {}},
        {"mscene frob", "unknown command", "", {}},
        {"mscene get nobody", "mscene list:\r\n", "mscene list:\r\n", {}},
        {"mscene active {MAL} a", "+", "mscene active {MRX.d} a success", {strActive}},
        {"mscene active {MRX} a x", "unknown command", "", {}},
        {"mscene active {MRX} zz", "unknown command", "", {}},
        {"mscene active nosuch a", "mscene active nosuch a failure: nosuch does not exist", "", {}},
        {"mscene active {TX} a", "mscene active {TX} a failure: {TX} does not exist", "", {}},
        {"mscene change nosuch a 1 {TX}", "nosuch does not exist", "", {}},
        {"mscene change {MRX} a 1 {TX} 2", "unknown command", "", {}},
        {"mscene change {MRX} a 9 {TX}", "+", "mscene change {MRX.d} a 9 {TX.d} success", {strActive}},
        {"mscene change {MRX} a 2 {CAM}",
         "+",
         "mscene change {MRX.d} a 2 {TX.d} success",
         {"multiview set {MRX} {TX}:1:0_0_960_540:fit {TX}:1:960_0_960_540:full;multiview set {MRX} mode "
          "tile;"
          "multiview set {MRX} audio follow"}},
        {"mscene changeall {MRX} a nobody",
         "+",
         "mscene changeall {MRX.d} a nobody success",
         {"multiview set {MRX} NULL:1:0_0_960_540:fit NULL:1:960_0_960_540:full;multiview set {MRX} mode "
          "tile;"
          "multiview set {MRX} audio follow"}},
        {"mscene set audio {MRX} a separate", "unknown command", "", {}},
        {"mscene set audio {MRX} a follow", "+", "", {}},
        {"mscene set audio nosuch a follow", "nosuch does not exist", "", {}},
        {"mscene set audio {MRX} zz follow", "unknown command", "", {}},
        {"mscene set audio {MRX} b separate {CAM}",
         "+",
         "mscene set audio {MRX} b separate {TX.d} success",
         {}},
        {"mscene active {MRX} b",
         "+",
         "mscene active {MRX.d} b success",
         {"multiview set {MRX} ;multiview set {MRX} mode overlay;multiview set {MRX} audio separate {TX}"}},
        {"mscene changeaudio {MRX} separate", "unknown command", "", {}},
        {"mscene changeaudio nosuch follow", "nosuch does not exist", "", {}},
        {"mscene changeaudio {MRX} window 1", "mscene changeaudio {MRX} window 1 failure", "", {}},
        {"mscene changeaudio {MRX} stereo", "mscene changeaudio {MRX} stereo failure", "", {}},
        {"mscene changeaudio {MAL} follow", "+", "", {"multiview set {MRX} audio follow"}},
        {"mscene changeaudio {MRX} separate {CAM} x",
         "+",
         "mscene changeaudio {MRX.d} separate {TX.d} x success",
         {"multiview set {MRX} audio separate {TX} NULL"}},
        // Chip family: the command itself with device names, on the chip-family path.
        {"mscene active {QRX} a", "+", "mscene active {QRX.d} a success", {"mscene active {QRX} a"}},
        {"mscene changeall {QRX} a {CAM}",
         "+",
         "mscene changeall {QRX.d} a {TX.d} success",
         {"mscene changeall {QRX} a {TX}"}},
        // Spliced words send nothing.
        {"mscene active {MRX} a\x01", "unknown command", "", {}},
        {"mscene change {QRX} a 1 [x\x01", "unknown command", "", {}},
    };
    for (const T_Case& stCase : aCases)
    {
        // Each case runs through the factory with the device keys expanded.
        T_Run stRun = Run(stCase.strCmd);
        bool bSuccess = stCase.strRsp == "+";
        EXPECT_EQ(bSuccess ? D(stCase.strCmd) + " success" : D(stCase.strRsp), stRun.strRsp) << stCase.strCmd;
        EXPECT_EQ(D(stCase.strMsg), stRun.strMsg) << stCase.strCmd;
        EXPECT_EQ(D(stCase.vecSent), stRun.vecSent) << stCase.strCmd;
        // Every case, accepted or refused, ends with result code 2; bChanged is true exactly for
        // the accepted ones.
        EXPECT_EQ(2u, stRun.u32Result) << stCase.strCmd;
        EXPECT_EQ(bSuccess, stRun.bChanged) << stCase.strCmd;
    }
    // A refused changeaudio leaves every layout as it was; the accepted one set them all.
    Json::Value objOut;
    // Reads the MRX scene as it stands after all the cases.
    ASSERT_TRUE(FindMScene(m_mapDev["MRX"])->ToJson(objOut, 0));
    for (const Json::Value& objLayout : objOut["layouts"])
    {
        EXPECT_EQ("separate", objLayout["audio"]["mode"].asString());
    }
    EXPECT_EQ("separate", Dev("MRX")->GetAudioMode());
}
} // namespace
