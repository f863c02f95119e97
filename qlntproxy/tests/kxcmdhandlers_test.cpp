// The chip-family "matrix", "source" and "config" handlers over the two-device fixture (a TQ79
// transmitter and an RQ66 receiver), run the way the proxy runs a command; the requests they queue
// are seen in the log while no proxy runs.
#include "kx2qlntcmdhandler.h"
#include "logcapture.h"
#include "qlntconf.h"
#include "qlntdevicetestutil.h"
#include "qlntregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Each id is the lower-case key of the name below it; the two transmitters differ only in their
// last byte.
const std::string kTx = "0a1b2c3d4e5f";
const std::string kRx = "001122334455";
const std::string kTx2 = "0a1b2c3d4e60";
const std::string kTxName = "TQ79-0A1B2C3D4E5F";
const std::string kRxName = "RQ66-001122334455";
const std::string kTx2Name = "TQ79-0A1B2C3D4E60";

// The reply, the change flag and the request lines the run queued.
struct T_Run
{
    std::string strRsp;
    bool bChanged = false;
    std::vector<std::string> vecLines;
};

class KxCmdHandlersTest : public ::testing::Test
{
  protected:
    // Looks up the three devices from their descriptions and, under the registry lock, lists them
    // and clears all sources, both routes and CEC notify. Tests call it again between cases so one
    // case's routing does not leak into the next.
    void SetUp() override
    {
        for (const std::string& strDesc : {QlntTxDesc(kTx), QlntTxDesc(kTx2), QlntRxDesc(kRx)})
        {
            CQlntDevice* pDevice = QlntDescribed(strDesc);
            ASSERT_NE(nullptr, pDevice);
            CQlntRegistryLock objLock;
            pDevice->SetListed(true);
            pDevice->SetAllSources("");
            pDevice->SetRs232Route("");
            pDevice->SetInfraredRoute("");
            pDevice->SetCecNotify(false);
        }
    }

    // Create, split, the three steps, then the flush the proxy runs after every command.
    T_Run Run(const std::string& i_strCmd)
    {
        // The capture spans the flush too, since queued requests reach the log only when they are
        // flushed.
        CLogCapture objLog;
        T_Run stRun;
        std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(i_strCmd, nullptr));
        pHandler->SplitWords();
        pHandler->Preprocess();
        pHandler->process(stRun.strRsp);
        pHandler->postprocess();
        // The flush must come before the log is read, or the queued requests would not be in it
        // yet.
        FlushQlntDeviceActions();
        stRun.bChanged = pHandler->IsChanged();
        stRun.vecLines = objLog.Requests();
        // The whole log of the last run, for tests that look for error lines; the next Run
        // replaces it.
        m_vecLog = objLog.Lines();
        return stRun;
    }

    // Callers must hold a CQlntRegistryLock while they use the device.
    static CQlntDevice* Rx() { return FindQlntDevice(kRx); }

    std::vector<std::string> m_vecLog;
};

// Returns the size when the line is missing, so checking the index against the size checks that
// the line is there.
size_t IndexOf(const std::vector<std::string>& i_vecLines, const std::string& i_strLine)
{
    for (size_t i = 0; i < i_vecLines.size(); ++i)
    {
        if (i_vecLines[i] == i_strLine)
        {
            return i;
        }
    }
    return i_vecLines.size();
}
} // namespace

