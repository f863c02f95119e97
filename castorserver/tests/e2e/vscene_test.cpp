// Video-wall scenes as API clients meet them: "vscene" requests to the real castorserver, the texts its
// router sends to a scripted legacy command channel on 127.0.0.1:7441, and the saved "vscenelist".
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
const std::string kTx = "TQ31-00AABBCC0601";
const std::string kRxA = "RQ38-00AABBCC0602";
const std::string kRxB = "RQ38-00AABBCC0603";
const std::string kMrx = "MQ31-00AABBCC0604";
// The name kRxB takes once the RQ38:DEC rule written in SetUp replaces its prefix; SetUp waits for
// this name in the "matrix get" reply before any test runs.
const std::string kRxBTrue = "DEC-00AABBCC0603";

// Scene V is a 1 x 2 wall of kRxA and kRxB with two layouts: L puts kTx on both cells, and O has
// composite screen SC (overlay 1, 1 row by 2 columns) with kMrx as its sequence-1 view device. The
// update tests also send this text inline, so editing it changes what those updates must send.
const std::string kScene =
    "{\"name\":\"V\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"" + kRxA + "\"},{\"devName\":\"" + kRxB +
    "\"}]],\"layouts\":[{\"name\":\"L\",\"txListArray\":[[{\"devices\":[{\"devName\":\"" + kTx +
    "\"}]},{\"devices\":[{\"devName\":\"" + kTx +
    "\"}]}]]},{\"name\":\"O\",\"compositescreens\":[{\"name\":\"SC\",\"overlay\":1,\"rownum\":1,\"colnum\":2,"
    "\"screenseq\":1,\"vpdevices\":[{\"name\":\"" +
    kMrx + "\",\"sequence\":1}]}]}]}";

// Before each test the fixture starts the server on a fixed configuration, reports the device list
// and aliases kTx as "Cam".
class VSceneE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        // The rules are written before the server starts: TQ31 names are transmitters, and RQ38
        // and MQ31 names are receivers. The TRUENAME_REPLACEMENT pairs give the ENC- and DEC- true
        // names that replies and getjson show.
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38 MQ31\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
        unlink((kxtest::WebRoot() + "SystemConfig.qzo").c_str());
        // Besides V, the list holds "Big" with m=100000, which the server refuses while loading.
        // "vscene get" therefore lists V alone.
        kxtest::WriteFile(JsonPath(), "{\"devicelist\":[{\"devName\":\"" + kMrx + "\"}],\"vscenelist\":[" +
                                          kScene + ",{\"name\":\"Big\",\"n\":1,\"m\":100000}]}");
        // The channel listens before the server starts, so every text the router sends is recorded
        // from the first one.
        ASSERT_TRUE(m_objChannel.Start());
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
        const std::string strReport =
            DeviceListReport("devicelist is " + kTx + "@10.77.0.20@@ " + kRxA + "@10.77.0.21@@ " + kRxB +
                             "@10.77.0.22@@ " + kMrx + "@10.77.0.23@@ \n");
        // SetUp goes on only once "matrix get" shows kRxBTrue, so the tests find all four devices
        // known. If that does not happen within 10 s, the server log is printed.
        ASSERT_TRUE(ReportUntilListed(strReport, *m_pClient, "matrix get", kRxBTrue, Ms(10000))) << ReadLog();
        // Dropping the frames still queued lets the next Call read the reply to its own request.
        Drain(*m_pClient);
        // The transmitter's alias, set through the API.
        m_pClient->Call("config set device alias " + kTx + " Cam", Ms(5000));
        // The alias reply is drained unchecked.
        Drain(*m_pClient);
    }

    void Expect(const std::string& i_strCmd, const std::string& i_strRsp)
    {
        ApiFrame stFrame;
        // The reply must match exactly, including the blank-line terminator, and the frame's item
        // 0x2005 must read "2". EXPECT lets the test go on after a mismatch.
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_pClient->Call(i_strCmd, Ms(10000), &stFrame)) << i_strCmd;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << i_strCmd;
    }

    std::vector<std::string> RequestsSince(size_t i_uMark)
    {
        // The 300 ms pause lets texts still on their way reach the channel before the list is
        // read.
        std::this_thread::sleep_for(Ms(300));
        std::vector<std::string> vecAll = m_objChannel.Requests();
        // The mark is clamped to the list size. With a mark of 5 and 3 recorded requests, begin +
        // 3 is end, so the result is empty instead of starting past the end.
        return std::vector<std::string>(vecAll.begin() + long(std::min(i_uMark, vecAll.size())),
                                        vecAll.end());
    }

    // Request texts are kept in arrival order. One element is one request, so commands joined by
    // ";" inside one element were sent together.
    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

