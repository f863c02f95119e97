// The chip-family device record: its file element, device and status objects, derived texts, and the
// command lines it queues for joins, layouts, streams, thumbnails, routes and data.
#include "previewstream.h"
#include "qlntdevice.h"
#include "qlntdevicetestutil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Tests build device records either bare or from JSON descriptions through shared helpers, then
// check them in two ways. The file element, device and status objects and derived texts are
// compared directly. The QlntDeviceCmd fixture instead captures the request lines each call logs
// and compares them in order. Every command test clears the capture after describing its devices,
// so only lines from the call under test count. Take returns and clears the capture, so each check
// sees only what the latest calls produced.
typedef std::vector<std::string> Lines;

// Sets every source, the CEC flag, a wall grid, one multiview stream, a timing and a sink-power
// key. It then writes the element, reads it into a fresh record and writes again; equal JSON on
// both writes shows that reading restores everything writing emits.
TEST(QlntDeviceForm, ReceiverElementRoundTripKeepsItsSources)
{
    CQlntDevice objRx;
    objRx.SetDeviceId("1a0000000001");
    objRx.SetDeviceType("RQ66");
    objRx.SetRoles(false, true);
    objRx.SetVideoSource("1a0000000002");
    objRx.SetHdmiAudioSource("1a0000000003");
    objRx.SetAnalogAudioSource("1a0000000004");
    objRx.SetCecNotify(true);
    // A grid set here makes the read-back record a wall piece, as checked below.
    objRx.SetWallGrid(1, 2, 1, 0);
    // Stream 3 gets its tx id from both SetMultiviewStream and SetTxId; the read-back checks the
    // id and that the slot counts as used.
    objRx.SetMultiviewStream(3, "1a0000000002:HDMI:1", 7, false);
    objRx.GetMultiviewStream(3).SetTxId("1a0000000002:HDMI:1");
    objRx.GetVideoMode().SetVideoTiming("1080P@50");
    objRx.GetSinkPower().SetByKey("sinkpower.mode", "ALL");
    Json::Value jsonElem;
    EXPECT_EQ(1, objRx.WriteDeviceFileJson(jsonElem));
    // There are 32 entries although only stream 3 was set, so every slot is written whether used
    // or not.
    EXPECT_EQ(32u, jsonElem["multiview_streams"].size());
    // The analog audio source is stored under the sourcein_audio2 key.
    EXPECT_EQ("1a0000000004", jsonElem["sourcein_audio2"].asString());

    CQlntDevice objBack;
    EXPECT_EQ(1, objBack.ReadDeviceFileJson(jsonElem));
    // The name is rebuilt on read from type and id with the id upper-cased: RQ66 and 1a0000000001
    // give RQ66-1A0000000001.
    EXPECT_EQ("RQ66-1A0000000001", objBack.GetDeviceName());
    EXPECT_EQ("1a0000000002", objBack.GetVideoSource());
    EXPECT_EQ("1a0000000003", objBack.GetHdmiAudioSource());
    EXPECT_EQ("1a0000000004", objBack.GetAnalogAudioSource()); // survives a restart
    EXPECT_TRUE(objBack.IsCecNotifyOn());
    EXPECT_TRUE(objBack.IsWallPiece());
    EXPECT_EQ("1080P@50", objBack.GetVideoMode().GetVideoTiming());
    EXPECT_EQ("1a0000000002:HDMI:1", objBack.GetMultiviewStream(3).GetTxId());
    EXPECT_TRUE(objBack.GetMultiviewStream(3).IsUsed());
    Json::Value jsonAgain;
    objBack.WriteDeviceFileJson(jsonAgain);
    // Any field that is written but not read back, or read back differently, makes this comparison
    // fail.
    EXPECT_EQ(jsonElem, jsonAgain);
}

