// The three JSON forms of a chip-family device record: its element of QlntDevice.json, its object of
// the "devices" answer and its object of the "devices status" answer.
#include "qlntdevice.h"

#include "icronusbdevice.h"
#include "previewstream.h"
#include "qlntjson.h"

#include <arpa/inet.h>
#include <cstdio>

namespace
{
// Takes a host-order address, converts it to network order and formats it; 0xC0A80001 gives
// 192.168.0.1. A failed conversion leaves the zeroed buffer, giving an empty string.
std::string Dotted(UInt32 i_u32HostAddr)
{
    struct in_addr stAddr;
    stAddr.s_addr = htonl(i_u32HostAddr);
    char szBuf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &stAddr, szBuf, sizeof(szBuf));
    return szBuf;
}

// Unlisted values give an empty string in the JSON, here and in VideoSourceText.
const char* HdmiAudioText(SInt32 i_s32Value)
{
    switch (i_s32Value)
    {
    case 2:
        return "hdmi";
    case 3:
        return "analog";
    case 6:
        return "dmix";
    default:
        return "";
    }
}

const char* AnalogAudioText(SInt32 i_s32Value)
{
    // Here 2 means dmix, whereas in HdmiAudioText 2 means hdmi and 6 means dmix.
    return i_s32Value == 2 ? "dmix" : (i_s32Value == 3 ? "analog" : "");
}

const char* VideoSourceText(SInt32 i_s32Value)
{
    switch (i_s32Value)
    {
    case 0:
        return "hdmi";
    case 1:
        return "dp";
    case 32:
        return "auto";
    default:
        return "";
    }
}
} // namespace

int CQlntDevice::ReadDeviceFileJson(const Json::Value& i_jsonObj)
{
    // A missing or non-object value returns 0 and changes nothing; any object returns 1.
    if (!QlntJsonPresent(i_jsonObj) || !i_jsonObj.isObject())
    {
        return 0;
    }
    // Keys read under a presence check keep their old value when absent. The receiver and
    // transmitter fields below are read without one.
    if (QlntJsonPresent(i_jsonObj["device_id"]))
        m_strDeviceId = QlntJsonText(i_jsonObj["device_id"]);
    if (QlntJsonPresent(i_jsonObj["device_type"]))
        m_strDeviceType = QlntJsonText(i_jsonObj["device_type"]);
    if (QlntJsonPresent(i_jsonObj["is_receiver"]))
        m_bIsReceiver = QlntJsonBool(i_jsonObj["is_receiver"]);
    if (QlntJsonPresent(i_jsonObj["is_transmitter"]))
        m_bIsTransmitter = QlntJsonBool(i_jsonObj["is_transmitter"]);
    if (QlntJsonPresent(i_jsonObj["wallinfo"]))
        m_stWallInfo.FromJson(i_jsonObj["wallinfo"]);
    // Runs once the id, type, roles and wall info are loaded.
    MakeDeviceName();
    if (m_bIsReceiver)
    {
        // Video mode 0 reads from the whole object, not from a nested key.
        m_stVideoMode0.FromJson(i_jsonObj);
        m_strVideoSource = QlntJsonText(i_jsonObj["sourcein"]);
        m_strHdmiAudioSource = QlntJsonText(i_jsonObj["sourcein_audio"]);
        m_strAnalogAudioSource = QlntJsonText(i_jsonObj["sourcein_audio2"]);
        if (QlntJsonPresent(i_jsonObj["sinkpower"]))
            m_stSinkPower.FromJson(i_jsonObj["sinkpower"]);
        m_strLayoutName = QlntJsonText(i_jsonObj["layout_name"]);
        const Json::Value& jsonStreams = i_jsonObj["multiview_streams"];
        if (QlntJsonPresent(jsonStreams) && jsonStreams.isArray())
        {
            // At most kMultiviewStreams elements are read. Extra ones are ignored, and slots past
            // a short array keep their values.
            for (Json::ArrayIndex i = 0; i < kMultiviewStreams && i < jsonStreams.size(); ++i)
            {
                m_astMultiview[i].FromJson(jsonStreams[i]);
            }
        }
        if (QlntJsonPresent(i_jsonObj["edid"]))
            m_strEdid = QlntJsonText(i_jsonObj["edid"]);
    }
    if (m_bIsTransmitter)
    {
        m_s32BandwidthAdjustMode = QlntJsonInt(i_jsonObj["bandwidth_adjust_mode"]);
        m_strMultiviewRx = QlntJsonText(i_jsonObj["rx_id_in_mv"]);
        m_stVideoTiming.FromJson(i_jsonObj["video_info"]);
        // Creates the preview stream only if none exists; the device id it uses is already loaded.
        EnsurePreviewStream();
    }
    if (QlntJsonPresent(i_jsonObj["cec_notify"]))
        m_bCecNotify = QlntJsonBool(i_jsonObj["cec_notify"]);
    // The UART port follows the RS-232 stream id for every role.
    m_stUartCmd.SetPort(GetRs232StreamId());
    return 1;
}

