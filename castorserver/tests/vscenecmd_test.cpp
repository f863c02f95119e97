// The "vscene" handler through the factory with a recording sink: the subcommand forms, replies,
// message texts, the texts handed to ExeCommand and the changed flag.
#include "handlerrun.h"
#include "kxlog.h"
#include "registry_fixture.h"
#include "vscene.h"

#include <memory>

namespace
{
// Each test builds scene V with one transmitter aliased "Cam", two receivers and one MQ31 device.
// The scene registry is cleared before and after each test.
class VSceneCmdTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ClearVScenes();
        m_strTx = NewName("TQ31");
        m_strRxa = NewName("RQ38");
        m_strRxb = NewName("RQ38");
        m_strMrx = NewName("MQ31");
        MakeDevice(m_strTx, true, "Cam");
        MakeDevice(m_strRxa);
        MakeDevice(m_strRxb);
        MakeDevice(m_strMrx);
        LoadVScenesFromSystemJson(ParseJsonText("[" + SceneJson() + "]"));
        // Every case names V, so SetUp stops here if the scene did not load.
        ASSERT_NE(FindVScene("V"), nullptr);
    }
    void TearDown() override { ClearVScenes(); }

    // One row of two receivers. Layout L feeds both cells from the transmitter; layout O has one
    // overlay screen SC spanning both cells, with the MQ31 device at sequence 1.
    std::string SceneJson() const
    {
        return "{\"name\":\"V\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"" + m_strRxa +
               "\"},{\"devName\":\"" + m_strRxb +
               "\"}]],\"layouts\":[{\"name\":\"L\",\"txListArray\":[[{\"devices\":[{\"devName\":\"" +
               m_strTx + "\"}]},{\"devices\":[{\"devName\":\"" + m_strTx +
               "\"}]}]]},{\"name\":\"O\",\"compositescreens\":[{\"name\":\"SC\",\"overlay\":1,\"rownum\":1,"
               "\"colnum\":2,\"screenseq\":1,\"vpdevices\":[{\"name\":\"" +
               m_strMrx + "\",\"sequence\":1}]}]}]}";
    }
    // Wall text of layout L: each receiver gets its own "vw" with 0 0 0 0, then a matrix set from
    // the transmitter.
    std::string Wall() const
    {
        return "vw " + m_strRxa + " 0 0 0 0;matrix set " + m_strTx + " " + m_strRxa + ";vw " + m_strRxb +
               " 0 0 0 0;matrix set " + m_strTx + " " + m_strRxb;
    }

    std::string m_strTx, m_strRxa, m_strRxb, m_strMrx;
};
} // namespace