// Empty or null elements return 0 and leave the name empty. An element with members returns 1.
TEST(QlntDeviceForm, ReadingAnElement)
{
    CQlntDevice objEmpty;
    EXPECT_EQ(0, objEmpty.ReadDeviceFileJson(Json::Value(Json::objectValue)));
    EXPECT_EQ(0, objEmpty.ReadDeviceFileJson(Json::Value()));
    EXPECT_EQ("", objEmpty.GetDeviceName());

    CQlntDevice objTx;
    objTx.SetRoles(true, false);
    // This is set before the read and expected back as 0, so a read resets fields the element
    // leaves out rather than keeping earlier values.
    objTx.SetBandwidthAdjustMode("2");
    EXPECT_EQ(
        1,
        objTx.ReadDeviceFileJson(QlntJsonOf(
            R"({"device_id":"1b0000000001","device_type":"TQ79","is_transmitter":true,"rx_id_in_mv":"X"})")));
    EXPECT_EQ(0, objTx.GetBandwidthAdjustMode());
    EXPECT_EQ("X", objTx.GetMultiviewRx());
    // A transmitter read from a file element gets a preview stream object.
    EXPECT_NE(nullptr, objTx.GetPreviewStream());

    CQlntDevice objRx;
    EXPECT_EQ(1,
              objRx.ReadDeviceFileJson(QlntJsonOf(
                  R"({"device_id":"1b0000000002","is_receiver":true,"multiview_streams":[],"sourcein":5})")));
    EXPECT_EQ("-1B0000000002", objRx.GetDeviceName()); // no type: "-" and the id
    EXPECT_EQ("5", objRx.GetVideoSource());
    // Each slot defaults to type HDMI, an index equal to its position, and unused.
    for (UInt32 i = 0; i < CQlntDevice::kMultiviewStreams; ++i)
    {
        EXPECT_EQ("HDMI", objRx.GetMultiviewStream(i).GetType());
        EXPECT_EQ(SInt32(i), objRx.GetMultiviewStream(i).GetIndex());
        EXPECT_FALSE(objRx.GetMultiviewStream(i).IsUsed());
    }
    // Members of the wrong kind read as empty, never throw.
    CQlntDevice objOdd;
    // device_id is an array, is_receiver a string and is_transmitter the number 1, yet the read
    // still returns 1. The number 1 counts as true, while the string "yes" does not.
    EXPECT_EQ(1, objOdd.ReadDeviceFileJson(QlntJsonOf(
                     R"({"device_id":[1],"is_receiver":"yes","is_transmitter":1,"bandwidth_adjust_mode":"x",)"
                     R"("video_info":[],"cec_notify":{"a":1}})")));
    EXPECT_TRUE(objOdd.IsTransmitter());
    EXPECT_FALSE(objOdd.IsReceiver());
}

