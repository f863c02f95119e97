// Command lines of a chip-family device record to the Quillon Control Server: joins and layouts of a
// receiver, stream and thumbnail starts of a transmitter, RS-232 and infrared routes, data and CEC sends.
#include "qlntdevice.h"

#include "kxlog.h"
#include "previewstream.h"
#include "qlntcmdhandler.h"
#include "qlntcmdupdate.h"
#include "qlntmscene.h"
#include "qlntproxy.h"
#include "qlntregistry.h"
#include "qlnttimedtasks.h"

#include <cmath>
#include <cstdio>

namespace
{
// Two frame rates closer than this count as equal, and a rate below it counts as zero.
const float kFpsTolerance = 0.00001f;

// Formats the rate with one decimal. Example: id x, 15 fps and port 5004 give set x thumbnail fps
// 15.0 ssrc 1 udp 5004.
std::string ThumbnailFpsLine(const std::string& i_strId, float i_f32Fps, UInt32 i_u32Port)
{
    char szBuf[64];
    snprintf(szBuf, sizeof(szBuf), "%.1f", double(i_f32Fps));
    return "set " + i_strId + " thumbnail fps " + szBuf + " ssrc 1 udp " + std::to_string(i_u32Port);
}
} // namespace

// Checks the length limit the caller names and posts the line unchanged. The log shows at most the
// first 64 characters of a dropped line.
void CQlntDevice::Send(const std::string& i_strLine, size_t i_uMax)
{
    if (i_strLine.size() > i_uMax)
    {
        // A cut line would lose data or split an escape: it is not sent at all.
        LOG_ERROR("Qlnt line of %u characters is longer than %u, not sent: [%.64s...]",
                  unsigned(i_strLine.size()), unsigned(i_uMax), i_strLine.c_str());
        return;
    }
    PostQlntCmd(i_strLine);
}

void CQlntDevice::SendProperty(const std::string& i_strPath, const std::string& i_strValue) const
{
    Send("set " + m_strDeviceId + " property " + i_strPath + " " + i_strValue, kPropertyLineMax);
}

// Queues the line on a timed handler due at i_u64DueMs instead of posting it now. No length check
// is made, and the only pointer kept is the one handed to AddTimerCmd.
void CQlntDevice::SendAt(const std::string& i_strLine, UInt64 i_u64DueMs)
{
    CQlntCmdHandler* pHandler = new CQlntCmdHandler();
    pHandler->Init(i_strLine);
    pHandler->SetDueTime(i_u64DueMs);
    AddTimerCmd(pHandler);
}

void CQlntDevice::JoinVideo()
{
    // First switches to no layout, which leaves and clears the multiview slots if a layout was
    // set, before one source is joined.
    ChangeLayout("");
    CQlntDevice* pSource = FindQlntDevice(m_strVideoSource);
    // Without a source record, the receiver leaves HDMI:0 and sends its video settings if they
    // changed.
    if (pSource == nullptr)
    {
        Send("leave " + m_strDeviceId + ":HDMI:0", kShortLineMax);
        SendVideoSettings(false);
        return;
    }
    // The source gives up its multiview stream unless its recorded receiver still uses it.
    pSource->ReleaseMultiviewStream();
    std::string strLine;
    // A plain receiver joins HDMI:0 to HDMI:0. A wall piece joins with a viewport built from its
    // wall info, the source timing and video mode 0.
    if (!IsWallPiece())
    {
        SendVideoSettings(false);
        strLine = "join " + pSource->GetDeviceId() + ":HDMI:0 " + m_strDeviceId + ":HDMI:0";
    }
    else
    {
        // Clearing the last video line makes the next SendVideoSettings send even an identical
        // line.
        m_strLastVideoCmd.clear();
        std::string strViewport = GetVideoSettingText(m_stWallInfo, pSource->m_stVideoTiming, m_stVideoMode0);
        // Without viewport text, the wall piece leaves instead and the source is asked once for
        // its description.
        if (strViewport.empty())
        {
            strLine = "leave " + m_strDeviceId + ":HDMI:0";
            pSource->RequestDescriptionOnce();
        }
        else
        {
            strLine = "join " + pSource->GetDeviceId() + ":HDMI:0 " + m_strDeviceId + ":0 " + strViewport;
        }
    }
    Send(strLine, kShortLineMax);
}

