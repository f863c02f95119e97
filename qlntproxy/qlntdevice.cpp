// The chip-family device record: construction, name, USB extender, stand-in JSON forms and the device
// commands that the registry's action sets run.
#include "qlntdevice.h"

#include "edidpolicy.h"
#include "icronusbdevice.h"
#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntregistry.h"

#include <cctype>
#include <cmath>

CQlntDevice::CQlntDevice() : m_pEdidPolicy(CreateEDIDPolicy())
{
    // The multiview streams are typed "HDMI" and indexed 0 to kMultiviewStreams-1. The EDID policy
    // belongs to this record and is only lent to m_stVideoMode0.
    for (UInt32 i = 0; i < kMultiviewStreams; ++i)
    {
        m_astMultiview[i].SetType("HDMI");
        m_astMultiview[i].SetIndex(SInt32(i));
    }
    m_stHdmiAudioStream.SetType("HDMI_AUDIO");
    m_stAudioStream.SetType("AUDIO");
    m_stVideoMode0.SetEDIDPolicy(m_pEdidPolicy);
}

CQlntDevice::~CQlntDevice()
{
    // m_stVideoMode0 lets go of the policy before it is destroyed. The USB task is signalled to
    // end on its own thread rather than deleted here.
    m_stVideoMode0.SetEDIDPolicy(nullptr);
    DestroyEDIDPolicy(m_pEdidPolicy);
    if (m_pUsbTask != nullptr)
    {
        m_pUsbTask->Signal(KXIHBaseTask::kKillEvent);
        m_pUsbTask = nullptr;
    }
}

// The name is the type, a dash and the upper-cased id; for example, type "TX" with id "ab12" gives
// "TX-AB12". The cast to unsigned char keeps toupper defined for bytes above 127.
std::string CQlntDevice::MakeDeviceName()
{
    std::string strUpper = m_strDeviceId;
    for (char& c : strUpper)
    {
        c = char(toupper((unsigned char)c));
    }
    m_strDeviceName = m_strDeviceType + "-" + strUpper;
    return m_strDeviceName;
}

void CQlntDevice::SetDeviceType(const std::string& i_strType)
{
    m_strDeviceType = i_strType;
    MakeDeviceName();
}

void CQlntDevice::SetRoles(bool i_bTransmitter, bool i_bReceiver)
{
    m_bIsTransmitter = i_bTransmitter;
    m_bIsReceiver = i_bReceiver;
}

void CQlntDevice::SetUsbExtender(const std::string& i_strMac, CIcronUSBDevice* i_pTask)
{
    m_strUsbMac = i_strMac;
    // Storing the task hands its ending to this record, since the destructor signals kKillEvent to
    // it.
    m_pUsbTask = i_pTask;
}

void CQlntDevice::ToDeviceJson(Json::Value& o_jsonObj) const
{
    // Here device_id is the built name. The device file stores the raw id instead, and
    // ReadDeviceFileJson does not read it back.
    o_jsonObj["device_id"] = m_strDeviceName;
    o_jsonObj["device_type"] = m_strDeviceType;
}

void CQlntDevice::ToStatusJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["device_id"] = m_strDeviceName;
}

void CQlntDevice::WriteDeviceFileJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["device_id"] = m_strDeviceId;
    o_jsonObj["device_type"] = m_strDeviceType;
    o_jsonObj["is_transmitter"] = m_bIsTransmitter;
    o_jsonObj["is_receiver"] = m_bIsReceiver;
}

void CQlntDevice::ReadDeviceFileJson(const Json::Value& i_jsonObj)
{
    // A non-object is ignored. Each field changes only when it has the expected JSON type, and the
    // name is rebuilt in every other case.
    if (!i_jsonObj.isObject())
    {
        return;
    }
    if (i_jsonObj["device_type"].isString())
    {
        m_strDeviceType = i_jsonObj["device_type"].asString();
    }
    if (i_jsonObj["is_transmitter"].isBool())
    {
        m_bIsTransmitter = i_jsonObj["is_transmitter"].asBool();
    }
    if (i_jsonObj["is_receiver"].isBool())
    {
        m_bIsReceiver = i_jsonObj["is_receiver"].asBool();
    }
    MakeDeviceName();
}

