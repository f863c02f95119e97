// Settings of a chip-family device by key and its reset, the timed serial-switch sequences, and the
// bandwidth plans of a transmitter's two streams.
#include "qlntdevice.h"
#include "qlntdevicetestutil.h"

#include <gtest/gtest.h>

namespace
{
typedef std::vector<std::string> Lines;

// Fixture that reads back, as text lines from m_objLog, the requests a device queued, so each
// check compares exact request strings in the order they were produced.
class QlntDeviceSettings : public ::testing::Test
{
  protected:
    // Returns every request logged since the last clear and then clears the capture, so two Take
    // calls in a row see separate batches.
    Lines Take()
    {
        Lines vec = m_objLog.Requests();
        m_objLog.Clear();
        return vec;
    }
    // Clears the capture first so the result holds only this call's requests. SetParams runs under
    // the registry lock and is expected to return 1 for every settings string used here, including
    // ones that send nothing, so a refused value shows only as an empty request list.
    Lines Apply(CQlntDevice* i_pDevice, const std::string& i_strSettings)
    {
        m_objLog.Clear();
        {
            CQlntRegistryLock objLock;
            EXPECT_EQ(1, i_pDevice->SetParams(i_strSettings));
        }
        return m_objLog.Requests();
    }
    CLogCapture m_objLog;
};

// Every row is applied to the same transmitter in turn, so what one row leaves stored (scale text,
// video source, bandwidth mode) is what the checks after the loop read. A row whose expected list
// is empty is either refused or ignored on a transmitter. For example, "640" and "1x2x3" send
// nothing, while "w640xh" is accepted and sends size 0 0.
TEST_F(QlntDeviceSettings, TransmitterKeys)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("400000000001"));
    // 512 characters is the EDID length accepted here. Text one character shorter, or that shorter
    // text with a "g" appended, sends nothing.
    const std::string strEdid(512, 'a');
    // Each case pairs one settings string of space-separated key=value words with the exact
    // requests it must produce, in order. The hdcp22 key is inverted: true sends
    // Hdcp_22_support_disable False. A key repeated within one string, such as hdcp14_enable or
    // stream0_enable, yields a single request. video_source=dp both sets the decoder input to 1
    // and starts stream 0.
    struct Case
    {
        std::string strSettings;
        Lines vecWant;
    } aCases[] = {
        {"stream1_scale=640x360", {"set 400000000001 scaler size 640 360"}},
        {"stream1_scale=640", {}},
        {"stream1_scale=1x2x3", {}},
        {"stream1_scale=w640xh", {"set 400000000001 scaler size 0 0"}},
        {"hdcp22_enable=true",
         {"set 400000000001 property nodes[HDMI_DECODER:0].configuration.Hdcp_22_support_disable False"}},
        {"hdcp22_enable=false",
         {"set 400000000001 property nodes[HDMI_DECODER:0].configuration.Hdcp_22_support_disable True"}},
        {"hdcp14_enable=true hdcp14_enable=on",
         {"set 400000000001 property nodes[HDMI_DECODER:0].configuration.hdcp_support_enable true"}},
        {"stream0_enable=true stream0_enable=true", {"start 400000000001:HDMI:0"}},
        {"stream0_enable=false", {"stop 400000000001:HDMI:0"}},
        {"stream1_enable=true stream1fps_by2_enable=true stream0fps_by2_enable=true",
         {"start 400000000001:HDMI:1",
          "set 400000000001 property nodes[SCALER:0].inputs[main:0].configuration.source.value 1",
          "set 400000000001 property streams[HDMI:0].configuration.source.value 1"}},
        {"video_source=dp",
         {"set 400000000001 property nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 1",
          "start 400000000001:HDMI:0"}},
        {"video_source=vga", {}},
        {"analog_audio_direction=input",
         {"set 400000000001 property nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].configuration.direction INPUT"}},
        {"edid=" + strEdid, {"set 400000000001 edid " + strEdid}},
        {"edid=" + strEdid.substr(1), {}},
        {"edid=" + strEdid.substr(1) + "g", {}},
        {"bandwidth_adjust_mode=3 bandwidth_adjust_mode=", {}},
        {"hdmi_audio_source=hdmi analog_audio_source=dmix wall_display_mode=wall dante_source=hdmi", {}},
        {"serial_param=9600-8n1",
         {"set 400000000001 property nodes[UART:1].configuration.baud_rate 9600",
          "set 400000000001 property nodes[UART:1].configuration.data_bits 8",
          "set 400000000001 property nodes[UART:1].configuration.stop_bits 1",
          "set 400000000001 property nodes[UART:1].configuration.parity NONE"}},
        {"serial_param=fast noequals icronusb.other=1 unknown=1", {}},
    };
    for (const Case& c : aCases)
    {
        // The settings string goes into the failure message so the failing row can be identified.
        EXPECT_EQ(c.vecWant, Apply(pTx, c.strSettings)) << c.strSettings;
    }
    // The stored text is the raw value of the last accepted stream1_scale, even though the numbers
    // sent for it were 0 0.
    EXPECT_EQ("w640xh", pTx->GetStream1ScaleText());
    // 1 is the type left by video_source=dp; the later vga row did not change it.
    EXPECT_EQ(1, pTx->GetVideoSourceType());
    // Neither 3 nor an empty value was accepted, so the mode is still 0.
    EXPECT_EQ(0, pTx->GetBandwidthAdjustMode());
    // The requests are not checked here; only the stored mode and preview flag are.
    Apply(pTx, "bandwidth_adjust_mode=2 preview_enable=false");
    EXPECT_EQ(2, pTx->GetBandwidthAdjustMode());
    EXPECT_FALSE(pTx->IsPreviewEnabled());
}

