// One chip-family device as the main server sees it: what the Quillon Control Server last said about
// it, what the control side decided for it, and its companions (EDID policy, preview stream, USB-extender
// task). Members live in qlntdevice*.cpp by concern: record, JSON forms, commands, description parsing,
// bandwidth planning, settings.
#ifndef QLNTDEVICE_H
#define QLNTDEVICE_H

#include "OSHeaders.h"
#include "qlntsettings.h"
#include "qlntvideo.h"
#include "qlntwall.h"

#include <json/json.h>

#include <functional>
#include <string>

class CEDIDPolicy;
class CIcronUSBDevice;
// Only pointers to these types are held, so their definitions are not needed here.
struct T_PreviewStream;

// The plan of a transmitter's two streams within the link budget of a multiview layout.
struct T_QlntBandwidthPlan
{
    // The plan is filled through PlanBandwidth's io_stPlan and kept in the record by
    // SetBandwidthPlan. Its flags start false and its bandwidth starts at 0.
    std::string strType;
    float f32Stream1BW = 0.0f;
    Bool16 bStream0HalfFps = false;
    Bool16 bStream1HalfFps = false;
    Bool16 bStream0Disabled = false;
};

// Gigabit/s of one stream: float(width * bpp) * float((height * fps) / 1000) / 1000000.
float StreamBandwidth(UInt32 i_u32Width, UInt32 i_u32Height, UInt32 i_u32Fps, UInt32 i_u32Bpp);

// Makes the USB-extender task of a MAC; tests replace it (an empty function restores the real one).
typedef std::function<CIcronUSBDevice*(const std::string& i_strMac)> T_QlntUsbTaskFactory;
// The factory is swapped under a mutex. An empty function makes MakeQlntUsbTask go back to
// constructing CIcronUSBDevice directly.
void SetQlntUsbTaskFactory(const T_QlntUsbTaskFactory& i_fnFactory);
// The new task becomes the record's m_pUsbTask. The record ends it with the kill event and does
// not delete it.
CIcronUSBDevice* MakeQlntUsbTask(const std::string& i_strMac);

class CQlntDevice
{
  public:
    enum : UInt32
    {
        // This is the length of m_astMultiview. GetMultiviewStream wraps larger indices modulo
        // this value, while SetMultiviewStream ignores them.
        kMultiviewStreams = 32,
        // These limits are the i_uMax values for Send. A longer line is logged and dropped, not
        // cut.
        kShortLineMax = 511, // joins, streams, switching, CEC
        kPropertyLineMax = 1023,
        kDataLineMax = 65535, // RS-232 and infrared data
        // This is the cap on SendInfraredData's hex text; 2064 digits make 1032 bytes.
        kInfraredHexMax = 2064,
    };

    // Creates the EDID policy, attaches it to video mode 0, and gives every stream member its
    // type.
    CQlntDevice();
    // Detaches and destroys the EDID policy, then ends the USB task.
    virtual ~CQlntDevice();
    // Copying is deleted because the record owns the EDID policy and the USB task. Two copies
    // would destroy the policy and signal the task twice.
    CQlntDevice(const CQlntDevice&) = delete;
    CQlntDevice& operator=(const CQlntDevice&) = delete;

