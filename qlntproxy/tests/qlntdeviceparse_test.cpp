// Device descriptions of the Quillon Control Server read into the chip-family record, and what a
// changed description sets off: re-joins, re-applied video, USB-extender tasks, the input switch.
#include "qlntdevice.h"
#include "qlntdevicetestutil.h"
#include "qlntmscene.h"

#include <gtest/gtest.h>

namespace
{
// Tests feed JSON descriptions to ParseDevice and check what the record stores and which request
// lines each parse sets off. The fixture installs a USB task factory that only records the mac it
// is asked for and returns null, and removes it in TearDown. Parse holds the registry lock for
// each call. Descriptions are mostly built by QlntTxDesc and QlntRxDesc with extra members
// appended, and the log is cleared before each parse whose output is compared.
typedef std::vector<std::string> Lines;

class QlntDeviceParse : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetQlntUsbTaskFactory(
            [this](const std::string& i_strMac)
            {
                m_vecMadeFor.push_back(i_strMac);
                return static_cast<CIcronUSBDevice*>(nullptr);
            });
    }
    void TearDown() override { SetQlntUsbTaskFactory(nullptr); }
    Lines Take()
    {
        Lines vec = m_objLog.Requests();
        m_objLog.Clear();
        return vec;
    }
    // Returns ParseDevice's result, which is 1 for a full description and 0 for the incomplete
    // ones tested below.
    int Parse(CQlntDevice* i_pDevice, const std::string& i_strDesc)
    {
        CQlntRegistryLock objLock;
        return i_pDevice->ParseDevice(QlntJsonOf(i_strDesc));
    }

    CLogCapture m_objLog;
    // Macs the factory was called with, in call order.
    Lines m_vecMadeFor;
};

// An incomplete description returns 0 but still keeps type, firmware, role, active flag and
// temperature. It does not keep the configured name, and it does not rebuild the device name.
TEST_F(QlntDeviceParse, IncompleteDescriptionsStopAtTheFirstMissingPart)
{
    CQlntDevice* pDevice = AddQlntDevice("300000000001");
    // An empty object, an array and an empty identity all return 0.
    EXPECT_EQ(0, Parse(pDevice, "{}"));
    EXPECT_EQ(0, Parse(pDevice, "[1]"));
    EXPECT_EQ(0, Parse(pDevice, R"({"device_id":"300000000001","identity":{}})"));
    EXPECT_EQ(0, Parse(pDevice, R"({"device_id":"300000000001","identity":{"vendor_id":0,"product_id":0,)"
                                R"("is_transmitter":true,"firmware_version":"2.1"},"status":{"active":true,)"
                                R"("temperature":51},"nodes":[],"configuration":{"device_name":"X"}})"));
    EXPECT_TRUE(pDevice->IsUndescribed());
    // Vendor 0 with product 0 gives the type TQ79.
    EXPECT_EQ("TQ79", pDevice->GetDeviceType());
    EXPECT_EQ("-300000000001", pDevice->GetDeviceName()); // not rebuilt
    EXPECT_EQ("2.1", pDevice->GetFirmwareVersion());
    EXPECT_TRUE(pDevice->IsTransmitter());
    EXPECT_TRUE(pDevice->IsListed());
    EXPECT_EQ(51, pDevice->GetTemperature());
    EXPECT_EQ("", pDevice->GetConfiguredName());

    // A full description returns 1, clears the undescribed flag, builds the name, keeps the
    // configured name and logs the ParseDevice line once.
    EXPECT_EQ(1, Parse(pDevice, QlntTxDesc("300000000001", 1920, 1080, 60,
                                           R"(,"configuration":{"device_name":"X"})")));
    EXPECT_FALSE(pDevice->IsUndescribed());
    EXPECT_EQ("TQ79-300000000001", pDevice->GetDeviceName());
    EXPECT_EQ("X", pDevice->GetConfiguredName());
    EXPECT_EQ(1u, m_objLog.Matching("@@@@@@ParseDevice device[TQ79-300000000001] ID [300000000001]").size());
}

