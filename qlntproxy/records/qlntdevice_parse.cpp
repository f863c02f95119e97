// Reading a device description of the Quillon Control Server into the record, and the reactions a
// changed description starts: receivers re-joined, video re-applied, the USB-extender task made, and
// the video input followed from the serial input switch.
#include "qlntdevice.h"

#include "edidpolicy.h"
#include "icronusbdevice.h"
#include "kxlog.h"
#include "qlntcmdget.h"
#include "qlntcmdhandler.h"
#include "qlntjson.h"
#include "qlntmscene.h"
#include "qlntproxy.h"
#include "qlntregistry.h"

#include <cstdint>

namespace
{
// configuration.source.value of an input or stream entry; false when it is absent.
bool SourceValue(const Json::Value& i_jsonEntry, SInt32& o_s32Value)
{
    // Each level is checked as an object before going down a step. A missing or non-object
    // configuration or source returns false and leaves o_s32Value as the caller set it; every
    // caller here starts it at 0.
    const Json::Value& jsonConf = i_jsonEntry["configuration"];
    if (!jsonConf.isObject())
        return false;
    const Json::Value& jsonSource = jsonConf["source"];
    if (!jsonSource.isObject() || !QlntJsonPresent(jsonSource["value"]))
        return false;
    o_s32Value = QlntJsonInt(jsonSource["value"]);
    return true;
}

// Presence is tested first. A member that is absent therefore fails this check instead of being
// treated as an empty object, and the parsers rely on that before they index into a member.
bool IsObject(const Json::Value& i_jsonValue)
{
    return QlntJsonPresent(i_jsonValue) && i_jsonValue.isObject();
}

bool IsArray(const Json::Value& i_jsonValue)
{
    return QlntJsonPresent(i_jsonValue) && i_jsonValue.isArray();
}
} // namespace

// The description is applied in order. The identity comes first because ParseNodes and
// ParseSubscriptions read the receiver and transmitter flags: node parsers notify receivers only
// for transmitters, and HDMI_MONITOR joins video only for receivers. It returns 0 without changing
// anything when the description or its identity is not an object, or when nodes is not an array.
// device_id is taken only when IsQlntDeviceId accepts it; otherwise the earlier id stays.
int CQlntDevice::ParseDevice(const Json::Value& i_jsonDesc)
{
    if (!IsObject(i_jsonDesc))
    {
        return 0;
    }
    if (QlntJsonPresent(i_jsonDesc["device_id"]) && IsQlntDeviceId(QlntJsonText(i_jsonDesc["device_id"])))
    {
        m_strDeviceId = QlntJsonText(i_jsonDesc["device_id"]);
    }
    const Json::Value& jsonIdentity = i_jsonDesc["identity"];
    if (!IsObject(jsonIdentity))
    {
        return 0;
    }
    // Clears the one-shot flag of RequestDescriptionOnce, so a later stable source with incomplete
    // timing can ask for a description again.
    m_bDescRequested = false;
    m_stIdentity.FromJson(jsonIdentity);
    m_strDeviceType = m_stIdentity.GetDeviceTypeName();
    if (QlntJsonPresent(jsonIdentity["firmware_version"]))
        m_strFirmwareVersion = QlntJsonText(jsonIdentity["firmware_version"]);
    if (QlntJsonPresent(jsonIdentity["is_receiver"]))
        m_bIsReceiver = QlntJsonBool(jsonIdentity["is_receiver"]);
    if (QlntJsonPresent(jsonIdentity["is_transmitter"]))
        m_bIsTransmitter = QlntJsonBool(jsonIdentity["is_transmitter"]);
    ParseStauts(i_jsonDesc["status"]);
    // Without a nodes array the status has already been applied, but configuration, streams and
    // name are left as they were. m_bUndescribed also keeps its value, so a first description like
    // this leaves the device undescribed.
    if (ParseNodes(i_jsonDesc["nodes"]) == 0)
    {
        return 0;
    }
    ParseConfiguration(i_jsonDesc["configuration"]);
    ParseStreams(i_jsonDesc["streams"]);
    MakeDeviceName();
    m_bUndescribed = false;
    if (m_bIsReceiver)
    {
        // Runs after ParseStreams, so for a receiver the HDMI subscription entries overwrite the
        // m_astMultiview slots that its streams filled.
        ParseSubscriptions(i_jsonDesc["subscriptions"]);
    }
    // The RS-232 stream was just re-read in ParseStreams, so the UART port follows the latest
    // description each time.
    m_stUartCmd.SetPort(GetRs232StreamId());
    EnsurePreviewStream();
    // m_bRs232SetupDone makes the timed serial setup run once per record, although descriptions
    // arrive again and again.
    if (HasProductId11Or13() && !m_bRs232SetupDone)
    {
        m_bRs232SetupDone = true;
        SetupRs232();
    }
    LOG_INFO("@@@@@@ParseDevice device[%s] ID [%s] IsRx[%d] IsTx[%d] Listed[%d] IPMode[%s] IP[%s] Mask[%s] "
             "Gateway[%s] Temperature[%d] VideoSourceType[%d]",
             m_strDeviceName.c_str(), m_strDeviceId.c_str(), int(m_bIsReceiver), int(m_bIsTransmitter),
             int(m_bListed), m_stIpInfo.m_strAddrMode.c_str(), m_stIpInfo.m_strAddr.c_str(),
             m_stIpInfo.m_strMask.c_str(), m_stIpInfo.m_strGateway.c_str(), int(m_s32Temperature),
             int(m_s32VideoSourceType));
    return 1;
}

