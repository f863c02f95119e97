// Video value types of a chip-family device: the timing the server reports, one stream subscription
// with its join and leave, and a receiver's output video mode with its command text.
#ifndef QLNTVIDEO_H
#define QLNTVIDEO_H

#include "OSHeaders.h"
#include "edidpolicy.h"

#include <json/json.h>

#include <string>

struct T_QlntVideoTiming
{
    UInt32 m_u32Width = 0;
    UInt32 m_u32Height = 0;
    UInt32 m_u32Fps = 0;
    std::string m_strScanMode;
    std::string m_strColorSpace;
    UInt32 m_u32BitDepth = 0;

    int FromJson(const Json::Value& i_jsonObj);
    void ToJson(Json::Value& o_jsonObj) const;
    std::string ToText() const;
    std::string GetSizeText() const;
    std::string GetFpsText() const;
    const std::string& GetColorSpace() const { return m_strColorSpace; }
    UInt32 GetBitDepth() const { return m_u32BitDepth; }
    UInt32 GetBitsPerPixel() const;
    bool Is4K() const { return m_u32Width >= 3840 && m_u32Height >= 2160; }
    float GetBandwidthFactor() const;

    bool operator==(const T_QlntVideoTiming& i_stOther) const;
    bool operator!=(const T_QlntVideoTiming& i_stOther) const { return !(*this == i_stOther); }
};

struct T_QlntStreamConf
{
    std::string m_strAddress;
    Bool16 m_bEnable = false;

    int FromJson(const Json::Value& i_jsonValue);
};

class T_QlntStream
{
  public:
    int FromDeviceJson(const Json::Value& i_jsonValue);
    // The requested transmitter is not read: it is the control side's own.
    int FromJson(const Json::Value& i_jsonValue);
    void ToJson(Json::Value& o_jsonObj) const;

    void SetType(const std::string& i_strType) { m_strType = i_strType; }
    void SetIndex(SInt32 i_s32Index) { m_s32Index = i_s32Index; }
    void SetUsed(Bool16 i_bUsed) { m_bUsed = i_bUsed; }
    void SetTxId(const std::string& i_strTxId) { m_strTxId = i_strTxId; }
    void SetNewTxId(const std::string& i_strTxId) { m_strNewTxId = i_strTxId; }
    void SetLayoutTag(SInt32 i_s32Tag) { m_s32LayoutTag = i_s32Tag; }
    void SetPendingLeave(Bool16 i_bPending) { m_bPendingLeave = i_bPending; }
    void SetConf(const T_QlntStreamConf& i_stConf) { m_stConf = i_stConf; }
    const std::string& GetTxId() const { return m_strTxId; }
    const std::string& GetType() const { return m_strType; }
    SInt32 GetIndex() const { return m_s32Index; }
    UInt16 IsUsed() const { return UInt16(m_bUsed); }
    std::string GetAddress() const { return m_stConf.m_strAddress; }
    Bool16 IsLeft() const { return m_bLeft; }
    Bool16 IsPendingLeave() const { return m_bPendingLeave; }
    SInt32 GetLayoutTag() const { return m_s32LayoutTag; }
    const T_QlntStreamConf& GetConf() const { return m_stConf; }

    std::string ToText() const;
    // Joins the requested transmitter stream when the stream is used and not yet on it (or disabled).
    void DoStreamJoin(const std::string& i_strRxId);
    // Leaves an unused stream, or a used one with a pending leave or when forced.
    void DoStreamLeave(const std::string& i_strRxId, Bool16 i_bForce);

  private:
    void Leave(const std::string& i_strRxId);

    std::string m_strType;
    SInt32 m_s32Index = 0;
    Bool16 m_bUsed = false;
    Bool16 m_bLeft = false;
    std::string m_strTxId;
    std::string m_strNewTxId;
    SInt32 m_s32LayoutTag = 0;
    T_QlntStreamConf m_stConf;
    Bool16 m_bPendingLeave = false;
};

class T_QlntVideoMode
{
  public:
    static bool IsValidVideoMode(const std::string& i_strMode);

    void SetVideoMode(const std::string& i_strMode);
    void SetStretchType(const std::string& i_strType);
    // By the timing table; a prefix of "AUTO" stores "AUTO" and keeps the size. Unknown names change nothing.
    void SetVideoTiming(const std::string& i_strName);
    void SetScalingResolution(const std::string& i_strName);
    void SetEDIDPolicy(CEDIDPolicy* i_pPolicy) { m_pPolicy = i_pPolicy; }

    const std::string& GetVideoMode() const { return m_strVideoMode; }
    const std::string& GetStretchType() const { return m_strStretchType; }
    const std::string& GetVideoTiming() const { return m_strVideoTiming; }
    const std::string& GetScalingResolution() const { return m_strScalingResolution; }
    UInt32 GetWidth() const { return m_u32Width; }
    UInt32 GetHeight() const { return m_u32Height; }
    UInt32 GetScalingWidth() const { return m_u32ScalingWidth; }
    UInt32 GetScalingHeight() const { return m_u32ScalingHeight; }
    std::string GetVideoTimingName() const;

    void ToJson(Json::Value& o_jsonObj) const;
    void ToStatusJson(Json::Value& o_jsonObj) const;
    int FromJson(const Json::Value& i_jsonObj);
    int FromDisplayJson(const Json::Value& i_jsonValue);
    void Reset();

    std::string GetResolutionText() const;
    std::string GetFpsText() const;
    UInt32 GetFps() const { return m_u32Fps; }

    // For fast switch on "AUTO": stores the display's best timing (1920x1080 at 60 when none).
    void ResolveAutoTiming();
    std::string GetSizeText() const;
    std::string GetScalingSizeText(const T_QlntVideoTiming* i_pSource) const;
    std::string GetVideoCommandText(const T_QlntVideoTiming* i_pSource) const;

  private:
    // The policy's best candidate at the frame rate; zero when there is no policy or no match.
    CTiming BestTiming(UInt32 i_u32Fps) const;
    // The timing an AUTO fast-switch output runs at: the best candidate, else 1920x1080@60.
    CTiming AutoTiming() const;

    std::string m_strVideoMode = "fast_switch";
    std::string m_strStretchType = "none";
    std::string m_strVideoTiming = "AUTO";
    std::string m_strScalingResolution = "AUTO";
    UInt32 m_u32Width = 1920;
    UInt32 m_u32Height = 1080;
    UInt32 m_u32Fps = 60;
    UInt32 m_u32ScalingWidth = 1920;
    UInt32 m_u32ScalingHeight = 1080;
    CEDIDPolicy* m_pPolicy = nullptr;
};

#endif
