// Window scenes, multiview scenes and receiver overlays as API clients meet them: "wscene", "wscene2",
// "mscene" and "video_overlay" requests to the real castorserver, the texts its router sends to a scripted
// legacy command channel on 127.0.0.1:7441, and the "wscenelist", "wscene2list" and "mscenelist" sections of
// SystemConfig.json across restarts.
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
const std::string kTx = "TQ31-00AABBCC0601";
const std::string kRxA = "RQ38-00AABBCC0602";
const std::string kRxB = "RQ38-00AABBCC0603";
const std::string kTxTrue = "ENC-00AABBCC0601";
const std::string kMrx = "MQ31-00AABBCC0604";
// RQ66 is a receiver only in the multiview fixture's properties. No fixture puts it in the device
// report.
const std::string kQrx = "RQ66-00AABBCC0605";

// These are the geometry texts expected in video_overlay requests. A window at 960 0 1920 1080
// over the 1 x 2 wall gives kRxA kLeft then kRight, and gives kRxB the reverse.
const std::string kLeft = "1920_1080_0_0_960_1080";
const std::string kRight = "1920_1080_960_0_960_1080";

// No saved configuration is left behind, so each test writes its own with WriteConfig before
// StartAndConnect.
class WSceneE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        // Only TQ31 gets a true-name rule, so receivers keep their own names and StartAndConnect
        // waits for kRxB itself.
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38\nTRUENAME_REPLACEMENT=TQ31:ENC\n");
        unlink(JsonPath().c_str());
        unlink((kxtest::WebRoot() + "SystemConfig.qzo").c_str());
        ASSERT_TRUE(m_objChannel.Start());
    }

    // i_strExtra follows rxArray, so a key it repeats gets a second value. The later one is read:
    // with ",\"m\":100000" the load logs m=100000, not 2.
    static std::string Scene(const std::string& i_strName, const std::string& i_strExtra = "")
    {
        return "{\"name\":\"" + i_strName + "\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"" + kRxA +
               "\"},{\"devName\":\"" + kRxB + "\"}]]" + i_strExtra + "}";
    }
    static void WriteConfig(const std::string& i_strScenes, const char* i_pszList = "wscenelist")
    {
        // Only the list named by i_pszList is written, next to an empty devicelist.
        kxtest::WriteFile(JsonPath(),
                          "{\"devicelist\":[],\"" + std::string(i_pszList) + "\":[" + i_strScenes + "]}");
    }

    void StartAndConnect()
    {
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
        // m_strMoreDevices is appended after the three fixed devices, so it must be set before
        // this runs.
        const std::string strReport =
            DeviceListReport("devicelist is " + kTx + "@10.77.0.20@@ " + kRxA + "@10.77.0.21@@ " + kRxB +
                             "@10.77.0.22@@ " + m_strMoreDevices + "\n");
        // "config get devicelist" is used because no receiver has a true name here.
        ASSERT_TRUE(ReportUntilListed(strReport, *m_pClient, "config get devicelist", kRxB, Ms(10000)))
            << ReadLog();
        Drain(*m_pClient);
    }

    void Restart()
    {
        m_pClient.reset(new ApiClient());
        m_pServer.reset();
        // The old pid file is removed before the restart. The channel keeps running and keeps its
        // recorded requests.
        unlink(kPidFile);
        StartAndConnect();
    }

    // The reply (and the message, when given) with result code 2.
    void Expect(const std::string& i_strCmd, const std::string& i_strRsp, const std::string& i_strMsg = "")
    {
        ApiFrame stFrame;
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_pClient->Call(i_strCmd, Ms(10000), &stFrame)) << i_strCmd;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << i_strCmd;
        // The message item 0x2006 is checked, with the same terminator, only when a message is
        // given.
        if (!i_strMsg.empty())
        {
            EXPECT_EQ(i_strMsg + "\r\n\r\n", stFrame.Item(0x2006)) << i_strCmd;
        }
    }

    std::vector<std::string> RequestsSince(size_t i_uMark)
    {
        std::this_thread::sleep_for(Ms(300));
        std::vector<std::string> vecAll = m_objChannel.Requests();
        // A mark beyond the list is clamped to its end, which gives an empty result.
        return std::vector<std::string>(vecAll.begin() + long(std::min(i_uMark, vecAll.size())),
                                        vecAll.end());
    }

    // Waits for SystemConfig.json to hold the text.
    bool SavedWith(const std::string& i_strText)
    {
        // Polls for up to 8 s and returns true as soon as the text appears, or false on timeout.
        return kxtest::WaitFor(
            [&] { return kxtest::ReadFile(JsonPath()).find(i_strText) != std::string::npos; }, Ms(8000));
    }

    Fake m_objChannel;
    std::string m_strMoreDevices; // further "name@ip@@ " entries of the device-list report
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