TEST_F(VSceneCmdTest, FormsRepliesAndTexts)
{
    // Multiview texts list each window as source:1:x_y_w_h:stretch after strMv, followed by
    // strMode. On the two-receiver screen SC, horizontal values are halved and vertical ones kept:
    // a 1920 x 1080 window at 0 becomes 0_0_960_1080, and 400 x 400 becomes 0_0_200_400.
    const std::string strMv = "multiview set " + m_strMrx + " ";
    const std::string strMode = ";multiview set " + m_strMrx + " mode overlay";
    // Cases run in order against one scene, so later cases rely on earlier ones. w1 and w2 are
    // opened before they are moved, adjusted, closed or given a new source, and reopening w1 fails
    // because it exists. "sent" holds the texts handed to ExeCommand, "changed" the changed flag
    // and "msg" the message text, which stays empty for many commands.
    struct Case
    {
        std::string cmd;
        std::string rsp;
        std::vector<std::string> sent;
        bool changed;
        std::string msg;
    } cases[] = {
        {"vscene", "unknown command", {}, false, ""},
        {"vscene foo", "unknown command", {}, false, ""},
        {"vscene foo a b", "unknown command", {}, false, ""},
        {"vscene get", "vscene list:\r\nV L O\r\n", {}, false, ""},
        {"vscene get Q", "vscene list:\r\n", {}, false, ""},
        {"vscene active V L", "vscene active V L success", {Wall(), ""}, true, ""},
        {"vscene active V O",
         "vscene active V O success",
         {"vw " + m_strRxa + " 0 1 0 0 " + m_strRxb + " 0 1 0 1;matrix set " + m_strMrx + " " + m_strRxa +
              " " + m_strRxb,
          strMv + "NULL:1:0_0_1920_1080:stretch" + strMode},
         true,
         ""},
        {"vscene active V X", "unknown command", {}, false, ""},
        {"vscene active Z L", "vscene active Z L failure: Z does not exist", {}, false, ""},
        {"vscene active V\x7f L", "unknown command", {}, false, ""},
        {"vscene layout getjson V X",
         "vscene layout json string:\r\n\r\n",
         {},
         false,
         "vscene layout json string:\r\n\r\n"},
        {"vscene layout getjson Z L", "vscene layout getjson Z L failure: Z does not exist", {}, false, ""},
        {"vscene window open V O SC w1 0 0 1920 1080 Cam",
         "vscene window open V O SC w1 0 0 1920 1080 Cam success",
         {strMv + m_strTx + ":1:0_0_960_1080:stretch " + strMode},
         true,
         "vscene window open V O SC w1 0 0 1920 1080 Cam success"},
        {"vscene window open V O SC w1 0 0 960 540 Cam",
         "vscene window open V O SC w1 0 0 960 540 Cam failure",
         {},
         false,
         "vscene window open V O SC w1 0 0 960 540 Cam failure"},
        {"vscene window open V O SC w2 0 0 99 540 Cam",
         "vscene window open V O SC w2 0 0 99 540 Cam failure",
         {},
         false,
         "vscene window open V O SC w2 0 0 99 540 Cam failure"},
        {"vscene window open V O SC w2 0 0 960 540 Nobody",
         "vscene window open V O SC w2 0 0 960 540 Nobody failure",
         {},
         false,
         "vscene window open V O SC w2 0 0 960 540 Nobody failure"},
        {"vscene window open V L RX_0_0 w1 0 0 960 540 Cam",
         "vscene window open V L RX_0_0 w1 0 0 960 540 Cam failure",
         {},
         false,
         "vscene window open V L RX_0_0 w1 0 0 960 540 Cam failure"},
        {"vscene window open Z O SC w1 0 0 960 540 Cam", "Z does not exist", {}, false, ""},
        {"vscene x open V O SC w2 1920 0 1920 1080 Cam",
         "vscene x open V O SC w2 1920 0 1920 1080 Cam success",
         {strMv + m_strTx + ":1:0_0_960_1080:stretch " + m_strTx + ":1:960_0_960_1080:stretch " + strMode},
         true,
         "vscene x open V O SC w2 1920 0 1920 1080 Cam success"},
        {"vscene window move V O SC w1 up",
         "vscene window move V O SC w1 up success",
         {strMv + m_strTx + ":1:960_0_960_1080:stretch " + m_strTx + ":1:0_0_960_1080:stretch " + strMode},
         true,
         ""},
        {"vscene window move V O SC w1 sideways",
         "vscene window move V O SC w1 sideways failure",
         {},
         false,
         ""},
        {"vscene window adjust V O SC w2 0 0 400 400",
         "vscene window adjust V O SC w2 0 0 400 400 success",
         {strMv + m_strTx + ":1:0_0_200_400:stretch " + m_strTx + ":1:0_0_960_1080:stretch " + strMode},
         true,
         ""},
        {"vscene window adjust V O SC w2 0 0 400 99",
         "vscene window adjust V O SC w2 0 0 400 99 failure",
         {},
         false,
         ""},
        {"vscene window close V O SC w9", "vscene window close V O SC w9 failure", {}, false, ""},
        {"vscene window close V O SC w2",
         "vscene window close V O SC w2 success",
         {strMv + m_strTx + ":1:0_0_960_1080:stretch " + strMode},
         true,
         ""},
        {"vscene window close Z O SC w2", "Z does not exist", {}, false, ""},
        {"vscene window changetx V O SC w1 Cam",
         "vscene window changetx V O SC w1 Cam success",
         {strMv + m_strTx + ":1:0_0_960_1080:stretch " + strMode},
         true,
         "vscene window changetx V O SC w1 Cam success"},
        {"vscene window changetx V O SC w7 Cam",
         "vscene window changetx V O SC w7 Cam failure",
         {},
         false,
         ""},
        {"vscene rx changetx V L 0 1 Cam",
         "vscene rx changetx V L 0 1 Cam success",
         {"matrix set " + m_strTx + " " + m_strRxb},
         true,
         "vscene rx changetx V L 0 1 Cam success"},
        {"vscene rx changetx V O 0 1 Cam", "vscene rx changetx V O 0 1 Cam failure", {}, false, ""},
        {"vscene rx changetx Z O 0 1 Cam",
         "vscene rx changetx Z O 0 1 Cam failure: Z does not exist",
         {},
         false,
         ""},
        {"vscene screen changetx V L RX_0_0 Nobody",
         "vscene screen changetx V L RX_0_0 Nobody success",
         {"matrix set NULL " + m_strRxa},
         true,
         "vscene screen changetx V L RX_0_0 Nobody success"},
        {"vscene screen changetx V L SC Cam", "vscene screen changetx V L SC Cam failure", {}, false, ""},
        {"vscene changetx V L Cam",
         "vscene changetx V L Cam success",
         {Wall(), ""},
         true,
         "vscene changetx V L Cam success"},
        {"vscene changetx V X Cam", "unknown command", {}, false, ""},
        {"vscene update V L", "unknown command", {}, false, ""},
        {"vscene update [1]", "unknown command", {}, false, ""},
        {"vscene update V L [nope", "unknown command", {}, false, ""},
        {"vscene update Z L []", "vscene update Z L [] failure: Z does not exist", {}, false, ""},
        {"vscene update V L [null, 5]", "vscene update V L success", {"", ""}, true, ""},
        {"vscene layout update x [{]", "unknown command", {}, false, ""},
        {"vscene layout update x []", "vscene layout update success", {"", ""}, true, ""},
        // Names and sources the stored files could not carry as typed, in the words or in the JSON.
        {"vscene rx changetx V L 0 1 Cam\xff", "unknown command", {}, false, ""},
        {"vscene screen changetx V L RX_0_0 N\xc2\x85", "unknown command", {}, false, ""},
        {"vscene window open V O SC w\xe5\x8c 0 0 960 540 Cam", "unknown command", {}, false, ""},
        {"vscene update V L [{\"name\":\"V\\u0001\"}]", "unknown command", {}, false, ""},
        {"vscene layout update x [{\"name\":\"V\",\"layouts\":[{\"name\":\"O\xff\"}]}]",
         "unknown command",
         {},
         false,
         ""},
    };
    // Every case, refusals included, must report result 2. "vscene x open" succeeds, so the word
    // before "open" is not checked in that form; "move V O SC w1 up" puts w1 after w2 in the sent
    // text.
    for (const Case& c : cases)
    {
        T_Run stRun = RunCmd(c.cmd);
        EXPECT_EQ(stRun.strRsp, c.rsp) << c.cmd;
        EXPECT_EQ(stRun.u32Result, 2u) << c.cmd;
        EXPECT_EQ(stRun.vecSent, c.sent) << c.cmd;
        EXPECT_EQ(stRun.bChanged, c.changed) << c.cmd;
        EXPECT_EQ(stRun.strMsg, c.msg) << c.cmd;
    }
}