// The full form starts the transmitter's three streams, sets the receiver's video, then joins the
// three streams in that order. All four sources are set, USB with no request line.
TEST_F(KxCmdHandlersTest, MatrixSetRoutesAllSignalsInTheFlushOrder)
{
    T_Run stRun = Run("matrix set " + kTxName + " " + kRxName);
    EXPECT_EQ("success", stRun.strRsp);
    EXPECT_TRUE(stRun.bChanged);
    ASSERT_EQ(7u, stRun.vecLines.size()) << ::testing::PrintToString(stRun.vecLines);
    EXPECT_EQ("start " + kTx + ":HDMI:0", stRun.vecLines[0]);
    EXPECT_EQ("start " + kTx + ":HDMI_AUDIO:0", stRun.vecLines[1]);
    EXPECT_EQ("start " + kTx + ":AUDIO:0", stRun.vecLines[2]);
    // Only the prefix is checked; the rest of the video line is not compared.
    EXPECT_EQ(0u, stRun.vecLines[3].find("set " + kRx + " video ")) << stRun.vecLines[3];
    EXPECT_EQ("join " + kTx + ":HDMI:0 " + kRx + ":HDMI:0", stRun.vecLines[4]);
    EXPECT_EQ("join " + kTx + ":HDMI_AUDIO:0 " + kRx + ":HDMI_AUDIO:0", stRun.vecLines[5]);
    EXPECT_EQ("join " + kTx + ":AUDIO:0 " + kRx + ":AUDIO:0", stRun.vecLines[6]);
    CQlntRegistryLock objLock;
    EXPECT_EQ(kTx, Rx()->GetVideoSource());
    EXPECT_EQ(kTx, Rx()->GetHdmiAudioSource());
    EXPECT_EQ(kTx, Rx()->GetAnalogAudioSource());
    EXPECT_EQ(kTx, Rx()->GetUsbSource());
}

// Each signal word sets exactly one of the four sources, which nSet counts.
TEST_F(KxCmdHandlersTest, MatrixSignalFormsSetOnlyTheirSource)
{
    typedef std::string (*T_Get)(const CQlntDevice&);
    const T_Get fnVideo = [](const CQlntDevice& d) { return std::string(d.GetVideoSource()); };
    const T_Get fnAudio = [](const CQlntDevice& d) { return std::string(d.GetHdmiAudioSource()); };
    const T_Get fnAudio2 = [](const CQlntDevice& d) { return std::string(d.GetAnalogAudioSource()); };
    const T_Get fnUsb = [](const CQlntDevice& d) { return std::string(d.GetUsbSource()); };
    struct
    {
        const char* pszSignal;
        T_Get fnGet;
        const char* pszLine; // "" for USB, which sends nothing without extenders
    } cases[] = {
        {"video", fnVideo, "join 0a1b2c3d4e5f:HDMI:0 001122334455:HDMI:0"},
        {"audio", fnAudio, "join 0a1b2c3d4e5f:HDMI_AUDIO:0 001122334455:HDMI_AUDIO:0"},
        {"audio2", fnAudio2, "join 0a1b2c3d4e5f:AUDIO:0 001122334455:AUDIO:0"},
        {"usb", fnUsb, ""},
    };
    for (const auto& c : cases)
    {
        // Clears the last case's source, so nSet counts only this one.
        SetUp();
        T_Run stRun = Run(std::string("matrix ") + c.pszSignal + " set " + kTxName + " " + kRxName);
        EXPECT_EQ("success", stRun.strRsp) << c.pszSignal;
        EXPECT_TRUE(stRun.bChanged) << c.pszSignal;
        CQlntRegistryLock objLock;
        int nSet = 0;
        for (T_Get fnGet : {fnVideo, fnAudio, fnAudio2, fnUsb})
        {
            nSet += fnGet(*Rx()) == kTx ? 1 : 0;
        }
        EXPECT_EQ(1, nSet) << c.pszSignal;
        EXPECT_EQ(kTx, c.fnGet(*Rx())) << c.pszSignal;
        if (*c.pszLine != 0)
        {
            EXPECT_EQ(c.pszLine, stRun.vecLines.back()) << c.pszSignal;
        }
        else
        {
            EXPECT_TRUE(stRun.vecLines.empty()) << ::testing::PrintToString(stRun.vecLines);
        }
    }
}