// Takes only the status part of a list entry, so a device list refreshes listed state and
// temperature without a full description.
int CQlntDevice::ParseListStatus(const Json::Value& i_jsonEntry)
{
    if (!IsObject(i_jsonEntry))
    {
        return 0;
    }
    ParseStauts(i_jsonEntry["status"]);
    return 1;
}

int CQlntDevice::ParseTemperatureStatus(const Json::Value& i_jsonEntry)
{
    return ParseListStatus(i_jsonEntry);
}

// Fields that are absent keep their earlier values. An active field both sets the listed flag and
// goes through NoteActiveState. The log reports m_bListed, as SetListed left it.
int CQlntDevice::ParseStauts(const Json::Value& i_jsonStatus)
{
    if (!IsObject(i_jsonStatus))
    {
        return 0;
    }
    if (QlntJsonPresent(i_jsonStatus["active"]))
    {
        bool bActive = QlntJsonBool(i_jsonStatus["active"]);
        SetListed(bActive);
        NoteActiveState(bActive);
    }
    if (QlntJsonPresent(i_jsonStatus["temperature"]))
    {
        m_s32Temperature = QlntJsonInt(i_jsonStatus["temperature"]);
    }
    LOG_DEBUG("@@@@@@ParseStauts device[%s] ID [%s] Active[%d] Temperature[%d]", m_strDeviceName.c_str(),
              m_strDeviceId.c_str(), int(m_bListed), int(m_s32Temperature));
    return 1;
}

// Only device_name is read. It is kept as the configured name, separate from m_strDeviceName,
// which ParseDevice rebuilds afterwards with MakeDeviceName.
int CQlntDevice::ParseConfiguration(const Json::Value& i_jsonConf)
{
    if (!IsObject(i_jsonConf))
    {
        return 0;
    }
    if (QlntJsonPresent(i_jsonConf["device_name"]))
    {
        m_strConfiguredName = QlntJsonText(i_jsonConf["device_name"]);
    }
    LOG_DEBUG("@@@@@@ParseConfiguration device[%s] ID [%s] device_name/Alias[%s]", m_strDeviceName.c_str(),
              m_strDeviceId.c_str(), m_strConfiguredName.c_str());
    return 1;
}