namespace
{
// "join <source>:<stream> <receiver>:<stream>" when the source has a record, else a leave.
void JoinOrLeave(const std::string& i_strSource, const std::string& i_strRx, const char* i_pszStream)
{
    CQlntDevice* pSource = FindQlntDevice(i_strSource);
    std::string strLine = pSource != nullptr ? "join " + pSource->GetDeviceId() + ":" + i_pszStream + " " +
                                                   i_strRx + ":" + i_pszStream
                                             : "leave " + i_strRx + ":" + i_pszStream;
    // The limit is checked here directly, so an over-long line is dropped with no log, unlike in
    // Send.
    if (strLine.size() <= CQlntDevice::kShortLineMax)
    {
        PostQlntCmd(strLine);
    }
}
} // namespace

void CQlntDevice::JoinHdmiAudio()
{
    JoinOrLeave(m_strHdmiAudioSource, m_strDeviceId, "HDMI_AUDIO:0");
}

void CQlntDevice::JoinAnalogAudio()
{
    JoinOrLeave(m_strAnalogAudioSource, m_strDeviceId, "AUDIO:0");
}

// Sends only when the line differs from the last one remembered or i_bForce is set. The line is
// remembered even when Send drops it for length, so the same line is not tried again unforced.
// Timing is null when the source has no record.
void CQlntDevice::SendVideoSettings(bool i_bForce)
{
    CQlntDevice* pSource = FindQlntDevice(m_strVideoSource);
    const T_QlntVideoTiming* pTiming = pSource != nullptr ? &pSource->m_stVideoTiming : nullptr;
    std::string strLine = "set " + m_strDeviceId + " video " + m_stVideoMode0.GetVideoCommandText(pTiming);
    if (strLine != m_strLastVideoCmd || i_bForce)
    {
        Send(strLine, kPropertyLineMax);
        m_strLastVideoCmd = strLine;
    }
}

void CQlntDevice::ChangeLayout(const std::string& i_strLayout)
{
    LOG_INFO("@@@@@@Layout Change from [%s] to [%s]", m_strLayoutName.c_str(), i_strLayout.c_str());
    // A new name sends a leave for HDMI with no stream index and one for HDMI_AUDIO:0, and empties
    // every multiview slot. The same name sends nothing.
    if (i_strLayout != m_strLayoutName)
    {
        Send("leave " + m_strDeviceId + ":HDMI", kShortLineMax);
        Send("leave " + m_strDeviceId + ":HDMI_AUDIO:0", kShortLineMax);
        for (T_QlntStream& stStream : m_astMultiview)
        {
            stStream.SetTxId("");
        }
    }
    // Only going from a named layout to none switches the scene, passing the old name and the
    // empty one.
    if (!m_strLayoutName.empty() && i_strLayout.empty())
    {
        SwitchQlntMSceneLayout(m_strDeviceName, m_strLayoutName, i_strLayout);
    }
    // Any named layout clears the last video line so the next SendVideoSettings resends. The name
    // is stored last so these checks see the previous one.
    if (!i_strLayout.empty())
    {
        m_strLastVideoCmd.clear();
    }
    m_strLayoutName = i_strLayout;
}

void CQlntDevice::StartVideoStream()
{
    // Starts stream 0 only when this record shows it disabled. The two audio starts below follow
    // the same rule with their stream configuration.
    if (!m_bStream0Enabled)
    {
        Send("start " + m_strDeviceId + ":HDMI:0", kShortLineMax);
    }
}

void CQlntDevice::StartHdmiAudioStream()
{
    if (!m_stHdmiAudioStream.GetConf().m_bEnable)
    {
        Send("start " + m_strDeviceId + ":HDMI_AUDIO:0", kShortLineMax);
    }
}

void CQlntDevice::StartAnalogAudioStream()
{
    if (!m_stAudioStream.GetConf().m_bEnable)
    {
        Send("start " + m_strDeviceId + ":AUDIO:0", kShortLineMax);
    }
}

void CQlntDevice::SetScalerSize(SInt32 i_s32Width, SInt32 i_s32Height)
{
    // The size is sent only when it differs from the last pair sent. Stream 1 is started whenever
    // it shows disabled, whether or not the size changed.
    if (i_s32Width != m_s32LastScalerWidth || i_s32Height != m_s32LastScalerHeight)
    {
        Send("set " + m_strDeviceId + " scaler size " + std::to_string(i_s32Width) + " " +
                 std::to_string(i_s32Height),
             kShortLineMax);
        m_s32LastScalerWidth = i_s32Width;
        m_s32LastScalerHeight = i_s32Height;
    }
    if (!m_bStream1Enabled)
    {
        Send("start " + m_strDeviceId + ":HDMI:1", kShortLineMax);
    }
}