    // ---- Identity and names ---------------------------------------------------------------------
    // Set once by the registry; the name follows, so an undescribed record never has an empty name.
    void SetDeviceId(const std::string& i_strId)
    {
        m_strDeviceId = i_strId;
        MakeDeviceName();
    }
    const std::string& GetDeviceId() const { return m_strDeviceId; }
    // The device type, "-" and the id in upper case; kept in the device name.
    std::string MakeDeviceName();
    // This is refreshed by both SetDeviceId and SetDeviceType, so it reads "-<ID>" until a type is
    // known.
    const std::string& GetDeviceName() const { return m_strDeviceName; }
    void SetDeviceType(const std::string& i_strType);
    const std::string& GetDeviceType() const { return m_strDeviceType; }
    // This tests the type text, while IsUndescribed reads a separate flag that starts true; the
    // two need not agree.
    bool IsDescribed() const { return !m_strDeviceType.empty(); }
    void SetConfiguredName(const std::string& i_strName) { m_strConfiguredName = i_strName; }
    const std::string& GetConfiguredName() const { return m_strConfiguredName; }
    const std::string& GetFirmwareVersion() const { return m_strFirmwareVersion; }
    // "name@controller address@alias", at most 127 characters.
    std::string GetListItem() const;
    // The no-argument form passes GetEth1Addr(). The alias is left empty when it starts with the
    // device id or holds a blank, '@', or a byte outside printable ASCII.
    std::string GetListItem(const std::string& i_strControllerAddr) const;
    // Turns 12 characters into six colon-separated pairs. It returns "" for any other length or
    // for text already holding ':'.
    static std::string FormatMac(const std::string& i_strId);
    // Maps 0 to "HDMI", 1 to "DP", 32 to "AUTO", and anything else to "UNKNOW".
    std::string GetVideoSourceTypeText() const;
    // Returns "<device id>:HDMI:<index>" with no range check.
    std::string GetStreamName(UInt32 i_u32Index) const;
    // Returns "size " followed by video mode 0's size text.
    std::string GetOutputSizeText() const;
    std::string GetRs232StreamId() const { return m_stIdentity.GetRs232StreamId(); }

    // ---- Roles, state and plain fields ----------------------------------------------------------
    void SetRoles(bool i_bTransmitter, bool i_bReceiver);
    bool IsTransmitter() const { return m_bIsTransmitter; }
    bool IsReceiver() const { return m_bIsReceiver; }
    void SetListed(bool i_bListed) { m_bListed = i_bListed; }
    bool IsListed() const { return m_bListed; }
    // A transmitter going from inactive to active is passed to AddPreviewDevice; every call stores
    // the new state.
    void NoteActiveState(bool i_bActive);
    bool IsUndescribed() const { return m_bUndescribed; }
    SInt32 GetTemperature() const { return m_s32Temperature; }
    SInt32 GetVideoSourceType() const { return m_s32VideoSourceType; }
    void SetPreviewEnabled(bool i_bEnabled) { m_bPreviewEnabled = i_bEnabled; }
    bool IsPreviewEnabled() const { return m_bPreviewEnabled; }
    float GetThumbnailFps() const { return m_f32ThumbnailFps; }
    bool IsCecNotifyOn() const { return m_bCecNotify; }
    void SetCecNotify(bool i_bOn) { m_bCecNotify = i_bOn; }
    bool HasProductId11Or13() const { return m_stIdentity.HasProductId11Or13(); }
    bool IsVendor103Product13() const { return m_stIdentity.IsVendor103Product13(); }
    // True only for the exact types "RQ66S" and "RQ66SG".
    bool IsLiteReceiver() const;
    // A lite receiver accepts only "genlock"; every other device accepts any mode.
    bool IsVideoModeAllowed(const std::string& i_strMode) const;