// Receiver rows, again applied to one device in order. A static address with ip4addr, netmask and
// gateway sends the ip request, then a device query, then the video timing request. Without
// netmask, with a three-part address, or with text after the address, nothing is sent. For dhcp
// the gateway is ignored. Keys that the transmitter accepts send nothing here.
TEST_F(QlntDeviceSettings, ReceiverKeysAndAddresses)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("400000000011"));
    // The request for the 1080P@60 timing. It is sent again by the video_stretch_type row, even
    // though that row's value is bogus.
    const std::string strVideo = "set 400000000011 video fastswitch size 1920 1080 fps 60";
    struct Case
    {
        std::string strSettings;
        Lines vecWant;
    } aCases[] = {
        {"video_timing=1080P@60 ip_mode=static ip4addr=192.168.1.20 netmask=255.255.255.0 "
         "gateway=192.168.1.1",
         {"set 400000000011 ip mode manual address 192.168.1.20 mask 255.255.255.0 gateway 192.168.1.1",
          "get 400000000011 device", strVideo}},
        {"ip_mode=static ip4addr=192.168.1.20 gateway=192.168.1.1", {}},
        {"ip_mode=static ip4addr=1.2.3 netmask=255.255.255.0 gateway=192.168.1.1", {}},
        {"ip4addr=192.168.1.20;reboot netmask=255.255.255.0 gateway=192.168.1.1 ip_mode=static", {}},
        {"gateway=192.168.1.1 ip_mode=dhcp", {"set 400000000011 ip mode dhcp", "get 400000000011 device"}},
        {"hdmi_audio_source=analog analog_audio_source=DMIX",
         {"set 400000000011 property nodes[HDMI_ENCODER:0].inputs[audio:0].configuration.source.value 3",
          "set 400000000011 property nodes[ANALOG_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value "
          "2"}},
        {"hdmi_audio_source=spdif stream0_enable=true edid=00 video_source=dp", {}},
        {"video_stretch_type=bogus", {strVideo}},
        {"sinkpower.mode=ALL icronusb.ip.mode=dhcp", {}},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.vecWant, Apply(pRx, c.strSettings)) << c.strSettings;
    }
    // sinkpower.mode is stored as given, although it sent no request.
    EXPECT_EQ("ALL", pRx->GetSinkPower().m_strMode);
    // 3 is the value that hdmi_audio_source=analog sent.
    EXPECT_EQ(3, pRx->GetHdmiAudioInput());
    // Only the stored wall mode is checked; the requests from this call are not.
    Apply(pRx, "wall_display_mode=wall");
    EXPECT_EQ("wall", pRx->GetWallInfo().m_strWallDisplayMode);

    // A second receiver, with its device type set to RQ66SG. For it, fast_switch sends nothing,
    // while genlock sends a video genlock request.
    CQlntDevice* pLite = QlntDescribed(QlntRxDesc("400000000012"));
    {
        CQlntRegistryLock objLock;
        pLite->SetDeviceType("RQ66SG");
    }
    EXPECT_EQ(Lines{}, Apply(pLite, "video_mode=fast_switch"));
    EXPECT_EQ(Lines{"set 400000000012 video genlock"}, Apply(pLite, "video_mode=genlock"));
}