// ParseNetworkInterface feeds the IP node. ToDeviceJson then maps MANUAL to static and DHCP to
// dhcp, while an unlisted mode such as AUTOIP passes through as given.
TEST(QlntDeviceForm, DeviceObject)
{
    CQlntDevice* pTx = QlntDescribed(
        QlntTxDesc("1c0000000001", 1920, 1080, 60, R"(,"configuration":{"device_name":"Lobby"})"));
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("1c0000000002"));
    ASSERT_NE(nullptr, pTx);
    CQlntRegistryLock objLock;
    // Each case pairs a reported IP mode with the ip_mode text the device object must show.
    struct Case
    {
        const char* pszMode;
        const char* pszWant;
    } aCases[] = {{"MANUAL", "static"}, {"DHCP", "dhcp"}, {"AUTOIP", "AUTOIP"}};
    for (const Case& c : aCases)
    {
        pTx->ParseNetworkInterface(QlntJsonOf(std::string(R"({"configuration":{"ip":{"mode":")") + c.pszMode +
                                              R"(","address":"10.0.0.9","mask":"255.0.0.0"}}})"));
        Json::Value json;
        EXPECT_EQ(1, pTx->ToDeviceJson(json));
        EXPECT_EQ(c.pszWant, json["ip_mode"].asString());
        EXPECT_EQ("10.0.0.9", json["ip4addr"].asString());
    }
    // With decoder input source value 5, the object shows an empty video_source and the type text
    // UNKNOW.
    pTx->ParseHDMIDecoderInput(QlntJsonOf(R"({"name":"main","configuration":{"source":{"value":5}}})"));
    Json::Value json;
    pTx->ToDeviceJson(json);
    EXPECT_EQ("TQ79-1C0000000001", json["name"].asString());
    // The mac is the id split into byte pairs joined by colons.
    EXPECT_EQ("1c:00:00:00:00:01", json["mac"].asString());
    EXPECT_EQ("", json["video_source"].asString());
    EXPECT_EQ("UNKNOW", pTx->GetVideoSourceTypeText());
    // The timing text is width x height, P, then the rate, taken from the 1920, 1080 and 60 given
    // to QlntTxDesc.
    EXPECT_EQ("1920x1080P@60", json["video_timing"].asString());
    EXPECT_EQ("RGB", json["color_space"].asString());
    EXPECT_EQ(8, json["bit_perpixel"].asInt());
    EXPECT_TRUE(json["video_input"].asBool());
    EXPECT_EQ("128x128", json["stream1_scale"].asString());
    // usb is present as null rather than absent, while dante_source is left out entirely for this
    // transmitter.
    EXPECT_TRUE(json.isMember("usb"));
    EXPECT_TRUE(json["usb"].isNull());
    EXPECT_FALSE(json.isMember("dante_source"));

    // The receiver's object carries audio sources, video_mode and sinkpower but no video_input,
    // which only the transmitter showed.
    Json::Value jsonRx;
    pRx->ToDeviceJson(jsonRx);
    EXPECT_EQ("hdmi", jsonRx["hdmi_audio_source"].asString());
    EXPECT_EQ("analog", jsonRx["analog_audio_source"].asString());
    EXPECT_EQ("fast_switch", jsonRx["video_mode"].asString());
    EXPECT_TRUE(jsonRx["sinkpower"].isObject());
    EXPECT_FALSE(jsonRx.isMember("video_input"));

    // Status values are all texts, with booleans as "true" or "false". The receiver's HDMI output
    // reports 1920x1080 at 60 even while inactive.
    Json::Value jsonStatus;
    pTx->ToDeviceStatusJson(jsonStatus);
    EXPECT_EQ("true", jsonStatus["hdmi in active"].asString());
    EXPECT_EQ("1920x1080", jsonStatus["resolution"].asString());
    EXPECT_EQ("60", jsonStatus["hdmi in frame rate"].asString());
    EXPECT_EQ("none", jsonStatus["hdcp"].asString());
    Json::Value jsonRxStatus;
    pRx->ToDeviceStatusJson(jsonRxStatus);
    EXPECT_EQ("false", jsonRxStatus["hdmi out active"].asString());
    EXPECT_EQ("1920x1080", jsonRxStatus["hdmi out resolution"].asString());
    EXPECT_EQ("60", jsonRxStatus["hdmi out frame rate"].asString());
}

TEST(QlntDeviceForm, DerivedTexts)
{
    // Only the twelve-character id yields a mac. Eleven characters, a colon among twelve, or an
    // empty id all give an empty text.
    struct Case
    {
        const char* pszId;
        const char* pszMac;
    } aCases[] = {{"0a1b2c3d4e5f", "0a:1b:2c:3d:4e:5f"}, {"0a1b2c3d4e5", ""}, {"0a:1b2c3d4e5", ""}, {"", ""}};
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.pszMac, CQlntDevice::FormatMac(c.pszId)) << c.pszId;
    }
    CQlntDevice obj;
    obj.SetDeviceId("1d0000000001");
    // The RQ66SG type is a lite receiver that refuses fast_switch but accepts genlock; plain RQ66
    // accepts fast_switch.
    obj.SetDeviceType("RQ66SG");
    EXPECT_FALSE(obj.IsVideoModeAllowed("fast_switch"));
    EXPECT_TRUE(obj.IsVideoModeAllowed("genlock"));
    EXPECT_TRUE(obj.IsLiteReceiver());
    obj.SetDeviceType("RQ66");
    EXPECT_TRUE(obj.IsVideoModeAllowed("fast_switch"));
    // The stream name joins the id, HDMI and the index with colons.
    EXPECT_EQ("1d0000000001:HDMI:3", obj.GetStreamName(3));
    // With no timing set on this record, the output text is size 1920 1080 fps 60.
    EXPECT_EQ("size 1920 1080 fps 60", obj.GetOutputSizeText());
    // The list item is the name, then @@, then an alias, which is empty here.
    EXPECT_EQ("RQ66-1D0000000001@@", obj.GetListItem());
    obj.SetConfiguredName("1D0000000001-hall");
    EXPECT_EQ("RQ66-1D0000000001@@", obj.GetListItem()); // begins with the id: no alias
    obj.SetConfiguredName("Hall");
    EXPECT_EQ("RQ66-1D0000000001@@Hall", obj.GetListItem());
    // A 200-character alias cuts the whole item to 127 characters.
    obj.SetConfiguredName(std::string(200, 'a'));
    EXPECT_EQ(127u, obj.GetListItem().size());
    // Passing 2000, 0, 1900 and 1000 ends with m_u16OW 1920 and m_u16VH 1080, so these arguments
    // do not pass through unchanged.
    obj.SetWallOutputSize(2000, 0, 1900, 1000);
    EXPECT_EQ(1920, obj.GetWallInfo().m_u16OW);
    EXPECT_EQ(1080, obj.GetWallInfo().m_u16VH);
    // 32 equals the slot count written in the round trip, one past the last index.
    obj.SetMultiviewStream(32, "x", 1, true); // ignored
}