TEST_F(KxCmdHandlersTest, MatrixNullLeavesInCommandOrder)
{
    // Routes every signal first, so the NULL forms have something to leave.
    Run("matrix set " + kTxName + " " + kRxName);
    // The two leaves must come out in command order, video before audio, while the analog audio
    // source is left as it was.
    T_Run stRun = Run("matrix video set NULL " + kRxName + ";matrix audio set NULL " + kRxName);
    EXPECT_EQ("success;success", stRun.strRsp);
    EXPECT_TRUE(stRun.bChanged);
    const size_t uVideo = IndexOf(stRun.vecLines, "leave " + kRx + ":HDMI:0");
    const size_t uAudio = IndexOf(stRun.vecLines, "leave " + kRx + ":HDMI_AUDIO:0");
    ASSERT_LT(uAudio, stRun.vecLines.size()) << ::testing::PrintToString(stRun.vecLines);
    EXPECT_LT(uVideo, uAudio);
    CQlntRegistryLock objLock;
    EXPECT_EQ("NULL", Rx()->GetVideoSource());
    EXPECT_EQ("NULL", Rx()->GetHdmiAudioSource());
    EXPECT_EQ(kTx, Rx()->GetAnalogAudioSource());
}

TEST_F(KxCmdHandlersTest, MatrixGroupsApplyInOrderAndTheLastTransmitterWins)
{
    // Comma groups apply in order, so the second transmitter replaces the first and only its join,
    // the last one, is sent.
    T_Run stRun = Run("matrix video set " + kTxName + " " + kRxName + "," + kTx2Name + " " + kRxName);
    EXPECT_EQ("success", stRun.strRsp);
    EXPECT_EQ(std::vector<std::string>({"join " + kTx2 + ":HDMI:0 " + kRx + ":HDMI:0"}),
              std::vector<std::string>(stRun.vecLines.end() - 1, stRun.vecLines.end()));
    EXPECT_EQ(1, int(std::count_if(stRun.vecLines.begin(), stRun.vecLines.end(),
                                   [](const std::string& s) { return s.compare(0, 5, "join ") == 0; })));
    CQlntRegistryLock objLock;
    EXPECT_EQ(kTx2, Rx()->GetVideoSource());
}

TEST_F(KxCmdHandlersTest, MatrixFormsThatChangeNothing)
{
    // A missing receiver or an unknown or differently cased signal word answers "unknown command"
    // with no change. A whole signal form whose receiver is missing, empty, mistyped or unknown
    // still answers "success" and marks a change but queues nothing.
    struct
    {
        std::string strCmd;
        const char* pszRsp;
        bool bChanged;
    } cases[] = {
        {"matrix set " + kTxName, "unknown command", false},
        {"matrix", "unknown command", false},
        {"matrix video " + kTxName + " " + kRxName, "unknown command", false},
        {"matrix foo set " + kTxName + " " + kRxName, "unknown command", false},
        {"matrix VIDEO set " + kTxName + " " + kRxName, "unknown command", false},
        {"matrix video set " + kTxName, "success", true},
        {"matrix video set " + kTxName + " ,", "success", true},
        {"matrix video set " + kTxName + " RQ66-00112233445", "success", true},
        {"matrix video set " + kTxName + " X-all", "success", true},
        {"matrix set TQ79-0A1B2C3D4E5F RQ66-0011223344FF", "success", true},
    };
    for (const auto& c : cases)
    {
        T_Run stRun = Run(c.strCmd);
        EXPECT_EQ(c.pszRsp, stRun.strRsp) << c.strCmd;
        EXPECT_EQ(c.bChanged, stRun.bChanged) << c.strCmd;
        EXPECT_TRUE(stRun.vecLines.empty()) << c.strCmd << ::testing::PrintToString(stRun.vecLines);
    }
    CQlntRegistryLock objLock;
    // No case may have set the video source.
    EXPECT_EQ("", Rx()->GetVideoSource());
}

