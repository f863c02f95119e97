// RS-232 port settings, display power switching, HDCP state, device identity and the VID table.
#include "qlntsettings.h"

#include "OSMutex.h"
#include "StringUtils.h"
#include "base64.h"
#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntdevice.h"
#include "qlntregistry.h"
#include "qlnttables.h"
#include "stringsplitter.h"
#include "textutils.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace
{
struct T_VidTable
{
    OSMutex mtx;
    std::vector<T_QlntVidInfo> vecRows;
};

// Created on first call and never deleted, so the table outlives static destruction and stays
// usable by lookups that run during shutdown.
T_VidTable& VidTable()
{
    static T_VidTable* s_pTable = new T_VidTable();
    return *s_pTable;
}

// The format must take a string, a string and an unsigned, in that order; snprintf cuts output
// longer than 1023 characters.
std::string Line(const char* i_pszFormat, const std::string& i_strA, const std::string& i_strB,
                 UInt32 i_u32Value)
{
    char szBuf[1024];
    snprintf(szBuf, sizeof(szBuf), i_pszFormat, i_strA.c_str(), i_strB.c_str(), i_u32Value);
    return szBuf;
}

// The stored mode counts as the word when it is a case-insensitive prefix of it (the empty text too).
bool ModeIs(const std::string& i_strMode, const char* i_pszWord)
{
    // A mode holding an embedded NUL is refused because strncasecmp would stop at it. For example,
    // "rs" matches "RS232", but "rs2320" is longer than the word and matches nothing.
    return i_strMode.size() <= strlen(i_pszWord) && i_strMode.find('\0') == std::string::npos &&
           strncasecmp(i_strMode.c_str(), i_pszWord, i_strMode.size()) == 0;
}

// A missing key or a non-string value leaves the output unchanged, so a partial object only
// updates the keys it carries.
void ReadText(const Json::Value& i_jsonObj, const char* i_pszKey, std::string& o_strValue)
{
    const Json::Value& jsonV = i_jsonObj[i_pszKey];
    if (jsonV.isString())
    {
        o_strValue = jsonV.asString();
    }
}

// Integers are accepted as flags: 0 reads as false and any other integer as true; other types
// leave the flag unchanged.
void ReadFlag(const Json::Value& i_jsonObj, const char* i_pszKey, Bool16& o_bValue)
{
    const Json::Value& jsonV = i_jsonObj[i_pszKey];
    if (jsonV.isBool() || jsonV.isIntegral())
    {
        o_bValue = jsonV.asBool();
    }
}

// Negative or non-integer values leave the field unchanged.
void ReadUnsigned(const Json::Value& i_jsonObj, const char* i_pszKey, UInt32& o_u32Value)
{
    const Json::Value& jsonV = i_jsonObj[i_pszKey];
    if (jsonV.isUInt())
    {
        o_u32Value = jsonV.asUInt();
    }
}
} // namespace

bool IsHexDigit(char i_chValue)
{
    return (i_chValue >= '0' && i_chValue <= '9') || (i_chValue >= 'a' && i_chValue <= 'f') ||
           (i_chValue >= 'A' && i_chValue <= 'F');
}

bool IsHexText(const std::string& i_strText)
{
    // Texts of up to three characters are refused, so a two-digit CEC part such as "04" is skipped
    // by SendQlntCecParts.
    if (i_strText.size() <= 3)
    {
        return false;
    }
    for (char c : i_strText)
    {
        if (!IsHexDigit(c))
        {
            return false;
        }
    }
    return true;
}

// Restores the same defaults as the member initialisers but leaves m_strPort as it is.
void T_QlntUartConf::Reset()
{
    m_u32BaudRate = 115200;
    m_u32DataBits = 8;
    m_u32StopBits = 1;
    m_strParity = "none";
}

