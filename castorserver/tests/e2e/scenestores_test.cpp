// Canvases, prescenes, presets and zones as API clients meet them: requests to the real castorserver,
// the texts its router sends to a scripted legacy command channel on 127.0.0.1:7441, and the files
// prescene.json, preset.json and zonecfg.json it writes.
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
// The model prefixes TQ31, RQ38 and MQ31 match the TX and RX lines that SetUp writes to
// device.properties, so kTx is taken as a transmitter and kRxA, kRxB and kMrx as receivers.
const std::string kTx = "TQ31-00AABBCC0701";
const std::string kRxA = "RQ38-00AABBCC0702";
const std::string kRxB = "RQ38-00AABBCC0703";
const std::string kMrx = "MQ31-00AABBCC0704";
// This path lies outside the web root and is not in SetUp's list, so SetUp unlinks it separately;
// only ZonesFromTheFixedFile creates it.
const char* const kZoneFile = "/home/ubuntu/zone/zone.json";

class SceneStoresE2ETest : public CastorLabTest
{
  protected:
    // Each test starts from a web root with no saved stores, because a file left by an earlier
    // test would be read when the next server starts (ZonesWithoutAFile, for one, expects an empty
    // zone answer).
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38 MQ31\n");
        for (const char* pszFile : {"SystemConfig.json", "SystemConfig.qzo", "prescene.json", "preset.json",
                                    "zonecfg.json", "zonefifo"})
        {
            unlink((kxtest::WebRoot() + pszFile).c_str());
        }
        unlink(kZoneFile);
        // The channel is started before any server so that the router's first texts find it
        // listening; the ASSERT ends the test here if it can't start.
        ASSERT_TRUE(m_objChannel.Start());
    }

    // Uses the order the tests rely on: server, client, device list, then the alias Cam. Tests
    // that call it get a server that knows four devices and a source named Cam.
    void StartAndConnect()
    {
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
        // Each device is listed as name@ip@@, separated by spaces, with a newline ending the
        // report.
        const std::string strReport =
            DeviceListReport("devicelist is " + kTx + "@10.77.0.30@@ " + kRxA + "@10.77.0.31@@ " + kRxB +
                             "@10.77.0.32@@ " + kMrx + "@10.77.0.33@@ \n");
        // Seeing kRxB in the "matrix get" reply proves the report was taken in. The log is printed
        // if it never shows.
        ASSERT_TRUE(ReportUntilListed(strReport, *m_pClient, "matrix get", kRxB, Ms(10000))) << ReadLog();
        Drain(*m_pClient);
        // Later commands name the source Cam and expect kTx in the channel texts, so this alias
        // must be set before any of them.
        Expect("config set device alias " + kTx + " Cam", kTx + "'s alias is Cam", "2");
    }

    // Compares the whole reply, including its "\r\n\r\n" ending, plus item 0x2005 of the reply
    // frame. The tests expect "0", "1" or "2" there depending on the command, not a single success
    // value.
    void Expect(const std::string& i_strCmd, const std::string& i_strRsp, const std::string& i_strCode)
    {
        ApiFrame stFrame;
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_pClient->Call(i_strCmd, Ms(10000), &stFrame)) << i_strCmd;
        EXPECT_EQ(i_strCode, stFrame.Item(0x2005)) << i_strCmd;
    }

    // The channel's requests that arrived since the mark, after a short quiet time.
    std::vector<std::string> RequestsSince(size_t i_uMark)
    {
        // The 300 ms pause lets texts that the server sends after replying still be counted.
        std::this_thread::sleep_for(Ms(300));
        std::vector<std::string> vecAll = m_objChannel.Requests();
        // The mark is clamped with min, so a mark past the end gives an empty vector rather than
        // an iterator beyond end(). For example, a mark of 5 against 3 requests starts at
        // begin()+3, which is end().
        return std::vector<std::string>(vecAll.begin() + long(std::min(i_uMark, vecAll.size())),
                                        vecAll.end());
    }

    // The file once it parses and passes the check (the delayed writer takes about 3 s).
    static Json::Value WaitJsonFile(const std::string& i_strName,
                                    const std::function<bool(const Json::Value&)>& i_fnOk)
    {
        Json::Value objRoot;
        EXPECT_TRUE(kxtest::WaitFor(
            [&]
            {
                // The value is reset on each try so that a half-parsed earlier attempt can't pass
                // the check. On timeout the last parsed value is still returned, and the file's
                // text is printed with the failure.
                objRoot = Json::Value();
                return Json::Reader().parse(kxtest::ReadFile(kxtest::WebRoot() + i_strName), objRoot) &&
                       i_fnOk(objRoot);
            },
            Ms(10000)))
            << kxtest::ReadFile(kxtest::WebRoot() + i_strName);
        return objRoot;
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    // The client is built with the fixture. PreSceneEntryOfAClearedAliasIsLeftOutAfterTheNextSave
    // replaces it with a fresh client after dropping the server.
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

TEST_F(SceneStoresE2ETest, CanvasLayoutReachesItsReceivers)
{
    const std::string strUnknown = "RQ38-00AABBCC07FF";
    // Canvas c holds kRxA with margins in its left half and strUnknown, which is absent from the
    // device list, in its right half; layout L has one window w1 fed by kTx. Key names such as
    // marginbotton are kept exactly as the server reads them.
    kxtest::WriteFile(
        kxtest::WebRoot() + "SystemConfig.json",
        "{\"devicelist\":[],\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"c\",\"hsize\":3840,"
        "\"vsize\":2160,\"devices\":[{\"rx\":\"" +
            kRxA +
            "\",\"tlh\":0,\"tlv\":0,\"brh\":1920,\"brv\":1080,\"rotate\":0,\"marginleft\":10,"
            "\"marginright\":10,\"margintop\":12,\"marginbotton\":12},{\"rx\":\"" +
            strUnknown +
            "\",\"tlh\":1920,\"brh\":3840,\"brv\":1080}],\"layouts\":[{\"name\":\"L\","
            "\"windows\":[{\"name\":\"w1\",\"tx\":\"" +
            kTx + "\"}]}]}]}}");
    StartAndConnect();
    Expect("canvas get", "canvas layout list:\r\nc L\r\n", "2");
    // Only kRxA gets a text: the receiver the device list doesn't know is not addressed.
    const std::string strText = "vw canvas 26 55 4973 4944 0 " + kRxA + " " + kTx;
    size_t uMark = m_objChannel.Requests().size();
    Expect("canvas active c L", "canvas active c L success", "2");
    EXPECT_EQ(std::vector<std::string>{strText}, RequestsSince(uMark));
    uMark = m_objChannel.Requests().size();
    // Cam is kTx's alias, so changing the window's source to Cam resends the same text, naming
    // kTx.
    Expect("canvas window changetx c L w1 Cam", "canvas window changetx c L w1 Cam success", "2");
    EXPECT_EQ(std::vector<std::string>{strText}, RequestsSince(uMark));
    // An unknown layout is reported in the reply text, with the same code "2" as a success.
    Expect("canvas active c nosuch", "nosuch does not exist", "2");

    ApiFrame stFrame;
    std::string strJson = m_pClient->Call("canvas getjson c", Ms(10000), &stFrame);
    ASSERT_EQ(0u, strJson.find("canvas json string:\r\n{\r\n")) << strJson;
    Json::Value objCanvas;
    // Skipping 21 characters drops "canvas json string:" (19 characters) and its "\r\n", so
    // parsing starts at the opening brace.
    ASSERT_TRUE(Json::Reader().parse(strJson.substr(21), objCanvas)) << strJson;
    EXPECT_EQ(kRxA, objCanvas["rxArray"][0]["trueName"].asString());
    // The receiver missing from the device list is still listed, but with empty alias and true
    // names.
    EXPECT_EQ("", objCanvas["rxArray"][1]["aliasName"].asString());
    EXPECT_EQ("", objCanvas["rxArray"][1]["trueName"].asString());
    EXPECT_EQ(kTx, objCanvas["layouts"][0]["windows"][0]["tx"].asString());
    // The query made no record of the unknown receiver (a new receiver would join the prescenes).
    EXPECT_EQ(std::string::npos, m_pClient->Call("prescene get 1", Ms(10000)).find(strUnknown));
    // The new source is saved with the canvas.
    WaitJsonFile("SystemConfig.json", [](const Json::Value& i_objRoot)
                 { return i_objRoot["canvaslist"]["item"][0]["layouts"][0]["windows"][0]["tx"] == "Cam"; });
}

TEST_F(SceneStoresE2ETest, NewReceiverOfADeviceListIsWrittenIntoPreScenes)
{
    // Unlike StartAndConnect, only kTx and kRxA are reported and no alias is set.
    m_pServer = StartServer();
    ASSERT_TRUE(m_pServer);
    ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
    const std::string strReport =
        DeviceListReport("devicelist is " + kTx + "@10.77.0.30@@ " + kRxA + "@10.77.0.31@@ \n");
    ASSERT_TRUE(ReportUntilListed(strReport, *m_pClient, "matrix get", kRxA, Ms(10000))) << ReadLog();
    // No other request: the device list alone has the file written.
    WaitJsonFile("prescene.json",
                 [](const Json::Value& i_objRoot)
                 {
                     // Three prescenes are expected, each holding kRxA with the text "null" as its
                     // source; the transmitter gets no entry.
                     if (!i_objRoot.isArray() || i_objRoot.size() != 3)
                     {
                         return false;
                     }
                     for (const Json::Value& objScene : i_objRoot)
                     {
                         const Json::Value& objMatrix = objScene["matrix"];
                         if (objMatrix.size() != 1 || objMatrix[0]["rx"] != kRxA ||
                             objMatrix[0]["tx"] != "null")
                         {
                             return false;
                         }
                     }
                     return true;
                 });
}

TEST_F(SceneStoresE2ETest, PreScenes)
{
    StartAndConnect();
    // Plan 4 is refused, so only plans 1 to 3 exist. The two spaces before "success" are part of
    // the reply.
    Expect("prescene set name 4 foo", "prescene set name 4 foo : 4 does not exist", "1");
    Expect("prescene set name 1 lobby", "prescene set name 1 lobby :  success", "1");
    Json::Value objFile = WaitJsonFile("prescene.json", [](const Json::Value& i_objRoot)
                                       { return i_objRoot.size() == 3 && i_objRoot[0]["name"] == "lobby"; });
    EXPECT_EQ(1, objFile[0]["sequence"].asInt());
    const std::string strFile = kxtest::ReadFile(kxtest::WebRoot() + "prescene.json");
    // The file must be tab-indented with CRLF line ends, and "autoapply" must be the first key of
    // the first plan.
    EXPECT_NE(std::string::npos, strFile.find("[\r\n\t{\r\n\t\t\"autoapply\" : false,\r\n")) << strFile;
    Expect("prescene set source 1 " + kRxA + " Cam", "prescene set source 1 " + kRxA + " Cam :  success",
           "1");
    size_t uMark = m_objChannel.Requests().size();
    Expect("prescene apply 1", "prescene apply 1 : success", "1");
    // One text covers the whole plan: entries are joined by " , ", unset receivers get null, and
    // the alias Cam is sent as kTx.
    EXPECT_EQ(
        std::vector<std::string>{"matrix set null " + kMrx + " , " + kTx + " " + kRxA + " , null " + kRxB},
        RequestsSince(uMark));
    uMark = m_objChannel.Requests().size();
    Expect("prescene apply 7", "prescene apply 7 : 7 does not exist", "1");
    Expect("prescene get 9", "prescene info:\r\n", "0");
    Expect("prescene set autoapply 1 yes", "unknown command", "1");
    // An unknown plan, an empty get and the unknown autoapply form send nothing to the channel.
    // Plan 9's info is empty, with code "0".
    EXPECT_TRUE(RequestsSince(uMark).empty());
}

// A receiver removed before a save is out of every plan from that save on: the plan applied right after
// it names only the receivers still there.
TEST_F(SceneStoresE2ETest, PreSceneAppliedRightAfterASaveLeavesOutARemovedReceiver)
{
    StartAndConnect();
    Expect("prescene set source 1 " + kRxB + " Cam", "prescene set source 1 " + kRxB + " Cam :  success",
           "1");
    // The remove reply is only checked for naming kRxB.
    EXPECT_NE(std::string::npos, m_pClient->Call("config set device remove " + kRxB, Ms(10000)).find(kRxB));
    // Renaming is the save that drops the removed kRxB from plan 1, which had just been given
    // kRxB's source.
    Expect("prescene set name 1 probe", "prescene set name 1 probe :  success", "1");
    size_t uMark = m_objChannel.Requests().size();
    Expect("prescene apply 1", "prescene apply 1 : success", "1");
    EXPECT_EQ(std::vector<std::string>{"matrix set null " + kMrx + " , null " + kRxA}, RequestsSince(uMark));
}

// An entry of the file that names a receiver by its alias is out of the plans from the first save after
// the alias is cleared, though a save since the file was read had found it.
TEST_F(SceneStoresE2ETest, PreSceneEntryOfAClearedAliasIsLeftOutAfterTheNextSave)
{
    StartAndConnect();
    Expect("config set device alias " + kRxB + " rxb", kRxB + "'s alias is rxb", "2");
    // The alias has to reach SystemConfig.json before the restart, so that the next server knows
    // rxb.
    ASSERT_TRUE(kxtest::WaitFor(
        [] {
            return kxtest::ReadFile(kxtest::WebRoot() + "SystemConfig.json").find("\"rxb\"") !=
                   std::string::npos;
        },
        kxtest::Scaled(Ms(10000))));
    // Server and client are dropped, then prescene.json is written by hand so that the next start
    // reads an entry naming the receiver by alias.
    m_pServer.reset();
    m_pClient.reset(new kxtest::ApiClient());
    kxtest::WriteFile(kxtest::WebRoot() + "prescene.json",
                      "[{\"sequence\":1,\"name\":\"p\",\"autoapply\":false,"
                      "\"matrix\":[{\"rx\":\"rxb\",\"tx\":\"Cam\"}]}]");
    StartAndConnect();
    Expect("prescene set name 1 before", "prescene set name 1 before :  success", "1");
    size_t uMark = m_objChannel.Requests().size();
    Expect("prescene apply 1", "prescene apply 1 : success", "1");
    const std::vector<std::string> vecBefore = RequestsSince(uMark);
    ASSERT_EQ(1u, vecBefore.size());
    // The first save still resolves rxb to kRxB and Cam to kTx.
    EXPECT_NE(std::string::npos, vecBefore[0].find(kTx + " " + kRxB)) << vecBefore[0];
    const std::string strRestore = m_pClient->Call("config set device restorefactory rxb", Ms(10000));
    EXPECT_NE(std::string::npos, strRestore.find("rxb")) << strRestore;
    Expect("prescene set name 1 after", "prescene set name 1 after :  success", "1");
    uMark = m_objChannel.Requests().size();
    Expect("prescene apply 1", "prescene apply 1 : success", "1");
    const std::vector<std::string> vecAfter = RequestsSince(uMark);
    ASSERT_EQ(1u, vecAfter.size());
    // After the alias is cleared by restorefactory and the plan is saved again, no text names rxb.
    EXPECT_EQ(std::string::npos, vecAfter[0].find("rxb")) << vecAfter[0];
}

// Entries read from prescene.json are checked against the records at the first save after the start: an
// entry of a receiver that has no record any more is out of the plan applied right after that save.
TEST_F(SceneStoresE2ETest, PreSceneEntryOfTheFileForAGoneReceiverIsLeftOutFromTheFirstSave)
{
    const std::string strGone = "RQ38-00AABBCC07EE";
    // Every receiver of the device list is in every plan already, so nothing is saved before the test's
    // own save.
    std::string strFile = "[";
    // Each of the three plans lists every receiver of the device list plus strGone, so nothing
    // differs that would cause a save before the rename.
    for (int nPlan = 1; nPlan <= 3; ++nPlan)
    {
        strFile += std::string(nPlan == 1 ? "" : ",") + "{\"sequence\":" + std::to_string(nPlan) +
                   ",\"name\":\"p\",\"autoapply\":false,\"matrix\":[{\"rx\":\"" + kRxA + "\",\"tx\":\"" +
                   kTx + "\"},{\"rx\":\"" + kRxB + "\",\"tx\":\"null\"},{\"rx\":\"" + kMrx +
                   "\",\"tx\":\"null\"},{\"rx\":\"" + strGone + "\",\"tx\":\"" + kTx + "\"}]}";
    }
    kxtest::WriteFile(kxtest::WebRoot() + "prescene.json", strFile + "]");
    StartAndConnect();
    Expect("prescene set name 1 saved", "prescene set name 1 saved :  success", "1");
    size_t uMark = m_objChannel.Requests().size();
    Expect("prescene apply 1", "prescene apply 1 : success", "1");
    // strGone is missing from the applied text, while the three listed receivers keep their order
    // and sources.
    EXPECT_EQ(
        std::vector<std::string>{"matrix set null " + kMrx + " , " + kTx + " " + kRxA + " , null " + kRxB},
        RequestsSince(uMark));
}

TEST_F(SceneStoresE2ETest, Presets)
{
    StartAndConnect();
    Expect("preset get", "preset info:\r\n[]\r\n", "0");
    // Slots 0 and 100, an extra argument and applying slot 100 are all answered as unknown
    // commands.
    for (const char* pszCmd : {"preset save 100", "preset save 0", "preset save 1 2", "preset apply 100"})
    {
        Expect(pszCmd, "unknown command", "1");
    }
    // Cam is routed to kRxA first, so that preset 1 records a real source.
    m_pClient->Call("matrix set Cam " + kRxA, Ms(10000));
    Expect("preset save 1", "preset save 1", "1");
    Json::Value objFile =
        WaitJsonFile("preset.json", [](const Json::Value& i_objRoot) { return i_objRoot.size() == 1; });
    EXPECT_EQ(1, objFile[0]["sequence"].asInt());
    EXPECT_TRUE(objFile[0]["saved"].asBool());
    EXPECT_EQ((Json::Value(kRxA)), objFile[0]["matrix"][0]["rx"]);
    EXPECT_EQ("Cam", objFile[0]["matrix"][0]["tx"].asString());
    EXPECT_EQ(kRxB, objFile[0]["matrix"][1]["rx"].asString());
    // Presets store an unset receiver as upper-case NULL, where prescenes use null; kMrx is not
    // recorded.
    EXPECT_EQ("NULL", objFile[0]["matrix"][1]["tx"].asString());
    // Clearing kRxA means that applying the preset must bring kTx back.
    m_pClient->Call("matrix set NULL " + kRxA, Ms(10000));
    size_t uMark = m_objChannel.Requests().size();
    Expect("preset apply 1", "preset apply 1", "1");
    // The saved source Cam is sent as kTx, and only the two receivers that were saved appear.
    EXPECT_EQ(std::vector<std::string>{"matrix set " + kTx + " " + kRxA + " , NULL " + kRxB},
              RequestsSince(uMark));
}

TEST_F(SceneStoresE2ETest, ZonesWithoutAFile)
{
    StartAndConnect();
    // With no zone file, get returns an empty object, code "0". A bare "zone" gets code "2", while
    // "zone foo" gets code "1".
    Expect("zone get", "zone json string:\r\n{}", "0");
    Expect("zone foo", "unknown command", "1");
    Expect("zone", "unknown command", "2");
}

TEST_F(SceneStoresE2ETest, ZonesFromTheFixedFile)
{
    // A failure of mkdir, such as the directory already existing, is ignored; only the write that
    // follows matters.
    mkdir("/home/ubuntu/zone", 0755);
    kxtest::WriteFile(
        kZoneFile, "[{\"name\":\"z1\",\"rx\":[],\"mrx\":[],\"tx\":[],\"videowall\":[{\"name\":\"vw1\"}]}]");
    StartAndConnect();
    // Each name asked for gives one array slot: zone z1 as read, and null for the unknown name.
    Expect(
        "zone get z1 nosuch",
        "zone json string:\r\n[\r\n\t{\r\n\t\t\"mrx\" : [],\r\n\t\t\"name\" : \"z1\",\r\n\t\t\"rx\" : [],\r\n"
        "\t\t\"tx\" : [],\r\n\t\t\"videowall\" : [\r\n\t\t\t{\r\n\t\t\t\t\"name\" : \"vw1\"\r\n\t\t\t}\r\n"
        "\t\t]\r\n\t},\r\n\tnull\r\n]\r\n",
        "0");
    const std::string strFifo = kxtest::WebRoot() + "zonefifo";
    // The FIFO has no writer, so a plain open for reading would wait for one.
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0600));
    auto tStart = std::chrono::steady_clock::now();
    Expect("private updatezonejson " + strFifo, "private updatezonejson " + strFifo + " fail", "0");
    // The update must fail within 5 s rather than wait on the pipe.
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, Ms(5000));
    // The failed update leaves the zones read from the fixed file unchanged.
    Expect("zone get",
           "zone json string:\r\n[\r\n\t{\r\n\t\t\"mrx\" : [],\r\n\t\t\"name\" : \"z1\",\r\n"
           "\t\t\"rx\" : [],\r\n\t\t\"tx\" : [],\r\n\t\t\"videowall\" : [\r\n\t\t\t{\r\n"
           "\t\t\t\t\"name\" : \"vw1\"\r\n\t\t\t}\r\n\t\t]\r\n\t}\r\n]\r\n",
           "0");
    unlink(strFifo.c_str());
}
} // namespace