void CQlntDevice::StartThumbnail()
{
    // Needs a preview stream and preview enabled. The rate and port line goes before the start
    // line, which carries the preview stream's local address.
    if (m_pPreviewStream == nullptr || !m_bPreviewEnabled)
    {
        return;
    }
    Send(ThumbnailFpsLine(m_strDeviceId, m_f32ThumbnailFps, m_pPreviewStream->GetPort()), kShortLineMax);
    Send("start " + m_strDeviceId + ":thumbnail:0 " + m_pPreviewStream->GetLocalAddr(), kShortLineMax);
}

void CQlntDevice::SetThumbnailFps()
{
    // Sends only the rate line and does not check whether preview is enabled.
    if (m_pPreviewStream == nullptr)
    {
        return;
    }
    Send(ThumbnailFpsLine(m_strDeviceId, m_f32ThumbnailFps, m_pPreviewStream->GetPort()), kShortLineMax);
}

void CQlntDevice::StopThumbnail()
{
    Send("stop " + m_strDeviceId + ":thumbnail:0", kShortLineMax);
}

void CQlntDevice::SetPreviewFps(bool i_bForce, float i_f32Fps)
{
    if (!m_bIsTransmitter)
    {
        return;
    }
    // An unchanged rate is ignored unless forced.
    if (!i_bForce && std::fabs(m_f32ThumbnailFps - i_f32Fps) < kFpsTolerance)
    {
        return;
    }
    // The rate is stored before the branches, so a stopped thumbnail later starts at the new rate.
    m_f32ThumbnailFps = i_f32Fps;
    const bool bRunning = m_stThumbnailStream.GetConf().m_bEnable;
    // Preview disabled or a rate of zero stops a running thumbnail and starts nothing.
    if (!m_bPreviewEnabled || std::fabs(i_f32Fps) < kFpsTolerance)
    {
        if (bRunning)
        {
            StopThumbnail();
        }
        return;
    }
    // Forcing, or a stopped thumbnail, gives the full start. A running one gets only the new rate;
    // going from 15 to 10 sends one line with fps 10.0.
    if (i_bForce || !bRunning)
    {
        StartThumbnail();
    }
    else
    {
        SetThumbnailFps();
    }
}

void CQlntDevice::SwitchRs232(const std::string& i_strFrom, const std::string& i_strTo)
{
    CQlntDevice* pFrom = FindQlntDevice(i_strFrom);
    CQlntDevice* pTo = FindQlntDevice(i_strTo);
    // Both ends need a record, and each side uses its own RS-232 stream id.
    if (pFrom == nullptr || pTo == nullptr)
    {
        return;
    }
    Send("switch " + pFrom->m_strDeviceId + ":RS232:" + pFrom->GetRs232StreamId() + " " + pTo->m_strDeviceId +
             ":RS232:" + pTo->GetRs232StreamId(),
         kShortLineMax);
}

void CQlntDevice::SwitchRs232ToApi(const std::string& i_strId)
{
    CQlntDevice* pDevice = FindQlntDevice(i_strId);
    if (pDevice != nullptr)
    {
        Send("switch " + pDevice->m_strDeviceId + ":RS232:" + pDevice->GetRs232StreamId() + " api",
             kShortLineMax);
    }
}

void CQlntDevice::SwitchRs232ToAll(const std::string& i_strId)
{
    CQlntDevice* pDevice = FindQlntDevice(i_strId);
    if (pDevice != nullptr)
    {
        const std::string strPort = pDevice->GetRs232StreamId();
        // Both sides of the ALL route use this device's RS-232 stream id.
        Send("switch " + pDevice->m_strDeviceId + ":RS232:" + strPort + " ALL:RS232:" + strPort,
             kShortLineMax);
    }
}

void CQlntDevice::StopRs232()
{
    Send("stop " + m_strDeviceId + ":RS232:" + GetRs232StreamId(), kShortLineMax);
}

void CQlntDevice::SwitchInfrared(const std::string& i_strFrom, const std::string& i_strTo)
{
    // The ids are used as given, with no record lookup.
    Send("switch " + i_strFrom + ":INFRARED:0 " + i_strTo + ":INFRARED:0", kShortLineMax);
}

void CQlntDevice::SwitchInfraredToApi(const std::string& i_strId)
{
    Send("switch " + i_strId + ":INFRARED:0 api", kShortLineMax);
}

void CQlntDevice::StopInfrared()
{
    Send("stop " + m_strDeviceId + ":INFRARED:0", kShortLineMax);
}

void CQlntDevice::ApplyRs232Route()
{
    CQlntDevice* pPartner = nullptr;
    // Routes are compared case-sensitively. api and all are special; null, or a name with no
    // record, stops the port; anything else is joined to the partner found. ApplyInfraredRoute
    // follows the same rules for INFRARED:0.
    if (m_strRs232Route == "api")
    {
        SwitchRs232ToApi(m_strDeviceId);
    }
    else if (m_strRs232Route == "all")
    {
        SwitchRs232ToAll(m_strDeviceId);
    }
    else if (m_strRs232Route != "null" && (pPartner = FindQlntDevice(m_strRs232Route)) != nullptr)
    {
        SwitchRs232(m_strDeviceId, pPartner->m_strDeviceId);
    }
    else
    {
        StopRs232();
    }
}