// Each node is sent to the first parser whose type text matches exactly; unknown types are
// skipped. The parsers' results are ignored, and 1 is returned even if no node matched. Only a
// non-array makes ParseDevice stop. Nodes are handled in array order, so for state written by
// several nodes, such as m_strEdid from HDMI_DECODER and HDMI_MONITOR, the later node wins.
int CQlntDevice::ParseNodes(const Json::Value& i_jsonNodes)
{
    if (!IsArray(i_jsonNodes))
    {
        return 0;
    }
    // The function-local static table is built once; both USB ICRON node types share one parser.
    typedef int (CQlntDevice::*T_NodeParser)(const Json::Value&);
    static const struct
    {
        const char* pszType;
        T_NodeParser pfnParse;
    } kParsers[] = {
        {"NETWORK_INTERFACE", &CQlntDevice::ParseNetworkInterface},
        {"HDMI_DECODER", &CQlntDevice::ParseHdmiDecoder},
        {"HDMI_ENCODER", &CQlntDevice::ParseHdmiEncoder},
        {"HDMI_MONITOR", &CQlntDevice::ParseHdmiMonitor},
        {"ANALOG_AUDIO_INPUT_OUTPUT", &CQlntDevice::ParseAnalogAudioInOut},
        {"ANALOG_AUDIO_OUTPUT", &CQlntDevice::ParseAnalogAudioOutput},
        {"UART", &CQlntDevice::ParseUart},
        {"USB_ICRON_CHIP_REMOTE", &CQlntDevice::ParseUsbExtender},
        {"USB_ICRON_CHIP_LOCAL", &CQlntDevice::ParseUsbExtender},
        {"FRAME_BUFFER", &CQlntDevice::ParseFrameBuffer},
        {"SCALER", &CQlntDevice::ParseNodeScaler},
        {"I2S_AUDIO_OUTPUT", &CQlntDevice::ParseNodeI2SAudioOut},
    };
    for (const Json::Value& jsonNode : i_jsonNodes)
    {
        // A type that is not a JSON string is skipped rather than converted to text.
        if (!IsObject(jsonNode) || !jsonNode["type"].isString())
        {
            continue;
        }
        const std::string strType = jsonNode["type"].asString();
        for (const auto& stParser : kParsers)
        {
            if (strType == stParser.pszType)
            {
                (this->*stParser.pfnParse)(jsonNode);
                break;
            }
        }
    }
    return 1;
}

// Each IP field is replaced only when present, so a partial ip object keeps the other values from
// earlier descriptions.
int CQlntDevice::ParseNetworkInterface(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsObject(i_jsonNode["configuration"]) ||
        !IsObject(i_jsonNode["configuration"]["ip"]))
    {
        return 0;
    }
    const Json::Value& jsonIp = i_jsonNode["configuration"]["ip"];
    if (QlntJsonPresent(jsonIp["address"]))
        m_stIpInfo.m_strAddr = QlntJsonText(jsonIp["address"]);
    if (QlntJsonPresent(jsonIp["mode"]))
        m_stIpInfo.m_strAddrMode = QlntJsonText(jsonIp["mode"]);
    if (QlntJsonPresent(jsonIp["mask"]))
        m_stIpInfo.m_strMask = QlntJsonText(jsonIp["mask"]);
    if (QlntJsonPresent(jsonIp["gateway"]))
        m_stIpInfo.m_strGateway = QlntJsonText(jsonIp["gateway"]);
    return 1;
}