// Example: "9600-7e2" gives baud 9600, 7 data bits, parity "EVEN" and 2 stop bits, and returns 1.
// Parity is stored upper-case, which differs from the lower-case "none" default.
int T_QlntUartConf::Parse(const std::string& i_strText)
{
    size_t uDash = i_strText.find('-');
    if (uDash == std::string::npos)
    {
        return 0;
    }
    m_u32BaudRate = UInt32(atoi(i_strText.substr(0, uDash).c_str()));
    std::string strRest = i_strText.substr(uDash + 1);
    if (strRest.size() != 3)
    {
        return 0;
    }
    switch (strRest[0])
    {
    case '6':
    case '7':
    case '8':
        m_u32DataBits = UInt32(strRest[0] - '0');
        break;
    default:
        return 0;
    }
    switch (strRest[1])
    {
    case 'n':
        m_strParity = "NONE";
        break;
    case 'o':
        m_strParity = "ODD";
        break;
    case 'e':
        m_strParity = "EVEN";
        break;
    default:
        return 0;
    }
    if (strRest[2] != '1' && strRest[2] != '2')
    {
        return 0;
    }
    m_u32StopBits = UInt32(strRest[2] - '0');
    return 1;
}

// Only the keys present with the right type are taken; the others keep their values. Parity text
// is stored exactly as given, and ToText matches it case-insensitively.
int T_QlntUartConf::FromJson(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isNull() || !i_jsonValue.isObject())
    {
        return 0;
    }
    ReadUnsigned(i_jsonValue, "baud_rate", m_u32BaudRate);
    ReadUnsigned(i_jsonValue, "data_bits", m_u32DataBits);
    ReadUnsigned(i_jsonValue, "stop_bits", m_u32StopBits);
    ReadText(i_jsonValue, "parity", m_strParity);
    return 1;
}

std::string T_QlntUartConf::ToText() const
{
    // Case-insensitive, so the "none" of a new or reset port reads back through Parse.
    const char* pszParity = "";
    // A parity other than these three adds no letter: 9600 baud, 8 bits, parity "mark" and 1 stop
    // bit give "9600-81".
    if (strcasecmp(m_strParity.c_str(), "NONE") == 0)
        pszParity = "n";
    else if (strcasecmp(m_strParity.c_str(), "ODD") == 0)
        pszParity = "o";
    else if (strcasecmp(m_strParity.c_str(), "EVEN") == 0)
        pszParity = "e";
    char szBuf[64];
    snprintf(szBuf, sizeof(szBuf), "%u-%u%s%u", m_u32BaudRate, m_u32DataBits, pszParity, m_u32StopBits);
    return szBuf;
}

std::string T_QlntUartConf::GetBaudRateCmd(const std::string& i_strDeviceId,
                                           const std::string& i_strUart) const
{
    return Line("set %s property nodes[UART:%s].configuration.baud_rate %u", i_strDeviceId, i_strUart,
                m_u32BaudRate);
}

std::string T_QlntUartConf::GetDataBitsCmd(const std::string& i_strDeviceId,
                                           const std::string& i_strUart) const
{
    return Line("set %s property nodes[UART:%s].configuration.data_bits %u", i_strDeviceId, i_strUart,
                m_u32DataBits);
}

std::string T_QlntUartConf::GetStopBitsCmd(const std::string& i_strDeviceId,
                                           const std::string& i_strUart) const
{
    return Line("set %s property nodes[UART:%s].configuration.stop_bits %u", i_strDeviceId, i_strUart,
                m_u32StopBits);
}

// Built directly rather than through Line because the last value is text. The stored parity goes
// out as it stands: "NONE" after Parse, "none" after Reset.
std::string T_QlntUartConf::GetParityCmd(const std::string& i_strDeviceId, const std::string& i_strUart) const
{
    char szBuf[1024];
    snprintf(szBuf, sizeof(szBuf), "set %s property nodes[UART:%s].configuration.parity %s",
             i_strDeviceId.c_str(), i_strUart.c_str(), m_strParity.c_str());
    return szBuf;
}

// Returns 1 even for a non-object, leaving every field as it was. A missing "cec" or "rs232"
// sub-object keeps the fields of that group.
int T_QlntSinkPower::FromJson(const Json::Value& i_jsonObj)
{
    if (!i_jsonObj.isObject())
    {
        return 1;
    }
    ReadText(i_jsonObj, "mode", m_strMode);
    const Json::Value& jsonCec = i_jsonObj["cec"];
    if (jsonCec.isObject())
    {
        ReadText(jsonCec, "standby", m_strCecStandby);
        ReadText(jsonCec, "onetouchplay", m_strCecOneTouchPlay);
    }
    const Json::Value& jsonRs232 = i_jsonObj["rs232"];
    if (jsonRs232.isObject())
    {
        ReadText(jsonRs232, "mode", m_strRs232CmdMode);
        ReadText(jsonRs232, "param", m_strRs232Param);
        ReadText(jsonRs232, "onetouchplay", m_strRs232OneTouchPlay);
        ReadText(jsonRs232, "standby", m_strRs232Standby);
    }
    return 1;
}