TEST_F(VSceneE2ETest, ListActivateAndWindows)
{
    EXPECT_NE(std::string::npos, ReadLog().find("VScene ParseSystemJson Big failed")) << ReadLog();
    // The reply names the scene, then its layouts.
    Expect("vscene get", "vscene list:\r\nV L O\r\n");
    // Activating L sends one request. For each receiver in row order it holds a "vw ... 0 0 0 0"
    // text followed by a matrix set from kTx.
    const std::string strWall = "vw " + kRxA + " 0 0 0 0;matrix set " + kTx + " " + kRxA + ";vw " + kRxB +
                                " 0 0 0 0;matrix set " + kTx + " " + kRxB;
    size_t uMark = m_objChannel.Requests().size();
    Expect("vscene active V L", "vscene active V L success");
    EXPECT_EQ(std::vector<std::string>{strWall}, RequestsSince(uMark));
    // Unknown names are handled differently by each verb. "active" with an unknown layout answers
    // "unknown command", "layout getjson" gives an empty JSON string, and an unknown scene is
    // named in the failure.
    Expect("vscene active V X", "unknown command");
    Expect("vscene layout getjson V X", "vscene layout json string:\r\n\r\n");
    Expect("vscene layout getjson Z L", "vscene layout getjson Z L failure: Z does not exist");
    Expect("vscene foo", "unknown command");

    uMark = m_objChannel.Requests().size();
    // A 1920 x 1080 window named by the alias reaches kMrx as one request. It carries the device
    // name kTx and the geometry 0_0_960_1080 with stretch, followed by the overlay mode.
    Expect("vscene window open V O SC w1 0 0 1920 1080 Cam",
           "vscene window open V O SC w1 0 0 1920 1080 Cam success");
    EXPECT_EQ(std::vector<std::string>{"multiview set " + kMrx + " " + kTx +
                                       ":1:0_0_960_1080:stretch ;multiview set " + kMrx + " mode overlay"},
              RequestsSince(uMark));
    uMark = m_objChannel.Requests().size();
    Expect("vscene window open V L RX_0_0 w1 0 0 960 540 Cam",
           "vscene window open V L RX_0_0 w1 0 0 960 540 Cam failure");
    Expect("vscene window open Z O SC w1 0 0 960 540 Cam", "Z does not exist");
    // Neither refused open sends anything.
    EXPECT_TRUE(RequestsSince(uMark).empty());
}