    // Returns a copy of the address held in the IP info member.
    std::string GetIpAddr() const { return m_stIpInfo.m_strAddr; }
    void SetIpAddr(const std::string& i_strAddr) { m_stIpInfo.m_strAddr = i_strAddr; }
    // The addresses of the device's INFRARED and RS232 streams as the server reports them.
    std::string GetIrStreamAddr() const { return m_stInfraredStream.GetAddress(); }
    std::string GetRS232StreamAddr() const { return m_stRs232Stream.GetAddress(); }
    const std::string& GetVideoSource() const { return m_strVideoSource; }
    const std::string& GetHdmiAudioSource() const { return m_strHdmiAudioSource; }
    const std::string& GetAnalogAudioSource() const { return m_strAnalogAudioSource; }
    std::string GetUsbSource() const { return m_strUsbSource; }
    const std::string& GetRs232Route() const { return m_strRs232Route; }
    const std::string& GetInfraredRoute() const { return m_strInfraredRoute; }
    void SetVideoSource(const std::string& i_strId) { m_strVideoSource = i_strId; }
    void SetHdmiAudioSource(const std::string& i_strId) { m_strHdmiAudioSource = i_strId; }
    void SetAnalogAudioSource(const std::string& i_strId) { m_strAnalogAudioSource = i_strId; }
    void SetUsbSource(const std::string& i_strId) { m_strUsbSource = i_strId; }
    void SetRs232Route(const std::string& i_strRoute) { m_strRs232Route = i_strRoute; }
    void SetInfraredRoute(const std::string& i_strRoute) { m_strInfraredRoute = i_strRoute; }
    // The second argument (pass-through) changes nothing that is read.
    void SetAllSources(const std::string& i_strId, bool i_bPassThrough = true);
    const std::string& GetLayoutName() const { return m_strLayoutName; }
    const std::string& GetLastVideoCmd() const { return m_strLastVideoCmd; }
    const std::string& GetMultiviewRx() const { return m_strMultiviewRx; }
    void SetMultiviewRx(const std::string& i_strName) { m_strMultiviewRx = i_strName; }
    SInt32 GetBandwidthAdjustMode() const { return m_s32BandwidthAdjustMode; }
    const T_QlntBandwidthPlan& GetBandwidthPlan() const { return m_stBandwidthPlan; }
    void SetBandwidthPlan(const T_QlntBandwidthPlan& i_stPlan) { m_stBandwidthPlan = i_stPlan; }
    const std::string& GetEdid() const { return m_strEdid; }
    const std::string& GetStream1ScaleText() const { return m_strStream1Scale; }
    bool IsStream0Enabled() const { return m_bStream0Enabled; }
    bool IsStream1Enabled() const { return m_bStream1Enabled; }
    bool IsStream0HalfFps() const { return m_bStream0HalfFps; }
    bool IsStream1HalfFps() const { return m_bStream1HalfFps; }
    UInt32 GetStream1Width() const { return m_u32Str1Width; }
    UInt32 GetStream1Height() const { return m_u32Str1Height; }
    SInt32 GetHdmiAudioInput() const { return m_s32HdmiAudioInput; }
    SInt32 GetAnalogAudioOutput() const { return m_s32AnalogAudioOutput; }
    SInt32 GetDanteSourceValue() const { return m_s32DanteSource; }
    T_PreviewStream* GetPreviewStream() const { return m_pPreviewStream; }

    // The USB extender inside the device: its MAC and its control task.
    std::string GetUsbMac() const { return m_strUsbMac; }
    // Owned by the record; null while the device has no extender.
    CIcronUSBDevice* GetUsbDevice() const { return m_pUsbTask; }
    // Test seam: sets MAC and task as they are; an old task stays the caller's.
    void SetUsbExtender(const std::string& i_strMac, CIcronUSBDevice* i_pTask)
    {
        m_strUsbMac = i_strMac;
        // The old task is neither signalled nor deleted here. The destructor's EndUsbTask later
        // signals whatever task was set last.
        m_pUsbTask = i_pTask;
    }

    T_QlntWallInfo& GetWallInfo() { return m_stWallInfo; }
    // Returns a copy, so changes must go back through SetVideoTiming.
    T_QlntVideoTiming GetVideoTiming() const { return m_stVideoTiming; }
    void SetVideoTiming(const T_QlntVideoTiming& i_stTiming) { m_stVideoTiming = i_stTiming; }
    // Mode 0 is the one the constructor attaches the EDID policy to; the reported mode 1 has none
    // attached here.
    T_QlntVideoMode& GetVideoMode() { return m_stVideoMode0; }
    T_QlntVideoMode& GetReportedVideoMode() { return m_stVideoMode1; }
    T_QlntSinkPower& GetSinkPower() { return m_stSinkPower; }
    T_QlntIdentity& GetIdentity() { return m_stIdentity; }
    T_QlntHdcpInfo& GetHdmiInStatus() { return m_stHdmiInStatus; }
    T_QlntStream& GetMultiviewStream(UInt32 i_u32Index)
    {
        // The index wraps, e.g. 33 reaches slot 1, so this never reads past the array.
        return m_astMultiview[i_u32Index % kMultiviewStreams];
    }
    T_QlntStream& GetThumbnailStream() { return m_stThumbnailStream; }
    const T_QlntUartConf& GetUartConf() const { return m_stUartCmd; }
    const T_QlntUartConf& GetReportedUartConf() const { return m_stUartReported; }

