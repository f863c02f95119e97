// The matrix, mv and mview handlers: replies, the device commands they hand on (collected by a batch
// sink, or by the chip-family path for the bidirectional links) and the records they change.
#include "cmdhandler.h"
#include "device_matrix.h"
#include "mvcmdhandler.h"
#include "mviewcmdhandler.h"
#include "qlntcmd.h"
#include "registry_fixture.h"

#include <memory>

namespace
{
// Handlers hand their device commands to the sink through AppendRsp. This override keeps them in
// arrival order, so tests can compare the exact list.
class CollectingSink : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_vecCmds.push_back(i_strCmd); }
    std::vector<std::string> m_vecCmds;
};

// What one handler run leaves behind: the reply and message, the commands collected by the sink,
// and the config-changed flag.
struct T_HandlerRun
{
    T_RspMsg stRsp;
    std::vector<std::string> vecSent;
    bool bCfgChanged = false;
};

// Runs a command as a part of a batch would: its device commands go to the sink.
T_HandlerRun RunHandler(const std::string& i_strCmd, bool i_bWithSink = true)
{
    // The sink is declared before the handler, so it is destroyed after it and outlives every
    // AppendRsp the handler makes.
    CollectingSink objSink("batch", nullptr);
    // With i_bWithSink false the handler gets no sink. The bidirectional test uses this form
    // together with SetDoHandler.
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, i_bWithSink ? &objSink : nullptr));
    // The calls run in this order: split the words, preprocess, then process into the reply.
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_HandlerRun stRun;
    pHandler->process(stRun.stRsp);
    // Copied only after process, once the handler has appended every command.
    stRun.vecSent = objSink.m_vecCmds;
    stRun.bCfgChanged = pHandler->GetCfgChanged();
    return stRun;
}

// Six devices; the display names "Cam", "Wall" and "Multi" are what the commands use. m_strOffRx
// is made with false, and the ALL_RX test expects it to be left out.
class SwitchingHandlersTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        m_strTx = NewName("TQ31");
        m_strTx2 = NewName("TQ31");
        m_strRx = NewName("RQ38");
        m_strRx2 = NewName("RQ38");
        m_strOffRx = NewName("RQ38");
        m_strMrx = NewName("MQ31");
        MakeDevice(m_strTx, true, "Cam");
        MakeDevice(m_strTx2, true);
        MakeDevice(m_strRx, true);
        MakeDevice(m_strRx2, true, "Wall");
        MakeDevice(m_strOffRx, false);
        MakeDevice(m_strMrx, true, "Multi");
    }
    // Drops any chip-path lambda, because it captures a test's local vector and must not be called
    // after the test ends.
    void TearDown() override { CQlntCmd::SetDoHandler(nullptr); }

    // Dereferences the lookup directly, so it is only for the names made in SetUp.
    static std::string TrueOf(const std::string& i_strName) { return FindDevice(i_strName)->GetTrueName(); }

    std::string m_strTx, m_strTx2, m_strRx, m_strRx2, m_strOffRx, m_strMrx;
};

TEST_F(SwitchingHandlersTest, MalformedCommandsAreUnknown)
{
    // Covers a capitalised verb, missing or extra words, unknown verbs and an unknown device. Each
    // must answer "unknown command" with result 2, send nothing and leave the config unchanged.
    for (const char* pszCmd :
         {"matrix", "matrix Set A B", "matrix set", "matrix foo x y", "matrix video", "matrix video set Cam",
          "matrix serial set Cam", "matrix infrared set Cam", "matrix bidirection infrared2 set Cam",
          "matrix bidirection infrared2 set Cam Wall x", "matrix infrared2 set NOSUCH api", "mv", "mv set",
          "mv foo", "mview", "mview foo", "mview set", "mview set audio Multi",
          "mview set audio Multi separate"})
    {
        T_HandlerRun stRun = RunHandler(pszCmd);
        EXPECT_EQ("unknown command", stRun.stRsp.strRsp) << pszCmd;
        EXPECT_EQ(2u, stRun.stRsp.u32Result) << pszCmd;
        EXPECT_TRUE(stRun.vecSent.empty()) << pszCmd;
        EXPECT_FALSE(stRun.bCfgChanged) << pszCmd;
    }
}