// Writes the devices file with one bare record between two described ones. Undescribed records
// appear as null entries, and only the described ids appear.
TEST(QlntDeviceForm, DeviceFileLeavesUndescribedRecordsAsNulls)
{
    QlntDescribed(QlntTxDesc("1e0000000001"));
    AddQlntDevice("1e0000000002");
    QlntDescribed(QlntRxDesc("1e0000000003"));
    Json::Value json = QlntJsonOf(QlntDevicesToJsonText());
    // This is counted across the whole registry rather than fixed at one, since the file covers
    // every record present.
    size_t uUndescribed = 0;
    ForEachQlntDevice([&](CQlntDevice* i_pDevice) { uUndescribed += i_pDevice->IsDescribed() ? 0 : 1; });
    size_t uNulls = 0;
    Lines vecIds;
    for (const Json::Value& jsonElem : json["qlntdevices"])
    {
        if (jsonElem.isNull())
            ++uNulls;
        else
            vecIds.push_back(jsonElem["device_id"].asString());
    }
    EXPECT_EQ(uUndescribed, uNulls);
    EXPECT_NE(vecIds.end(), std::find(vecIds.begin(), vecIds.end(), "1e0000000001"));
    EXPECT_NE(vecIds.end(), std::find(vecIds.begin(), vecIds.end(), "1e0000000003"));
    EXPECT_EQ(vecIds.end(), std::find(vecIds.begin(), vecIds.end(), "1e0000000002"));
}

// Sent reads the captured request lines without clearing them; Take reads and clears them.
class QlntDeviceCmd : public ::testing::Test
{
  protected:
    Lines Sent() { return m_objLog.Requests(); }
    Lines Take()
    {
        Lines vec = m_objLog.Requests();
        m_objLog.Clear();
        return vec;
    }
    // Request lines logged since the last Clear are returned by Requests.
    CLogCapture m_objLog;
};

// With no source, a receiver leaves its stream 0. Only the first call also sends the video line,
// since the same setting was already sent before the second.
TEST_F(QlntDeviceCmd, JoinVideoWithoutSourceLeavesAndSetsVideoOnce)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000001"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    pRx->JoinVideo();
    EXPECT_EQ((Lines{"leave 200000000001:HDMI:0", "set 200000000001 video fastswitch size 1920 1080 fps 60"}),
              Take());
    pRx->JoinVideo();
    EXPECT_EQ(Lines{"leave 200000000001:HDMI:0"}, Take());
}

// With a source, the settings line goes before the join. A repeated join skips it, and a changed
// timing sends it again.
TEST_F(QlntDeviceCmd, JoinVideoToATransmitterSendsChangedSettingsFirst)
{
    QlntDescribed(QlntTxDesc("200000000011"));
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000012"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    pRx->SetVideoSource("200000000011");
    pRx->JoinVideo();
    EXPECT_EQ((Lines{"set 200000000012 video fastswitch size 1920 1080 fps 60",
                     "join 200000000011:HDMI:0 200000000012:HDMI:0"}),
              Take());
    pRx->JoinVideo();
    EXPECT_EQ(Lines{"join 200000000011:HDMI:0 200000000012:HDMI:0"}, Take());
    // 720P@50 becomes size 1280 720 fps 50 in the set line.
    pRx->GetVideoMode().SetVideoTiming("720P@50");
    pRx->JoinVideo();
    EXPECT_EQ((Lines{"set 200000000012 video fastswitch size 1280 720 fps 50",
                     "join 200000000011:HDMI:0 200000000012:HDMI:0"}),
              Take());
}