void T_QlntSinkPower::ToJson(Json::Value& o_jsonObj) const
{
    o_jsonObj["mode"] = m_strMode;
    o_jsonObj["cec"]["standby"] = m_strCecStandby;
    o_jsonObj["cec"]["onetouchplay"] = m_strCecOneTouchPlay;
    o_jsonObj["rs232"]["standby"] = m_strRs232Standby;
    o_jsonObj["rs232"]["onetouchplay"] = m_strRs232OneTouchPlay;
    // The command mode is written under "rs232"/"mode", the same key FromJson reads, so a saved
    // object loads back unchanged.
    o_jsonObj["rs232"]["mode"] = m_strRs232CmdMode;
    o_jsonObj["rs232"]["param"] = m_strRs232Param;
}

int T_QlntSinkPower::SetByKey(const std::string& i_strKey, const std::string& i_strValue)
{
    // The two arrays are parallel: the key at index i sets the field at index i, so they must be
    // kept in the same order. The command-mode key is "sinkpower.rs232.cmdmode" here, though the
    // JSON key is "mode".
    std::string* apFields[] = {&m_strMode,         &m_strCecOneTouchPlay, &m_strCecStandby,
                               &m_strRs232CmdMode, &m_strRs232Param,      &m_strRs232OneTouchPlay,
                               &m_strRs232Standby};
    const char* apszKeys[] = {"sinkpower.mode",         "sinkpower.cec.onetouchplay",
                              "sinkpower.cec.standby",  "sinkpower.rs232.cmdmode",
                              "sinkpower.rs232.param",  "sinkpower.rs232.onetouchplay",
                              "sinkpower.rs232.standby"};
    for (size_t i = 0; i < sizeof(apszKeys) / sizeof(apszKeys[0]); ++i)
    {
        if (i_strKey != apszKeys[i])
        {
            continue;
        }
        // A lone '"' is too short to count as quoted and is stored as it is.
        if (i_strValue.size() >= 2 && i_strValue.front() == '"' && i_strValue.back() == '"')
        {
            *apFields[i] = DecodeBase64(i_strValue.substr(1, i_strValue.size() - 2));
        }
        else
        {
            *apFields[i] = i_strValue;
        }
        return 1;
    }
    return 0;
}

void SendQlntCecParts(const std::string& i_strDeviceId, const std::string& i_strList)
{
    // Example: "40 04, ff36" yields the parts "4004" and "ff36", each queued as its own send line.
    // Parts that are not hexadecimal are dropped without a log.
    for (const std::string& strWord : CStringSplitter::Words(i_strList, ","))
    {
        std::string strPart = RemoveChar(strWord, ' ');
        if (!IsHexText(strPart))
        {
            continue;
        }
        std::string strLine = "send " + i_strDeviceId + " cec " + strPart;
        // Overlong lines are logged and skipped; the remaining parts are still sent.
        if (strLine.size() > 511)
        {
            LOG_ERROR("CEC line of %u characters is too long, not sent", unsigned(strLine.size()));
            continue;
        }
        PostQlntCmd(strLine);
    }
}

void T_QlntSinkPower::Power(const std::string& i_strDeviceId, const std::string& i_strCec,
                            const std::string& i_strRs232) const
{
    bool bCec = false;
    bool bRs232 = false;
    // The checks run in order CEC, RS232, ALL. By the prefix rule, an empty mode or "c" selects
    // CEC alone, and a mode matching none of the three sends nothing.
    if (ModeIs(m_strMode, "CEC"))
        bCec = true;
    else if (ModeIs(m_strMode, "RS232"))
        bRs232 = true;
    else if (ModeIs(m_strMode, "ALL"))
        bCec = bRs232 = true;
    if (bCec)
    {
        SendQlntCecParts(i_strDeviceId, i_strCec);
    }
    if (!bRs232)
    {
        return;
    }
    T_QlntUartConf stUart;
    // An RS-232 setting that does not parse sends no RS-232 data. Any CEC parts were already
    // queued above.
    if (!stUart.Parse(m_strRs232Param))
    {
        return;
    }
    // Held from the lookup through both device calls, so the record pointer stays valid while it
    // is used.
    CQlntRegistryLock objLock;
    CQlntDevice* pDevice = FindQlntDevice(i_strDeviceId);
    if (pDevice == nullptr)
    {
        return;
    }
    // The port settings are applied before the data, so the data goes out with this mode's baud
    // rate and framing. Hex mode is chosen only by an exact, case-sensitive "hex".
    pDevice->SetUartParams(stUart);
    pDevice->SendRs232Data(EscapeQlntDataText(i_strRs232, m_strRs232CmdMode == "hex", false, false));
}