// When the status has no video object, parsing of this node ends there and returns 0, so its
// inputs and configuration are not read in that description.
int CQlntDevice::ParseHdmiDecoder(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode))
    {
        return 0;
    }
    const Json::Value& jsonStatus = i_jsonNode["status"];
    if (IsObject(jsonStatus))
    {
        m_stHdmiInStatus.FromJson(jsonStatus);
        const Json::Value& jsonVideo = jsonStatus["video"];
        if (!IsObject(jsonVideo))
        {
            return 0;
        }
        T_QlntVideoTiming stTiming;
        stTiming.FromJson(jsonVideo);
        // Only a changed timing notifies receivers, so repeated identical descriptions do not
        // re-apply video on every receiver fed by this device.
        if (stTiming != m_stVideoTiming)
        {
            m_stVideoTiming = stTiming;
            NotifyReceiversOfSource();
        }
        if (QlntJsonPresent(jsonStatus["source_stable"]))
        {
            m_bSourceStable = QlntJsonBool(jsonStatus["source_stable"]);
        }
    }
    if (IsArray(i_jsonNode["inputs"]))
    {
        for (const Json::Value& jsonInput : i_jsonNode["inputs"])
        {
            ParseHDMIDecoderInput(jsonInput);
        }
    }
    const Json::Value& jsonConf = i_jsonNode["configuration"];
    if (IsObject(jsonConf))
    {
        if (QlntJsonPresent(jsonConf["edid"]))
            m_strEdid = QlntJsonText(jsonConf["edid"]);
        if (QlntJsonPresent(jsonConf["hdcp_support_enable"]))
            m_bHdcp14Enabled = QlntJsonBool(jsonConf["hdcp_support_enable"]);
        // The device field states that HDCP 2.2 is disabled, and the member states that it is
        // enabled, so the value is inverted: true in the JSON gives false here.
        if (QlntJsonPresent(jsonConf["hdcp_22_support_disable"]))
            m_bHdcp22Enabled = !QlntJsonBool(jsonConf["hdcp_22_support_disable"]);
    }
    return 1;
}

int CQlntDevice::ParseHDMIDecoderInput(const Json::Value& i_jsonInput)
{
    // Only the input named main is used, whatever its index. An input without a source value
    // leaves m_s32VideoSourceType unchanged.
    if (!IsObject(i_jsonInput) || QlntJsonText(i_jsonInput["name"]) != "main")
    {
        return 0;
    }
    SInt32 s32Value = 0;
    if (!SourceValue(i_jsonInput, s32Value))
    {
        return 0;
    }
    m_s32VideoSourceType = s32Value;
    LOG_INFO("@@@@@@ParseHDMIDecoderInput device[%s] ID [%s] SourceType[%d]", m_strDeviceName.c_str(),
             m_strDeviceId.c_str(), int(m_s32VideoSourceType));
    return 1;
}

int CQlntDevice::ParseHdmiEncoder(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode))
    {
        return 0;
    }
    if (IsArray(i_jsonNode["inputs"]))
    {
        for (const Json::Value& jsonInput : i_jsonNode["inputs"])
        {
            SInt32 s32Value = 0;
            // Inputs without a source value are skipped before their name is looked at. The audio
            // value is stored raw.
            if (!IsObject(jsonInput) || !SourceValue(jsonInput, s32Value))
            {
                continue;
            }
            const std::string strName = QlntJsonText(jsonInput["name"]);
            if (strName == "audio")
            {
                m_s32HdmiAudioInput = s32Value;
            }
            else if (strName == "main")
            {
                // A main source of 0 selects genlock and 1 selects fast_switch. Any other value
                // leaves m_stVideoMode1 as it was.
                if (s32Value == 0)
                    m_stVideoMode1.SetVideoMode("genlock");
                else if (s32Value == 1)
                    m_stVideoMode1.SetVideoMode("fast_switch");
            }
        }
    }
    if (IsObject(i_jsonNode["status"]))
    {
        m_stHdmiOutStatus.FromJson(i_jsonNode["status"]);
    }
    return 1;
}

// The EDID text is stored whatever its length. Only text of 256 or 512 characters that the policy
// accepts goes further, and only on a receiver. With no layout the receiver rejoins its video.
// With a layout whose id can be found, one multiview line is sent, of the form "set <id> multiview
// <layout> <size>".
int CQlntDevice::ParseHdmiMonitor(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsObject(i_jsonNode["status"]) ||
        !QlntJsonPresent(i_jsonNode["status"]["edid"]))
    {
        return 0;
    }
    m_strEdid = QlntJsonText(i_jsonNode["status"]["edid"]);
    if (m_strEdid.size() != 256 && m_strEdid.size() != 512)
    {
        return 1;
    }
    if (m_pEdidPolicy == nullptr || !m_pEdidPolicy->SetHex(m_strEdid) || !m_bIsReceiver)
    {
        return 1;
    }
    if (m_strLayoutName.empty())
    {
        JoinVideo();
        return 1;
    }
    std::string strLayout = GetQlntMSceneLayoutId(m_strDeviceName, m_strLayoutName);
    if (strLayout.empty())
    {
        return 1; // no such layout: a line without one would only be refused
    }
    Send("set " + m_strDeviceId + " multiview " + strLayout + " " + GetOutputSizeText(), kDataLineMax);
    return 1;
}