TEST_F(QlntDeviceParse, StatusEntriesOfTheLists)
{
    CQlntDevice* pDevice = AddQlntDevice("300000000002");
    CQlntRegistryLock objLock;
    // A null entry returns 0.
    EXPECT_EQ(0, pDevice->ParseListStatus(Json::Value()));
    EXPECT_EQ(1, pDevice->ParseListStatus(QlntJsonOf(R"({"status":{"active":true,"temperature":33}})")));
    EXPECT_TRUE(pDevice->IsListed());
    // The temperature entry updates only the temperature.
    EXPECT_EQ(1, pDevice->ParseTemperatureStatus(QlntJsonOf(R"({"status":{"temperature":44}})")));
    EXPECT_EQ(44, pDevice->GetTemperature());
    EXPECT_TRUE(pDevice->IsListed()); // a description never clears what it does not carry
    // active false clears the listed flag.
    pDevice->ParseListStatus(QlntJsonOf(R"({"status":{"active":false}})"));
    EXPECT_FALSE(pDevice->IsListed());
}

TEST_F(QlntDeviceParse, DecoderWithoutVideoStopsAfterTheInputStatus)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("300000000011"));
    // A decoder with an unstable source stores the HDCP version but neither the input source type
    // nor the EDID. The earlier width of 1920 is kept.
    Parse(
        pTx,
        R"({"identity":{"vendor_id":0,"product_id":0,"is_transmitter":true},"nodes":[{"type":"HDMI_DECODER",)"
        R"("status":{"source_stable":false,"hdcp_version":"HDCP_2_2"},)"
        R"("inputs":[{"name":"main","configuration":{"source":{"value":1}}}],)"
        R"("configuration":{"edid":"00ff","hdcp_support_enable":true}}]})");
    EXPECT_FALSE(pTx->GetHdmiInStatus().IsSourceStable());
    // HDCP_2_2 becomes hdcp22.
    EXPECT_EQ("hdcp22", pTx->GetHdmiInStatus().GetHdcpText());
    EXPECT_EQ(0, pTx->GetVideoSourceType());
    EXPECT_EQ("", pTx->GetEdid());
    EXPECT_EQ(1920u, pTx->GetVideoTiming().m_u32Width); // kept

    // With video in the status, the input named main is used, not the first entry aux, giving
    // source type 1, which shows as dp.
    Parse(
        pTx,
        QlntTxDesc(
            "300000000011", 1920, 1080, 60,
            R"(,"nodes":[{"type":"HDMI_DECODER","status":{"video":{"width":1920,"height":1080,)"
            R"("frames_per_second":60,"scan_mode":"PROGRESSIVE","color_space":"RGB","bits_per_pixel":8}},)"
            R"("inputs":[{"name":"aux","configuration":{"source":{"value":32}}},)"
            R"({"name":"main","configuration":{"source":{"value":1}}}],)"
            R"("configuration":{"edid":"00ff","hdcp_support_enable":true,"hdcp_22_support_disable":false}}])"));
    EXPECT_EQ(1, pTx->GetVideoSourceType());
    EXPECT_EQ("00ff", pTx->GetEdid());
    Json::Value json;
    pTx->ToDeviceJson(json);
    // hdcp_support_enable true with hdcp_22_support_disable false shows both HDCP flags enabled.
    EXPECT_TRUE(json["hdcp14_enable"].asBool());
    EXPECT_TRUE(json["hdcp22_enable"].asBool());
    EXPECT_EQ("dp", json["video_source"].asString());
}

// A 3840x2160 source at 30 rejoins the wall piece with offset 1920 0 and keep 1920 2160. The
// genlock_scaling receiver gets a new set line with fps 30, and the single receiver sends nothing.
TEST_F(QlntDeviceParse, ANewSourceTimingRejoinsWallPiecesOnly)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("300000000021"));
    CQlntDevice* pWall = QlntDescribed(QlntRxDesc("300000000022"));
    CQlntDevice* pSingle = QlntDescribed(QlntRxDesc("300000000023"));
    CQlntDevice* pScaling = QlntDescribed(QlntRxDesc("300000000024"));
    {
        CQlntRegistryLock objLock;
        for (CQlntDevice* pRx : {pWall, pSingle, pScaling})
            pRx->SetVideoSource("300000000021");
        pWall->SetWallGrid(0, 1, 0, 1);
        pScaling->GetVideoMode().SetVideoMode("genlock_scaling");
    }
    m_objLog.Clear();
    Parse(pTx, QlntTxDesc("300000000021", 3840, 2160, 30));
    EXPECT_EQ((Lines{"join 300000000021:HDMI:0 300000000022:0 wall_fs size 1920 1080 fps 60 offset 1920 0 "
                     "keep 1920 2160",
                     "set 300000000024 video genlock_scaling size 1920 1080 fps 30"}),
              Take());
    // The same timing again sets off nothing.
    Parse(pTx, QlntTxDesc("300000000021", 3840, 2160, 30));
    EXPECT_TRUE(Take().empty());
}