TEST_F(SwitchingHandlersTest, MatrixSetSendsDeviceNamesAndEchoesTheCommand)
{
    // The receiver words are a true name and the display name "Wall", with a comma between the
    // pairs. All names go out as device names, joined into one command with " , " between the
    // pairs.
    std::string strCmd = "matrix set Cam " + TrueOf(m_strRx) + ",Cam Wall";
    T_HandlerRun stRun = RunHandler(strCmd);
    EXPECT_EQ(
        std::vector<std::string>{"matrix set " + m_strTx + " " + m_strRx + " , " + m_strTx + " " + m_strRx2},
        stRun.vecSent);
    EXPECT_EQ(strCmd, stRun.stRsp.strRsp);
    EXPECT_EQ(strCmd, stRun.stRsp.strMsg);
    // Reply and message both echo the input unchanged, and the result is 2 even on success.
    EXPECT_EQ(2u, stRun.stRsp.u32Result);
    EXPECT_TRUE(stRun.bCfgChanged);

    // The records answer "matrix get" without any device command.
    T_HandlerRun stGet = RunHandler("matrix get");
    EXPECT_TRUE(stGet.vecSent.empty());
    // strRsp lists true names and strMsg display names, one "tx rx" pair per CRLF line.
    EXPECT_NE(std::string::npos, stGet.stRsp.strRsp.find(TrueOf(m_strTx) + " " + TrueOf(m_strRx) + "\r\n"))
        << stGet.stRsp.strRsp;
    EXPECT_NE(std::string::npos, stGet.stRsp.strMsg.find("Cam Wall\r\n")) << stGet.stRsp.strMsg;
    EXPECT_EQ(0u, stGet.stRsp.strRsp.find("matrix information:\r\n"));
    EXPECT_FALSE(stGet.bCfgChanged);
}

TEST_F(SwitchingHandlersTest, AllRxStandsForEveryOnlineReceiver)
{
    // ALL_RX as the only receiver word becomes the list of online receivers. m_strOffRx must not
    // appear, and neither must the word itself.
    T_HandlerRun stRun = RunHandler("matrix set " + m_strTx2 + " ALL_RX");
    ASSERT_EQ(1u, stRun.vecSent.size());
    const std::string& strSent = stRun.vecSent[0];
    EXPECT_EQ(0u, strSent.find("matrix set " + m_strTx2 + " "));
    EXPECT_NE(std::string::npos, strSent.find(m_strRx));
    EXPECT_NE(std::string::npos, strSent.find(m_strRx2));
    EXPECT_EQ(std::string::npos, strSent.find(m_strOffRx));
    EXPECT_EQ(std::string::npos, strSent.find("ALL_RX"));

    // With a second receiver word the group word is not expanded.
    stRun = RunHandler("matrix set Cam Wall ALL_RX");
    // With two receiver words, ALL_RX is passed on literally after Wall's device name.
    EXPECT_EQ(std::vector<std::string>{"matrix set " + m_strTx + " " + m_strRx2 + " ALL_RX"}, stRun.vecSent);
}

TEST_F(SwitchingHandlersTest, SignalSetsAndGets)
{
    // The signal word stays in the command that is sent, and the names are mapped as for plain
    // "matrix set".
    T_HandlerRun stRun = RunHandler("matrix video set Cam Wall");
    EXPECT_EQ(std::vector<std::string>{"matrix video set " + m_strTx + " " + m_strRx2}, stRun.vecSent);
    EXPECT_EQ("matrix video set Cam Wall", stRun.stRsp.strRsp);
    EXPECT_TRUE(stRun.bCfgChanged);
    stRun = RunHandler("matrix serial set Cam Wall");
    EXPECT_EQ(std::vector<std::string>{"matrix serial set " + m_strTx + " " + m_strRx2}, stRun.vecSent);

    T_HandlerRun stGet = RunHandler("matrix video get");
    EXPECT_TRUE(stGet.vecSent.empty());
    EXPECT_EQ(0u, stGet.stRsp.strRsp.find("matrix video information:\r\n"));
    EXPECT_NE(std::string::npos, stGet.stRsp.strMsg.find("Cam Wall\r\n")) << stGet.stRsp.strMsg;
}