TEST_F(KxCmdHandlersTest, PassThroughRoutes)
{
    // Serial and infrared routes: "single" needs exactly one known transmitter, "api" and "all"
    // switch the route, "null" stops it. The mode words are compared exactly and take no extra
    // word, and an unknown receiver sends nothing; each form still answers "success" and marks a
    // change.
    struct
    {
        std::string strCmd;
        std::string strLine; // "" for none
    } cases[] = {
        {"matrix serial2 set " + kRxName + " single " + kTxName, "switch " + kRx + ":RS232:"},
        {"matrix serial2 set " + kRxName + " single", ""},
        {"matrix serial2 set " + kRxName + " single " + kTxName + " " + kTxName, ""},
        {"matrix serial2 set " + kRxName + " single TQ79-0A1B2C3D4E99", ""},
        {"matrix serial2 set " + kRxName + " api", "switch " + kRx + ":RS232:"},
        {"matrix serial2 set " + kRxName + " all", "switch " + kRx + ":RS232:"},
        {"matrix serial2 set " + kRxName + " null", "stop " + kRx + ":RS232:"},
        {"matrix serial2 set " + kRxName + " API", ""},
        {"matrix serial2 set " + kRxName + " api x", ""},
        {"matrix infrared2 set " + kRxName + " single " + kTxName,
         "switch " + kRx + ":INFRARED:0 " + kTx + ":INFRARED:0"},
        {"matrix infrared2 set " + kRxName + " api", "switch " + kRx + ":INFRARED:0 api"},
        {"matrix infrared2 set RQ66-0011223344FF api", ""},
    };
    for (const auto& c : cases)
    {
        T_Run stRun = Run(c.strCmd);
        EXPECT_EQ("success", stRun.strRsp) << c.strCmd;
        EXPECT_TRUE(stRun.bChanged) << c.strCmd;
        if (c.strLine.empty())
        {
            EXPECT_TRUE(stRun.vecLines.empty()) << c.strCmd << ::testing::PrintToString(stRun.vecLines);
        }
        else
        {
            ASSERT_EQ(1u, stRun.vecLines.size()) << c.strCmd << ::testing::PrintToString(stRun.vecLines);
            // Only the start of the line is compared.
            EXPECT_EQ(0u, stRun.vecLines[0].find(c.strLine)) << c.strCmd << ": " << stRun.vecLines[0];
        }
    }
    // Two routes in one command, each applied.
    T_Run stRun = Run("matrix serial2 set " + kRxName + " single " + kTxName + "," + kTxName + " api");
    // Both groups apply: the receiver routes to the transmitter and the transmitter itself is set
    // to "api", one line each.
    EXPECT_EQ(2u, stRun.vecLines.size()) << ::testing::PrintToString(stRun.vecLines);
    CQlntRegistryLock objLock;
    EXPECT_EQ(kTx, Rx()->GetRs232Route());
    EXPECT_EQ("api", FindQlntDevice(kTx)->GetRs232Route());
}

TEST_F(KxCmdHandlersTest, SourceGetAndSet)
{
    // The loop does not call SetUp, so each "get" reads what the "set" before it stored.
    struct
    {
        std::string strCmd;
        std::string strRsp;
        std::vector<std::string> vecLines;
    } cases[] = {
        {"source get " + kTxName, "source info: " + kTxName + " HDMI", {}},
        {"source set " + kTxName + " dp",
         "success",
         {"set " + kTx + " property nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 1",
          "start " + kTx + ":HDMI:0"}},
        {"source get tq79-0a1b2c3d4e5f", "source info: tq79-0a1b2c3d4e5f DP", {}},
        {"source set " + kTxName + " Auto",
         "success",
         {"set " + kTx + " property nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 32",
          "start " + kTx + ":HDMI:0"}},
        {"source get " + kTxName, "source info: " + kTxName + " AUTO", {}},
        {"source set " + kTxName + " HDMI",
         "success",
         {"set " + kTx + " property nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 0",
          "start " + kTx + ":HDMI:0"}},
        {"source set " + kTxName + " VGA", "unknown command", {}},
        {"source get " + kRxName, "unknown command", {}},
        {"source set " + kRxName + " hdmi", "unknown command", {}},
        {"source get " + kTxName + " x", "unknown command", {}},
        {"source set " + kTxName, "unknown command", {}},
        {"source get", "unknown command", {}},
        {"source get TQ79-0A1B2C3D4E99", "unknown command", {}},
        {"source Get " + kTxName, "unknown command", {}},
    };
    for (const auto& c : cases)
    {
        T_Run stRun = Run(c.strCmd);
        EXPECT_EQ(c.strRsp, stRun.strRsp) << c.strCmd;
        EXPECT_FALSE(stRun.bChanged) << c.strCmd;
        EXPECT_EQ(c.vecLines, stRun.vecLines) << c.strCmd;
    }
}