TEST_F(QlntDeviceParse, ChangedEdidReappliesVideoOnce)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("300000000031"));
    // 16 characters plus 240 zeros make a 256-character EDID.
    std::string strEdid = "00ffffffffffff00" + std::string(240, '0');
    const std::string strMonitor =
        R"(,"nodes":[{"type":"HDMI_MONITOR","status":{"edid":")" + strEdid + R"("}}])";
    m_objLog.Clear();
    // A new EDID leaves and re-sends the video line once; the same EDID again sends nothing.
    Parse(pRx, QlntRxDesc("300000000031", strMonitor));
    EXPECT_EQ((Lines{"leave 300000000031:HDMI:0", "set 300000000031 video fastswitch size 1920 1080 fps 60"}),
              Take());
    Parse(pRx, QlntRxDesc("300000000031", strMonitor));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(strEdid, pRx->GetEdid());
    // Another length is stored but changes nothing.
    Parse(pRx, QlntRxDesc("300000000031", R"(,"nodes":[{"type":"HDMI_MONITOR","status":{"edid":"00ff"}}])"));
    EXPECT_EQ("00ff", pRx->GetEdid());
    EXPECT_TRUE(Take().empty());
    // With a layout of the receiver's scene: the multiview line again.
    ASSERT_TRUE(LoadQlntMScenes(
        R"([{"devname":"RQ66-300000000031","hsize":1920,"vsize":1080,"layouts":[{"name":"quad"}]}])"));
    {
        CQlntRegistryLock objLock;
        // The layout is changed before the log is cleared, so only lines from the EDID change are
        // compared.
        pRx->ChangeLayout("quad");
    }
    m_objLog.Clear();
    Parse(pRx, QlntRxDesc("300000000031", R"(,"nodes":[{"type":"HDMI_MONITOR","status":{"edid":")" +
                                              std::string(256, '1') + R"("}}])"));
    // With a layout in the scene, the EDID change sends the multiview line named MV, the id, an
    // underscore and the layout, followed by the output size text.
    EXPECT_EQ(Lines{"set 300000000031 multiview MV300000000031_quad " + pRx->GetOutputSizeText()}, Take());
    // A layout the scene does not hold: logged, nothing sent.
    {
        CQlntRegistryLock objLock;
        pRx->ChangeLayout("other");
    }
    m_objLog.Clear();
    Parse(pRx, QlntRxDesc("300000000031", R"(,"nodes":[{"type":"HDMI_MONITOR","status":{"edid":")" +
                                              std::string(256, '2') + R"("}}])"));
    EXPECT_EQ(1u, m_objLog.Matching("mscene <RQ66-300000000031> find layout <other> failed").size());
    EXPECT_TRUE(Take().empty());
    // Clears the scenes so later tests do not find this one.
    ClearQlntMScenes();
}

// No task is made for an absent chip, nor for a present chip with an empty mac, and the stored USB
// mac stays empty. A present chip with a mac gets exactly one task, and its mac is stored.
TEST_F(QlntDeviceParse, UsbExtenderTaskOnlyForAPresentChipWithAMac)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("300000000041"));
    auto usb = [](const char* i_pszPresent, const char* i_pszMac)
    {
        return std::string(R"(,"nodes":[{"type":"USB_ICRON_CHIP_LOCAL","status":{"chip_present":)") +
               i_pszPresent + R"(,"mac_address":")" + i_pszMac +
               R"("},"configuration":{"extender_type":"LEX"}}])";
    };
    Parse(pTx, QlntTxDesc("300000000041", 1920, 1080, 60, usb("false", "001b13000001")));
    Parse(pTx, QlntTxDesc("300000000041", 1920, 1080, 60, usb("true", "")));
    EXPECT_TRUE(m_vecMadeFor.empty());
    EXPECT_EQ("", pTx->GetUsbMac());
    Parse(pTx, QlntTxDesc("300000000041", 1920, 1080, 60, usb("true", "001b13000002")));
    EXPECT_EQ(Lines{"001b13000002"}, m_vecMadeFor);
    EXPECT_EQ("001b13000002", pTx->GetUsbMac());
}

