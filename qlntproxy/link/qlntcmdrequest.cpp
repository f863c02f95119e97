// Request-result handlers: the answers to "request %d" after a data event or a PROCESSING answer,
// turned into record updates and API notification events.
#include "qlntcmdrequest.h"

#include "commandmsghandler.h"
#include "kxlog.h"
#include "qlntcmdreboot.h"
#include "qlntproxy.h"
#include "qlntregistry.h"

#include <cstdio>

namespace
{
// A missing key or a non-string value gives an empty text.
std::string JsonText(const Json::Value& i_jsonValue)
{
    return i_jsonValue.isString() ? i_jsonValue.asString() : std::string();
}

// The array under the key of a SUCCESS answer's result; null when the answer has none.
const Json::Value* ResultArray(const std::string& i_strLine, const char* i_pszKey, T_QlntRsp& o_stRsp)
{
    // The returned pointer points into o_stRsp, so the caller's answer must outlive its use.
    if (!ParseRsp(i_strLine, o_stRsp) || o_stRsp.eStatus != e_status_SUCCESS ||
        !o_stRsp.jsonResult.isObject())
    {
        return nullptr;
    }
    const Json::Value& jsonArray = o_stRsp.jsonResult[i_pszKey];
    // Only a missing or null key gives null. A present value of another type is returned and then
    // checked by the caller.
    return jsonArray.isNull() ? nullptr : &jsonArray;
}

// Runs i_fnEach on each object of the array under the key of a SUCCESS answer's result; false when the
// answer has no such key.
template <typename F> bool ForEachResultObject(const std::string& i_strLine, const char* i_pszKey, F i_fnEach)
{
    T_QlntRsp stRsp;
    const Json::Value* pArray = ResultArray(i_strLine, i_pszKey, stRsp);
    if (pArray == nullptr)
    {
        return false;
    }
    // The key is present but not an array: this counts as handled, with no element visited.
    if (!pArray->isArray())
    {
        return true;
    }
    for (const Json::Value& jsonElem : *pArray)
    {
        if (jsonElem.isObject())
        {
            i_fnEach(jsonElem);
        }
    }
    return true;
}

// Hands each element with a device id and a data text to i_fnEach, known device or not.
template <typename F>
bool ForEachDataElement(const std::string& i_strLine, const char* i_pszKey, const char* i_pszData, F i_fnEach)
{
    return ForEachResultObject(i_strLine, i_pszKey,
                               [&](const Json::Value& jsonElem)
                               {
                                   std::string strDeviceId = JsonText(jsonElem["device_id"]);
                                   std::string strData = JsonText(jsonElem[i_pszData]);
                                   // An element with an empty or missing device id or data text is
                                   // skipped without a log.
                                   if (!strDeviceId.empty() && !strData.empty())
                                   {
                                       i_fnEach(strDeviceId, jsonElem, strData);
                                   }
                               });
}

// Under the registry lock, adds the device of each element with a device id and hands it the element.
template <typename F> void AddEachDevice(const Json::Value& i_jsonDevices, F i_fnParse)
{
    if (!i_jsonDevices.isArray())
    {
        return;
    }
    // One lock is held across the whole array, including every i_fnParse call.
    CQlntRegistryLock objLock;
    for (const Json::Value& jsonElem : i_jsonDevices)
    {
        if (!jsonElem.isObject() || !jsonElem["device_id"].isString())
        {
            continue;
        }
        CQlntDevice* pDevice = AddQlntDevice(jsonElem["device_id"].asString());
        // A null result from AddQlntDevice skips that element.
        if (pDevice != nullptr)
        {
            i_fnParse(pDevice, jsonElem);
        }
    }
}
} // namespace

std::string QlntRequestText(SInt32 i_s32ReqId)
{
    char szReq[32];
    // 32 bytes hold "request " plus any int, for example "request -2147483648".
    snprintf(szReq, sizeof(szReq), "request %d", (int)i_s32ReqId);
    return szReq;
}