int CQlntDevice::WriteDeviceFileJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["device_id"] = m_strDeviceId;
    o_jsonObj["is_receiver"] = bool(m_bIsReceiver);
    o_jsonObj["is_transmitter"] = bool(m_bIsTransmitter);
    o_jsonObj["device_type"] = m_strDeviceType;
    o_jsonObj["cec_notify"] = bool(m_bCecNotify);
    if (m_bIsReceiver)
    {
        o_jsonObj["sourcein"] = m_strVideoSource;
        o_jsonObj["sourcein_audio"] = m_strHdmiAudioSource;
        o_jsonObj["sourcein_audio2"] = m_strAnalogAudioSource;
        // Wall info is written only for receivers, though it is read for any device.
        m_stWallInfo.ToJson(o_jsonObj["wallinfo"]);
        m_stVideoMode0.ToJson(o_jsonObj);
        m_stSinkPower.ToJson(o_jsonObj["sinkpower"]);
        o_jsonObj["layout_name"] = m_strLayoutName;
        Json::Value& jsonStreams = o_jsonObj["multiview_streams"] = Json::Value(Json::arrayValue);
        for (const T_QlntStream& stStream : m_astMultiview)
        {
            // Indexing at size() appends a new element for each slot.
            stStream.ToJson(jsonStreams[jsonStreams.size()]);
        }
        o_jsonObj["edid"] = m_strEdid;
    }
    if (m_bIsTransmitter)
    {
        o_jsonObj["bandwidth_adjust_mode"] = m_s32BandwidthAdjustMode;
        o_jsonObj["rx_id_in_mv"] = m_strMultiviewRx;
        m_stVideoTiming.ToJson(o_jsonObj["video_info"]);
    }
    return 1;
}