void T_QlntSinkPower::PowerOn(const std::string& i_strDeviceId) const
{
    // Power-on uses the one-touch-play pair and power-off uses the standby pair of CEC and RS-232
    // texts.
    Power(i_strDeviceId, m_strCecOneTouchPlay, m_strRs232OneTouchPlay);
}

void T_QlntSinkPower::PowerOff(const std::string& i_strDeviceId) const
{
    Power(i_strDeviceId, m_strCecStandby, m_strRs232Standby);
}

int T_QlntHdcpInfo::FromJson(const Json::Value& i_jsonObj)
{
    if (!i_jsonObj.isObject())
    {
        return 1;
    }
    ReadFlag(i_jsonObj, "hdcp_protected", m_bHdcpProtected);
    ReadText(i_jsonObj, "hdcp_version", m_strHdcpVersion);
    ReadFlag(i_jsonObj, "hdmi_2_0_support", m_bHdmi20Support);
    ReadFlag(i_jsonObj, "source_stable", m_bSourceStable);
    return 1;
}

// The comparison is exact and case-sensitive; any other version, including an empty one, reads as
// "none".
std::string T_QlntHdcpInfo::GetHdcpText() const
{
    if (m_strHdcpVersion == "HDCP_1_4")
        return "hdcp14";
    if (m_strHdcpVersion == "HDCP_2_2")
        return "hdcp22";
    return "none";
}

std::string T_QlntVidInfo::ToText() const
{
    char szBuf[64];
    // The 64-byte buffer cuts long type names or stream ids; the text is written to the log.
    snprintf(szBuf, sizeof(szBuf), "DeviceType[%s]:VendorID[%d]-ProductID[%d]-RS232StreamID[%s]",
             m_strDeviceType.c_str(), m_s32VendorId, m_s32ProductId, m_strRs232StreamId.c_str());
    return szBuf;
}

bool CVid::Init(const std::string& i_strPath)
{
    std::string strText;
    // A file that cannot be read, or that is empty, returns false before the table is touched.
    if (!StringUtils::FileToString(i_strPath, strText) || strText.empty())
    {
        return false;
    }
    InitFromText(strText);
    return true;
}

void CVid::InitFromText(const std::string& i_strText)
{
    if (i_strText.empty())
    {
        return;
    }
    std::vector<T_QlntVidInfo> vecRows;
    LOG_INFO("CVid::Init Got %s", i_strText.c_str());
    // Each line is "vendor:product:type[:stream]". For example, "5:7:ABC:3" gives vendor 5,
    // product 7, type "ABC" and stream "3". Vendor and product go through atoi, so non-numeric
    // text reads as 0.
    for (const std::string& strLine : CStringSplitter::Words(RemoveChar(i_strText, '\r'), "\n"))
    {
        std::vector<std::string> vecFields = CStringSplitter::Words(strLine, ":");
        T_QlntVidInfo stRow;
        if (vecFields.size() >= 3)
        {
            stRow.m_s32VendorId = atoi(vecFields[0].c_str());
            stRow.m_s32ProductId = atoi(vecFields[1].c_str());
            stRow.m_strDeviceType = vecFields[2];
            if (vecFields.size() >= 4)
            {
                int nStreamId = atoi(vecFields[3].c_str());
                // A negative stream id becomes "1", so "-2" is stored as "1"; non-numeric text
                // reads as 0 and is stored as "0".
                stRow.m_strRs232StreamId = std::to_string(nStreamId < 0 ? 1 : nStreamId);
            }
            else
            {
                stRow.m_strRs232StreamId = GetQlntRs232StreamId(stRow.m_s32VendorId, stRow.m_s32ProductId);
            }
            vecRows.push_back(stRow);
        }
        // Every line is logged, including lines with fewer than three fields; those show a default
        // row and are not kept.
        LOG_INFO("VidParse Parse [%s] Got valid VIDInfo: %s", strLine.c_str(), stRow.ToText().c_str());
    }
    T_VidTable& stTable = VidTable();
    OSMutexLocker objLocker(&stTable.mtx);
    // The new rows are built without the lock and swapped in under it, so readers see the whole
    // old table or the whole new one. The old rows are freed after the locker releases, because
    // vecRows is destroyed after objLocker.
    stTable.vecRows.swap(vecRows);
}