TEST_F(VSceneCmdTest, JsonTextsNameDevicesByTrueAndDisplayNames)
{
    // Both the reply and the message start with the 21-character "vscene json string:\r\n". The
    // reply names devices by true name, and reading does not set the changed flag.
    T_Run stRun = RunCmd("vscene getjson V");
    ASSERT_EQ(stRun.strRsp.rfind("vscene json string:\r\n", 0), 0u);
    Json::Value objTrue = ParseJsonText(stRun.strRsp.substr(21));
    Json::Value objShown = ParseJsonText(stRun.strMsg.substr(21));
    EXPECT_EQ(objTrue[0]["layouts"][0]["txListArray"][0][0]["devices"][0]["trueName"].asString(),
              FindDevice(m_strTx)->GetTrueName());
    EXPECT_EQ(objShown[0]["name"].asString(), "V");
    EXPECT_FALSE(stRun.bChanged);

    // The layout prefix "vscene layout json string:\r\n" is 28 characters, and the text keeps only
    // layout O.
    stRun = RunCmd("vscene layout getjson V O");
    Json::Value objLayout = ParseJsonText(stRun.strRsp.substr(28));
    ASSERT_EQ(objLayout[0]["layouts"].size(), 1u);
    EXPECT_EQ(objLayout[0]["layouts"][0]["name"].asString(), "O");
}