TEST_F(KxCmdHandlersTest, ConfigTable)
{
    // A good static entry becomes this single line of address, mask and gateway.
    const std::string kIpManual =
        "set " + kRx + " ip mode manual address 192.168.1.10 mask 255.255.255.0 gateway 192.168.1.1";
    // The spaces let it sit between "info" and the device names.
    const std::string kSerial9600 = " serial_param=9600-8n1 ";
    struct
    {
        std::string strCmd;
        std::string strRsp;
        bool bChanged;
        std::vector<std::string> vecLines; // whole, in order
    } cases[] = {
        // ip: dhcp and static entries; bad entries are skipped, the reply stays "success".
        {"config set device ip " + kTxName + " dhcp," + kRxName +
             " static 192.168.1.10 255.255.255.0 192.168.1.1",
         "success",
         false,
         {"set " + kTx + " ip mode dhcp", kIpManual}},
        {"config set device ip " + kRxName + " static 192.168.1.10 255.255.255.0," + kTxName + " dhcp",
         "success",
         false,
         {"set " + kTx + " ip mode dhcp"}},
        {"config set device ip X-all dhcp,NULL dhcp,TQ79-0A1B2C3D4E5 dhcp", "success", false, {}},
        {"config set device ip " + kRxName + " static 192.168.1.300 255.255.255.0 192.168.1.1",
         "success",
         false,
         {}},
        {"config set device ip " + kRxName + " static 192.168.1.10 255.255.255.0 1.1|reboot",
         "success",
         false,
         {}},
        {"config set device ip " + kTxName + " DHCP", "success", false, {}},
        {"config set device ip", "success", false, {}},
        // reboot: ids only through the device key, no record lookup.
        {"config set device reboot " + kTxName, "success", false, {"reboot " + kTx}},
        {"config set device reboot X-all NULL " + kRxName + " TQ79-0A1B2C3D4E99",
         "success",
         false,
         {"reboot " + kRx, "reboot 0a1b2c3d4e99"}},
        {"config set device reboot", "success", false, {}},
        // info: key=value words, then the trailing device names.
        {"config set device info" + kSerial9600 + kTxName + " " + kRxName,
         "success",
         true,
         {"set " + kTx + " property nodes[UART:1].configuration.baud_rate 9600",
          "set " + kTx + " property nodes[UART:1].configuration.data_bits 8",
          "set " + kTx + " property nodes[UART:1].configuration.stop_bits 1",
          "set " + kTx + " property nodes[UART:1].configuration.parity NONE",
          "set " + kRx + " property nodes[UART:1].configuration.baud_rate 9600",
          "set " + kRx + " property nodes[UART:1].configuration.data_bits 8",
          "set " + kRx + " property nodes[UART:1].configuration.stop_bits 1",
          "set " + kRx + " property nodes[UART:1].configuration.parity NONE"}},
        {"config set device info " + kTxName + " " + kRxName, "unknown command", false, {}},
        {"config set device info video_source=dp", "unknown command", false, {}},
        {"config set device info video_source=dp\x01 " + kTxName, "unknown command", false, {}},
        {"config set device info video_source=dp\x7f " + kTxName, "unknown command", false, {}},
        {"config set device info video_source=dp TQ79-0A1B2C3D4E99", "success", true, {}},
        // restorefactory: per record found.
        {"config set device restorefactory " + kRxName + " RQ66-0011223344FF X-all",
         "success",
         true,
         {"factory " + kRx}},
        // input and audio sources: transmitters take a video input, receivers the audio ones.
        {"config set device videosource " + kTxName + " dp," + kRxName + " dp,bad",
         "success",
         false,
         {"set " + kTx + " property nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 1",
          "start " + kTx + ":HDMI:0"}},
        {"config set device audiosource " + kRxName + " analog," + kTxName + " analog",
         "success",
         false,
         {"set " + kRx + " property nodes[HDMI_ENCODER:0].inputs[audio:0].configuration.source.value 3"}},
        {"config set device audio2source " + kRxName + " dmix",
         "success",
         false,
         {"set " + kRx +
          " property nodes[ANALOG_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value 2"}},
        {"config set device audio2source " + kRxName + " hdmi", "success", false, {}},
        {"config set device videosource", "unknown command", false, {}},
        {"config set device audiosource ,", "unknown command", false, {}},
        {"config set device videosource " + kTxName + " dp x", "success", false, {}},
        {"config set device restorefactory", "success", true, {}},
        // alias: exactly 6 words, printable ASCII.
        {"config set device alias " + kTxName + " lobby",
         "success",
         false,
         {"set " + kTx + " property configuration.device_name lobby"}},
        {"config set device alias " + kTxName, "unknown command", false, {}},
        {"config set device alias " + kTxName + " lobby 2", "unknown command", false, {}},
        {"config set device alias " + kTxName + " lob\x01y", "unknown command", false, {}},
        {"config set device alias " + kTxName + " lob\x7fy", "unknown command", false, {}},
        {"config set device alias " + kTxName + " lob\xc3\xa9", "unknown command", false, {}},
        {"config set device alias TQ79-0A1B2C3D4E99 lobby", "unknown command", false, {}},
        // sink power and CEC.
        {"config set device sinkpower on " + kRxName, "success", false, {"send " + kRx + " cec 4004"}},
        {"config set device sinkpower maybe " + kRxName, "unknown command", false, {}},
        {"config set device sinkpower on", "unknown command", false, {}},
        {"config set device cec standby " + kRxName, "success", false, {"send " + kRx + " cec ff36"}},
        {"config set device cec onetouchplay " + kRxName, "success", false, {"send " + kRx + " cec 4004"}},
        {"config set device cec wake " + kRxName, "unknown command", false, {}},
        {"config set device cec notify on " + kRxName, "success", true, {}},
        {"config set device cec notify on", "unknown command", false, {}},
        {"config set device cec notify", "unknown command", false, {}},
        {"config set device cec", "unknown command", false, {}},
        {"config set device cec notify maybe " + kRxName, "unknown command", false, {}},
        // the forms' words are compared exactly.
        {"config set Device reboot " + kTxName, "unknown command", false, {}},
        {"config set device Reboot " + kTxName, "unknown command", false, {}},
        {"config put device reboot " + kTxName, "unknown command", false, {}},
        {"config set device", "unknown command", false, {}},
        {"config get device", "unknown command", false, {}},
        {"config get device list", "unknown command", false, {}},
    };
    for (const auto& c : cases)
    {
        // Reset per case, since restorefactory and cec notify leave state behind.
        SetUp();
        T_Run stRun = Run(c.strCmd);
        EXPECT_EQ(c.strRsp, stRun.strRsp) << c.strCmd;
        EXPECT_EQ(c.bChanged, stRun.bChanged) << c.strCmd;
        EXPECT_EQ(c.vecLines, stRun.vecLines) << c.strCmd;
    }
}