    // ---- Wall and multiview streams -------------------------------------------------------------
    void SetWallGrid(UInt16 i_u16Rows, UInt16 i_u16Cols, UInt16 i_u16Row, UInt16 i_u16Col);
    // If any one size is zero, all four become 1920x1080.
    void SetWallOutputSize(UInt16 i_u16OW, UInt16 i_u16OH, UInt16 i_u16VW, UInt16 i_u16VH);
    void SetWallStretchType(const std::string& i_strType);
    bool IsWallPiece() const { return m_stWallInfo.IsWallMember(); }
    // Marks the slot used and stores the new transmitter stream, layout tag and pending-leave
    // flag. Indices of 32 or more are ignored.
    void SetMultiviewStream(UInt32 i_u32Index, const std::string& i_strTxStream, SInt32 i_s32LayoutTag,
                            bool i_bPendingLeave);
    // Clears only the used flags; no stream is left.
    void ClearMultiviewUsed();
    void StopMultiviewStreams();
    void JoinMultiviewStreams();
    // Leaves all 32 slots first, then joins all 32.
    void ResetMultiviewStreams();

    // ---- JSON forms -----------------------------------------------------------------------------
    int ReadDeviceFileJson(const Json::Value& i_jsonObj);
    int WriteDeviceFileJson(Json::Value& o_jsonObj) const;
    int ToDeviceJson(Json::Value& o_jsonObj) const;
    int ToDeviceStatusJson(Json::Value& o_jsonObj) const;
    void EnsurePreviewStream();

    // ---- Description parsing --------------------------------------------------------------------
    int ParseDevice(const Json::Value& i_jsonDesc);
    int ParseListStatus(const Json::Value& i_jsonEntry);
    int ParseTemperatureStatus(const Json::Value& i_jsonEntry);
    int ParseStauts(const Json::Value& i_jsonStatus);
    int ParseConfiguration(const Json::Value& i_jsonConf);
    int ParseNodes(const Json::Value& i_jsonNodes);
    int ParseStreams(const Json::Value& i_jsonStreams);
    int ParseSubscriptions(const Json::Value& i_jsonSubs);
    int ParseNetworkInterface(const Json::Value& i_jsonNode);
    int ParseHdmiDecoder(const Json::Value& i_jsonNode);
    int ParseHDMIDecoderInput(const Json::Value& i_jsonInput);
    int ParseHdmiEncoder(const Json::Value& i_jsonNode);
    int ParseHdmiMonitor(const Json::Value& i_jsonNode);
    int ParseAnalogAudioInOut(const Json::Value& i_jsonNode);
    int ParseAnalogAudioOutput(const Json::Value& i_jsonNode);
    int ParseUart(const Json::Value& i_jsonNode);
    int ParseUsbExtender(const Json::Value& i_jsonNode);
    int ParseFrameBuffer(const Json::Value& i_jsonNode);
    int ParseNodeScaler(const Json::Value& i_jsonNode);
    int ParseNodeI2SAudioOut(const Json::Value& i_jsonNode);
    // 1 when the data was the input switch's (port 0 of a product 11/13 device): not for the API.
    int OnRs232Received(SInt32 i_s32Port, const std::string& i_strData);
    void RequestDescriptionOnce();
    void NotifyReceiversOfSource();
    void RefreshVideoFromSource();
    void EnsureUsbExtenderTask(const std::string& i_strMac);
    void SetDanteSourceValue(SInt32 i_s32Value);

    // ---- Commands to the Quillon Control Server -------------------------------------------------
    void JoinVideo();
    void JoinHdmiAudio();
    void JoinAnalogAudio();
    void SendVideoSettings(bool i_bForce);
    void ChangeLayout(const std::string& i_strLayout);
    void StartVideoStream();
    void StartHdmiAudioStream();
    void StartAnalogAudioStream();
    void SetScalerSize(SInt32 i_s32Width, SInt32 i_s32Height);
    void StartThumbnail();
    void SetThumbnailFps();
    void StopThumbnail();
    void SetPreviewFps(bool i_bForce, float i_f32Fps);
    void SwitchRs232(const std::string& i_strFrom, const std::string& i_strTo);
    void SwitchRs232ToApi(const std::string& i_strId);
    void SwitchRs232ToAll(const std::string& i_strId);
    void StopRs232();
    void SwitchInfrared(const std::string& i_strFrom, const std::string& i_strTo);
    void SwitchInfraredToApi(const std::string& i_strId);
    void StopInfrared();
    void ApplyRs232Route();
    void ApplyInfraredRoute();
    // Takes the escaped data text of EscapeQlntDataText.
    void SendRs232Data(const std::string& i_strData);
    // Hex digits only, an even count, at most 2064 of them; anything else is refused.
    void SendInfraredData(const std::string& i_strData);
    void SendCecCodes(const std::string& i_strList);
    void SetUartParams(const T_QlntUartConf& i_stConf);
    // Printable ASCII only; anything else is refused.
    void SetDeviceName(const std::string& i_strName);
    void UpdateFirmware(const std::string& i_strFile);
    void SetSinkPower(bool i_bOn);
    void SendCecOneTouchPlay();
    void SendCecStandby();