TEST_F(WSceneE2ETest, WindowOpenAndCloseReachTheReceiversAndSurviveARestart)
{
    // S1 is a 1 x 2 window scene with no windows yet.
    WriteConfig(Scene("S1"));
    StartAndConnect();
    EXPECT_EQ(kTx + "'s alias is Cam\r\n\r\n",
              m_pClient->Call("config set device alias " + kTx + " Cam", Ms(10000)));
    Expect("wscene get", "wscene list:\r\n S1");

    size_t uMark = m_objChannel.Requests().size();
    const std::string strOpen = "wscene vscreen open S1 w1 960 0 1920 1080 Cam";
    // Both the reply and the 0x2006 message must be the command followed by " success".
    Expect(strOpen, strOpen + " success", strOpen + " success");
    // One request carries an overlay set for each receiver, with layer 1, source kTx and two
    // geometry texts. It ends with one apply naming both receivers.
    EXPECT_EQ(std::vector<std::string>{"video_overlay set -a off " + kRxA + " 1 " + kTx + " " + kLeft + " " +
                                       kRight + ";video_overlay set -a off " + kRxB + " 1 " + kTx + " " +
                                       kRight + " " + kLeft + ";video_overlay apply " + kRxA + " " + kRxB},
              RequestsSince(uMark));
    // The window is saved with its source's device name.
    ASSERT_TRUE(SavedWith("\"tx\":\"" + kTx + "\"")) << kxtest::ReadFile(JsonPath());

    // After the restart, the window comes only from what was saved.
    Restart();
    // getsource gives the source as its true name, although the file stores the device name.
    Expect("wscene vscreen getsource S1", "wscene vscreen source info:\r\n{\r\n\t\"name\" : "
                                          "\"S1\",\r\n\t\"source\" : [\r\n\t\t{\r\n\t\t\t\"layerseq\" "
                                          ": 1,\r\n\t\t\t\"name\" : \"w1\",\r\n\t\t\t\"source\" : \"" +
                                              kTxTrue + "\"\r\n\t\t}\r\n\t]\r\n}\r\n");
    uMark = m_objChannel.Requests().size();
    Expect("wscene vscreen close S1 w1", "wscene vscreen close S1 w1 success");
    // Closing clears both receivers and applies them, again in one request.
    EXPECT_EQ(std::vector<std::string>{"video_overlay clear " + kRxA + ";video_overlay clear " + kRxB +
                                       ";video_overlay apply " + kRxA + " " + kRxB},
              RequestsSince(uMark));
}

TEST_F(WSceneE2ETest, RefusedCommandsSendNothing)
{
    // BIG repeats "m" with 100000, so the load refuses it and logs both sizes.
    WriteConfig(Scene("S1") + "," + Scene("BIG", ",\"m\":100000"));
    StartAndConnect();
    EXPECT_NE(std::string::npos, ReadLog().find("ParseSystemJson BIG failed: n=1, m=100000")) << ReadLog();
    EXPECT_EQ(kTx + "'s alias is Cam\r\n\r\n",
              m_pClient->Call("config set device alias " + kTx + " Cam", Ms(10000)));
    Expect("wscene get", "wscene list:\r\n S1");
    size_t uMark = m_objChannel.Requests().size();
    // The cases are an unknown scene, an unknown source, an unknown verb, an hstart of 2147483000,
    // a malformed video_overlay and a control byte after the source name. Each gets its reply
    // without a text to the channel.
    const std::vector<std::pair<std::string, std::string>> vecCases = {
        {"wscene active S9", "wscene active S9 failure: S9 does not exist"},
        {"wscene vscreen open S9 w1 0 0 1920 1080 " + kTx, "S9 does not exist"},
        {"wscene vscreen change S1 w1 TX9", "wscene vscreen change S1 w1 TX9 failure :TX9 does not exist"},
        {"wscene vscreen move S1 w1 left", "unknown command"},
        {"wscene vscreen open S1 w2 2147483000 0 1920 1080 " + kTx,
         "wscene vscreen open S1 w2 2147483000 0 1920 1080 " + kTx + " failure"},
        {"video_overlay set RX1 1", "unknown command"},
        {"wscene vscreen open S1 w1 0 0 1920 1080 Cam\x01", "unknown command"},
    };
    for (const auto& stCase : vecCases)
    {
        Expect(stCase.first, stCase.second);
    }
    // This check covers every case, because the mark was taken before the first one.
    EXPECT_TRUE(RequestsSince(uMark).empty());
    // The overlay command rewrites the names and answers as typed.
    Expect("video_overlay clear Cam " + kRxB, "video_overlay clear Cam " + kRxB);
    // The mark is still the one from before the refused cases, so this single recorded text also
    // shows they sent nothing.
    EXPECT_EQ(std::vector<std::string>{"video_overlay clear " + kTx + " " + kRxB}, RequestsSince(uMark));
}