TEST_F(QlntDeviceParse, NodesStreamsAndSubscriptions)
{
    // The node list ends with a lower-case type, an untyped entry and a null. The streams end with
    // index 40 and an untyped AUDIO entry. None of these keep the checks below from being filled.
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc(
        "300000000051", 1920, 1080, 60,
        R"(,"nodes":[{"type":"SCALER","configuration":{"width":960,"height":544},)"
        R"("inputs":[{"name":"main","configuration":{"source":{"value":1}}}]},)"
        R"({"type":"NETWORK_INTERFACE","configuration":{"ip":{"address":"10.1.1.5","mode":"DHCP","mask":"255.255.0.0","gateway":"10.1.0.1"}}},)"
        R"({"type":"UART","configuration":{"baud_rate":9600,"data_bits":7,"stop_bits":2,"parity":"EVEN"}},)"
        R"({"type":"ANALOG_AUDIO_INPUT_OUTPUT","configuration":{"direction":"OUTPUT"}},)"
        R"({"type":"hdmi_decoder"},{"index":0},null],)"
        R"("streams":[{"type":"HDMI","index":0,"configuration":{"enable":true,"source":{"value":1}}},)"
        R"({"type":"HDMI","index":1,"configuration":{"enable":true}},)"
        R"({"type":"HDMI_AUDIO","index":0,"configuration":{"enable":true}},)"
        R"({"type":"HDMI","index":40},{"type":"AUDIO"}])"));
    // The scaler's 960x544 gives both the stream 1 width and its scale text.
    EXPECT_EQ(960u, pTx->GetStream1Width());
    EXPECT_EQ("960x544", pTx->GetStream1ScaleText());
    EXPECT_TRUE(pTx->IsStream1HalfFps());
    EXPECT_TRUE(pTx->IsStream0Enabled());
    EXPECT_TRUE(pTx->IsStream0HalfFps());
    EXPECT_TRUE(pTx->IsStream1Enabled());
    // 9600 baud, 7 data bits, parity EVEN and 2 stop bits read as 9600-7e2.
    EXPECT_EQ("9600-7e2", pTx->GetReportedUartConf().ToText());
    Json::Value json;
    pTx->ToDeviceJson(json);
    EXPECT_EQ("dhcp", json["ip_mode"].asString());
    EXPECT_EQ("255.255.0.0", json["netmask"].asString());
    EXPECT_EQ("OUTPUT", json["analog_audio_direction"].asString());
    m_objLog.Clear();
    {
        CQlntRegistryLock objLock;
        pTx->StartHdmiAudioStream(); // reported running
        pTx->StartVideoStream();
    }
    // Streams reported running with enable true send no start.
    EXPECT_TRUE(Take().empty());
    // Stream 0 without a source keeps its half rate; a scaler of width 0 empties the scale text.
    Parse(pTx, QlntTxDesc("300000000051", 1920, 1080, 60,
                          R"(,"nodes":[{"type":"SCALER","configuration":{"width":0,"height":544}}],)"
                          R"("streams":[{"type":"HDMI","index":0,"configuration":{"enable":false}}])"));
    EXPECT_EQ("", pTx->GetStream1ScaleText());
    EXPECT_FALSE(pTx->IsStream0Enabled());
    EXPECT_TRUE(pTx->IsStream0HalfFps());

    CQlntDevice* pRx = QlntDescribed(QlntRxDesc(
        "300000000052",
        R"(,"nodes":[{"type":"HDMI_ENCODER","inputs":[{"name":"audio","configuration":{"source":{"value":6}}},)"
        R"({"name":"main","configuration":{"source":{"value":0}}}],"status":{"source_stable":true}},)"
        R"({"type":"ANALOG_AUDIO_OUTPUT","inputs":[{"name":"main","index":0,"configuration":{"source":{"value":2}}}]},)"
        R"({"type":"FRAME_BUFFER","configuration":{"width":1280,"height":720,"frames_per_second":50}}],)"
        R"("subscriptions":[{"type":"HDMI","index":4,"configuration":{"enable":true}},{"type":"AUDIO","index":0}])"));
    // The encoder input named audio gives 6, and the analog output input gives 2. The frame buffer
    // makes the reported mode genlock, and subscription index 4 enables multiview stream 4.
    EXPECT_EQ(6, pRx->GetHdmiAudioInput());
    EXPECT_EQ(2, pRx->GetAnalogAudioOutput());
    EXPECT_EQ("genlock", pRx->GetReportedVideoMode().GetVideoMode());
    EXPECT_TRUE(pRx->GetMultiviewStream(4).GetConf().m_bEnable);
    Json::Value jsonStatus;
    pRx->ToDeviceStatusJson(jsonStatus);
    // The encoder's source_stable shows as hdmi out active, and the frame buffer's 1280x720 as the
    // resolution.
    EXPECT_EQ("true", jsonStatus["hdmi out active"].asString());
    EXPECT_EQ("1280x720", jsonStatus["hdmi out resolution"].asString());
}