TEST_F(VSceneCmdTest, UpdatesReplaceLayoutsAndSendEachText)
{
    // Change the stored layout, then put the saved form back: the plain layout's wall text is sent.
    RunCmd("vscene changetx V L Nobody");
    // Putting the saved scene back restores the sources and sends L's wall text plus an empty
    // text. The later source change then works on the restored grid.
    T_Run stRun = RunCmd("vscene update V L [" + SceneJson() + "]");
    EXPECT_EQ(stRun.strRsp, "vscene update V L success");
    EXPECT_EQ(stRun.vecSent, (std::vector<std::string>{Wall(), ""}));
    EXPECT_TRUE(stRun.bChanged);
    Json::Value objJson = ParseJsonText(RunCmd("vscene getjson V").strRsp.substr(21));
    EXPECT_EQ(objJson[0]["layouts"][0]["txListArray"][0].size(), 2u);
    EXPECT_EQ(RunCmd("vscene rx changetx V L 0 1 Cam").vecSent,
              (std::vector<std::string>{"matrix set " + m_strTx + " " + m_strRxb}));

    // A long scene name: the reply is whole, up to its success word.
    const std::string strLong(150, 'n');
    std::string strLongScene = SceneJson();
    // The first quoted "V" is the scene name, so the copy differs only in name, and both scenes
    // load together.
    strLongScene.replace(strLongScene.find("\"V\""), 3, "\"" + strLong + "\"");
    LoadVScenesFromSystemJson(ParseJsonText("[" + SceneJson() + "," + strLongScene + "]"));
    stRun = RunCmd("vscene update " + strLong + " L [" + strLongScene + "]");
    // The 150-character name must appear whole in the reply, up to "success".
    EXPECT_EQ(stRun.strRsp, "vscene update " + strLong + " L success");
    EXPECT_EQ(stRun.vecSent, (std::vector<std::string>{Wall(), ""}));

    // A layout update whose JSON holds ";" in a screen name arrives whole.
    std::string strOnly =
        "{\"name\":\"V\",\"n\":1,\"m\":2,\"layouts\":[{\"name\":\"O\",\"compositescreens\":["
        "{\"name\":\"S;C\",\"overlay\":1,\"rownum\":1,\"colnum\":1,\"screenseq\":1}]}]}";
    stRun = RunCmd("vscene layout update x [" + strOnly + "]");
    EXPECT_EQ(stRun.strRsp, "vscene layout update success");
    ASSERT_NE(FindVScene("V")->FindLayout("O"), nullptr);
    EXPECT_NE(FindVScene("V")->FindLayout("O")->FindScreen("S;C"), nullptr);
}

// Each case raises the console to INFO, captures stderr around one command and then restores
// ERROR. The same command appears twice so both lines can be matched: the handler's INFO line with
// the message and the resolver's ERROR line.
TEST_F(VSceneCmdTest, RefusalsAreLogged)
{
    struct Case
    {
        std::string cmd;
        std::string log;
    } cases[] = {
        {"vscene active V X",
         "[INFO] CVSceneCmdHandler process Msg:[vscene active V X] --[vscenecmdhandler.cpp:"},
        {"vscene active V X", "[ERROR] ResolveActiveCmd V failed: Layout X does not exist --[vscene.cpp:"},
        {"vscene window open V X SC w 0 0 960 540 Cam",
         "[ERROR] ResolveVSceneWindowOpen V failed: X does not exist --[vscene.cpp:"},
        {"vscene window open V L RX_0_0 w 0 0 960 540 Cam",
         "[ERROR] ResolveVSceneWindowOpen V failed: RX_0_0 does not support overlay --[vscene.cpp:"},
        {"vscene window open V O SC w 0 0 960 540 Nobody",
         "[ERROR] ResolveVscreenOpen V failed: tx Nobody does not exist --[vscene.cpp:"},
        {"vscene window open V O SC w 1 2 99 540 Cam",
         "[ERROR] V InitWindow failed: w hstart:1, vstart:2, hsize:99, vsize:540 --[vscene.cpp:"},
        {"vscene window close V O SC w9",
         "[ERROR] ResolveVscreenClose V failed: w9 does not exist --[vscene.cpp:"},
        {"vscene window adjust V O S9 w 0 0 400 400",
         "[ERROR] ResolveVscreenAdjust V failed: S9 does not exist --[vscene.cpp:"},
        {"vscene window move V X SC w up",
         "[ERROR] ResolveVscreenMove V failed: X does not exist --[vscene.cpp:"},
        {"vscene rx changetx V X 0 1 Cam",
         "[ERROR] ResolveVSceneRxChangetx V failed: X does not exist --[vscene.cpp:"},
        {"vscene screen changetx V L SC Cam",
         "[ERROR] vscene screen changetx V L SC Cam failed --[vscene.cpp:"},
    };
    for (const Case& c : cases)
    {
        kxlog::ConfigureConsole(log4cpp::Priority::INFO);
        testing::internal::CaptureStderr();
        RunCmd(c.cmd);
        std::string strLog = testing::internal::GetCapturedStderr();
        kxlog::ConfigureConsole(log4cpp::Priority::ERROR);
        EXPECT_NE(strLog.find(c.log), std::string::npos) << c.cmd << "\n" << strLog;
    }
}