TEST_F(WSceneE2ETest, ApplyStoresNothingAndAllowEditSurvives)
{
    // S1 starts with allowedit 1, which must survive a save and a restart.
    WriteConfig(Scene("S1", ",\"allowedit\":1"));
    StartAndConnect();
    // Nothing changed yet: the file stays as written.
    std::this_thread::sleep_for(Ms(1000));
    struct stat stBefore;
    ASSERT_EQ(0, stat(JsonPath().c_str(), &stBefore));
    const std::string strWindows =
        ",\"visualscreens\":[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,"
        "\"hsize\":1920,\"vsize\":1080,\"tx\":\"" +
        kTx + "\"}]";
    size_t uMark = m_objChannel.Requests().size();
    // The applied scene has one full-frame window w1 from kTx. kRxA gets an overlay whose two
    // geometry texts both cover the frame, kRxB, which the window does not reach, is cleared, and
    // both are applied.
    Expect("wscene apply [" + Scene("S1", strWindows) + "]", "wscene apply success");
    EXPECT_EQ(
        std::vector<std::string>{"video_overlay set -a off " + kRxA + " 1 " + kTx +
                                 " 1920_1080_0_0_1920_1080 1920_1080_0_0_1920_1080;video_overlay clear " +
                                 kRxB + ";video_overlay apply " + kRxA + " " + kRxB},
        RequestsSince(uMark));
    // 4.5 s give any save time to happen. An unchanged modification time, to the nanosecond, and
    // no visualscreens in the file show that apply changed only the running scene.
    std::this_thread::sleep_for(Ms(4500));
    struct stat stAfter;
    ASSERT_EQ(0, stat(JsonPath().c_str(), &stAfter));
    EXPECT_EQ(stBefore.st_mtim.tv_sec, stAfter.st_mtim.tv_sec);
    EXPECT_EQ(stBefore.st_mtim.tv_nsec, stAfter.st_mtim.tv_nsec);
    EXPECT_EQ(std::string::npos, kxtest::ReadFile(JsonPath()).find("visualscreens"));

    // A change is saved with allowedit and read back after a restart.
    Expect("wscene active S1", "wscene active S1 success");
    // Activation does save, and the saved scene keeps allowedit.
    ASSERT_TRUE(SavedWith("\"allowedit\":1")) << kxtest::ReadFile(JsonPath());
    Restart();
    Expect("wscene active S1", "wscene active S1 success");
    // After the restart, another activation and save must keep allowedit both in the JSON and, as
    // an attribute, in SystemConfig.qzo.
    std::this_thread::sleep_for(Ms(4500));
    EXPECT_NE(std::string::npos, kxtest::ReadFile(JsonPath()).find("\"allowedit\":1"));
    EXPECT_NE(std::string::npos,
              kxtest::ReadFile(kxtest::WebRoot() + "SystemConfig.qzo").find("allowedit=\"1\""));
}