// The model table maps vendor 200 / product 13 and vendor 103 / product 13 to the two names, so
// the devices parsed below take those models. Their serial-switch requests go through a timer that
// is not running, so they appear only as dropped-request log lines, which QlntTimedRequests reads.
TEST_F(QlntDeviceSettings, SerialSwitchModels)
{
    CVid::InitFromText("200:13:TQ79\n103:13:TQ79SG\n");
    CQlntDevice* pTx = AddQlntDevice("400000000021");
    {
        CQlntRegistryLock objLock;
        pTx->ParseDevice(QlntJsonOf(
            R"({"identity":{"vendor_id":200,"product_id":13,"is_transmitter":true},"nodes":[{"type":"X"}]})"));
    }
    m_objLog.Clear();
    // Nothing is sent at once for this model. The two rs232:0 sends and the stream 0 start are all
    // queued on the timer, in that order.
    EXPECT_EQ(Lines{}, Apply(pTx, "video_source=dp"));
    EXPECT_EQ((Lines{"send 400000000021 rs232:0 \\x00\\x01\\x00\\x01\\xFF",
                     "send 400000000021 rs232:0 \\x00\\x01\\x00\\x00\\xFE", "start 400000000021:HDMI:0"}),
              QlntTimedRequests(m_objLog));
    // The type is updated at once, without waiting for the timed sequence.
    EXPECT_EQ(1, pTx->GetVideoSourceType());
    m_objLog.Clear();
    // auto produces no timed sequence.
    Apply(pTx, "video_source=auto");
    EXPECT_TRUE(QlntTimedRequests(m_objLog).empty());

    // The reset returns the input to HDMI, by the switch.
    {
        CQlntRegistryLock objLock;
        // Sources and a name are set so the reset can be seen clearing them.
        pTx->SetAllSources("400000000099");
        pTx->SetConfiguredName("Desk");
        m_objLog.Clear();
        // DoReset returns 1. Its timed sequence differs from the dp one only in the first send.
        EXPECT_EQ(1, pTx->DoReset());
    }
    EXPECT_EQ((Lines{"send 400000000021 rs232:0 \\x00\\x01\\x00\\x04\\xFA",
                     "send 400000000021 rs232:0 \\x00\\x01\\x00\\x00\\xFE", "start 400000000021:HDMI:0"}),
              QlntTimedRequests(m_objLog));
    EXPECT_TRUE(Take().empty()); // nothing for the cleared sources
    // The reset sets the source type back to 0 and empties the video source, the USB source and
    // the configured name.
    EXPECT_EQ(0, pTx->GetVideoSourceType());
    EXPECT_EQ("", pTx->GetVideoSource());
    EXPECT_EQ("", pTx->GetUsbSource());
    EXPECT_EQ("", pTx->GetConfiguredName());

    // A device of the second model in the table, TQ79SG.
    CQlntDevice* pDante = AddQlntDevice("400000000022");
    {
        CQlntRegistryLock objLock;
        pDante->ParseDevice(QlntJsonOf(
            R"({"identity":{"vendor_id":103,"product_id":13,"is_transmitter":true},"nodes":[{"type":"X"}]})"));
    }
    const Lines vecDante = {
        "set 400000000022 property nodes[I2S_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value 3"};
    // Two dante_source words that differ only in case produce one request, with value 3.
    EXPECT_EQ(vecDante, Apply(pDante, "dante_source=analog dante_source=ANALOG"));
    Json::Value json;
    pDante->ToDeviceJson(json);
    // Whichever of the two words was kept, the device JSON reads it back in lower case.
    EXPECT_EQ("analog", json["dante_source"].asString());
    // Replaces the model table so its entries do not carry into later tests.
    CVid::InitFromText("1:1:ZZ\n");
}

// Several receiver settings are changed under one lock. DoReset must then send nothing itself and
// return the wall grid, video mode, UART settings and analog audio source to their starting
// values.
TEST_F(QlntDeviceSettings, ResetOfAReceiver)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("400000000031"));
    {
        CQlntRegistryLock objLock;
        pRx->SetAllSources("400000000099");
        pRx->SetWallGrid(1, 1, 1, 0);
        pRx->GetVideoMode().SetVideoMode("genlock");
        pRx->SetScalerSize(640, 360);
        // The UART setting is built by parsing text, so the reset can be seen replacing 9600-7e2
        // with 115200-8n1.
        pRx->SetUartParams(
            []
            {
                T_QlntUartConf st;
                st.Parse("9600-7e2");
                return st;
            }());
        m_objLog.Clear();
        pRx->DoReset();
        EXPECT_TRUE(Take().empty());
        EXPECT_FALSE(pRx->IsWallPiece());
        EXPECT_EQ("fast_switch", pRx->GetVideoMode().GetVideoMode());
        EXPECT_EQ("115200-8n1", pRx->GetUartConf().ToText());
        EXPECT_EQ("", pRx->GetAnalogAudioSource());
        pRx->SetScalerSize(640, 360); // the last size was forgotten
    }
    // Setting the same size again after the reset sends it anew, followed by a start of stream 1.
    EXPECT_EQ((Lines{"set 400000000031 scaler size 640 360", "start 400000000031:HDMI:1"}), Take());
}

