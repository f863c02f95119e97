// One chip-family device as the main server sees it: the fields the registry and lists use and the
// value-type members. The description parsing, the JSON forms and the device commands are stand-ins
// here that the full device record replaces.
#ifndef QLNTDEVICE_H
#define QLNTDEVICE_H

#include "OSHeaders.h"
#include "qlntsettings.h"
#include "qlntvideo.h"
#include "qlntwall.h"

#include <json/json.h>

#include <string>

class CEDIDPolicy;
class CIcronUSBDevice;

class CQlntDevice
{
  public:
    enum : UInt32
    {
        kMultiviewStreams = 32,
    };

    CQlntDevice();
    virtual ~CQlntDevice();
    CQlntDevice(const CQlntDevice&) = delete;
    CQlntDevice& operator=(const CQlntDevice&) = delete;

    // Set once by the registry; the name follows, so an undescribed record never has an empty name
    // (which every request text would contain).
    void SetDeviceId(const std::string& i_strId)
    {
        m_strDeviceId = i_strId;
        MakeDeviceName();
    }
    const std::string& GetDeviceId() const { return m_strDeviceId; }
    // The device type, "-" and the id in upper case; kept in the device name.
    std::string MakeDeviceName();
    const std::string& GetDeviceName() const { return m_strDeviceName; }
    void SetDeviceType(const std::string& i_strType);
    const std::string& GetDeviceType() const { return m_strDeviceType; }
    bool IsDescribed() const { return !m_strDeviceType.empty(); }
    void SetConfiguredName(const std::string& i_strName) { m_strConfiguredName = i_strName; }
    const std::string& GetConfiguredName() const { return m_strConfiguredName; }

    void SetRoles(bool i_bTransmitter, bool i_bReceiver);
    bool IsTransmitter() const { return m_bIsTransmitter; }
    bool IsReceiver() const { return m_bIsReceiver; }
    void SetListed(bool i_bListed) { m_bListed = i_bListed; }
    bool IsListed() const { return m_bListed; }
    void NoteActiveState(bool i_bActive) { m_bLastActive = i_bActive; }
    bool IsUndescribed() const { return m_bUndescribed; }
    void SetPreviewEnabled(bool i_bEnabled) { m_bPreviewEnabled = i_bEnabled; }
    bool IsPreviewEnabled() const { return m_bPreviewEnabled; }
    float GetThumbnailFps() const { return m_f32ThumbnailFps; }
    bool IsCecNotifyOn() const { return m_bCecNotify; }
    bool HasProductId11Or13() const { return m_stIdentity.HasProductId11Or13(); }
    const std::string& GetRs232StreamId() const { return m_stIdentity.GetRs232StreamId(); }

    void SetIpAddress(const std::string& i_strAddr) { m_strIpAddr = i_strAddr; }
    const std::string& GetIpAddress() const { return m_strIpAddr; }
    void SetVideoSource(const std::string& i_strId) { m_strVideoSource = i_strId; }
    void SetHdmiAudioSource(const std::string& i_strId) { m_strHdmiAudioSource = i_strId; }
    void SetAnalogAudioSource(const std::string& i_strId) { m_strAnalogAudioSource = i_strId; }
    void SetUsbSource(const std::string& i_strId) { m_strUsbSource = i_strId; }
    const std::string& GetUsbSource() const { return m_strUsbSource; }

    // The USB extender inside the device: its MAC and its control task (replaced, not ended, here).
    void SetUsbExtender(const std::string& i_strMac, CIcronUSBDevice* i_pTask);
    const std::string& GetUsbMac() const { return m_strUsbMac; }
    CIcronUSBDevice* GetUsbTask() const { return m_pUsbTask; }

    T_QlntWallInfo& GetWallInfo() { return m_stWallInfo; }
    T_QlntVideoTiming& GetVideoTiming() { return m_stVideoTiming; }
    T_QlntVideoMode& GetVideoMode() { return m_stVideoMode0; }
    T_QlntSinkPower& GetSinkPower() { return m_stSinkPower; }
    T_QlntIdentity& GetIdentity() { return m_stIdentity; }
    T_QlntStream& GetMultiviewStream(UInt32 i_u32Index)
    {
        return m_astMultiview[i_u32Index % kMultiviewStreams];
    }
    const T_QlntUartConf& GetUartConf() const { return m_stUartCmd; }

    // JSON forms (stand-ins: identity and type only).
    void ToDeviceJson(Json::Value& o_jsonObj) const;
    void ToStatusJson(Json::Value& o_jsonObj) const;
    void WriteDeviceFileJson(Json::Value& o_jsonObj) const;
    void ReadDeviceFileJson(const Json::Value& i_jsonObj);

    // Description and status parsing (stand-ins).
    void ParseListStatus(const Json::Value& i_jsonElem);
    void ParseDevice(const Json::Value& i_jsonElem);
    void ParseTemperatureStatus(const Json::Value& /*i_jsonElem*/) {}
    int OnRs232Received(SInt32 /*i_s32StreamIdx*/, const std::string& /*i_strData*/) { return 0; }
    void SetupRs232() {}

    // Device commands of the action sets and the sink power.
    void StartVideoStream();
    void StartHdmiAudioStream();
    void StartAnalogAudioStream();
    void JoinVideo();
    void JoinHdmiAudio();
    void JoinAnalogAudio();
    void ApplyInfraredRoute() {}
    void ApplyRs232Route() {}
    void SetPreviewFps(bool i_bForce, float i_f32Fps);
    void SetUartParams(const T_QlntUartConf& i_stConf);
    void SendRs232Data(const std::string& i_strData);

  private:
    std::string m_strDeviceId;
    std::string m_strDeviceName;
    std::string m_strDeviceType;
    std::string m_strConfiguredName;
    std::string m_strVideoSource;
    std::string m_strUsbSource;
    std::string m_strHdmiAudioSource;
    std::string m_strAnalogAudioSource;
    std::string m_strRs232Route;
    std::string m_strInfraredRoute;
    bool m_bIsReceiver = false;
    bool m_bIsTransmitter = false;
    bool m_bListed = false;
    bool m_bLastActive = false;
    bool m_bUndescribed = true;
    std::string m_strIpAddr;
    std::string m_strRs232ConnAddr;
    std::string m_strInfraredConnAddr;
    T_QlntWallInfo m_stWallInfo;
    T_QlntVideoTiming m_stVideoTiming;
    T_QlntUartConf m_stUartCmd;
    T_QlntVideoMode m_stVideoMode0;
    T_QlntVideoMode m_stVideoMode1;
    T_QlntHdcpInfo m_stHdmiOutStatus;
    float m_f32ThumbnailFps = 0.0f;
    bool m_bStream0Enabled = false;
    bool m_bPreviewEnabled = true;
    T_QlntHdcpInfo m_stHdmiInStatus;
    T_QlntUartConf m_stUartReported;
    T_QlntStream m_stHdmiAudioStream;
    T_QlntStream m_stAudioStream;
    T_QlntStream m_astMultiview[kMultiviewStreams];
    T_QlntSinkPower m_stSinkPower;
    T_QlntIdentity m_stIdentity;
    CEDIDPolicy* m_pEdidPolicy;
    bool m_bCecNotify = false;
    CIcronUSBDevice* m_pUsbTask = nullptr;
    std::string m_strUsbMac;
};

#endif
