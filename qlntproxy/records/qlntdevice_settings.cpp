// Settings of a chip-family device by key (the API's config words), its reset, and the timed RS-232
// code sequences of the models that switch their video input through their own serial port.
#include "qlntdevice.h"

#include "icronusbdevice.h"
#include "kxlog.h"
#include "qlntcmdget.h"
#include "qlntcmdhandler.h"
#include "qlntcmdsetip.h"
#include "qlntpreviewfps.h"
#include "qlntproxy.h"

#include <arpa/inet.h>
#include <cctype>

namespace
{
// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(const std::string& i_strText)
{
    std::string strOut = i_strText;
    for (char& c : strOut)
    {
        c = char(toupper((unsigned char)c));
    }
    return strOut;
}

// The dotted IPv4 form of the text; "" for anything that does not parse.
std::string Dotted(const std::string& i_strText)
{
    struct in_addr stAddr;
    char szBuf[INET_ADDRSTRLEN] = {0};
    // Round-tripping through inet_pton and inet_ntop stores only text in inet_ntop's dotted form.
    // Text that inet_pton rejects, such as "10.0.0", becomes "" and counts as missing below.
    if (inet_pton(AF_INET, i_strText.c_str(), &stAddr) != 1 ||
        inet_ntop(AF_INET, &stAddr, szBuf, sizeof(szBuf)) == nullptr)
    {
        return std::string();
    }
    return szBuf;
}

// The leading decimal number of the text, 0 without one (capped, so it never overflows).
SInt32 LeadingNumber(const std::string& i_strText)
{
    SInt32 s32Value = 0;
    for (char c : i_strText)
    {
        if (c < '0' || c > '9')
            break;
        // Digits after the value reaches 100000000 are read but not added. "1234567890" gives
        // 123456789, and "1920x" gives 1920.
        if (s32Value < 100000000)
            s32Value = s32Value * 10 + (c - '0');
    }
    return s32Value;
}

// Network and USB-extender fields are gathered across all words and applied after the loop. An
// address change needs mode, address and mask together in whatever order the words came.
struct T_PendingSettings
{
    std::string strIpMode, strIp, strMask, strGateway;
    std::string strUsbMode, strUsbIp, strUsbMask, strUsbGateway;
    bool bVideoChanged = false;
};
} // namespace

bool CQlntDevice::OnOffFlag(const std::string& i_strValue, bool& o_bOn) const
{
    // Only the exact lowercase "true" and "false" are accepted; "True" or "1" return false and
    // leave o_bOn unchanged.
    if (i_strValue == "true")
        o_bOn = true;
    else if (i_strValue == "false")
        o_bOn = false;
    else
        return false;
    return true;
}