TEST_F(KxCmdHandlersTest, ConfigBadIpEntriesAreLogged)
{
    // Both entries are bad: an extra word after "dhcp" and a static entry without a gateway, so
    // nothing is sent and the reply is still "success".
    T_Run stRun = Run("config set device ip " + kTxName + " dhcp x," + kRxName + " static 1.2.3.4 255.0.0.0");
    EXPECT_EQ("success", stRun.strRsp);
    EXPECT_TRUE(stRun.vecLines.empty());
    Run("config set device ip " + kTxName + " dhcp x");
    size_t uErrors = 0;
    // m_vecLog holds only the second run, so exactly one error line is expected. The logged entry
    // keeps the space that followed "ip".
    for (const std::string& strLine : m_vecLog)
    {
        uErrors += strLine.find("CKXCmdConfigHandler setip got error command:[ " + kTxName + " dhcp x]") == 0;
    }
    EXPECT_EQ(1u, uErrors);
}

TEST_F(KxCmdHandlersTest, ConfigCecNotifyOffClearsTheFlag)
{
    Run("config set device cec notify on " + kRxName);
    // "off" clears the flag and, like "on", marks a change.
    T_Run stRun = Run("config set device cec notify off " + kRxName);
    EXPECT_EQ("success", stRun.strRsp);
    EXPECT_TRUE(stRun.bChanged);
    CQlntRegistryLock objLock;
    EXPECT_FALSE(Rx()->IsCecNotifyOn());
}