int CQlntDevice::ParseAnalogAudioInOut(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsObject(i_jsonNode["configuration"]))
    {
        return 0;
    }
    const Json::Value& jsonDirection = i_jsonNode["configuration"]["direction"];
    if (QlntJsonPresent(jsonDirection))
    {
        // Stored as the device reports it, without changing case; SetAnalogAudioDirection sends
        // upper case.
        m_strAnalogAudioDirection = QlntJsonText(jsonDirection);
    }
    return 1;
}

int CQlntDevice::ParseAnalogAudioOutput(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsArray(i_jsonNode["inputs"]))
    {
        return 0;
    }
    // The first input that is named main, has index 0 and has a source value decides, and the
    // function returns at once. It returns 0 when none does, leaving m_s32AnalogAudioOutput
    // unchanged.
    for (const Json::Value& jsonInput : i_jsonNode["inputs"])
    {
        SInt32 s32Value = 0;
        if (IsObject(jsonInput) && QlntJsonText(jsonInput["name"]) == "main" &&
            QlntJsonPresent(jsonInput["index"]) && QlntJsonInt(jsonInput["index"]) == 0 &&
            SourceValue(jsonInput, s32Value))
        {
            m_s32AnalogAudioOutput = s32Value;
            return 1;
        }
    }
    return 0;
}

int CQlntDevice::ParseUart(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsObject(i_jsonNode["configuration"]))
    {
        return 0;
    }
    // The reported UART settings are kept apart from m_stUartCmd, which SetParams starts from for
    // serial_param.
    m_stUartReported.FromJson(i_jsonNode["configuration"]);
    return 1;
}

int CQlntDevice::ParseUsbExtender(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsObject(i_jsonNode["status"]))
    {
        return 0;
    }
    const Json::Value& jsonStatus = i_jsonNode["status"];
    // The MAC and chip presence keep their earlier values when absent. The task is made only once
    // both are known, so the two fields may come in separate descriptions.
    if (QlntJsonPresent(jsonStatus["mac_address"]))
        m_strUsbMac = QlntJsonText(jsonStatus["mac_address"]);
    if (QlntJsonPresent(jsonStatus["chip_present"]))
        m_bUsbChipPresent = QlntJsonBool(jsonStatus["chip_present"]);
    if (m_bUsbChipPresent && !m_strUsbMac.empty())
    {
        EnsureUsbExtenderTask(m_strUsbMac);
    }
    return 1;
}

// With a task for the same MAC this does nothing. With another MAC the old task is ended first. If
// MakeQlntUsbTask returns null, m_pUsbTask stays null, so the next description with a present chip
// tries again.
void CQlntDevice::EnsureUsbExtenderTask(const std::string& i_strMac)
{
    if (m_pUsbTask != nullptr)
    {
        if (m_strUsbTaskMac == i_strMac)
        {
            return;
        }
        // Another extender now: the old task would pair and address a device that is gone.
        LOG_INFO("Qlnt device [%s] USB extender MAC changed from [%s] to [%s]: task replaced",
                 m_strDeviceName.c_str(), m_strUsbTaskMac.c_str(), i_strMac.c_str());
        EndUsbTask();
    }
    m_pUsbTask = MakeQlntUsbTask(i_strMac);
    if (m_pUsbTask == nullptr)
    {
        return;
    }
    m_strUsbTaskMac = i_strMac;
    // Only the low 31 bits of the pointer are logged, as an int, to tell task objects apart in the
    // log.
    LOG_INFO("new CIcronUSBDevice[%d]", int(reinterpret_cast<uintptr_t>(m_pUsbTask) & 0x7FFFFFFF));
    LOG_INFO("BQ31 Name[%s],USB Mac[%s]", m_strDeviceName.c_str(), i_strMac.c_str());
}