TEST_F(SwitchingHandlersTest, BidirectionalLinksGoToTheChipPath)
{
    std::vector<std::string> vecChip;
    CQlntCmd::SetDoHandler([&](const std::string& i_strCmd, std::string&) { vecChip.push_back(i_strCmd); });
    // Without a sink these commands leave only through the chip path. "api" is not a device, yet
    // it passes through unchanged.
    T_HandlerRun stRun = RunHandler("matrix infrared2 set Cam api", false);
    EXPECT_EQ("matrix infrared2 set Cam api", stRun.stRsp.strRsp);
    EXPECT_TRUE(stRun.bCfgChanged);
    stRun = RunHandler("matrix bidirection serial2 set Cam Wall", false);
    EXPECT_EQ("matrix bidirection serial2 set Cam Wall", stRun.stRsp.strRsp);
    // "bidirection serial2 Cam Wall" becomes one serial2 command holding both directions: "tx
    // single rx,rx single tx".
    EXPECT_EQ((std::vector<std::string>{"matrix infrared2 set " + m_strTx + " api",
                                        "matrix serial2 set " + m_strTx + " single " + m_strRx2 + "," +
                                            m_strRx2 + " single " + m_strTx}),
              vecChip);
}

TEST_F(SwitchingHandlersTest, MvSetAndTheMvGetAnswer)
{
    T_HandlerRun stRun = RunHandler("mv set Wall 2 a b");
    EXPECT_EQ(std::vector<std::string>{"mv set " + m_strRx2 + " 2 a b"}, stRun.vecSent);
    // The reply drops the "mv set " prefix and keeps the display name "Wall", while the sent
    // command uses its device name.
    EXPECT_EQ("Wall 2 a b", stRun.stRsp.strRsp);
    EXPECT_EQ(2u, stRun.stRsp.u32Result);

    // Uses the last 12 characters of the transmitter's name behind "0x". ParseMvInfo maps that
    // form back to the true name in the reply and to "Cam" in strMsg. It turns ";" into a space
    // and "\n\n" into CRLF, and leaves the unknown line as it is.
    std::string strMac = m_strTx.substr(m_strTx.size() - 12);
    std::string strMsg;
    std::string strAnswer =
        "mv information:\r\n" + m_strRx2 + ";0x" + strMac + " 1\n\nRX9 ffffffffffff9 ab\r\n";
    EXPECT_EQ("mv information:\r\n" + m_strRx2 + " " + TrueOf(m_strTx) + " 1\r\nRX9 ffffffffffff9 ab\r\n",
              ParseMvInfo(strAnswer, strMsg));
    EXPECT_EQ("mv information:\r\nWall Cam 1\r\nRX9 ffffffffffff9 ab\r\n", strMsg);
    // An empty answer gives an empty result.
    EXPECT_EQ("", ParseMvInfo("", strMsg));
}

TEST_F(SwitchingHandlersTest, MviewCommandsFromTheLayout)
{
    std::string strSources, strMode, strEcho, strShown;
    // Each known source becomes "<device>:1:x:y:w:h". The unknown "X9" becomes NULL with the same
    // ":1" inserted. The mode goes in a separate command, and echo and shown keep the input text.
    ASSERT_TRUE(BuildMviewCommands("mview set Multi tile Cam:0:0:960:540 X9:960:0:960:540", strSources,
                                   strMode, strEcho, strShown));
    EXPECT_EQ("multiview set " + m_strMrx + " " + m_strTx + ":1:0:0:960:540 NULL:1:960:0:960:540",
              strSources);
    EXPECT_EQ("multiview set " + m_strMrx + " mode tile", strMode);
    EXPECT_EQ("mview set Multi tile Cam:0:0:960:540 X9:960:0:960:540", strEcho);
    EXPECT_EQ("mview set Multi tile Cam:0:0:960:540 X9:960:0:960:540", strShown);
    // The receiver's record keeps the layout without the ":1". The status is 4 after tile and 3
    // after overlay.
    EXPECT_EQ(m_strTx + ":0:0:960:540 NULL:960:0:960:540", FindDevice(m_strMrx)->GetTxName());
    EXPECT_EQ(4, FindDevice(m_strMrx)->GetRxStatus());

    ASSERT_TRUE(BuildMviewCommands("mview set " + m_strMrx + " overlay " + m_strTx, strSources, strMode,
                                   strEcho, strShown));
    EXPECT_EQ("multiview set " + m_strMrx + " mode overlay", strMode);
    // Given device names, the shown text is rewritten in display names.
    EXPECT_EQ("mview set Multi overlay Cam", strShown);
    EXPECT_EQ(3, FindDevice(m_strMrx)->GetRxStatus());

    // Without "tile" or "overlay" only the mode command says tile.
    ASSERT_TRUE(BuildMviewCommands("mview set Multi Cam", strSources, strMode, strEcho, strShown));
    EXPECT_EQ("multiview set " + m_strMrx + " mode tile", strMode);
    // The missing mode word leaves an empty field, hence the double space in the echo, while the
    // mode command still says tile.
    EXPECT_EQ("mview set Multi  Cam", strEcho);

    // A layout with no sources, or an unknown receiver, makes the build fail.
    EXPECT_FALSE(BuildMviewCommands("mview set Multi", strSources, strMode, strEcho, strShown));
    EXPECT_FALSE(BuildMviewCommands("mview set Nobody tile", strSources, strMode, strEcho, strShown));
}