bool ConvertRS232Data(const std::string& i_strData, SInt8& o_s8Type, std::string& o_strContent)
{
    // Without a backslash the data is type 0 and passes unchanged; for example, "PWR ON" stays
    // "PWR ON".
    if (i_strData.find('\\') == std::string::npos)
    {
        o_s8Type = 0;
        o_strContent = i_strData;
    }
    else
    {
        // Type 1: each byte becomes two hex digits, separated by spaces. The characters A,
        // backslash, r give "41 0D".
        o_s8Type = 1;
        std::string strOut;
        auto fnAdd = [&strOut](const std::string& i_strHex)
        {
            if (!strOut.empty())
            {
                strOut += ' ';
            }
            strOut += i_strHex;
        };
        const size_t uLen = i_strData.size();
        size_t i = 0;
        while (i < uLen)
        {
            char c = i_strData[i];
            if (c != '\\')
            {
                char szHex[4];
                // The cast through unsigned char keeps a byte of 0x80 or more to two digits, for
                // example "E9".
                snprintf(szHex, sizeof(szHex), "%02X", (unsigned)(unsigned char)c);
                fnAdd(szHex);
                ++i;
                continue;
            }
            char cNext = i + 1 < uLen ? i_strData[i + 1] : '\0';
            const char* pszEscape = nullptr;
            switch (cNext)
            {
            case 'b':
                pszEscape = "08";
                break;
            case 'f':
                pszEscape = "0C";
                break;
            case 'n':
                pszEscape = "0A";
                break;
            case 'r':
                pszEscape = "0D";
                break;
            case 't':
                pszEscape = "09";
                break;
            case '\\':
                pszEscape = "5C";
                break;
            case '"':
                pszEscape = "22";
                break;
            default:
                break;
            }
            if (pszEscape != nullptr)
            {
                fnAdd(pszEscape);
                i += 2;
                continue;
            }
            // The check i + 3 < uLen makes sure both digits lie inside the text. "\x1f" gives
            // "1f", with the case kept.
            if (cNext == 'x' && i + 3 < uLen && IsHexDigit(i_strData[i + 2]) && IsHexDigit(i_strData[i + 3]))
            {
                fnAdd(i_strData.substr(i + 2, 2)); // the digits as they stand
                i += 4;
                continue;
            }
            // Unknown escape, "\x" without two hex digits, or a backslash at the end: the backslash is
            // dropped and the rest converted as plain characters.
            LOG_ERROR("RS232 Got error msg [\\%c]", cNext == '\0' ? ' ' : cNext);
            // Only the backslash is skipped; the next character is converted as a plain byte on
            // the next pass, so "\q" gives "71".
            ++i;
        }
        o_strContent = strOut;
    }
    LOG_INFO("RS232 ConvertRS232Data [%s] to Type[%d] Content[%s]", i_strData.c_str(), (int)o_s8Type,
             o_strContent.c_str());
    return true;
}

std::vector<std::string> QlntUpdateProgressSteps(SInt64 i_s64Progress, SInt64 i_s64Total)
{
    // The total must be positive and the progress non-negative. A progress above INT64_MAX / 100
    // is refused, so progress times 100 cannot overflow.
    if (i_s64Total <= 0 || i_s64Progress < 0 || i_s64Progress > INT64_MAX / 100)
    {
        return {};
    }
    // Integer division truncates: a progress of 999 out of 1000 gives 99, and so "processing 99".
    SInt64 s64Percent = i_s64Progress * 100 / i_s64Total;
    if (s64Percent < 100)
    {
        return {"processing " + std::to_string(s64Percent)};
    }
    // At or past the total, for example 1000 or 1200 out of 1000, three steps are returned.
    return {"processing 100", "reboot", "success"};
}

CRequestRS232CmdHandler::~CRequestRS232CmdHandler() {}

bool CRequestRS232CmdHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ForEachDataElement(
        i_strLine, "rs232", "rs232_data",
        [](const std::string& i_strDeviceId, const Json::Value& i_jsonElem, const std::string& i_strData)
        {
            // A missing or non-integer stream_idx counts as stream 0.
            SInt32 s32StreamIdx = i_jsonElem["stream_idx"].isInt() ? i_jsonElem["stream_idx"].asInt() : 0;
            // Converted (and logged) before the lookup, whether or not the data is reported.
            SInt8 s8Type = 0;
            std::string strContent;
            ConvertRS232Data(i_strData, s8Type, strContent);
            std::string strName;
            {
                CQlntRegistryLock objLock;
                CQlntDevice* pDevice = FindQlntDevice(i_strDeviceId);
                // A device missing from the registry, or a non-zero return from OnRs232Received,
                // ends this element without a notification.
                if (pDevice == nullptr || pDevice->OnRs232Received(s32StreamIdx, i_strData) != 0)
                {
                    return;
                }
                strName = pDevice->MakeDeviceName();
            }
            // Reported unlocked: the notifications take the device registry's and the API server's locks.
            CCommandMsgHandler::NotifySerialInfo(strName, s8Type, strContent);
        });
}

CRequestIRCmdHandler::~CRequestIRCmdHandler() {}