TEST_F(QlntDeviceCmd, WallPieceJoinsWithItsViewport)
{
    QlntDescribed(QlntTxDesc("200000000021"));
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000022"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    pRx->SetVideoSource("200000000021");
    // With a 1920x1080 source, this grid puts offset 960 540 and keep 960 540 on the join, half of
    // each source dimension.
    pRx->SetWallGrid(1, 1, 1, 1);
    pRx->JoinVideo();
    EXPECT_EQ(
        Lines{"join 200000000021:HDMI:0 200000000022:0 wall_fs size 1920 1080 fps 60 offset 960 540 keep "
              "960 540"},
        Take());
    // The wall join leaves no stored video command.
    EXPECT_EQ("", pRx->GetLastVideoCmd());

    // A source without a timing: the piece leaves and the source is asked for once.
    QlntDescribed(
        R"({"device_id":"200000000023","identity":{"vendor_id":0,"product_id":0,"is_transmitter":true},)"
        R"("nodes":[{"type":"HDMI_DECODER","status":{"source_stable":true}}]})");
    m_objLog.Clear();
    // The source described just above has a stable decoder but no video status, so it carries no
    // timing.
    pRx->SetVideoSource("200000000023");
    pRx->JoinVideo();
    EXPECT_EQ((Lines{"get 200000000023 device", "leave 200000000022:HDMI:0"}), Take());
    pRx->JoinVideo();
    EXPECT_EQ(Lines{"leave 200000000022:HDMI:0"}, Take());
}

// An empty name on a record with no layout sends nothing. A new layout leaves all HDMI streams and
// audio stream 0, and clears stream tx ids and the last video command. The same name again sends
// nothing.
TEST_F(QlntDeviceCmd, ChangeLayout)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000031"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    pRx->ChangeLayout("");
    EXPECT_TRUE(Take().empty());
    // Video settings are sent first so a last video command exists, and their lines are discarded;
    // the checks below show the layout change clears it.
    pRx->SendVideoSettings(false);
    Take();
    pRx->GetMultiviewStream(2).SetTxId("200000000099:HDMI:1");
    pRx->ChangeLayout("quad");
    EXPECT_EQ((Lines{"leave 200000000031:HDMI", "leave 200000000031:HDMI_AUDIO:0"}), Take());
    EXPECT_EQ("", pRx->GetMultiviewStream(2).GetTxId());
    EXPECT_EQ("", pRx->GetLastVideoCmd());
    EXPECT_EQ("quad", pRx->GetLayoutName());
    pRx->ChangeLayout("quad");
    EXPECT_TRUE(Take().empty());
    pRx->ChangeLayout("");
    // Going back to an empty name logs the from/to pair once and leaves the same streams.
    EXPECT_EQ(1u, m_objLog.Matching("@@@@@@Layout Change from [quad] to []").size());
    EXPECT_EQ((Lines{"leave 200000000031:HDMI", "leave 200000000031:HDMI_AUDIO:0"}), Take());
    EXPECT_EQ("", pRx->GetLayoutName());
}

