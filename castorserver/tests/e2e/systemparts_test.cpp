// The system parts as API clients meet them: "param", "private", "source" and "update" requests to the
// real castorserver, the files it keeps (param.properties, SystemConfig.json and SystemConfig.qzo), the
// link LED's GPIO value file and the network settings file.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <json/json.h>
#include <sys/stat.h>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
const std::string kTx = "TQ31-00AABBCC0301";
const std::string kRx = "RQ31-00AABBCC0302";

// SetUp does not start the server, so a test can prepare SystemConfig.json, GPIO files or the
// network file before StartAndConnect.
class SystemPartsTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        ASSERT_TRUE(m_objChannel.Start());
    }

    void StartAndConnect()
    {
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(*m_pClient));
        Drain(*m_pClient);
    }

    // A new client replaces the one that was connected to the old server. The old server's Process
    // is released before the pid file is removed and a new server starts.
    void Restart()
    {
        m_pClient.reset(new ApiClient());
        m_pServer.reset();
        unlink(kPidFile);
        StartAndConnect();
    }

    void BringDevicesOnline()
    {
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        kxtest::Udp objReporter("127.0.0.1", 0);
        ASSERT_TRUE(objReporter.SendTo(
            "127.0.0.1", 7070,
            DeviceListReport("devicelist is " + kTx + "@10.77.0.20@lobby@ " + kRx + "@10.77.0.21@@ \n")));
        // The endpoint event shows the list was taken, without polling the records.
        ASSERT_TRUE(m_pClient->WaitEvent("notify endpoint + ", nullptr, Ms(5000))) << ReadLog();
        Drain(*m_pClient);
    }

    // The 0x2006 item must match i_strMsg, or the reply itself when i_strMsg is empty. For
    // example, Expect("update fw X", "update fw X fail", "0") wants that text in both places and
    // "0" in item 0x2005.
    void Expect(const std::string& i_strCmd, const std::string& i_strRsp, const std::string& i_strResult,
                const std::string& i_strMsg = "")
    {
        ApiFrame stFrame;
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_pClient->Call(i_strCmd, Ms(10000), &stFrame)) << i_strCmd;
        EXPECT_EQ(i_strResult, stFrame.Item(0x2005)) << i_strCmd;
        EXPECT_EQ((i_strMsg.empty() ? i_strRsp : i_strMsg) + "\r\n\r\n", stFrame.Item(0x2006)) << i_strCmd;
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    // The client is created with the fixture, so the first StartAndConnect has one; Restart
    // replaces it.
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

TEST_F(SystemPartsTest, ParamValuesAreStoredAndSurviveARestart)
{
    StartAndConnect();
    // A set is written to param.properties at once, as key=value lines.
    Expect("param set k1 v1", "param set k1 v1 success", "2");
    EXPECT_EQ(kxtest::ReadFile(kxtest::WebRoot() + "param.properties"), "k1=v1\n");
    // A key with no value, nokey, is left out of the info rather than failing the whole get.
    Expect("param get k1 nokey", "param info:\r\nk1 v1\r\n", "2");
    // Commands joined by ';' run in order, and their replies come back joined by ';' in one frame.
    Expect("param set a 1;param get a", "param set a 1 success;param info:\r\na 1\r\n", "2");
    // A key holding '=' is refused.
    Expect("param set a=b c", "unknown command", "2");
    Restart();
    Expect("param get k1 a", "param info:\r\nk1 v1\r\na 1\r\n", "2");
    Expect("param delete k1 zz", "delete param: k1 zz", "2");
    // The delete is saved on its own: the file and a restart show it with no clear in between.
    EXPECT_EQ(kxtest::ReadFile(kxtest::WebRoot() + "param.properties"), "a=1\n");
    Restart();
    Expect("param get k1 a", "param info:\r\na 1\r\n", "2");
    Expect("param clear", "param clear", "2");
    EXPECT_EQ(kxtest::ReadFile(kxtest::WebRoot() + "param.properties"), "1\n");
    Restart();
    Expect("param get a", "param info:\r\n", "2");
}