TEST_F(SwitchingHandlersTest, MviewSetAnswersSuccessOrFailure)
{
    T_HandlerRun stRun = RunHandler("mview set Multi tile");
    // Both commands travel as one string joined by ";". With no layout, the first one carries no
    // sources.
    EXPECT_EQ(
        std::vector<std::string>{"multiview set " + m_strMrx + ";multiview set " + m_strMrx + " mode tile"},
        stRun.vecSent);
    // Unlike "matrix set", the reply appends " success" or " failure" to the command text.
    EXPECT_EQ("mview set Multi tile success", stRun.stRsp.strRsp);
    EXPECT_TRUE(stRun.bCfgChanged);

    stRun = RunHandler("mview set Multi tile Cam:0:0:960:540");
    EXPECT_EQ("mview set Multi tile Cam:0:0:960:540 success", stRun.stRsp.strRsp);
    T_HandlerRun stGet = RunHandler("mview get");
    EXPECT_TRUE(stGet.vecSent.empty());
    EXPECT_NE(std::string::npos, stGet.stRsp.strMsg.find("Multi tile Cam:0:0:960:540\r\n"))
        << stGet.stRsp.strMsg;

    // A receiver that is offline, of another model or unknown: failure, nothing sent.
    FindDevice(m_strMrx)->SetOnline(false);
    stRun = RunHandler("mview set Multi overlay Cam");
    EXPECT_EQ("mview set Multi overlay Cam failure", stRun.stRsp.strRsp);
    EXPECT_TRUE(stRun.vecSent.empty());
    EXPECT_EQ(3, FindDevice(m_strMrx)->GetRxStatus()); // the layout is kept on the record
    stRun = RunHandler("mview set Wall tile Cam");
    EXPECT_EQ("mview set Wall tile Cam failure", stRun.stRsp.strRsp);
    stRun = RunHandler("mview set Nobody tile Cam");
    EXPECT_EQ("mview set Nobody tile Cam failure", stRun.stRsp.strRsp);
    EXPECT_TRUE(stRun.vecSent.empty());
}

TEST_F(SwitchingHandlersTest, MviewAudio)
{
    T_HandlerRun stRun = RunHandler("mview set audio Multi follow");
    EXPECT_EQ(std::vector<std::string>{"multiview set " + m_strMrx + " audio follow"}, stRun.vecSent);
    EXPECT_EQ("mview set audio Multi follow success", stRun.stRsp.strRsp);
    // Unlike "mview set audio Multi separate", which is an unknown command, these malformed or
    // misdirected audio sets answer with failure.
    stRun = RunHandler("mview set audio Multi sideways x");
    EXPECT_EQ("mview set audio Multi sideways x failure", stRun.stRsp.strRsp);
    stRun = RunHandler("mview set audio Wall follow");
    EXPECT_EQ("mview set audio Wall follow failure", stRun.stRsp.strRsp);
    EXPECT_TRUE(stRun.vecSent.empty());
    T_HandlerRun stGet = RunHandler("mview get audio");
    // The audio listing has its own header, distinct from the one for layouts.
    EXPECT_EQ(0u, stGet.stRsp.strRsp.find("mview audio information:\r\n"));
}
} // namespace