// Words are split on single spaces, and a word without '=' is skipped, as are the empty words from
// doubled or trailing spaces. The `<=` bound lets the last word be read, and the value keeps any
// later '='. Most keys act at once as their word is read. For a key given twice, the later word
// wins.
int CQlntDevice::SetParams(const std::string& i_strSettings)
{
    T_PendingSettings st;
    size_t uStart = 0;
    while (uStart <= i_strSettings.size())
    {
        size_t uEnd = i_strSettings.find(' ', uStart);
        if (uEnd == std::string::npos)
            uEnd = i_strSettings.size();
        const std::string strWord = i_strSettings.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        const size_t uEq = strWord.find('=');
        if (uEq == std::string::npos)
            continue;
        const std::string strKey = strWord.substr(0, uEq);
        const std::string strValue = strWord.substr(uEq + 1);
        const bool bTx = m_bIsTransmitter;
        const bool bRx = m_bIsReceiver;
        // Keys are tested in order: the four icronusb.ip keys come before the icronusb. prefix
        // that swallows the rest, and any key starting with sinkpower. goes to SetByKey whole.
        // Keys for the other role are ignored, and unknown keys fall through silently.
        if (strKey == "ip_mode")
            st.strIpMode = strValue;
        else if (strKey == "ip4addr")
            st.strIp = Dotted(strValue);
        else if (strKey == "netmask")
            st.strMask = Dotted(strValue);
        else if (strKey == "gateway")
            st.strGateway = Dotted(strValue);
        else if (strKey == "video_mode")
        {
            // Only modes that IsVideoModeAllowed accepts are kept, and they are written to both
            // video mode records.
            if (IsVideoModeAllowed(strValue))
            {
                m_stVideoMode0.SetVideoMode(strValue);
                m_stVideoMode1.SetVideoMode(strValue);
                st.bVideoChanged = true;
            }
        }
        else if (strKey == "video_stretch_type")
        {
            m_stVideoMode0.SetStretchType(strValue);
            m_stVideoMode1.SetStretchType(strValue);
            st.bVideoChanged = true;
        }
        else if (strKey == "video_timing")
        {
            m_stVideoMode0.SetVideoTiming(strValue);
            m_stVideoMode1.SetVideoTiming(strValue);
            st.bVideoChanged = true;
        }
        else if (strKey == "genlock_scaling_resolution")
        {
            m_stVideoMode0.SetScalingResolution(strValue);
            st.bVideoChanged = true;
        }
        else if (strKey == "hdmi_audio_source")
        {
            if (bRx)
                SetHdmiAudioInput(strValue);
        }
        else if (strKey == "analog_audio_source")
        {
            if (bRx)
                SetAnalogAudioOutput(strValue);
        }
        else if (strKey == "serial_param")
        {
            // It starts from the current command settings, so a partial serial_param changes only
            // the fields it names.
            T_QlntUartConf stConf = m_stUartCmd;
            if (stConf.Parse(strValue))
                SetUartParams(stConf);
        }
        else if (strKey == "edid")
        {
            if (bTx)
                SetEdid(strValue);
        }
        else if (strKey == "video_source")
        {
            if (bTx)
                SetVideoSourceType(strValue);
        }
        else if (strKey == "hdcp14_enable")
        {
            if (bTx)
                SetHdcp14(strValue);
        }
        else if (strKey == "hdcp22_enable")
        {
            if (bTx)
                SetHdcp22(strValue);
        }
        else if (strKey == "stream0_enable")
        {
            if (bTx)
                SetStream0Enable(strValue);
        }
        else if (strKey == "stream0fps_by2_enable")
        {
            if (bTx)
                SetStream0HalfFps(strValue);
        }
        else if (strKey == "stream1_scale")
        {
            if (bTx)
            {
                // The text is stored as given. The size is sent only when there is exactly one
                // 'x': "1280x720" sends 1280 720, "640x480x2" is stored but not sent, and "axb"
                // sends 0 0.
                m_strStream1Scale = strValue;
                const size_t uX = strValue.find('x');
                if (uX != std::string::npos && strValue.find('x', uX + 1) == std::string::npos)
                    SetStream1Size(LeadingNumber(strValue.substr(0, uX)),
                                   LeadingNumber(strValue.substr(uX + 1)));
            }
        }
        else if (strKey == "stream1_enable")
        {
            if (bTx)
                SetStream1Enable(strValue);
        }
        else if (strKey == "stream1fps_by2_enable")
        {
            if (bTx)
                SetStream1HalfFps(strValue);
        }
        else if (strKey == "analog_audio_direction")
        {
            if (bTx)
                SetAnalogAudioDirection(strValue);
        }
        else if (strKey.compare(0, 10, "sinkpower.") == 0)
            m_stSinkPower.SetByKey(strKey, strValue);
        else if (strKey == "icronusb.ip.mode")
            st.strUsbMode = strValue;
        else if (strKey == "icronusb.ip.addr")
            st.strUsbIp = Dotted(strValue);
        else if (strKey == "icronusb.ip.netmask")
            st.strUsbMask = Dotted(strValue);
        else if (strKey == "icronusb.ip.gateway")
            st.strUsbGateway = Dotted(strValue);
        else if (strKey.compare(0, 9, "icronusb.") == 0)
            continue;
        else if (strKey == "bandwidth_adjust_mode")
        {
            if (bTx)
                SetBandwidthAdjustMode(strValue);
        }
        else if (strKey == "preview_enable")
        {
            if (bTx)
                SetPreviewEnable(strValue);
        }
        else if (strKey == "wall_display_mode")
        {
            if (bRx)
                m_stWallInfo.SetWallDisplayMode(strValue);
        }
        else if (strKey == "dante_source")
        {
            if (IsVendor103Product13())
                SetDanteSource(strValue);
        }
    }

    // DHCP needs only the mode. Static needs a usable address and mask, while the gateway may be
    // empty. After a queued change, a GET follows to refresh the description. A handler that
    // SetManual refuses is deleted here because it was never queued.
    if (st.strIpMode == "dhcp")
    {
        CQlntCmdSetIpHandler* pSetIp = new CQlntCmdSetIpHandler();
        pSetIp->SetDhcp(m_strDeviceId);
        AddCmd(pSetIp);
        AddCmd(new CQlntCmdGetDevHandler(m_strDeviceId));
    }
    else if (st.strIpMode == "static" && !st.strIp.empty() && !st.strMask.empty())
    {
        CQlntCmdSetIpHandler* pSetIp = new CQlntCmdSetIpHandler();
        if (pSetIp->SetManual(m_strDeviceId, st.strIp, st.strMask, st.strGateway))
        {
            AddCmd(pSetIp);
            AddCmd(new CQlntCmdGetDevHandler(m_strDeviceId));
        }
        else
        {
            delete pSetIp;
        }
    }
    // However many video keys came, the settings are sent once, and only by receivers, although
    // the mode records change on any device.
    if (st.bVideoChanged && m_bIsReceiver)
    {
        SendVideoSettings(true);
    }
    // USB-extender IP settings take effect only when an extender task exists; otherwise they are
    // dropped.
    if (m_pUsbTask != nullptr)
    {
        if (st.strUsbMode == "dhcp")
            m_pUsbTask->SetDHCPIP();
        else if (st.strUsbMode == "static" && !st.strUsbIp.empty() && !st.strUsbMask.empty())
            m_pUsbTask->SetStaticIP(st.strUsbIp, st.strUsbMask, st.strUsbGateway);
    }
    return 1;
}