// ---- Bandwidth planning ------------------------------------------------------------------------

class QlntBandwidth : public QlntDeviceSettings
{
  protected:
    // Describes a transmitter whose decoder reports the given width, height and frame rate, then
    // sets its bandwidth adjust mode from text under the registry lock.
    CQlntDevice* Tx(const std::string& i_strId, UInt32 i_u32W, UInt32 i_u32H, UInt32 i_u32Fps,
                    const char* i_pszMode)
    {
        CQlntDevice* pTx = QlntDescribed(QlntTxDesc(i_strId, i_u32W, i_u32H, i_u32Fps));
        CQlntRegistryLock objLock;
        pTx->SetBandwidthAdjustMode(i_pszMode);
        return pTx;
    }
};

// Checks the per-stream value directly: 1920x1080 at 60 and 24 gives 2.94912, all zeros give 0,
// and heights 544 and 549 give equal results, so the five extra rows do not count.
TEST_F(QlntBandwidth, StreamBandwidthDropsTheFractionOfRows)
{
    EXPECT_NEAR(2.94912f, StreamBandwidth(1920, 1080, 60, 24), 1e-6);
    EXPECT_EQ(0.0f, StreamBandwidth(0, 0, 0, 0));
    EXPECT_EQ(StreamBandwidth(960, 544, 60, 24), StreamBandwidth(960, 549, 60, 24)); // 32 rows both
}

// Each case plans a new transmitter for a given stream 1 size. Halving a frame rate halves that
// stream's bandwidth: the minimum case gives 0.36864, half of 0.73728, and 4K60 halved at
// 1920x1080 gives 1.47456, half of 2.94912. At 4K30 only mode 2 succeeds, by disabling stream 0
// and keeping stream 1 at full rate. On failure the fresh plan keeps its empty type and zero
// bandwidth.
TEST_F(QlntBandwidth, Plans)
{
    struct Case
    {
        const char* pszName;
        UInt32 u32W, u32H, u32Fps;
        const char* pszMode;
        UInt32 u32S1W, u32S1H;
        bool bMinimum;
        int nResult;
        const char* pszType;
        bool bS0Half, bS1Half, bS0Off;
        float f32S1BW;
    } aCases[] = {
        {"full HD fits", 1920, 1080, 60, "0", 960, 544, false, 1, "Keep All Stream Source fps", false, false,
         false, 0.73728f},
        {"minimum halves stream 1", 1920, 1080, 60, "0", 960, 544, true, 1,
         "Keep Stream0 Source fps, divide Stream1 fps by 2", false, true, false, 0.36864f},
        {"4K30 mode 0", 3840, 2160, 30, "0", 3840, 2160, false, 0, "", false, false, false, 0.0f},
        {"4K30 mode 1", 3840, 2160, 30, "1", 3840, 2160, false, 0, "", false, false, false, 0.0f},
        {"4K30 mode 2", 3840, 2160, 30, "2", 3840, 2160, false, 1, "Disable Stream0, keep Stream1 fps", false,
         false, true, 5.89824f},
        {"4K60 mode 1 halves both", 3840, 2160, 60, "1", 1920, 1080, false, 1, "divide All Stream fps by 2",
         true, true, false, 1.47456f},
        {"4K60 mode 0 fails", 3840, 2160, 60, "0", 3840, 2160, false, 0, "", false, false, false, 0.0f},
        // 1.7650484 + 6.7349520: exactly 8.5 in single precision, which fits.
        {"exactly the budget", 1280, 1080, 50, "0", 3381, 1660, false, 1, "Keep All Stream Source fps", false,
         false, false, 6.734952f},
    };
    int nId = 0;
    for (const Case& c : aCases)
    {
        char szId[16];
        // Produces ids 410000000001 upward so every case gets its own device; twelve characters
        // plus the terminator fit in the 16-byte buffer.
        snprintf(szId, sizeof(szId), "4100000000%02d", ++nId);
        CQlntDevice* pTx = Tx(szId, c.u32W, c.u32H, c.u32Fps, c.pszMode);
        T_QlntBandwidthPlan stPlan;
        CQlntRegistryLock objLock;
        // The lock stays held for the planning call and all the checks that follow.
        EXPECT_EQ(c.nResult, pTx->PlanBandwidth(c.u32S1W, c.u32S1H, c.bMinimum, stPlan)) << c.pszName;
        EXPECT_EQ(c.pszType, stPlan.strType) << c.pszName;
        EXPECT_EQ(c.bS0Half, bool(stPlan.bStream0HalfFps)) << c.pszName;
        EXPECT_EQ(c.bS1Half, bool(stPlan.bStream1HalfFps)) << c.pszName;
        EXPECT_EQ(c.bS0Off, bool(stPlan.bStream0Disabled)) << c.pszName;
        EXPECT_NEAR(c.f32S1BW, stPlan.f32Stream1BW, 1e-5) << c.pszName;
    }
}