// No Run calls SetUp, so each row sees the value stored by the row before it.
TEST_F(KxCmdHandlersTest, ConfigPreviewFpsStoresTheBudgetSetting)
{
    struct
    {
        const char* pszCmd;
        const char* pszRsp;
        int nStored;
    } cases[] = {
        {"config set system preview fps 10", "success", 10},
        {"config set system preview fps -5", "success", 0},
        {"config set system preview fps 7", "success", 7},
        {"config set system preview fps abc", "success", 0},
        {"config set system preview fps 99999999999", "success", 2147483647},
        {"config set system preview fps", "unknown command", 2147483647},
        {"config set system preview fps 3 4", "unknown command", 2147483647},
        {"config set system Preview fps 3", "unknown command", 2147483647},
    };
    for (const auto& c : cases)
    {
        T_Run stRun = Run(c.pszCmd);
        EXPECT_EQ(c.pszRsp, stRun.strRsp) << c.pszCmd;
        EXPECT_FALSE(stRun.bChanged) << c.pszCmd;
        EXPECT_EQ(c.nStored, GetQlntConf().preview_fps) << c.pszCmd;
    }
}

TEST_F(KxCmdHandlersTest, ConfigGetDeviceInfoAndStatus)
{
    struct
    {
        std::string strCmd;
        const char* pszMember;
        std::vector<std::string> vecIds;
    } cases[] = {
        {"config get device info " + kTxName + " " + kRxName, "devices", {kRxName, kTxName}},
        {"config get device info " + kRxName, "devices", {kRxName}},
        {"config get device info tq79-0a1b2c3d4e5f", "devices", {}},
        {"config get device status " + kTxName, "devices status", {kTxName}},
        {"config get device status x", "devices status", {}},
    };
    for (const auto& c : cases)
    {
        T_Run stRun = Run(c.strCmd);
        EXPECT_FALSE(stRun.bChanged);
        // A newline followed by an indent shows the JSON reply is pretty-printed, not compact.
        EXPECT_NE(std::string::npos, stRun.strRsp.find("\n   ")) << stRun.strRsp; // styled
        Json::Value json = QlntJsonOf(stRun.strRsp);
        ASSERT_TRUE(json[c.pszMember].isArray()) << c.strCmd << ": " << stRun.strRsp;
        std::vector<std::string> vecIds;
        for (const Json::Value& jsonDev : json[c.pszMember])
        {
            vecIds.push_back(jsonDev["name"].asString());
        }
        EXPECT_EQ(c.vecIds, vecIds) << c.strCmd;
        EXPECT_TRUE(stRun.vecLines.empty());
    }
}