bool CQlntDevice::SetHdmiAudioInput(const std::string& i_strValue)
{
    // Matching ignores case: HDMI gives 2, ANALOG 3 and DMIX 6. The value is stored and written to
    // the encoder's audio input.
    const std::string strValue = Upper(i_strValue);
    SInt32 s32Value;
    if (strValue == "HDMI")
        s32Value = 2;
    else if (strValue == "ANALOG")
        s32Value = 3;
    else if (strValue == "DMIX")
        s32Value = 6;
    else
        return false;
    m_s32HdmiAudioInput = s32Value;
    SendProperty("nodes[HDMI_ENCODER:0].inputs[audio:0].configuration.source.value",
                 std::to_string(s32Value));
    return true;
}

bool CQlntDevice::SetAnalogAudioOutput(const std::string& i_strValue)
{
    // ANALOG gives 3 and DMIX gives 2, a different number for DMIX than the HDMI audio input uses.
    const std::string strValue = Upper(i_strValue);
    SInt32 s32Value;
    if (strValue == "ANALOG")
        s32Value = 3;
    else if (strValue == "DMIX")
        s32Value = 2;
    else
        return false;
    m_s32AnalogAudioOutput = s32Value;
    SendProperty("nodes[ANALOG_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value",
                 std::to_string(s32Value));
    return true;
}

bool CQlntDevice::SetVideoSourceType(const std::string& i_strValue)
{
    if (!m_bIsTransmitter)
    {
        return false;
    }
    // Models with product id 11 or 13 switch by serial code and accept only HDMI and DP. Other
    // models map HDMI to 0, DP to 1 and AUTO to 32, write the decoder property, then start the
    // video stream.
    if (HasProductId11Or13())
    {
        return SelectSourceBySerialSwitch(i_strValue) != 0;
    }
    const std::string strValue = Upper(i_strValue);
    SInt32 s32Value;
    if (strValue == "HDMI")
        s32Value = 0;
    else if (strValue == "DP")
        s32Value = 1;
    else if (strValue == "AUTO")
        s32Value = 32;
    else
        return false;
    m_s32VideoSourceType = s32Value;
    SendProperty("nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value", std::to_string(s32Value));
    StartVideoStream();
    return true;
}

int CQlntDevice::SelectSourceBySerialSwitch(const std::string& i_strValue)
{
    if (!m_bIsTransmitter || !HasProductId11Or13())
    {
        return 0;
    }
    // The source type is recorded at once, while the serial codes are only scheduled and go out
    // 300 to 900 ms later.
    const std::string strValue = Upper(i_strValue);
    if (strValue == "HDMI")
    {
        m_s32VideoSourceType = 0;
        SelectHdmiBySerialSwitch();
        return 1;
    }
    if (strValue == "DP")
    {
        m_s32VideoSourceType = 1;
        SelectDpBySerialSwitch();
        return 1;
    }
    return 0;
}