int CQlntDevice::ParseFrameBuffer(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode) || !IsObject(i_jsonNode["configuration"]))
    {
        return 0;
    }
    return m_stVideoMode1.FromDisplayJson(i_jsonNode["configuration"]);
}

int CQlntDevice::ParseNodeScaler(const Json::Value& i_jsonNode)
{
    if (!IsObject(i_jsonNode))
    {
        return 0;
    }
    // Width and height keep their earlier values when absent. The scale text is rebuilt from both:
    // 1280 and 720 give "1280x720", and a zero in either gives "".
    const Json::Value& jsonConf = i_jsonNode["configuration"];
    if (IsObject(jsonConf))
    {
        if (QlntJsonPresent(jsonConf["width"]))
            m_u32Str1Width = UInt32(QlntJsonInt(jsonConf["width"]));
        if (QlntJsonPresent(jsonConf["height"]))
            m_u32Str1Height = UInt32(QlntJsonInt(jsonConf["height"]));
        LOG_INFO("@@@@@@ParseNodeScaler device[%s] ID [%s] m_u32Str1Width[%u] m_u32Str1Height[%u]",
                 m_strDeviceName.c_str(), m_strDeviceId.c_str(), m_u32Str1Width, m_u32Str1Height);
        m_strStream1Scale = (m_u32Str1Width != 0 && m_u32Str1Height != 0)
                                ? std::to_string(m_u32Str1Width) + "x" + std::to_string(m_u32Str1Height)
                                : std::string();
    }
    // Without an inputs array this returns 0 even after the size above was applied. A nonzero main
    // source value turns half frame rate on.
    if (!IsArray(i_jsonNode["inputs"]))
    {
        return 0;
    }
    for (const Json::Value& jsonInput : i_jsonNode["inputs"])
    {
        SInt32 s32Value = 0;
        if (IsObject(jsonInput) && QlntJsonText(jsonInput["name"]) == "main" &&
            SourceValue(jsonInput, s32Value))
        {
            m_bStream1HalfFps = s32Value != 0;
            LOG_INFO("@@@@@@ParseHDMIDecoderInput device[%s] ID [%s] m_bStream1fpsBy2Enable[%d]",
                     m_strDeviceName.c_str(), m_strDeviceId.c_str(), int(m_bStream1HalfFps));
            return 1;
        }
    }
    return 0;
}

int CQlntDevice::ParseNodeI2SAudioOut(const Json::Value& i_jsonNode)
{
    // Read only on the vendor 103, product 13 model and only for node index 0. The first main
    // input with index 0 and a source value is used.
    if (!IsVendor103Product13() || !IsObject(i_jsonNode) || !IsArray(i_jsonNode["inputs"]) ||
        QlntJsonInt(i_jsonNode["index"]) != 0)
    {
        return 0;
    }
    for (const Json::Value& jsonInput : i_jsonNode["inputs"])
    {
        SInt32 s32Value = 0;
        if (IsObject(jsonInput) && QlntJsonText(jsonInput["name"]) == "main" &&
            QlntJsonInt(jsonInput["index"]) == 0 && SourceValue(jsonInput, s32Value))
        {
            SetDanteSourceValue(s32Value);
            LOG_INFO("@@@@@@ParseNodeI2SAudioOut device[%s] ID [%s] s32Src[%d]", m_strDeviceName.c_str(),
                     m_strDeviceId.c_str(), int(s32Value));
            return 1;
        }
    }
    return 0;
}

void CQlntDevice::SetDanteSourceValue(SInt32 i_s32Value)
{
    // The values 3 and 6 are stored as reported. Any other reported value makes
    // SetDanteSource("hdmi") store 6 and write that value back to the device.
    if (i_s32Value == 3 || i_s32Value == 6)
    {
        m_s32DanteSource = i_s32Value;
        return;
    }
    SetDanteSource("hdmi");
}