// An accepted import answers "0" in item 0x2005, not param's "2". It asks the channel for the
// matrix and is saved to both files.
TEST_F(SystemPartsTest, ProjectImportIsSavedToBothFiles)
{
    StartAndConnect();
    std::string strProject = kxtest::WebRoot() + "project.json";
    kxtest::WriteFile(strProject, "{\"devices\":[{\"@hostname\":\"" + kTx +
                                      "\",\"@name\":\"stage\"}],\"scenes\":[],\"canvas\":[]}");
    std::string strCmd = "private updateprojectjson " + strProject;
    Expect(strCmd, strCmd + " success", "0");
    EXPECT_FALSE(m_objChannel.RequestsWith("matrix get").empty());
    ASSERT_TRUE(kxtest::WaitFor([] { return kxtest::FileExists(JsonPath()); }, Ms(8000)));
    std::string strJson = kxtest::ReadFile(JsonPath());
    // The first line break is the last byte, so the JSON is one line ending in a newline.
    EXPECT_EQ(strJson.find('\n'), strJson.size() - 1) << strJson;
    Json::Value objRoot;
    ASSERT_TRUE(Json::Reader().parse(strJson, objRoot)) << strJson;
    ASSERT_TRUE(objRoot["devicelist"].isArray());
    bool bFound = false;
    for (const Json::Value& objDevice : objRoot["devicelist"])
    {
        bFound = bFound ||
                 (objDevice["devName"].asString() == kTx && objDevice["aliasName"].asString() == "stage");
    }
    EXPECT_TRUE(bFound) << strJson;
    EXPECT_TRUE(objRoot["sysconf"].isMember("devsrenable")) << strJson;
    ASSERT_TRUE(kxtest::WaitFor([] { return kxtest::FileExists(XmlPath()); }, Ms(8000)));
    std::string strXml = kxtest::ReadFile(XmlPath());
    EXPECT_EQ(strXml.find(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qzo ver=\"1.0\" custom_multicast_ip=\"0\">"),
              0u)
        << strXml;
    // Each child is searched for from just past the previous one, which checks their order. A
    // missing child leaves nLast unchanged, so the later children are still checked.
    size_t nLast = 0;
    for (const char* pszChild :
         {"<devices", "<scenes", "<wscenes", "<wscene2s", "<mscenes", "<videowalls", "<canvas"})
    {
        size_t nPos = strXml.find(pszChild, nLast);
        EXPECT_NE(nPos, std::string::npos) << pszChild << "\n" << strXml;
        nLast = nPos == std::string::npos ? nLast : nPos + 1;
    }
}

// Each refused import answers "fail" with "0", leaves no SystemConfig.json behind and sends the
// channel nothing.
TEST_F(SystemPartsTest, FilesOutsideTheConfigurationAreRefused)
{
    StartAndConnect();
    kxtest::WriteFile("/tmp/project.json", "{\"devices\":[]}");
    // The link itself lies inside WebRoot but points outside it, and is refused just like the
    // direct /tmp path.
    ASSERT_EQ(symlink("/tmp/project.json", (kxtest::WebRoot() + "link.json").c_str()), 0);
    kxtest::WriteFile(kxtest::WebRoot() + "zone.json", "{not json");
    for (const std::string& strCmd : {"private updateprojectjson " + kxtest::WebRoot() + "missing.json",
                                      std::string("private updateprojectjson /tmp/project.json"),
                                      "private updateprojectjson " + kxtest::WebRoot() + "link.json",
                                      "private updatezonejson " + kxtest::WebRoot() + "zone.json"})
    {
        Expect(strCmd, strCmd + " fail", "0");
    }
    // An unknown subcommand with an argument carries "0", while a lone word carries "2".
    Expect("private foo a", "unknown command", "0");
    Expect("private x", "unknown command", "2");
    std::this_thread::sleep_for(Ms(3600));
    EXPECT_FALSE(kxtest::FileExists(JsonPath()));
    EXPECT_TRUE(m_objChannel.RequestsWith("matrix get").empty());
    EXPECT_NE(ReadLog().find("outside the configuration folder"), std::string::npos);
}

// A section loaded from the stored file, canvaslist, must survive the save that the zone import
// sets off. The appearance of "sysconf" shows that save was written.
TEST_F(SystemPartsTest, StoredSectionsSurviveASave)
{
    const std::string strKept = "{\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"c1\"}]},"
                                "\"devicelist\":[]}";
    kxtest::WriteFile(JsonPath(), strKept);
    StartAndConnect();
    ASSERT_TRUE(kxtest::WaitFor([] { return kxtest::FileExists(XmlPath()); }, Ms(8000)));
    std::string strZone = kxtest::WebRoot() + "myzones.json";
    kxtest::WriteFile(strZone, "{\"zones\":[]}");
    Expect("private updatezonejson " + strZone, "private updatezonejson " + strZone + " success", "0");
    ASSERT_TRUE(kxtest::WaitFor(
        [] { return kxtest::ReadFile(JsonPath()).find("sysconf") != std::string::npos; }, Ms(8000)));
    Json::Value objBefore, objAfter;
    ASSERT_TRUE(Json::Reader().parse(strKept, objBefore));
    ASSERT_TRUE(Json::Reader().parse(kxtest::ReadFile(JsonPath()), objAfter));
    EXPECT_EQ("c1", objAfter["canvaslist"]["item"][0]["name"].asString());
    // A zone file that is no array holds no zone.
    EXPECT_TRUE(kxtest::WaitFor([] { return kxtest::ReadFile(kxtest::WebRoot() + "zonecfg.json") == "{}"; },
                                Ms(5000)));
}

// Runs its test once for each malformed SystemConfig.json text given below.
class MalformedConfiguration : public SystemPartsTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(MalformedConfiguration, IsKeptAside)
{
    kxtest::WriteFile(JsonPath(), GetParam());
    StartAndConnect();
    // The unreadable text is kept byte for byte in a .bad file, and the server still answers
    // requests.
    EXPECT_EQ(kxtest::ReadFile(JsonPath() + ".bad"), GetParam());
    Expect("param set k v", "param set k v success", "2");
}