TEST_F(WSceneE2ETest, SecondKindWindowsSwitchWholeReceivers)
{
    // wscene2list holds S2 and BIG, whose repeated "n" of 65 the load refuses. wscene2 scenes are
    // kept apart from wscene ones, as the empty "wscene get" shows.
    WriteConfig(Scene("S2") + "," + Scene("BIG", ",\"n\":65"), "wscene2list");
    StartAndConnect();
    EXPECT_NE(std::string::npos, ReadLog().find("ParseSystemJson BIG failed: n=65, m=2")) << ReadLog();
    EXPECT_EQ(kTx + "'s alias is Cam\r\n\r\n",
              m_pClient->Call("config set device alias " + kTx + " Cam", Ms(10000)));
    Expect("wscene2 get", "wscene2 list:\r\n S2");
    Expect("wscene get", "wscene list:\r\n");

    size_t uMark = m_objChannel.Requests().size();
    // Positions and sizes here count in wall cells. 0 0 1 1 covers kRxA's cell, so kRxA gets a vw
    // reset and a matrix set from kTx.
    const std::string strOpen = "wscene2 window open S2 w1 0 0 1 1 Cam";
    Expect(strOpen, strOpen + " success");
    EXPECT_EQ(std::vector<std::string>{"vw " + kRxA + " 0 0 0 0;matrix set " + kTx + " " + kRxA},
              RequestsSince(uMark));
    uMark = m_objChannel.Requests().size();
    // w2 starts at column 1 with width 2, so it would end at column 3 of a 2-column wall (the log
    // gives right:3 = 1 + 2). "vscreen" is not a wscene2 verb, and an unknown scene is named in
    // its refusal.
    const std::vector<std::pair<std::string, std::string>> vecRefused = {
        {"wscene2 window open S2 w2 1 0 2 1 Cam", "wscene2 window open S2 w2 1 0 2 1 Cam failure"},
        {"wscene2 vscreen open S2 w1 0 0 1 1 Cam", "unknown command"},
        {"wscene2 window getsource S9", "S9 does not exist"},
    };
    for (const auto& stCase : vecRefused)
    {
        Expect(stCase.first, stCase.second);
    }
    EXPECT_TRUE(RequestsSince(uMark).empty());
    const std::string strLog = ReadLog();
    EXPECT_NE(std::string::npos, strLog.find("S2 is invalid objRectInVw left:1, right:3, top:0, bottom:1"));
    EXPECT_NE(std::string::npos,
              strLog.find("S2 InitVS Is InValidLocation: w2 left:1, right:3, top:0, bottom:1"));
    // The open of w1 is saved as a "windows" array.
    ASSERT_TRUE(SavedWith("\"windows\":[{")) << kxtest::ReadFile(JsonPath());

    // A window named with ";" inside the inline JSON reaches the handler whole.
    const std::string strWindows = ",\"windows\":[{\"name\":\"a;b\",\"layerseq\":1,\"hstart\":1,\"vstart\":0,"
                                   "\"hsize\":1,\"vsize\":1,\"tx\":\"" +
                                   kTx + "\"}]";
    uMark = m_objChannel.Requests().size();
    // "a;b" stays whole inside the JSON array. Both cells are reset, kRxA, which no window covers,
    // gets matrix set NULL, and kRxB gets kTx from the window at column 1.
    Expect("wscene2 apply [" + Scene("S2", strWindows) + "]", "wscene2 apply success");
    EXPECT_EQ(std::vector<std::string>{"vw " + kRxA + " 0 0 0 0;vw " + kRxB + " 0 0 0 0;matrix set NULL " +
                                       kRxA + ";matrix set " + kTx + " " + kRxB},
              RequestsSince(uMark));

    Restart();
    // After the restart, getsource shows the saved w1 and not a;b, so apply saved nothing.
    Expect("wscene2 window getsource S2",
           "wscene2 window source info:\r\n{\r\n\t\"name\" : \"S2\",\r\n\t\"source\" : [\r\n\t\t{\r\n\t\t\t"
           "\"layerseq\" : 1,\r\n\t\t\t\"name\" : \"w1\",\r\n\t\t\t\"source\" : \"" +
               kTxTrue + "\"\r\n\t\t}\r\n\t]\r\n}\r\n");
    uMark = m_objChannel.Requests().size();
    Expect("wscene2 window close S2 w1", "wscene2 window close S2 w1 success");
    // Closing resets kRxA's cell and sends NULL to kRxA only.
    EXPECT_EQ(std::vector<std::string>{"vw " + kRxA + " 0 0 0 0;matrix set NULL " + kRxA},
              RequestsSince(uMark));
    // The XML form gets a wscene2s section with an empty visualscreens element.
    EXPECT_TRUE(kxtest::WaitFor(
        []
        {
            std::string strXml = kxtest::ReadFile(kxtest::WebRoot() + "SystemConfig.qzo");
            return strXml.find("<wscene2s>") != std::string::npos &&
                   strXml.find("<visualscreens/>") != std::string::npos;
        },
        Ms(8000)))
        << kxtest::ReadFile(kxtest::WebRoot() + "SystemConfig.qzo");
}