bool CQlntDevice::SetEdid(const std::string& i_strValue)
{
    // Exactly 512 hex digits are required; HDMI_MONITOR also accepts 256 characters when reading.
    bool bValid = i_strValue.size() == 512;
    for (size_t i = 0; bValid && i < i_strValue.size(); ++i)
    {
        bValid = IsHexDigit(i_strValue[i]);
    }
    if (!bValid)
    {
        LOG_ERROR("Qlnt device [%s] edid of %u characters is not 512 hex digits, not sent",
                  m_strDeviceName.c_str(), unsigned(i_strValue.size()));
        return false;
    }
    Send("set " + m_strDeviceId + " edid " + i_strValue, kPropertyLineMax);
    return true;
}

bool CQlntDevice::SetHdcp14(const std::string& i_strValue)
{
    bool bOn = false;
    if (!OnOffFlag(i_strValue, bOn))
    {
        return false;
    }
    // The text is already known to be "true" or "false" and is sent as it is.
    SendProperty("nodes[HDMI_DECODER:0].configuration.hdcp_support_enable", i_strValue);
    return true;
}

bool CQlntDevice::SetHdcp22(const std::string& i_strValue)
{
    bool bOn = false;
    if (!OnOffFlag(i_strValue, bOn))
    {
        return false;
    }
    // The device property states a disable, so the flag is inverted: "true" sends "False".
    SendProperty("nodes[HDMI_DECODER:0].configuration.Hdcp_22_support_disable", bOn ? "False" : "True");
    return true;
}

bool CQlntDevice::SetAnalogAudioDirection(const std::string& i_strValue)
{
    const std::string strValue = Upper(i_strValue);
    if (strValue != "INPUT" && strValue != "OUTPUT")
    {
        return false;
    }
    SendProperty("nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].configuration.direction", strValue);
    return true;
}

bool CQlntDevice::SetStreamEnable(int i_nStream, const std::string& i_strValue)
{
    // Any stream number other than 0 selects stream 1. An unchanged value sends nothing and
    // returns false. Otherwise a line such as "start <id>:HDMI:0" is sent and the flag updated.
    bool& rbEnabled = i_nStream == 0 ? m_bStream0Enabled : m_bStream1Enabled;
    bool bOn = false;
    if (!OnOffFlag(i_strValue, bOn) || bOn == rbEnabled)
    {
        return false;
    }
    Send(std::string(bOn ? "start " : "stop ") + m_strDeviceId + ":HDMI:" + std::to_string(i_nStream),
         kShortLineMax);
    rbEnabled = bOn;
    return true;
}

bool CQlntDevice::SetStreamHalfFps(int i_nStream, const std::string& i_strValue)
{
    // As for enable: no change sends nothing, and the flag is updated only after SetHalfFps.
    bool& rbHalf = i_nStream == 0 ? m_bStream0HalfFps : m_bStream1HalfFps;
    bool bOn = false;
    if (!OnOffFlag(i_strValue, bOn) || bOn == rbHalf)
    {
        return false;
    }
    SetHalfFps(i_nStream, bOn);
    rbHalf = bOn;
    return true;
}

bool CQlntDevice::SetStream0Enable(const std::string& i_strValue)
{
    return SetStreamEnable(0, i_strValue);
}

bool CQlntDevice::SetStream0HalfFps(const std::string& i_strValue)
{
    return SetStreamHalfFps(0, i_strValue);
}

void CQlntDevice::SetStream1Size(SInt32 i_s32Width, SInt32 i_s32Height)
{
    // Only the device is told; m_u32Str1Width and m_u32Str1Height change when the next scaler node
    // is parsed.
    Send("set " + m_strDeviceId + " scaler size " + std::to_string(i_s32Width) + " " +
             std::to_string(i_s32Height),
         kShortLineMax);
}

bool CQlntDevice::SetStream1Enable(const std::string& i_strValue)
{
    return SetStreamEnable(1, i_strValue);
}

bool CQlntDevice::SetStream1HalfFps(const std::string& i_strValue)
{
    return SetStreamHalfFps(1, i_strValue);
}

bool CQlntDevice::SetBandwidthAdjustMode(const std::string& i_strValue)
{
    // Only "0", "1" or "2" are taken, stored as the digit's value. Nothing is sent to the device
    // here.
    if (i_strValue != "0" && i_strValue != "1" && i_strValue != "2")
    {
        return false;
    }
    m_s32BandwidthAdjustMode = i_strValue[0] - '0';
    return true;
}