TEST_F(VSceneE2ETest, UpdatesAreWholeAndStoreEveryField)
{
    // The scene as the save writes it.
    std::string strSaved;
    // The poll below waits until the file parses and its vscenelist holds exactly one scene, since
    // Big was dropped at load.
    Expect("vscene active V L", "vscene active V L success");
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            Json::Value objRoot;
            if (!Json::Reader().parse(kxtest::ReadFile(JsonPath()), objRoot) ||
                objRoot["vscenelist"].size() != 1)
            {
                return false;
            }
            strSaved = Json::FastWriter().write(objRoot["vscenelist"][0]);
            // FastWriter ends its output with a newline. Removing it lets the saved scene sit
            // inline in a command.
            strSaved.pop_back();
            return true;
        },
        Ms(20000)))
        << kxtest::ReadFile(JsonPath());
    // Changing L's transmitter first means the wall texts after the update show that the saved
    // text replaced the layout.
    Expect("vscene changetx V L Nobody", "vscene changetx V L Nobody success");

    size_t uMark = m_objChannel.Requests().size();
    Expect("vscene update V L [" + strSaved + "]", "vscene update V L success");
    const std::string strWall = "vw " + kRxA + " 0 0 0 0;matrix set " + kTx + " " + kRxA + ";vw " + kRxB +
                                " 0 0 0 0;matrix set " + kTx + " " + kRxB;
    EXPECT_EQ(std::vector<std::string>{strWall}, RequestsSince(uMark));
    std::string strJson = m_pClient->Call("vscene getjson V", Ms(10000));
    Json::Value objScenes;
    // The reply has a header before the JSON array, so parsing starts at the first '['.
    ASSERT_TRUE(Json::Reader().parse(strJson.substr(strJson.find('[')), objScenes)) << strJson;
    const Json::Value& objTx = objScenes[0]["layouts"][0]["txListArray"][0];
    ASSERT_EQ(objTx.size(), 2u);
    EXPECT_EQ(objTx[0]["devices"][0]["trueName"].asString(), "ENC-00AABBCC0601");
    EXPECT_EQ(objTx[1]["devices"][0]["trueName"].asString(), "ENC-00AABBCC0601");
    uMark = m_objChannel.Requests().size();
    // Row 0, column 1 of V is kRxB, so only its matrix set is sent, with Cam replaced by kTx.
    Expect("vscene rx changetx V L 0 1 Cam", "vscene rx changetx V L 0 1 Cam success");
    EXPECT_EQ(std::vector<std::string>{"matrix set " + kTx + " " + kRxB}, RequestsSince(uMark));

    // An update without scene and layout names is refused.
    Expect("vscene update [" + strSaved + "]", "unknown command");
    // The ";" in "S;C" sits inside the JSON array and does not split the command.
    Expect("vscene layout update "
           "[{\"name\":\"V\",\"n\":1,\"m\":2,\"layouts\":[{\"name\":\"O\",\"compositescreens\":"
           "[{\"name\":\"S;C\",\"overlay\":1,\"rownum\":1,\"colnum\":2}]}]}]",
           "vscene layout update success");
}
// A ";" after an update's JSON array starts the next command of the batch, and both run; words after the
// array make the update unusable: "unknown command", nothing sent.
TEST_F(VSceneE2ETest, UpdateJoinedToAnotherCommandRunsBoth)
{
    const std::string strUpdate = "vscene update V L [" + kScene + "]";
    const std::string strWall = "vw " + kRxA + " 0 0 0 0;matrix set " + kTx + " " + kRxA + ";vw " + kRxB +
                                " 0 0 0 0;matrix set " + kTx + " " + kRxB;
    size_t uMark = m_objChannel.Requests().size();
    // The reply joins both answers with ";". The channel gets one request: the wall texts followed
    // by the matrix set, with "Cam" replaced by kTx.
    Expect(strUpdate + ";matrix set Cam " + kRxA, "vscene update V L success;matrix set Cam " + kRxA);
    EXPECT_EQ(std::vector<std::string>{strWall + ";matrix set " + kTx + " " + kRxA}, RequestsSince(uMark));
    uMark = m_objChannel.Requests().size();
    Expect(strUpdate + " now", "unknown command");
    // After the refused update, the joined matrix set still runs. The requests since the mark hold
    // only its text, so the refused updates sent nothing.
    Expect(strUpdate + " now;matrix set Cam " + kRxB, "unknown command;matrix set Cam " + kRxB);
    EXPECT_EQ(std::vector<std::string>{"matrix set " + kTx + " " + kRxB}, RequestsSince(uMark));
}
} // namespace