// A multiview receiver MRX with layout L: one window "1" at 0,0 960 x 540 showing TX in mode fit.
class MSceneE2ETest : public WSceneE2ETest
{
  protected:
    void SetUp() override
    {
        WSceneE2ETest::SetUp();
        // These properties replace the base ones after the base SetUp and add MQ31 and RQ66 as
        // receivers. kMrx joins the report, while kQrx is only in the saved devicelist.
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38 MQ31 RQ66\nTRUENAME_REPLACEMENT=TQ31:ENC\n");
        m_strMoreDevices = kMrx + "@10.77.0.23@@ ";
    }
    static void WriteMConfig(const std::string& i_strExtra)
    {
        // The file has three multiview entries. kMrx has layout L, with i_strExtra after its
        // devname. MQ31-00AABBCC06FF has no layouts and no devicelist entry. kQrx has an empty
        // layout L1.
        kxtest::WriteFile(
            JsonPath(), "{\"devicelist\":[{\"devName\":\"" + kMrx + "\"},{\"devName\":\"" + kQrx +
                            "\"}],\"mscenelist\":[{\"devname\":\"" + kMrx + "\"" + i_strExtra +
                            ",\"layouts\":[{\"name\":\"L\",\"mode\":\"tile\",\"audio\":{\"mode\":\"follow\","
                            "\"source\":\"\"},\"windows\":[{\"name\":\"1\",\"layerseq\":1,\"hstart\":0,"
                            "\"vstart\":0,\"hsize\":960,\"vsize\":540,\"tx\":\"" +
                            kTx +
                            "\",\"mode\":\"fit\"}]}]},{\"devname\":\"MQ31-00AABBCC06FF\"},{\"devname\":\"" +
                            kQrx + "\",\"layouts\":[{\"name\":\"L1\"}]}]}");
    }
};

TEST_F(MSceneE2ETest, LegacyActivationAndRefusals)
{
    WriteMConfig(",\"sequence\":5");
    StartAndConnect();
    EXPECT_EQ(kTx + "'s alias is Cam\r\n\r\n",
              m_pClient->Call("config set device alias " + kTx + " Cam", Ms(10000)));
    // Each receiver is listed with its layout names; the entry without layouts is absent.
    Expect("mscene get", "mscene list:\r\n" + kMrx + " L\r\n" + kQrx + " L1\r\n");

    size_t uMark = m_objChannel.Requests().size();
    Expect("mscene active " + kMrx + " L", "mscene active " + kMrx + " L success");
    // One request carries the window as source:layer:geometry:mode, then the layout mode, then the
    // audio mode.
    EXPECT_EQ(std::vector<std::string>{"multiview set " + kMrx + " " + kTx +
                                       ":1:0_0_960_540:fit;multiview set " + kMrx +
                                       " mode tile;multiview set " + kMrx + " audio follow"},
              RequestsSince(uMark));
    // A chip-family receiver's command goes to the chip-family path, never to the legacy channel.
    uMark = m_objChannel.Requests().size();
    Expect("mscene active " + kQrx + " L1", "mscene active " + kQrx + " L1 success");
    const std::vector<std::pair<std::string, std::string>> vecRefused = {
        {"mscene active nosuch L", "mscene active nosuch L failure: nosuch does not exist"},
        {"mscene change nosuch L 1 " + kTx, "nosuch does not exist"},
        {"mscene active " + kMrx + " L x", "unknown command"},
        {"mscene changeaudio " + kMrx + " window 1", "mscene changeaudio " + kMrx + " window 1 failure"},
        {"mscene set audio " + kMrx + " L separate", "unknown command"},
    };
    for (const auto& stCase : vecRefused)
    {
        Expect(stCase.first, stCase.second);
    }
    // The mark was taken before kQrx's activation, so this covers it as well as the refusals.
    EXPECT_TRUE(RequestsSince(uMark).empty());

    // A change is saved; the scene, its audio and its sequence come back after a restart.
    Expect("mscene change " + kMrx + " L 1 Cam", "mscene change " + kMrx + " L 1 Cam success");
    // The original file has no "aes" key, so finding "aes":false shows the change was saved.
    ASSERT_TRUE(SavedWith("\"aes\":false")) << kxtest::ReadFile(JsonPath());
    std::string strSaved = kxtest::ReadFile(JsonPath());
    EXPECT_NE(std::string::npos, strSaved.find("\"sequence\":5")) << strSaved;
    // The save keeps sequence 5 and drops the entry that had no layouts.
    EXPECT_EQ(std::string::npos, strSaved.find("MQ31-00AABBCC06FF")) << strSaved;
    Restart();
    std::string strJson = m_pClient->Call("mscene getjson " + kMrx, Ms(10000));
    // The reply starts with its header, followed by a tab-indented JSON array.
    EXPECT_EQ(0u, strJson.find("mscene json string:\r\n[\r\n\t{\r\n")) << strJson;
    EXPECT_NE(std::string::npos, strJson.find("\"sequence\" : 5")) << strJson;
    EXPECT_NE(std::string::npos, strJson.find("\"mode\" : \"follow\"")) << strJson;
    // Window sources come back as true names.
    EXPECT_NE(std::string::npos, strJson.find("\"tx\" : \"" + kTxTrue + "\"")) << strJson;
    EXPECT_TRUE(kxtest::WaitFor(
        [] {
            return kxtest::ReadFile(kxtest::WebRoot() + "SystemConfig.qzo").find("<mscenes>") !=
                   std::string::npos;
        },
        Ms(8000)));
}

