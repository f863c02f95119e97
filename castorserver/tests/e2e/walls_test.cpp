// Video walls and scenes as API clients meet them: "vw", "vw2" and "scene" requests to the real
// castorserver, the texts its router sends to a scripted legacy command channel on 127.0.0.1:7441,
// and the "vwlist" and "scenelist" sections of SystemConfig.json.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <json/json.h>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
const std::string kTx = "TQ31-00AABBCC0501";
const std::string kRxA = "RQ38-00AABBCC0502";
const std::string kRxB = "RQ38-00AABBCC0503";
const std::string kMrx = "MQ31-00AABBCC0504";
// These are the true names after the TQ31:ENC and RQ38:DEC rules. Replies and "vw get" show them,
// while texts to the channel keep the device names.
const std::string kTxTrue = "ENC-00AABBCC0501";
const std::string kRxATrue = "DEC-00AABBCC0502";
const std::string kRxBTrue = "DEC-00AABBCC0503";

// SetUp starts only the channel. Each test writes the configuration it wants and then calls
// StartAndConnect, and Restart starts the server again on what it saved.
class WallsE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38 MQ31\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
        // Each test starts from its own configuration only.
        unlink(JsonPath().c_str());
        unlink((kxtest::WebRoot() + "SystemConfig.qzo").c_str());
        // The channel keeps running across restarts, so request marks taken before a restart stay
        // valid.
        ASSERT_TRUE(m_objChannel.Start());
    }

    void StartAndConnect()
    {
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
        const std::string strReport =
            DeviceListReport("devicelist is " + kTx + "@10.77.0.20@@ " + kRxA + "@10.77.0.21@@ " + kRxB +
                             "@10.77.0.22@@ " + kMrx + "@10.77.0.23@@ \n");
        // Waits for kRxBTrue in the "matrix get" reply and prints the log if it is not there
        // within 10 s.
        ASSERT_TRUE(ReportUntilListed(strReport, *m_pClient, "matrix get", kRxBTrue, Ms(10000))) << ReadLog();
        Drain(*m_pClient);
    }

    void Restart()
    {
        // The client is replaced before the server goes. The stale pid file is removed before the
        // next start.
        m_pClient.reset(new ApiClient());
        m_pServer.reset();
        unlink(kPidFile);
        StartAndConnect();
    }

    void Expect(const std::string& i_strCmd, const std::string& i_strRsp)
    {
        ApiFrame stFrame;
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_pClient->Call(i_strCmd, Ms(10000), &stFrame)) << i_strCmd;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << i_strCmd;
    }

    // The channel's requests that arrived since the mark, after a short quiet time.
    std::vector<std::string> RequestsSince(size_t i_uMark)
    {
        std::this_thread::sleep_for(Ms(300));
        std::vector<std::string> vecAll = m_objChannel.Requests();
        // Clamping keeps the start inside the list; a mark past the end gives an empty result.
        return std::vector<std::string>(vecAll.begin() + long(std::min(i_uMark, vecAll.size())),
                                        vecAll.end());
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

TEST_F(WallsE2ETest, WallIsSavedAndSurvivesARestart)
{
    StartAndConnect();
    // TX-1 is not a reported device. The wall is still created and the reply repeats TX-1, yet "vw
    // get" shows null for the transmitter and every cell.
    Expect("vw add w 2 2 TX-1", "videowall item w create and assign TX-1 to it");
    const std::string strInfo =
        "Video wall information:\r\nw null\r\nRow 1: null null\r\nRow 2: null null\r\n";
    Expect("vw get", strInfo);
    // This is the expected save, with keys in alphabetical order. A wall given only its size gets
    // zero bezel gaps and stretch_type "stretch".
    const std::string strSaved =
        "\"vwlist\":[{\"bezelgap\":{\"oh\":0,\"ow\":0,\"vh\":0,\"vw\":0},\"m\":2,\"n\":2,"
        "\"name\":\"w\",\"rxArray\":[[null,null],[null,null]],\"stretch_type\":\"stretch\"}]";
    // The save comes some time after the command, so the file is polled for up to 5 s.
    EXPECT_TRUE(kxtest::WaitFor(
        [&] { return kxtest::ReadFile(JsonPath()).find(strSaved) != std::string::npos; }, Ms(5000)))
        << kxtest::ReadFile(JsonPath());
    // The wall read back from the file must answer "vw get" as before.
    Restart();
    Expect("vw get", strInfo);
    Expect("vw rm w", "videowall item w removed");
    // After removal, stretch on the removed wall, a bare "vw" and "vw2 get" are all refused.
    for (const char* pszCmd : {"vw stretch w Fill", "vw", "vw2 get"})
    {
        Expect(pszCmd, "unknown command");
    }
}

TEST_F(WallsE2ETest, WallTextsReachTheChannel)
{
    StartAndConnect();
    size_t uMark = m_objChannel.Requests().size();
    // The reply writes the size as 1*2 and uses true names. The channel gets one request: a vw
    // text for both receivers and one matrix set naming the transmitter and both receivers.
    Expect("vw add w layout 1 2 " + kTx + " " + kRxA + " " + kRxB,
           "videowall w layout 1*2 " + kTxTrue + " " + kRxATrue + " " + kRxBTrue);
    EXPECT_EQ(std::vector<std::string>{"vw " + kRxA + " 0 1 0 0 " + kRxB + " 0 1 0 1;matrix set " + kTx +
                                       " " + kRxA + " " + kRxB},
              RequestsSince(uMark));
    uMark = m_objChannel.Requests().size();
    Expect("vw bezelgap w 1 2 3 4", "videowall w's bezelgap: 1 2 3 4");
    // The bezel gap goes to every receiver of w in one text.
    EXPECT_EQ(std::vector<std::string>{"vw bezelgap 1 2 3 4 " + kRxA + " " + kRxB}, RequestsSince(uMark));
    Expect("vw add m 1 2 " + kTx, "videowall item m create and assign " + kTx + " to it");
    uMark = m_objChannel.Requests().size();
    // Positions are given as row and column counted from 1. In the text, the last field is the
    // column counted from 0, so kRxA at column 2 gives 1 and kRxB at column 1 gives 0.
    Expect("vw add m " + kRxA + " 1 2 " + kRxB + " 1 1",
           "videowall item m configuration added:\r\n" + kRxA + " 1 2\r\n" + kRxB + " 1 1");
    EXPECT_EQ(std::vector<std::string>{"vw " + kRxA + " 0 1 0 1 " + kRxB + " 0 1 0 0"}, RequestsSince(uMark));
}

TEST_F(WallsE2ETest, RefusedWallCommandsChangeAndSendNothing)
{
    StartAndConnect();
    Expect("vw add m 1 2 " + kTx, "videowall item m create and assign " + kTx + " to it");
    size_t uMark = m_objChannel.Requests().size();
    // kTx given again as the second receiver makes the layout invalid, and the log records it.
    Expect("vw add w2 layout 1 2 " + kTx + " " + kRxA + " " + kTx, "unknown command");
    // Column 3 lies outside the 1 x 2 wall m, and 65 rows on the next line is refused too.
    Expect("vw add m " + kRxA + " 1 1 " + kRxB + " 1 3", "unknown command");
    Expect("vw add big 65 1 " + kTx, "unknown command");
    // The whole line, including its ";"-joined command, gets one "unknown command" and sends
    // nothing.
    Expect("vw pictureparam m 1 2 3 4 5;command " + kRxA + " reboot " + kRxA, "unknown command");
    // The refusals leave m unchanged: its transmitter and one row of empty cells.
    Expect("vw get m", "Video wall information:\r\nm " + kTxTrue + "\r\nRow 1: null null\r\n");
    // Neither w2 nor big was created, so only the header comes back.
    Expect("vw get w2 big", "Video wall information:\r\n");
    EXPECT_TRUE(RequestsSince(uMark).empty());
    EXPECT_NE(std::string::npos, ReadLog().find("ProcessAddLayout get invalid msg:[vw add w2 layout"));
    // Four seconds give any save time to happen before the file is searched for w2.
    std::this_thread::sleep_for(Ms(4000));
    EXPECT_EQ(std::string::npos, kxtest::ReadFile(JsonPath()).find("\"w2\""));
}

TEST_F(WallsE2ETest, ScenesFromTheConfiguration)
{
    // Scene s1 is a 1 x 2 wall with kTx on both cells. Its one wall, w1, covers the whole grid
    // with stretch fit.
    const std::string strScene =
        "{\"name\":\"s1\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"" + kRxA + "\"},{\"devName\":\"" +
        kRxB + "\"}]],\"txListArray\":[[{\"devices\":[{\"devName\":\"" + kTx +
        "\"}]},{\"devices\":[{\"devName\":\"" + kTx +
        "\"}]}]],\"vwConfigList\":[{\"name\":\"w1\",\"pos_row\":0,\"pos_col\":0,\"row_count\":1,"
        "\"col_count\":2,\"stretch_type\":\"fit\"}]}";
    // The vwlist entry big (n=100000) is named in the log and not kept. Afterwards s1_w1, built
    // from the scene, is the only wall.
    kxtest::WriteFile(JsonPath(), "{\"devicelist\":[],\"vwlist\":[{\"name\":\"big\",\"n\":100000,\"m\":1}],"
                                  "\"scenelist\":[" +
                                      strScene + "]}");
    StartAndConnect();
    EXPECT_NE(std::string::npos, ReadLog().find("vwlist: wall [big]")) << ReadLog();
    Expect("scene get", "scene list:\r\n s1");
    const std::string strWall =
        "Video wall information:\r\ns1_w1 " + kTxTrue + "\r\nRow 1: " + kRxATrue + " " + kRxBTrue + "\r\n";
    // The scene's wall is named by scene and wall joined with "_", and it shows true names.
    Expect("vw get s1_w1", strWall);
    // Activation sends one request: the wall positions, bezel gap, stretch type and matrix set, in
    // that order.
    const std::string strTexts = "vw " + kRxA + " 0 1 0 0 " + kRxB + " 0 1 0 1;vw bezelgap 0 0 0 0 " + kRxA +
                                 " " + kRxB + ";vw stretch fit " + kRxA + " " + kRxB + ";matrix set " + kTx +
                                 " " + kRxA + " " + kRxB;
    size_t uMark = m_objChannel.Requests().size();
    Expect("scene active s1", "scene active s1 success");
    EXPECT_EQ(std::vector<std::string>{strTexts}, RequestsSince(uMark));
    // Unknown scenes are refused with two different wordings. "apply" without a JSON array is an
    // unknown command.
    Expect("scene active x", "x does not exist");
    Expect("scene change x " + kTx, "scene x does not exist");
    Expect("scene apply none", "unknown command");

    uMark = m_objChannel.Requests().size();
    // Applying the same scene inline sends the same texts and keeps the wall's name.
    Expect("scene apply [" + strScene + "]", "scene apply success");
    EXPECT_EQ(std::vector<std::string>{strTexts}, RequestsSince(uMark));
    Expect("vw get s1_w1", strWall);
    // The saved file holds s1_w1 as its only wall and s1 as its scene.
    EXPECT_TRUE(kxtest::WaitFor(
        [&]
        {
            Json::Value objRoot;
            return Json::Reader().parse(kxtest::ReadFile(JsonPath()), objRoot) &&
                   objRoot["vwlist"].size() == 1 && objRoot["vwlist"][0]["name"] == "s1_w1" &&
                   objRoot["scenelist"][0]["name"] == "s1";
        },
        Ms(8000)))
        << kxtest::ReadFile(JsonPath());
}
} // namespace