// "enable" always; the half-rate source value only when the configuration has a source.
void CQlntDevice::ParseStreamConf(const Json::Value& i_jsonConf, Bool16& o_bEnable, Bool16* o_pbHalf)
{
    // Outputs are left alone for anything absent, so callers pass in the current values. A null
    // o_pbHalf, as stream 1 uses, skips the source part.
    if (!IsObject(i_jsonConf))
    {
        return;
    }
    if (QlntJsonPresent(i_jsonConf["enable"]))
    {
        o_bEnable = QlntJsonBool(i_jsonConf["enable"]);
    }
    const Json::Value& jsonSource = i_jsonConf["source"];
    if (o_pbHalf == nullptr || !IsObject(jsonSource) || !QlntJsonPresent(jsonSource["value"]))
    {
        return;
    }
    *o_pbHalf = QlntJsonInt(jsonSource["value"]) != 0;
}

int CQlntDevice::ParseStreams(const Json::Value& i_jsonStreams)
{
    if (!IsArray(i_jsonStreams))
    {
        return 0;
    }
    for (const Json::Value& jsonEntry : i_jsonStreams)
    {
        // Entries need both a type and an index. HDMI entries whose index fits m_astMultiview fill
        // that slot first, and then also go through the chain below, so HDMI index 0 updates both
        // m_astMultiview[0] and m_stHdmiStream.
        if (!IsObject(jsonEntry) || !QlntJsonPresent(jsonEntry["type"]) ||
            !QlntJsonPresent(jsonEntry["index"]))
        {
            continue;
        }
        const std::string strType = QlntJsonText(jsonEntry["type"]);
        const SInt32 s32Index = QlntJsonInt(jsonEntry["index"]);
        if (strType == "HDMI" && s32Index >= 0 && s32Index < SInt32(kMultiviewStreams))
        {
            T_QlntStream& stStream = m_astMultiview[s32Index];
            stStream.FromDeviceJson(jsonEntry);
            LOG_INFO("@@@@@@Device[%s] ID [%s] Get StreamInfo: %s", m_strDeviceName.c_str(),
                     m_strDeviceId.c_str(), stStream.ToText().c_str());
        }
        if (strType == "RS232")
        {
            m_stRs232Stream.FromDeviceJson(jsonEntry);
        }
        else if (strType == "INFRARED")
        {
            m_stInfraredStream.FromDeviceJson(jsonEntry);
        }
        else if (strType == "HDMI" && s32Index == 0)
        {
            m_stHdmiStream.FromDeviceJson(jsonEntry);
            // Local copies are filled with the current flags, so keys that are absent keep them;
            // ParseStreamConf takes Bool16 references.
            Bool16 bEnable = m_bStream0Enabled;
            Bool16 bHalf = m_bStream0HalfFps;
            ParseStreamConf(jsonEntry["configuration"], bEnable, &bHalf);
            m_bStream0Enabled = bEnable;
            m_bStream0HalfFps = bHalf;
        }
        else if (strType == "HDMI" && s32Index == 1)
        {
            // For stream 1 only the enable flag is taken from the stream entry; its half-rate flag
            // is not read here.
            Bool16 bEnable = m_bStream1Enabled;
            ParseStreamConf(jsonEntry["configuration"], bEnable, nullptr);
            m_bStream1Enabled = bEnable;
            LOG_INFO("@@@@@@ParseStream1ConfJson Device[%s] ID [%s] Get Stream1 Enable: %d",
                     m_strDeviceName.c_str(), m_strDeviceId.c_str(), int(m_bStream1Enabled));
        }
        else if (strType == "HDMI_AUDIO")
        {
            m_stHdmiAudioStream.FromDeviceJson(jsonEntry);
        }
        else if (strType == "AUDIO")
        {
            m_stAudioStream.FromDeviceJson(jsonEntry);
        }
        else if (strType == "THUMBNAIL")
        {
            m_stThumbnailStream.FromDeviceJson(jsonEntry);
        }
    }
    return 1;
}

