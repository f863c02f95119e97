// Settings value types of a chip-family device: RS-232 port settings, display power switching, HDCP
// state, and the device identity with the vendor/product table of "/usr/local/etc/qlntvid.conf".
#ifndef QLNTSETTINGS_H
#define QLNTSETTINGS_H

#include "OSHeaders.h"

#include <json/json.h>

#include <string>
#include <vector>

bool IsHexDigit(char i_chValue);
// More than three characters, all hexadecimal digits.
bool IsHexText(const std::string& i_strText);

struct T_QlntUartConf
{
    std::string m_strPort = "0";
    UInt32 m_u32BaudRate = 115200;
    UInt32 m_u32DataBits = 8;
    UInt32 m_u32StopBits = 1;
    std::string m_strParity = "none";

    void Reset();
    void SetPort(const std::string& i_strPort) { m_strPort = i_strPort; }
    // "115200-8n1"; 0 on failure, with the fields read before the first bad character kept.
    int Parse(const std::string& i_strText);
    int FromJson(const Json::Value& i_jsonValue);
    std::string ToText() const;
    // The four set-property lines for the device and UART index.
    std::string GetBaudRateCmd(const std::string& i_strDeviceId, const std::string& i_strUart) const;
    std::string GetDataBitsCmd(const std::string& i_strDeviceId, const std::string& i_strUart) const;
    std::string GetStopBitsCmd(const std::string& i_strDeviceId, const std::string& i_strUart) const;
    std::string GetParityCmd(const std::string& i_strDeviceId, const std::string& i_strUart) const;
};

// The IP settings of a device as the server reports them ("ip" of its NETWORK_INTERFACE node).
struct T_QlntIpInfo
{
    std::string m_strAddrMode; // "mode"
    std::string m_strAddr;     // "address"
    std::string m_strMask;     // "mask"
    std::string m_strGateway;  // "gateway"
};

struct T_QlntSinkPower
{
    std::string m_strMode = "CEC";
    std::string m_strCecStandby = "ff36";
    std::string m_strCecOneTouchPlay = "4004";
    std::string m_strRs232CmdMode = "ascii";
    std::string m_strRs232Param = "115200-8n1";
    std::string m_strRs232Standby;
    std::string m_strRs232OneTouchPlay;

    int FromJson(const Json::Value& i_jsonObj);
    void ToJson(Json::Value& o_jsonObj) const;
    // 1 for a known key; a value in double quotes is base64 and stored decoded.
    int SetByKey(const std::string& i_strKey, const std::string& i_strValue);
    void PowerOn(const std::string& i_strDeviceId) const;
    void PowerOff(const std::string& i_strDeviceId) const;

  private:
    void Power(const std::string& i_strDeviceId, const std::string& i_strCec,
               const std::string& i_strRs232) const;
};

// Queues "send <id> cec <part>" for every hexadecimal part of a comma-separated list (blanks removed).
void SendQlntCecParts(const std::string& i_strDeviceId, const std::string& i_strList);

struct T_QlntHdcpInfo
{
    Bool16 m_bHdcpProtected = false;
    std::string m_strHdcpVersion;
    Bool16 m_bHdmi20Support = false;
    Bool16 m_bSourceStable = false;

    int FromJson(const Json::Value& i_jsonObj);
    Bool16 IsSourceStable() const { return m_bSourceStable; }
    std::string GetHdcpText() const;
};

struct T_QlntVidInfo
{
    SInt32 m_s32VendorId = 0;
    SInt32 m_s32ProductId = 0;
    std::string m_strDeviceType;
    std::string m_strRs232StreamId = "1"; // UART index of the model's RS-232 port

    std::string ToText() const;
    const std::string& GetRs232StreamId() const { return m_strRs232StreamId; }
};

class CVid
{
  public:
    // Loads the table; a missing or empty file leaves it as it was (false).
    static bool Init(const std::string& i_strPath);
    // Replaces the table from a file's text (empty text: unchanged).
    static void InitFromText(const std::string& i_strText);
    static std::string GetDeviceTypeName(SInt32 i_s32VendorId, SInt32 i_s32ProductId);
    static T_QlntVidInfo GetVidInfo(SInt32 i_s32VendorId, SInt32 i_s32ProductId);
};

struct T_QlntIdentity
{
    std::string m_strFirmwareVersion;
    SInt32 m_s32VendorID = -1;
    SInt32 m_s32ProductID = -1;
    std::string m_strDeviceTypeName;
    Bool16 m_bIsTransmitter = false;
    Bool16 m_bIsReceiver = false;
    T_QlntVidInfo m_stVidInfo;

    int FromJson(const Json::Value& i_jsonObj);
    const std::string& GetDeviceTypeName() const { return m_strDeviceTypeName; }
    // The VID row's stream id; a device without a row uses the default of its vendor and product.
    std::string GetRs232StreamId() const;
    bool HasProductId11Or13() const;
    bool IsVendor103Product13() const;
};

#endif