bool CRequestIRCmdHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ForEachDataElement(
        i_strLine, "infrared", "infrared_data",
        [](const std::string& i_strDeviceId, const Json::Value&, const std::string& i_strData)
        {
            // An id without a name gives an empty text, and nothing is notified.
            std::string strName = QlntDeviceNameOf(i_strDeviceId);
            if (!strName.empty())
            {
                CCommandMsgHandler::NotifyIRInfo(strName, i_strData);
            }
        });
}

CRequestCECCmdHandler::~CRequestCECCmdHandler() {}

bool CRequestCECCmdHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ForEachDataElement(
        i_strLine, "cec", "cec_data",
        [](const std::string& i_strDeviceId, const Json::Value&, const std::string& i_strData)
        {
            std::string strName = QlntDeviceNameOf(i_strDeviceId);
            if (!strName.empty())
            {
                CCommandMsgHandler::NotifyCECInfo(strName, i_strData);
            }
        });
}

CRequestUpdateCmdHandler::~CRequestUpdateCmdHandler() {}

bool CRequestUpdateCmdHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ForEachResultObject(i_strLine, "update_progress",
                               [](const Json::Value& jsonElem)
                               {
                                   std::string strDeviceId = JsonText(jsonElem["device_id"]);
                                   const Json::Value& jsonProgress = jsonElem["progress"];
                                   const Json::Value& jsonTotal = jsonElem["total"];
                                   if (strDeviceId.empty() || !jsonProgress.isInt64() || !jsonTotal.isInt64())
                                   {
                                       return;
                                   }
                                   std::vector<std::string> vecSteps =
                                       QlntUpdateProgressSteps(jsonProgress.asInt64(), jsonTotal.asInt64());
                                   // The name is looked up only when there are steps; no steps, or
                                   // no name, ends the element.
                                   std::string strName =
                                       vecSteps.empty() ? "" : QlntDeviceNameOf(strDeviceId);
                                   if (strName.empty())
                                   {
                                       return;
                                   }
                                   for (const std::string& strStep : vecSteps)
                                   {
                                       // The "reboot" step is not notified but queues a reboot
                                       // request for the device. The API therefore sees
                                       // "processing 100" and then "success".
                                       if (strStep == "reboot")
                                       {
                                           AddCmd(new CQlntCmdRebootHandler(strDeviceId));
                                       }
                                       else
                                       {
                                           CCommandMsgHandler::NotifyUpdateInfo(strName, strStep);
                                       }
                                   }
                               });
}

CRequestDeviceCmdHandler::~CRequestDeviceCmdHandler() {}

bool CRequestDeviceCmdHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    T_QlntRsp stRsp;
    if (!ParseRsp(i_strLine, stRsp))
    {
        return false;
    }
    if (stRsp.eStatus == e_status_PROCESSING)
    {
        // A fresh handler with the same request text is queued under the new request id. This one
        // returns false.
        CRequestDeviceCmdHandler* pAgain = new CRequestDeviceCmdHandler();
        pAgain->Init(m_strReqMsg);
        AddAsyncCmd(stRsp.s32ReqID, pAgain);
        return false;
    }
    // A result that is not SUCCESS, not an object, or has no devices returns false and notifies
    // nothing.
    if (stRsp.eStatus != e_status_SUCCESS || !stRsp.jsonResult.isObject() ||
        stRsp.jsonResult["devices"].isNull())
    {
        return false;
    }
    // Unlike the list answer, this adds devices the registry does not know yet, before each device
    // reads its description.
    AddEachDevice(stRsp.jsonResult["devices"], [](CQlntDevice* i_pDevice, const Json::Value& i_jsonElem)
                  { i_pDevice->ParseDevice(i_jsonElem); });
    // The list is built after the registry lock is released, and it is notified even when devices
    // is not an array.
    std::string strDevList = GetQlntDeviceListText();
    LOG_DEBUG("Qlnt strDevList is [%s]", strDevList.c_str());
    CCommandMsgHandler::NotifyDeviceList(strDevList, 1);
    return true;
}

CRequestTemperatureCmdHandler::~CRequestTemperatureCmdHandler() {}

bool CRequestTemperatureCmdHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    T_QlntRsp stRsp;
    const Json::Value* pArray = ResultArray(i_strLine, "devices", stRsp);
    if (pArray == nullptr)
    {
        return false;
    }
    // Devices are added under the lock, as in the description answer, but no device list is
    // notified. If devices is not an array, the result is still true.
    AddEachDevice(*pArray, [](CQlntDevice* i_pDevice, const Json::Value& i_jsonElem)
                  { i_pDevice->ParseTemperatureStatus(i_jsonElem); });
    return true;
}