TEST_F(MSceneE2ETest, ProjectSceneNamedByAliasDrivesTheDeviceName)
{
    WriteMConfig("");
    StartAndConnect();
    const std::string strProject = kxtest::WebRoot() + "project.json";
    // The project names kMrx "wall" and keys its mscene by that name. Keys carry an "@" prefix,
    // and numbers are strings.
    kxtest::WriteFile(
        strProject,
        "{\"devices\":[{\"@hostname\":\"" + kMrx + "\",\"@name\":\"wall\"},{\"@hostname\":\"" + kTx +
            "\"}],\"mscenes\":[{\"@hostname\":\"wall\",\"layouts\":[{\"@name\":\"L\",\"@mode\":"
            "\"tile\",\"audio\":{\"@mode\":\"follow\",\"@source\":\"\"},\"windows\":[{\"@name\":\"1\","
            "\"@layerseq\":\"1\",\"@hstart\":\"0\",\"@vstart\":\"0\",\"@hsize\":\"960\",\"@vsize\":"
            "\"540\",\"@tx\":\"" +
            kTx + "\",\"@mode\":\"fit\"}]}]}]}");
    const std::string strImport = "private updateprojectjson " + strProject;
    EXPECT_EQ(strImport + " success\r\n\r\n", m_pClient->Call(strImport, Ms(10000)));
    // The log must show the scene parsed under its project name.
    EXPECT_NE(std::string::npos, ReadLog().find("MScene ParseProjectJson wall success")) << ReadLog();

    // Every text names the receiver by its device name, whichever name the project gave the scene.
    size_t uMark = m_objChannel.Requests().size();
    // The scene is activated by "wall", yet every text names kMrx.
    Expect("mscene active wall L", "mscene active wall L success");
    EXPECT_EQ(std::vector<std::string>{"multiview set " + kMrx + " " + kTx +
                                       ":1:0_0_960_540:fit;multiview set " + kMrx +
                                       " mode tile;multiview set " + kMrx + " audio follow"},
              RequestsSince(uMark));

    // A refused audio change leaves every layout as it was and sends nothing.
    uMark = m_objChannel.Requests().size();
    Expect("mscene changeaudio " + kMrx + " window 1", "mscene changeaudio " + kMrx + " window 1 failure");
    EXPECT_TRUE(RequestsSince(uMark).empty());
    // After the refusal, getjson still shows audio mode follow and no "window" mode.
    const std::string strJson = m_pClient->Call("mscene getjson " + kMrx, Ms(10000));
    EXPECT_NE(std::string::npos, strJson.find("\"mode\" : \"follow\"")) << strJson;
    EXPECT_EQ(std::string::npos, strJson.find("\"mode\" : \"window\"")) << strJson;
}
} // namespace