// A failed plan leaves the caller's type and stream 1 bandwidth untouched but clears the stream 1
// half-rate flag, and it logs what it tried exactly once. The log shows the 4K30 stream 1 at
// 5.898240, twice the 1920x1080-at-60 value, and a total of about 12.17, above the 8.5 that the
// exactly-the-budget case fits.
TEST_F(QlntBandwidth, AFailedPlanKeepsTypeAndBandwidth)
{
    CQlntDevice* pTx = Tx("420000000001", 3840, 2160, 30, "0");
    T_QlntBandwidthPlan stPlan;
    stPlan.strType = "before";
    stPlan.f32Stream1BW = 1.5f;
    stPlan.bStream1HalfFps = true;
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    EXPECT_EQ(0, pTx->PlanBandwidth(3840, 2160, false, stPlan));
    EXPECT_EQ("before", stPlan.strType);
    EXPECT_EQ(1.5f, stPlan.f32Stream1BW);
    EXPECT_FALSE(stPlan.bStream1HalfFps);
    // Matching returns the remainder of each log line after this prefix.
    Lines vecLog = m_objLog.Matching("@@@@@@device[TQ79-420000000001] ID [420000000001] AdjustBW type[");
    ASSERT_EQ(1u, vecLog.size());
    EXPECT_EQ("Keep All Stream Source fps] Stream0BW[6.275728] Stream1BW[5.898240] TotalBW[12.173967]",
              vecLog[0]);
}

// A 4K60 transmitter in mode 2 with a plan that halves both streams. Applying the plan for a
// receiver sends the stream 0 start and both source-value-1 requests. Applying it again for the
// same receiver sends nothing and keeps the receiver name.
TEST_F(QlntBandwidth, ApplyAndRelease)
{
    CQlntDevice* pTx = Tx("430000000001", 3840, 2160, 60, "2");
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("430000000002"));
    CQlntRegistryLock objLock;
    T_QlntBandwidthPlan stPlan;
    stPlan.bStream0HalfFps = true;
    stPlan.bStream1HalfFps = true;
    pTx->SetBandwidthPlan(stPlan);
    m_objLog.Clear();
    pTx->ApplyBandwidthPlan("RQ66-430000000002");
    EXPECT_EQ(
        (Lines{"start 430000000001:HDMI:0",
               "set 430000000001 property streams[HDMI:0].configuration.source.value 1",
               "set 430000000001 property nodes[SCALER:0].inputs[main:0].configuration.source.value 1"}),
        Take());
    pTx->ApplyBandwidthPlan("RQ66-430000000002");
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ("RQ66-430000000002", pTx->GetMultiviewRx());

    pTx->SetHalfFps(1, true); // already set
    pTx->SetHalfFps(2, true);
    EXPECT_TRUE(Take().empty());

    // Still used by the receiver's layout: kept.
    pRx->SetMultiviewStream(0, pTx->GetStreamName(1), 1, false);
    pRx->GetMultiviewStream(0).SetTxId(pTx->GetStreamName(1));
    // Stream 1 is enabled first so the later release has a stream to stop; the requests from
    // enabling it are discarded by Take.
    pTx->SetStream1Enable("true");
    Take();
    pTx->ReleaseMultiviewStream();
    EXPECT_EQ(
        1u,
        m_objLog.Matching("@@@@@@TX[TQ79-430000000001] is used as source in multiview mode by RX[").size());
    EXPECT_TRUE(Take().empty());
    // No longer used: stream 1 stops and stream 0 returns to full rate.
    pRx->ClearMultiviewUsed();
    pTx->ReleaseMultiviewStream();
    EXPECT_EQ((Lines{"stop 430000000001:HDMI:1",
                     "set 430000000001 property streams[HDMI:0].configuration.source.value 0"}),
              Take());
    EXPECT_EQ("", pTx->GetMultiviewRx());
    EXPECT_TRUE(pTx->IsStream0HalfFps()); // the next description brings the flag up to date
}
} // namespace