std::string CVid::GetDeviceTypeName(SInt32 i_s32VendorId, SInt32 i_s32ProductId)
{
    // Gives "" when no row matches, unless the matching row itself has an empty type.
    return GetVidInfo(i_s32VendorId, i_s32ProductId).m_strDeviceType;
}

// The first matching row wins when a vendor/product pair appears more than once. A copy is
// returned, so callers need no lock.
T_QlntVidInfo CVid::GetVidInfo(SInt32 i_s32VendorId, SInt32 i_s32ProductId)
{
    T_VidTable& stTable = VidTable();
    OSMutexLocker objLocker(&stTable.mtx);
    for (const T_QlntVidInfo& stRow : stTable.vecRows)
    {
        if (stRow.m_s32VendorId == i_s32VendorId && stRow.m_s32ProductId == i_s32ProductId)
        {
            return stRow;
        }
    }
    // No row: the model's built-in UART index.
    T_QlntVidInfo stRow;
    stRow.m_s32VendorId = i_s32VendorId;
    stRow.m_s32ProductId = i_s32ProductId;
    stRow.m_strRs232StreamId = GetQlntRs232StreamId(i_s32VendorId, i_s32ProductId);
    return stRow;
}

int T_QlntIdentity::FromJson(const Json::Value& i_jsonObj)
{
    if (!i_jsonObj.isObject())
    {
        return 1;
    }
    // A missing or non-integer vendor or product reads as 0.
    SInt32 s32Vendor = i_jsonObj["vendor_id"].isInt() ? i_jsonObj["vendor_id"].asInt() : 0;
    SInt32 s32Product = i_jsonObj["product_id"].isInt() ? i_jsonObj["product_id"].asInt() : 0;
    ReadText(i_jsonObj, "firmware_version", m_strFirmwareVersion);
    ReadFlag(i_jsonObj, "is_receiver", m_bIsReceiver);
    ReadFlag(i_jsonObj, "is_transmitter", m_bIsTransmitter);
    // The table is consulted only when the pair changes. Both fields start at -1, so the first
    // call looks them up unless it also reads -1 for both.
    if (s32Vendor != m_s32VendorID || s32Product != m_s32ProductID)
    {
        m_s32VendorID = s32Vendor;
        m_s32ProductID = s32Product;
        m_strDeviceTypeName = CVid::GetDeviceTypeName(s32Vendor, s32Product);
        m_stVidInfo = CVid::GetVidInfo(s32Vendor, s32Product);
    }
    // This runs on every call and overrides the table's type name for 0/0. When both flags are
    // set, the transmitter name wins.
    if (m_s32VendorID == 0 && m_s32ProductID == 0)
    {
        if (m_bIsTransmitter)
            m_strDeviceTypeName = "TQ79";
        else if (m_bIsReceiver)
            m_strDeviceTypeName = "RQ66";
    }
    return 1;
}

std::string T_QlntIdentity::GetRs232StreamId() const
{
    const std::string& strId = m_stVidInfo.GetRs232StreamId();
    // An empty stream id in the stored row falls back to the built-in index for the current vendor
    // and product.
    return strId.empty() ? GetQlntRs232StreamId(m_s32VendorID, m_s32ProductID) : strId;
}

bool T_QlntIdentity::HasProductId11Or13() const
{
    LOG_DEBUG("m_s32ProductID[%d] m_s32VendorID[%d] ", m_s32ProductID, m_s32VendorID);
    // Matches product 11 or 13 from any vendor, and logs both ids at debug level on every call.
    return m_s32ProductID == 11 || m_s32ProductID == 13;
}

bool T_QlntIdentity::IsVendor103Product13() const
{
    LOG_DEBUG("m_s32ProductID[%d] m_s32VendorID[%d] ", m_s32ProductID, m_s32VendorID);
    return m_s32ProductID == 13 && m_s32VendorID == 103;
}