    // ---- Bandwidth planning ---------------------------------------------------------------------
    int PlanBandwidth(UInt32 i_u32Width, UInt32 i_u32Height, bool i_bMinimum, T_QlntBandwidthPlan& io_stPlan);
    int PlanBandwidthMode0(UInt32 i_u32Width, UInt32 i_u32Height, bool i_bMinimum,
                           T_QlntBandwidthPlan& io_stPlan);
    int PlanBandwidthMode1(UInt32 i_u32Width, UInt32 i_u32Height, bool i_bMinimum,
                           T_QlntBandwidthPlan& io_stPlan);
    int PlanBandwidthMode2(UInt32 i_u32Width, UInt32 i_u32Height, bool i_bMinimum,
                           T_QlntBandwidthPlan& io_stPlan);
    void ApplyBandwidthPlan(const std::string& i_strRxName);
    void ReleaseMultiviewStream();
    bool IsUsedInMultiview();
    static bool UsesTxInMultiview(CQlntDevice& i_objRx, const std::string& i_strTxId);
    void SetHalfFps(int i_nStream, bool i_bHalf);

    // ---- Settings and reset ---------------------------------------------------------------------
    int SetParams(const std::string& i_strSettings);
    bool SetHdmiAudioInput(const std::string& i_strValue);
    bool SetAnalogAudioOutput(const std::string& i_strValue);
    bool SetVideoSourceType(const std::string& i_strValue);
    int SelectSourceBySerialSwitch(const std::string& i_strValue);
    bool SetEdid(const std::string& i_strValue);
    bool SetHdcp14(const std::string& i_strValue);
    bool SetHdcp22(const std::string& i_strValue);
    bool SetAnalogAudioDirection(const std::string& i_strValue);
    bool SetStream0Enable(const std::string& i_strValue);
    bool SetStream0HalfFps(const std::string& i_strValue);
    bool SetStream1Enable(const std::string& i_strValue);
    bool SetStream1HalfFps(const std::string& i_strValue);
    void SetStream1Size(SInt32 i_s32Width, SInt32 i_s32Height);
    bool SetBandwidthAdjustMode(const std::string& i_strValue);
    bool SetPreviewEnable(const std::string& i_strValue);
    bool SetDanteSource(const std::string& i_strValue);
    int DoReset();
    void SetupRs232();
    void SelectDpBySerialSwitch();
    void SelectHdmiBySerialSwitch();

  private:
    // Queues the line unless it is longer than the line kind allows (then logged, not sent).
    static void Send(const std::string& i_strLine, size_t i_uMax);
    static void SendAt(const std::string& i_strLine, UInt64 i_u64DueMs);
    // Queues "set <device> property <path> <value>".
    void SendProperty(const std::string& i_strPath, const std::string& i_strValue) const;
    // Stream 0 or 1 from a "true"/"false" setting; false when the value is not one or changes nothing.
    bool SetStreamEnable(int i_nStream, const std::string& i_strValue);
    bool SetStreamHalfFps(int i_nStream, const std::string& i_strValue);
    bool OnOffFlag(const std::string& i_strValue, bool& o_bOn) const;
    void EndUsbTask();
    void ParseStreamConf(const Json::Value& i_jsonConf, Bool16& o_bEnable, Bool16* o_pbHalf);
    // B0 and B1 at the source frame rate.
    void StreamBandwidths(UInt32 i_u32Width, UInt32 i_u32Height, float& o_f32B0, float& o_f32B1) const;
    void LogPlan(const char* i_pszType, float i_f32B0, float i_f32B1, float i_f32Total) const;