int CQlntDevice::ParseSubscriptions(const Json::Value& i_jsonSubs)
{
    if (!IsArray(i_jsonSubs))
    {
        return 0;
    }
    for (const Json::Value& jsonEntry : i_jsonSubs)
    {
        // Only HDMI entries with an index inside m_astMultiview are used. Others are skipped
        // without error.
        if (!IsObject(jsonEntry) || QlntJsonText(jsonEntry["type"]) != "HDMI" ||
            !QlntJsonPresent(jsonEntry["index"]))
        {
            continue;
        }
        const SInt32 s32Index = QlntJsonInt(jsonEntry["index"]);
        if (s32Index < 0 || s32Index >= SInt32(kMultiviewStreams))
        {
            continue;
        }
        m_astMultiview[s32Index].FromDeviceJson(jsonEntry);
        LOG_DEBUG("@@@@@@Device[%s] ID [%s] Get StreamInfo: %s", m_strDeviceName.c_str(),
                  m_strDeviceId.c_str(), m_astMultiview[s32Index].ToText().c_str());
    }
    return 1;
}

void CQlntDevice::NotifyReceiversOfSource()
{
    // Only a transmitter with a nonzero timing width pushes to receivers. A timing of width 0
    // updates the record but refreshes no receiver.
    if (!m_bIsTransmitter || m_stVideoTiming.m_u32Width == 0)
    {
        return;
    }
    // Every known device is visited. Each receiver whose video source is this device's id
    // re-applies its video.
    ForEachQlntDevice(
        [this](CQlntDevice* i_pDevice)
        {
            if (i_pDevice->IsReceiver() && i_pDevice->GetVideoSource() == m_strDeviceId)
            {
                i_pDevice->RefreshVideoFromSource();
            }
        });
}

void CQlntDevice::RefreshVideoFromSource()
{
    if (!m_bIsReceiver)
    {
        return;
    }
    // A wall piece rejoins. Otherwise settings are resent only with no layout and mode
    // genlock_scaling; in any other case nothing is sent.
    if (IsWallPiece())
    {
        JoinVideo();
    }
    else if (m_strLayoutName.empty() && m_stVideoMode0.GetVideoMode() == "genlock_scaling")
    {
        SendVideoSettings(false);
    }
}

void CQlntDevice::RequestDescriptionOnce()
{
    // A GET description command is queued at most once, and only while the input is stable but
    // width, height or fps is still 0. ParseDevice clears the flag when a description with an
    // identity arrives.
    if (m_bDescRequested || !m_stHdmiInStatus.IsSourceStable())
    {
        return;
    }
    if (m_stVideoTiming.m_u32Width != 0 && m_stVideoTiming.m_u32Height != 0 && m_stVideoTiming.m_u32Fps != 0)
    {
        return;
    }
    AddCmd(new CQlntCmdGetDevHandler(m_strDeviceId));
    m_bDescRequested = true;
}

int CQlntDevice::OnRs232Received(SInt32 i_s32Port, const std::string& i_strData)
{
    LOG_INFO("@@@@@@Recv RS232:%d", int(i_s32Port));
    // Only models with product id 11 or 13 and port 0 are handled. The patterns are matched as
    // literal backslash text, since "\\x" in C++ source is a backslash followed by x. Data
    // matching neither pattern leaves the source type unchanged and still returns 1.
    if (!HasProductId11Or13() || i_s32Port != 0)
    {
        return 0;
    }
    if (i_strData.find("\\x01\\xfey") != std::string::npos)
    {
        m_s32VideoSourceType = 1;
    }
    else if (i_strData.find("\\x04\\xfby") != std::string::npos)
    {
        m_s32VideoSourceType = 0;
    }
    LOG_INFO("@@@@@@device[%s] ID [%s] Recv RS232:%d data [%s] Type[%d]", m_strDeviceName.c_str(),
             m_strDeviceId.c_str(), int(i_s32Port), i_strData.c_str(), int(m_s32VideoSourceType));
    return 1;
}