void CQlntDevice::ParseListStatus(const Json::Value& /*i_jsonElem*/) {}

void CQlntDevice::ParseDevice(const Json::Value& i_jsonElem)
{
    if (!i_jsonElem.isObject())
    {
        return;
    }
    // Both roles always follow the identity. The type changes only when the identity names one,
    // and the record then counts as described.
    m_stIdentity.FromJson(i_jsonElem["identity"]);
    m_bIsTransmitter = m_stIdentity.m_bIsTransmitter;
    m_bIsReceiver = m_stIdentity.m_bIsReceiver;
    if (!m_stIdentity.GetDeviceTypeName().empty())
    {
        m_strDeviceType = m_stIdentity.GetDeviceTypeName();
    }
    MakeDeviceName();
    m_bUndescribed = false;
}

void CQlntDevice::StartVideoStream()
{
    // The stream is started only while it is not already enabled; the command is "start
    // <id>:HDMI:0".
    if (!m_bStream0Enabled)
    {
        PostQlntCmd("start " + m_strDeviceId + ":HDMI:0");
    }
}

void CQlntDevice::StartHdmiAudioStream()
{
    if (!m_stHdmiAudioStream.GetConf().m_bEnable)
    {
        PostQlntCmd("start " + m_strDeviceId + ":HDMI_AUDIO:0");
    }
}

void CQlntDevice::StartAnalogAudioStream()
{
    if (!m_stAudioStream.GetConf().m_bEnable)
    {
        PostQlntCmd("start " + m_strDeviceId + ":AUDIO:0");
    }
}

namespace
{
// "join <source>:<stream> <receiver>:<stream>" when the source has a record, else a leave.
void JoinOrLeave(const std::string& i_strSource, const std::string& i_strRx, const char* i_pszStream)
{
    // A source with no record in the registry makes the receiver leave the stream instead.
    if (FindQlntDevice(i_strSource) != nullptr)
    {
        PostQlntCmd("join " + i_strSource + ":" + i_pszStream + " " + i_strRx + ":" + i_pszStream);
    }
    else
    {
        PostQlntCmd("leave " + i_strRx + ":" + i_pszStream);
    }
}
} // namespace

void CQlntDevice::JoinVideo()
{
    JoinOrLeave(m_strVideoSource, m_strDeviceId, "HDMI:0");
}

void CQlntDevice::JoinHdmiAudio()
{
    JoinOrLeave(m_strHdmiAudioSource, m_strDeviceId, "HDMI_AUDIO:0");
}

void CQlntDevice::JoinAnalogAudio()
{
    JoinOrLeave(m_strAnalogAudioSource, m_strDeviceId, "AUDIO:0");
}

void CQlntDevice::SetPreviewFps(bool i_bForce, float i_f32Fps)
{
    // Only transmitters keep a rate. A rate within 0.00001 of the current one is skipped unless
    // forced, and no command is sent here.
    if (!m_bIsTransmitter)
    {
        return;
    }
    if (!i_bForce && std::fabs(m_f32ThumbnailFps - i_f32Fps) < 0.00001f)
    {
        return;
    }
    m_f32ThumbnailFps = i_f32Fps;
}

void CQlntDevice::SetUartParams(const T_QlntUartConf& i_stConf)
{
    // One command is sent per UART parameter, in the order baud rate, data bits, stop bits and
    // parity, all on the same RS-232 stream id.
    m_stUartCmd = i_stConf;
    const std::string& strUart = GetRs232StreamId();
    PostQlntCmd(m_stUartCmd.GetBaudRateCmd(m_strDeviceId, strUart));
    PostQlntCmd(m_stUartCmd.GetDataBitsCmd(m_strDeviceId, strUart));
    PostQlntCmd(m_stUartCmd.GetStopBitsCmd(m_strDeviceId, strUart));
    PostQlntCmd(m_stUartCmd.GetParityCmd(m_strDeviceId, strUart));
}

void CQlntDevice::SendRs232Data(const std::string& i_strData)
{
    // Empty data sends nothing. Data longer than 65535 bytes is cut to its first 65535.
    if (i_strData.empty())
    {
        return;
    }
    PostQlntCmd("send " + m_strDeviceId + " rs232:" + GetRs232StreamId() + " " + i_strData.substr(0, 65535));
}