    std::string m_strDeviceId;
    std::string m_strDeviceName;
    std::string m_strDeviceType;
    std::string m_strConfiguredName;
    std::string m_strFirmwareVersion;
    std::string m_strVideoSource;
    std::string m_strUsbSource;
    std::string m_strHdmiAudioSource;
    std::string m_strAnalogAudioSource;
    std::string m_strRs232Route;
    std::string m_strInfraredRoute;
    Bool16 m_bIsReceiver = false;
    Bool16 m_bIsTransmitter = false;
    Bool16 m_bListed = false;
    Bool16 m_bLastActive = false;
    // This starts true and is read through IsUndescribed; nothing shown here clears it.
    Bool16 m_bUndescribed = true;
    SInt32 m_s32Temperature = 0;
    // The default of 0 reads as "HDMI" in GetVideoSourceTypeText.
    SInt32 m_s32VideoSourceType = 0;
    T_QlntIpInfo m_stIpInfo;
    T_QlntWallInfo m_stWallInfo;
    T_QlntVideoTiming m_stVideoTiming;
    T_QlntUartConf m_stUartCmd;
    // Holds the EDID policy from construction until the destructor detaches it.
    T_QlntVideoMode m_stVideoMode0;
    T_QlntVideoMode m_stVideoMode1;
    Bool16 m_bSourceStable = false;
    SInt32 m_s32HdmiAudioInput = 2;
    SInt32 m_s32AnalogAudioOutput = 3;
    std::string m_strLayoutName;
    T_QlntHdcpInfo m_stHdmiOutStatus;
    std::string m_strLastVideoCmd;
    bool m_bHdcp14Enabled = false;
    bool m_bHdcp22Enabled = false;
    std::string m_strAnalogAudioDirection;
    float m_f32ThumbnailFps = 0.0f;
    SInt32 m_s32DanteSource = 6;
    bool m_bStream0Enabled = false;
    bool m_bStream0HalfFps = false;
    bool m_bStream1Enabled = false;
    bool m_bStream1HalfFps = false;
    // The stream 1 width, height and scale text all start at 128x128.
    UInt32 m_u32Str1Width = 128;
    UInt32 m_u32Str1Height = 128;
    SInt32 m_s32LastScalerWidth = 0;
    SInt32 m_s32LastScalerHeight = 0;
    Bool16 m_bRs232SetupDone = false;
    std::string m_strStream1Scale = "128x128";
    SInt32 m_s32BandwidthAdjustMode = 0;
    Bool16 m_bPreviewEnabled = true;
    T_QlntBandwidthPlan m_stBandwidthPlan;
    std::string m_strMultiviewRx;
    T_QlntHdcpInfo m_stHdmiInStatus;
    T_PreviewStream* m_pPreviewStream = nullptr;
    std::string m_strEdid;
    T_QlntUartConf m_stUartReported;
    // The constructor gives these stream members the types INFRARED, RS232, HDMI, HDMI_AUDIO,
    // AUDIO and THUMBNAIL, in member order.
    T_QlntStream m_stInfraredStream;
    T_QlntStream m_stRs232Stream;
    T_QlntStream m_stHdmiStream;
    T_QlntStream m_stHdmiAudioStream;
    T_QlntStream m_stAudioStream;
    T_QlntStream m_stThumbnailStream;
    // Slot i has type "HDMI" and index i from construction onward.
    T_QlntStream m_astMultiview[kMultiviewStreams];
    T_QlntSinkPower m_stSinkPower;
    T_QlntIdentity m_stIdentity;
    // This has no default initialiser, so every constructor must set it; the shown one takes it
    // from CreateEDIDPolicy, and the destructor passes it to DestroyEDIDPolicy.
    CEDIDPolicy* m_pEdidPolicy;
    Bool16 m_bCecNotify = false;
    Bool16 m_bDescRequested = false;
    // EndUsbTask sends this task the kill event and clears the pointer without deleting it.
    CIcronUSBDevice* m_pUsbTask = nullptr;
    std::string m_strUsbTaskMac; // the MAC the task was made for
    Bool16 m_bUsbChipPresent = false;
    // SetUsbExtender writes this field and the task pointer but leaves m_strUsbTaskMac unchanged.
    std::string m_strUsbMac;
};

#endif