INSTANTIATE_TEST_SUITE_P(SystemPartsTest, MalformedConfiguration,
                         ::testing::Values("{\"devicelist\": [",
                                           // Nested beyond the reader's limit.
                                           "{\"devicelist\": " + std::string(2000, '[') +
                                               std::string(2000, ']') + "}"));

// lobby is the transmitter's alias from BringDevicesOnline. Both set and get reach the channel
// with its reported name.
TEST_F(SystemPartsTest, SourceCommandsReachTransmittersOnly)
{
    StartAndConnect();
    BringDevicesOnline();
    m_objChannel.On("source get", {Fake::Seq(), Fake::Send("0bcsource " + kTx + " hdmi1\n")});
    Expect("source set lobby hdmi1", "set lobby's source to hdmi1", "2");
    EXPECT_EQ(m_objChannel.RequestsWith("source set"),
              std::vector<std::string>{"source set " + kTx + " hdmi1"});
    std::string strGet = m_pClient->Call("source get lobby", Ms(10000));
    EXPECT_NE(strGet.find("source " + kTx + " hdmi1"), std::string::npos) << strGet;
    // A query runs at once inside a batch too.
    std::string strBatch = m_pClient->Call("param set z 1;source get lobby", Ms(10000));
    EXPECT_NE(strBatch.find("source " + kTx + " hdmi1"), std::string::npos) << strBatch;
    size_t nSent = m_objChannel.Requests().size();
    // A receiver, an unknown name, an extra word and a line break inside the text are each
    // unknown. None of them adds a channel request.
    for (const std::string& strCmd :
         {"source set " + kRx + " hdmi1", std::string("source set nobody hdmi1"),
          std::string("source get lobby x"), std::string("source set lobby\nx y")})
    {
        Expect(strCmd, "unknown command", "2");
    }
    EXPECT_EQ(m_objChannel.Requests().size(), nSent);
}

TEST_F(SystemPartsTest, UpdateOfUnknownDevicesFails)
{
    StartAndConnect();
    // An unknown device gives "fail" with "0"; with no name at all, the command is unknown with
    // "2".
    Expect("update fw X", "update fw X fail", "0");
    Expect("update fw", "unknown command", "2");
}

// gpio53's value file is seeded with "x", so any write shows up. Nothing writes it at start, and
// the client's request turns it to "1".
TEST_F(SystemPartsTest, LinkLedShowsRequests)
{
    const std::string strFirst = "/sys/class/gpio/gpio53/value";
    mkdir("/sys/class/gpio/gpio53", 0755);
    kxtest::WriteFile(strFirst, "x");
    m_pServer = StartServer();
    ASSERT_TRUE(m_pServer);
    std::this_thread::sleep_for(Ms(600));
    EXPECT_EQ(kxtest::ReadFile(strFirst), "x"); // no request yet
    ASSERT_TRUE(ConnectRegistered(*m_pClient));
    EXPECT_TRUE(kxtest::WaitFor([&] { return kxtest::ReadFile(strFirst) == "1"; }, Ms(3000)));
}

// Only gpio113 exists here, and it takes the "1" instead.
TEST_F(SystemPartsTest, LinkLedFallsBackToTheSecondGpio)
{
    const std::string strSecond = "/sys/class/gpio/gpio113/value";
    mkdir("/sys/class/gpio/gpio113", 0755);
    kxtest::WriteFile(strSecond, "x");
    StartAndConnect();
    Expect("param get k", "param info:\r\n", "2");
    EXPECT_TRUE(kxtest::WaitFor([&] { return kxtest::ReadFile(strSecond) == "1"; }, Ms(3000)));
}

// Without /etc/kxinterface the system manager fails to start, and the LED file keeps its "x" while
// param requests still work.
TEST_F(SystemPartsTest, NoNetworkFileNoLed)
{
    unlink("/etc/kxinterface");
    const std::string strFirst = "/sys/class/gpio/gpio53/value";
    mkdir("/sys/class/gpio/gpio53", 0755);
    kxtest::WriteFile(strFirst, "x");
    StartAndConnect();
    Expect("param get k", "param info:\r\n", "2");
    std::this_thread::sleep_for(Ms(800));
    EXPECT_EQ(kxtest::ReadFile(strFirst), "x");
    EXPECT_NE(ReadLog().find("CSystemManager Init failed."), std::string::npos);
}

TEST_F(SystemPartsTest, DeliveredServerPropertiesAreOwnerOnly)
{
    struct stat stInfo;
    ASSERT_EQ(stat((kxtest::WebRoot() + "server.properties").c_str(), &stInfo), 0);
    // Masking with 0777 keeps just the permission bits; 0600 means read and write for the owner
    // alone.
    EXPECT_EQ(stInfo.st_mode & 0777, 0600u);
}
} // namespace