// For vendor 103 with product 13, source value 3 is kept and nothing is sent. Value 4 is replaced
// by 6, and a property line sets the node input to 6.
TEST_F(QlntDeviceParse, DanteSourceOfTheDanteModel)
{
    CQlntDevice* pTx = AddQlntDevice("300000000061");
    const std::string strDesc =
        R"({"identity":{"vendor_id":103,"product_id":13,"is_transmitter":true},"nodes":[{"type":"I2S_AUDIO_OUTPUT",)"
        R"("index":0,"inputs":[{"name":"main","index":0,"configuration":{"source":{"value":%V}}}]}]})";
    auto desc = [&](const char* i_pszValue)
    {
        std::string s = strDesc;
        s.replace(s.find("%V"), 2, i_pszValue);
        return s;
    };
    m_objLog.Clear();
    Parse(pTx, desc("3"));
    EXPECT_EQ(3, pTx->GetDanteSourceValue());
    EXPECT_TRUE(Take().empty());
    Parse(pTx, desc("4"));
    EXPECT_EQ(6, pTx->GetDanteSourceValue());
    EXPECT_EQ(Lines{"set 300000000061 property "
                    "nodes[I2S_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value 6"},
              Take());
}

TEST_F(QlntDeviceParse, SerialInputSwitchData)
{
    // Maps vendor 200 with product 11 to TQ79 for this test; the table is replaced again at the
    // end.
    CVid::InitFromText("200:11:TQ79\n");
    CQlntDevice* pTx = AddQlntDevice("300000000071");
    m_objLog.Clear();
    Parse(
        pTx,
        R"({"identity":{"vendor_id":200,"product_id":11,"is_transmitter":true},"nodes":[{"type":"UART"}]})");
    EXPECT_EQ("TQ79-300000000071", pTx->GetDeviceName());
    // The set-up goes out once per record.
    EXPECT_EQ((Lines{"set 300000000071 property nodes[UART:0].configuration.baud_rate 115200",
                     "switch 300000000071:rs232:0 api", "send 300000000071 rs232:0 \\x7F\\x7F\\x7F\\x7F\\xFF",
                     "send 300000000071 rs232:0 \\x00\\x01\\x00\\x00\\xFE"}),
              QlntTimedRequests(m_objLog));
    m_objLog.Clear();
    Parse(
        pTx,
        R"({"identity":{"vendor_id":200,"product_id":11,"is_transmitter":true},"nodes":[{"type":"UART"}]})");
    EXPECT_TRUE(QlntTimedRequests(m_objLog).empty());

    CQlntDevice* pPlain = QlntDescribed(QlntTxDesc("300000000072"));
    // Each case gives a record, a port, the received text, the expected return and the source type
    // afterwards.
    struct Case
    {
        CQlntDevice* pDevice;
        SInt32 s32Port;
        const char* pszData;
        int nResult;
        SInt32 s32Type;
    } aCases[] = {
        {pTx, 1, "\\x04\\xfby", 0, 0},    {pTx, 0, "\\x01\\xfey", 1, 1},    {pTx, 0, "hello", 1, 1},
        {pTx, 0, "ab\\x04\\xfbyz", 1, 0}, {pPlain, 0, "\\x01\\xfey", 0, 0},
    };
    CQlntRegistryLock objLock;
    for (const Case& c : aCases)
    {
        // Cases run in order on shared records, so a type may carry over from the case before.
        // Port 1 returns 0; port 0 returns 1 and, for these three texts, leaves type 1, 1, then 0.
        // The plain transmitter without the set-up returns 0.
        EXPECT_EQ(c.nResult, c.pDevice->OnRs232Received(c.s32Port, c.pszData)) << c.pszData;
        EXPECT_EQ(c.s32Type, c.pDevice->GetVideoSourceType()) << c.pszData;
    }
    // Replaces the table so later tests do not see the 200:11 entry.
    CVid::InitFromText("1:1:ZZ\n");
}
} // namespace