void CQlntDevice::ApplyInfraredRoute()
{
    CQlntDevice* pPartner = nullptr;
    if (m_strInfraredRoute == "api")
    {
        SwitchInfraredToApi(m_strDeviceId);
    }
    else if (m_strInfraredRoute == "all")
    {
        SwitchInfrared(m_strDeviceId, "ALL");
    }
    else if (m_strInfraredRoute != "null" && (pPartner = FindQlntDevice(m_strInfraredRoute)) != nullptr)
    {
        SwitchInfrared(m_strDeviceId, pPartner->m_strDeviceId);
    }
    else
    {
        StopInfrared();
    }
}

void CQlntDevice::SendRs232Data(const std::string& i_strData)
{
    // Empty data is ignored. Other data goes after the port id unchanged, limited by kDataLineMax.
    if (i_strData.empty())
    {
        return;
    }
    Send("send " + m_strDeviceId + " rs232:" + GetRs232StreamId() + " " + i_strData, kDataLineMax);
}

void CQlntDevice::SendInfraredData(const std::string& i_strData)
{
    // Data must be a non-empty, even count of hex digits no longer than kInfraredHexMax. For
    // example, 0A1 fails on odd length and 0A1G fails on the G, where the loop stops.
    bool bValid = !i_strData.empty() && i_strData.size() % 2 == 0 && i_strData.size() <= kInfraredHexMax;
    for (size_t i = 0; bValid && i < i_strData.size(); ++i)
    {
        bValid = IsHexDigit(i_strData[i]);
    }
    if (!bValid)
    {
        LOG_ERROR("Qlnt device [%s] infrared data of %u characters is not an even count of at most %u hex "
                  "digits, not sent",
                  m_strDeviceName.c_str(), unsigned(i_strData.size()), unsigned(kInfraredHexMax));
        return;
    }
    Send("send " + m_strDeviceId + " infrared " + i_strData, kDataLineMax);
}

void CQlntDevice::SendCecCodes(const std::string& i_strList)
{
    // No length check is made here; the list goes to SendQlntCecParts as given.
    SendQlntCecParts(m_strDeviceId, i_strList);
}

void CQlntDevice::SetUartParams(const T_QlntUartConf& i_stConf)
{
    // The settings are stored before sending. Each of the four lines (baud rate, data bits, stop
    // bits, parity) is checked and sent on its own.
    m_stUartCmd = i_stConf;
    const std::string strUart = GetRs232StreamId();
    Send(m_stUartCmd.GetBaudRateCmd(m_strDeviceId, strUart), kPropertyLineMax);
    Send(m_stUartCmd.GetDataBitsCmd(m_strDeviceId, strUart), kPropertyLineMax);
    Send(m_stUartCmd.GetStopBitsCmd(m_strDeviceId, strUart), kPropertyLineMax);
    Send(m_stUartCmd.GetParityCmd(m_strDeviceId, strUart), kPropertyLineMax);
}

void CQlntDevice::SetDeviceName(const std::string& i_strName)
{
    for (unsigned char c : i_strName)
    {
        // Any byte outside space to tilde rejects the whole name, so control bytes, DEL and UTF-8
        // bytes all fail. This method does not change m_strDeviceName.
        if (c < 0x20 || c > 0x7E)
        {
            LOG_ERROR("Qlnt device [%s] name holds a byte 0x%02X outside printable ASCII, not sent",
                      m_strDeviceName.c_str(), unsigned(c));
            return;
        }
    }
    SendProperty("configuration.device_name", i_strName);
}

void CQlntDevice::UpdateFirmware(const std::string& i_strFile)
{
    AddCmd(new CQlntCmdUpdateHandler(m_strDeviceId, i_strFile));
}

void CQlntDevice::SetSinkPower(bool i_bOn)
{
    if (i_bOn)
    {
        m_stSinkPower.PowerOn(m_strDeviceId);
    }
    else
    {
        m_stSinkPower.PowerOff(m_strDeviceId);
    }
}

void CQlntDevice::SendCecOneTouchPlay()
{
    // Both CEC sends use code lists held in the sink power settings.
    SendCecCodes(m_stSinkPower.m_strCecOneTouchPlay);
}

void CQlntDevice::SendCecStandby()
{
    SendCecCodes(m_stSinkPower.m_strCecStandby);
}