bool CQlntDevice::SetPreviewEnable(const std::string& i_strValue)
{
    bool bOn = false;
    if (!OnOffFlag(i_strValue, bOn))
    {
        return false;
    }
    m_bPreviewEnabled = bOn;
    // The device is added for preview whether preview was turned on or off.
    AddPreviewDevice(m_strDeviceId);
    return true;
}

bool CQlntDevice::SetDanteSource(const std::string& i_strValue)
{
    SInt32 s32Value;
    // Exact lowercase only: "hdmi" gives 6 and "analog" gives 3, the two values
    // SetDanteSourceValue keeps when reported.
    if (i_strValue == "hdmi")
        s32Value = 6;
    else if (i_strValue == "analog")
        s32Value = 3;
    else
        return false;
    m_s32DanteSource = s32Value;
    SendProperty("nodes[I2S_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value",
                 std::to_string(s32Value));
    return true;
}

int CQlntDevice::DoReset()
{
    m_strConfiguredName.clear();
    m_strVideoSource.clear();
    m_strHdmiAudioSource.clear();
    m_strAnalogAudioSource.clear();
    m_strUsbSource.clear();
    m_stWallInfo.ClearPosition();
    m_stUartCmd.Reset();
    m_stVideoMode0.Reset();
    m_stVideoMode1.Reset();
    // The stream flags are cleared locally without sending stop lines, so a later enable of "true"
    // will send a start line.
    m_bStream1Enabled = false;
    m_bStream0Enabled = false;
    m_s32LastScalerWidth = 0;
    m_s32LastScalerHeight = 0;
    // An existing extender task loses all pairings, is reset, and goes back to DHCP.
    if (m_pUsbTask != nullptr)
    {
        LOG_INFO("CQlntDevice DoReset");
        m_pUsbTask->PairRemoveAll();
        m_pUsbTask->Reset();
        m_pUsbTask->SetDHCPIP();
    }
    if (HasProductId11Or13())
    {
        SelectHdmiBySerialSwitch();
        m_s32VideoSourceType = 0;
    }
    if (IsVendor103Product13())
    {
        SetDanteSource("hdmi");
    }
    AddPreviewDevice(m_strDeviceId);
    return 1;
}

void CQlntDevice::SetupRs232()
{
    const UInt64 u64Now = QlntNowMs();
    // Baud rate and the api switch go out at once. The two code lines follow 1500 and 1800 ms
    // later, giving the port time to take the new settings first.
    SendAt("set " + m_strDeviceId + " property nodes[UART:0].configuration.baud_rate 115200", u64Now);
    SendAt("switch " + m_strDeviceId + ":rs232:0 api", u64Now);
    SendAt("send " + m_strDeviceId + " rs232:0 \\x7F\\x7F\\x7F\\x7F\\xFF", u64Now + 1500);
    SendAt("send " + m_strDeviceId + " rs232:0 \\x00\\x01\\x00\\x00\\xFE", u64Now + 1800);
}

void CQlntDevice::SelectDpBySerialSwitch()
{
    const UInt64 u64Now = QlntNowMs();
    // Three steps at 300, 600 and 900 ms: the selection code, then the same second line that
    // SetupRs232 sends, then a restart of HDMI stream 0.
    SendAt("send " + m_strDeviceId + " rs232:0 \\x00\\x01\\x00\\x01\\xFF", u64Now + 300);
    SendAt("send " + m_strDeviceId + " rs232:0 \\x00\\x01\\x00\\x00\\xFE", u64Now + 600);
    SendAt("start " + m_strDeviceId + ":HDMI:0", u64Now + 900);
}

void CQlntDevice::SelectHdmiBySerialSwitch()
{
    const UInt64 u64Now = QlntNowMs();
    // Same timing and steps as the DP selection; only the first code line differs.
    SendAt("send " + m_strDeviceId + " rs232:0 \\x00\\x01\\x00\\x04\\xFA", u64Now + 300);
    SendAt("send " + m_strDeviceId + " rs232:0 \\x00\\x01\\x00\\x00\\xFE", u64Now + 600);
    SendAt("start " + m_strDeviceId + ":HDMI:0", u64Now + 900);
}