int CQlntDevice::ToDeviceJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["name"] = m_strDeviceName;
    o_jsonObj["mac"] = FormatMac(m_strDeviceId);
    o_jsonObj["version"] = m_strFirmwareVersion;
    // MANUAL and DHCP map to static and dhcp; other modes are copied as they are.
    if (m_stIpInfo.m_strAddrMode == "MANUAL")
        o_jsonObj["ip_mode"] = "static";
    else if (m_stIpInfo.m_strAddrMode == "DHCP")
        o_jsonObj["ip_mode"] = "dhcp";
    else
        o_jsonObj["ip_mode"] = m_stIpInfo.m_strAddrMode;
    o_jsonObj["ip4addr"] = m_stIpInfo.m_strAddr;
    o_jsonObj["netmask"] = m_stIpInfo.m_strMask;
    o_jsonObj["gateway"] = m_stIpInfo.m_strGateway;
    o_jsonObj["temperature"] = m_s32Temperature;
    o_jsonObj["serial_param"] = m_stUartReported.ToText();
    o_jsonObj["edid"] = m_strEdid;
    if (m_bIsReceiver)
    {
        // Both video modes write into the same object, mode 0 last, so any key they share ends
        // with mode 0's value.
        m_stVideoMode1.ToStatusJson(o_jsonObj);
        m_stVideoMode0.ToStatusJson(o_jsonObj);
        m_stSinkPower.ToJson(o_jsonObj["sinkpower"]);
        o_jsonObj["hdmi_audio_source"] = HdmiAudioText(m_s32HdmiAudioInput);
        o_jsonObj["analog_audio_source"] = AnalogAudioText(m_s32AnalogAudioOutput);
    }
    if (m_bIsTransmitter)
    {
        o_jsonObj["video_input"] = bool(m_bSourceStable);
        o_jsonObj["video_timing"] = m_stVideoTiming.ToText();
        o_jsonObj["video_source"] = VideoSourceText(m_s32VideoSourceType);
        o_jsonObj["hdcp14_enable"] = m_bHdcp14Enabled;
        o_jsonObj["hdcp22_enable"] = m_bHdcp22Enabled;
        o_jsonObj["stream0_enable"] = m_bStream0Enabled;
        o_jsonObj["stream0fps_by2_enable"] = m_bStream0HalfFps;
        o_jsonObj["stream1_scale"] = m_strStream1Scale;
        o_jsonObj["stream1_enable"] = m_bStream1Enabled;
        o_jsonObj["stream1fps_by2_enable"] = m_bStream1HalfFps;
        o_jsonObj["analog_audio_direction"] = m_strAnalogAudioDirection;
        o_jsonObj["color_space"] = m_stVideoTiming.GetColorSpace();
        o_jsonObj["bit_perpixel"] = m_stVideoTiming.GetBitDepth();
        o_jsonObj["bandwidth_adjust_mode"] = m_s32BandwidthAdjustMode;
        if (IsVendor103Product13())
        {
            // 3 gives analog, 6 gives hdmi, and anything else gives none.
            o_jsonObj["dante_source"] =
                m_s32DanteSource == 3 ? "analog" : (m_s32DanteSource == 6 ? "hdmi" : "none");
        }
    }
    // Without a USB task, usb is null and nothing more is added.
    if (m_pUsbTask == nullptr)
    {
        o_jsonObj["usb"] = Json::Value(Json::nullValue);
        return 1;
    }
    Json::Value& jsonUsb = o_jsonObj["usb"];
    jsonUsb["mac"] = m_strUsbMac;
    Json::Value& jsonIp = jsonUsb["ip"];
    // A mode other than 0 or 1 writes no mode key.
    int nMode = m_pUsbTask->GetMode();
    if (nMode == 0)
        jsonIp["mode"] = "dhcp";
    else if (nMode == 1)
        jsonIp["mode"] = "static";
    jsonIp["ipaddress"] = Dotted(m_pUsbTask->GetIP());
    jsonIp["netmask"] = Dotted(m_pUsbTask->GetMask());
    jsonIp["gateway"] = Dotted(m_pUsbTask->GetGateway());
    return 1;
}

int CQlntDevice::ToDeviceStatusJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["name"] = m_strDeviceName;
    if (m_bIsTransmitter)
    {
        // Transmitters report their HDMI input and return early; width 1920 and height 1080 give
        // resolution 1920x1080. Receivers report HDMI output using video mode 1.
        o_jsonObj["hdmi in active"] = m_stHdmiInStatus.IsSourceStable() ? "true" : "false";
        o_jsonObj["hdcp"] = m_stHdmiInStatus.GetHdcpText();
        char szBuf[32];
        snprintf(szBuf, sizeof(szBuf), "%ux%u", m_stVideoTiming.m_u32Width, m_stVideoTiming.m_u32Height);
        o_jsonObj["resolution"] = szBuf;
        o_jsonObj["hdmi in frame rate"] = m_stVideoTiming.GetFpsText();
        return 1;
    }
    o_jsonObj["hdmi out active"] = m_stHdmiOutStatus.IsSourceStable() ? "true" : "false";
    o_jsonObj["hdcp"] = m_stHdmiOutStatus.GetHdcpText();
    o_jsonObj["hdmi out resolution"] = m_stVideoMode1.GetResolutionText();
    o_jsonObj["hdmi out frame rate"] = m_stVideoMode1.GetFpsText();
    return 1;
}

void CQlntDevice::EnsurePreviewStream()
{
    // Receivers, and records that already own a preview stream, get none.
    if (!m_bIsTransmitter || m_pPreviewStream != nullptr)
    {
        return;
    }
    m_pPreviewStream = CPreviewStreamMgr::AddStream(m_strDeviceId);
}