TEST_F(QlntDeviceCmd, RoutesOfInfraredAndRs232)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("200000000041"));
    QlntDescribed(QlntRxDesc("200000000042"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    // Each case gives one route text for both ports, with infrared on port 0 and RS-232 on port 1.
    // null, empty, an undescribed id and a text with a space all stop; api, all and a known
    // receiver id switch.
    struct Case
    {
        const char* pszRoute;
        const char* pszInfrared;
        const char* pszRs232;
    } aCases[] = {
        {"null", "stop 200000000041:INFRARED:0", "stop 200000000041:RS232:1"},
        {"", "stop 200000000041:INFRARED:0", "stop 200000000041:RS232:1"},
        {"2000000000ff", "stop 200000000041:INFRARED:0", "stop 200000000041:RS232:1"},
        {"api", "switch 200000000041:INFRARED:0 api", "switch 200000000041:RS232:1 api"},
        {"all", "switch 200000000041:INFRARED:0 ALL:INFRARED:0", "switch 200000000041:RS232:1 ALL:RS232:1"},
        {"200000000042", "switch 200000000041:INFRARED:0 200000000042:INFRARED:0",
         "switch 200000000041:RS232:1 200000000042:RS232:1"},
        {"x y", "stop 200000000041:INFRARED:0", "stop 200000000041:RS232:1"},
    };
    for (const Case& c : aCases)
    {
        pTx->SetInfraredRoute(c.pszRoute);
        pTx->SetRs232Route(c.pszRoute);
        pTx->ApplyInfraredRoute();
        pTx->ApplyRs232Route();
        EXPECT_EQ((Lines{c.pszInfrared, c.pszRs232}), Take()) << c.pszRoute;
    }
}

TEST_F(QlntDeviceCmd, PreviewFps)
{
    CQlntDevice* pTx = QlntDescribed(
        QlntTxDesc("200000000051", 1920, 1080, 60,
                   R"(,"streams":[{"type":"THUMBNAIL","index":0,"configuration":{"enable":true}}])"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    ASSERT_NE(nullptr, pTx->GetPreviewStream());
    const std::string strPort = std::to_string(pTx->GetPreviewStream()->GetPort());
    const std::string strAddr = pTx->GetPreviewStream()->strLocalAddr;
    // The first call with start true sends the rate, printed with one decimal, and then the start
    // to the stream's local address.
    pTx->SetPreviewFps(true, 10.0f);
    EXPECT_EQ((Lines{"set 200000000051 thumbnail fps 10.0 ssrc 1 udp " + strPort,
                     "start 200000000051:thumbnail:0 " + strAddr}),
              Take());
    // 10.000001 is taken as the same rate as 10.0, so nothing goes out.
    pTx->SetPreviewFps(false, 10.000001f);
    EXPECT_TRUE(Take().empty());
    pTx->SetPreviewFps(false, 2.5f); // running: only the rate
    EXPECT_EQ(Lines{"set 200000000051 thumbnail fps 2.5 ssrc 1 udp " + strPort}, Take());
    // Rate 0 stops the thumbnail stream instead of setting a rate.
    pTx->SetPreviewFps(false, 0.0f);
    EXPECT_EQ(Lines{"stop 200000000051:thumbnail:0"}, Take());

    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000052"));
    m_objLog.Clear();
    // For a receiver nothing is sent, even with start true.
    pRx->SetPreviewFps(true, 10.0f);
    EXPECT_TRUE(Take().empty());
}

TEST_F(QlntDeviceCmd, DataAndCec)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000061"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    // Codes are split at commas with spaces removed, giving 4004 and ff36; the short code 12 sends
    // nothing.
    pRx->SendCecCodes("40 04,ff36,12");
    EXPECT_EQ((Lines{"send 200000000061 cec 4004", "send 200000000061 cec ff36"}), Take());
    pRx->SendCecCodes("");
    EXPECT_TRUE(Take().empty());

    pRx->SendInfraredData("0A1B");
    EXPECT_EQ(Lines{"send 200000000061 infrared 0A1B"}, Take());
    // Odd length, a space, non-hex letters, an empty text and 2066 characters are all refused.
    // 2064 characters pass, so the limit lies between the two.
    for (const std::string& strBad :
         {std::string("0A1"), std::string("0A 1B"), std::string("zz"), std::string(), std::string(2066, 'A')})
    {
        pRx->SendInfraredData(strBad);
        EXPECT_TRUE(Take().empty()) << strBad;
    }
    pRx->SendInfraredData(std::string(2064, 'A'));
    EXPECT_EQ(1u, Take().size());

    // A plain name goes out as a property line. A name with a line break or with non-ASCII bytes
    // sends nothing.
    pRx->SetDeviceName("Hall 2");
    EXPECT_EQ(Lines{"set 200000000061 property configuration.device_name Hall 2"}, Take());
    pRx->SetDeviceName("Hall\r\nreboot ALL");
    pRx->SetDeviceName("Caf\xc3\xa9");
    EXPECT_TRUE(Take().empty());

    // An RS-232 line that does not fit its buffer is not sent at all.
    pRx->SendRs232Data(std::string(65535 - 26, 'a'));
    EXPECT_EQ(1u, Take().size());
    // 65509 characters pass and 65510 do not.
    pRx->SendRs232Data(std::string(65535 - 25, 'a'));
    EXPECT_TRUE(Take().empty());
}

TEST_F(QlntDeviceCmd, ScalerSizeAndStreams)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("200000000071"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    // Each call starts stream 1, but the size line goes out only once for the same size: one set
    // and two starts.
    pTx->SetScalerSize(128, 128);
    pTx->SetScalerSize(128, 128);
    EXPECT_EQ((Lines{"set 200000000071 scaler size 128 128", "start 200000000071:HDMI:1",
                     "start 200000000071:HDMI:1"}),
              Take());
    // Each stream not reported running sends a start: HDMI 0, HDMI_AUDIO 0 and AUDIO 0.
    pTx->StartVideoStream();
    pTx->StartHdmiAudioStream();
    pTx->StartAnalogAudioStream();
    EXPECT_EQ(
        (Lines{"start 200000000071:HDMI:0", "start 200000000071:HDMI_AUDIO:0", "start 200000000071:AUDIO:0"}),
        Take());
}

TEST_F(QlntDeviceCmd, SinkPowerOnByCecAndRs232)
{
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("200000000081"));
    m_objLog.Clear();
    CQlntRegistryLock objLock;
    pRx->GetSinkPower().SetByKey("sinkpower.mode", "ALL");
    pRx->GetSinkPower().SetByKey("sinkpower.rs232.onetouchplay", "PWR ON");
    // Mode ALL with an RS-232 text sends CEC 4004 first. It then sets UART 1 to 115200 baud, 8
    // data bits, 1 stop bit and no parity before sending the text with its space escaped.
    pRx->SetSinkPower(true);
    EXPECT_EQ((Lines{"send 200000000081 cec 4004",
                     "set 200000000081 property nodes[UART:1].configuration.baud_rate 115200",
                     "set 200000000081 property nodes[UART:1].configuration.data_bits 8",
                     "set 200000000081 property nodes[UART:1].configuration.stop_bits 1",
                     "set 200000000081 property nodes[UART:1].configuration.parity NONE",
                     "send 200000000081 rs232:1 PWR\\ ON"}),
              Take());
    // Standby sends ff36 and one-touch play sends 4004.
    pRx->SendCecStandby();
    pRx->SendCecOneTouchPlay();
    EXPECT_EQ((Lines{"send 200000000081 cec ff36", "send 200000000081 cec 4004"}), Take());
    pRx->UpdateFirmware("fw.bin");
    EXPECT_EQ(Lines{"update 200000000081 fw.bin"}, Take());
}

// Three queued starts for the same transmitter collapse to one start. That start goes out before
// the three joins, which keep their queue order.
TEST_F(QlntDeviceCmd, FlushStartsTheTransmitterOnceBeforeTheJoins)
{
    CQlntDevice* pTx = QlntDescribed(QlntTxDesc("200000000091"));
    std::vector<CQlntDevice*> vecRx;
    for (const char* pszId : {"200000000092", "200000000093", "200000000094"})
    {
        vecRx.push_back(QlntDescribed(QlntRxDesc(pszId)));
    }
    m_objLog.Clear();
    {
        CQlntRegistryLock objLock;
        for (CQlntDevice* pRx : vecRx)
        {
            pRx->SetVideoSource("200000000091");
            pRx->SendVideoSettings(false);
            QueueQlntVideoStart(pTx);
            QueueQlntVideoJoin(pRx);
        }
        // Drops the settings lines sent in the loop so only the flushed queue is compared.
        m_objLog.Clear();
        FlushQlntDeviceActions();
    }
    EXPECT_EQ((Lines{"start 200000000091:HDMI:0", "join 200000000091:HDMI:0 200000000092:HDMI:0",
                     "join 200000000091:HDMI:0 200000000093:HDMI:0",
                     "join 200000000091:HDMI:0 200000000094:HDMI:0"}),
              Take());
}
} // namespace
