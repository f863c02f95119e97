// The queries of the chip-family devices: one device's (or all devices') description, the device
// list and the temperatures.
#include "qlntcmdget.h"

#include "commandmsghandler.h"
#include "kxlog.h"
#include "qlntcmdrequest.h"
#include "qlntproxy.h"
#include "qlntregistry.h"

namespace
{
// A PROCESSING answer queues a T for its "request %d"; a SUCCESS answer is handled by a T at once.
template <typename T>
bool QueueOrRunResult(const std::string& i_strLine, const T_QlntRsp& i_stRsp, std::string& o_strReply)
{
    // A PROCESSING answer means the result is not in this line. A new T is given the text "request
    // <id>" built from the answer's request id and is handed to AddAsyncCmd under that id. For
    // example, request_id 7 gives "request 7".
    if (i_stRsp.eStatus == e_status_PROCESSING)
    {
        T* pResult = new T();
        pResult->Init(QlntRequestText(i_stRsp.s32ReqID));
        AddAsyncCmd(i_stRsp.s32ReqID, pResult);
        return true;
    }
    // A SUCCESS answer already carries the result, so a temporary T reads this same line, and its
    // outcome becomes the return value.
    if (i_stRsp.eStatus == e_status_SUCCESS)
    {
        T objResult;
        return objResult.ProcessRsp(i_strLine, o_strReply);
    }
    // ERROR, NOTIFICATION and unknown statuses all return false without queuing anything.
    return false;
}
} // namespace

CQlntCmdGetDevHandler::CQlntCmdGetDevHandler(const std::string& i_strDeviceId)
{
    // "ALL" is taken as it stands; any other id must be twelve lower-case hex digits. On refusal
    // Init is never called, so the request text stays empty and IsQlntRequestText stops it at send
    // time.
    if (i_strDeviceId != "ALL" && !IsQlntDeviceId(i_strDeviceId))
    {
        LOG_ERROR("CQlntCmdGetDevHandler refuses device id [%s]", i_strDeviceId.c_str());
        return;
    }
    Init("get " + i_strDeviceId + " device");
}

CQlntCmdGetDevHandler::~CQlntCmdGetDevHandler() {}

bool CQlntCmdGetDevHandler::ProcessRsp(const std::string& i_strLine, std::string& o_strReply)
{
    T_QlntRsp stRsp;
    if (!ParseRsp(i_strLine, stRsp))
    {
        return false;
    }
    return QueueOrRunResult<CRequestDeviceCmdHandler>(i_strLine, stRsp, o_strReply);
}

CQlntCmdGetListHandler::CQlntCmdGetListHandler()
{
    Init("get ALL list");
}

CQlntCmdGetListHandler::~CQlntCmdGetListHandler() {}

bool CQlntCmdGetListHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    T_QlntRsp stRsp;
    bool bParsed = ParseRsp(i_strLine, stRsp);
    // PROCESSING counts as handled, but it returns before the registry is touched and before any
    // device list is notified.
    if (bParsed && stRsp.eStatus == e_status_PROCESSING)
    {
        LOG_INFO("get list get e_status_PROCESSING");
        return true;
    }
    bool bResult = false;
    // Only a parsed SUCCESS with a non-null result rewrites the listed flags. Every other case
    // falls through, still notifies the current list text, and returns false.
    if (bParsed && stRsp.eStatus == e_status_SUCCESS && !stRsp.jsonResult.isNull())
    {
        CQlntRegistryLock objLock;
        // The flags are cleared while the registry lock is held, before each device named in this
        // answer updates its own status.
        ClearQlntListedFlags();
        bool bFollowUp = false;
        const Json::Value& jsonDevices =
            stRsp.jsonResult.isObject() ? stRsp.jsonResult["devices"] : Json::Value();
        if (jsonDevices.isArray())
        {
            for (const Json::Value& jsonElem : jsonDevices)
            {
                if (!jsonElem.isObject() || !jsonElem["device_id"].isString())
                {
                    continue;
                }
                CQlntDevice* pDevice = FindQlntDevice(jsonElem["device_id"].asString());
                if (pDevice == nullptr)
                {
                    // An id missing from the registry is not added here. Instead a single "get ALL
                    // device" request is queued after the loop, however many devices need one.
                    bFollowUp = true;
                    continue;
                }
                pDevice->ParseListStatus(jsonElem);
                // Once set, the flag stays true for the rest of the loop.
                bFollowUp = bFollowUp || pDevice->IsUndescribed();
            }
        }
        if (bFollowUp)
        {
            AddCmd(new CQlntCmdGetDevHandler("ALL"));
        }
        bResult = true;
    }
    // The list text is built after the lock is released. It is notified on every path except
    // PROCESSING, including parse failures.
    std::string strDevList = GetQlntDeviceListText();
    LOG_DEBUG("Qlnt strDevList is [%s]", strDevList.c_str());
    CCommandMsgHandler::NotifyDeviceList(strDevList, 1);
    return bResult;
}

CQlntCmdGetTemperatureHandler::CQlntCmdGetTemperatureHandler()
{
    Init("get ALL temperature");
}

CQlntCmdGetTemperatureHandler::~CQlntCmdGetTemperatureHandler() {}

bool CQlntCmdGetTemperatureHandler::ProcessRsp(const std::string& i_strLine, std::string& o_strReply)
{
    T_QlntRsp stRsp;
    if (!ParseRsp(i_strLine, stRsp))
    {
        return false;
    }
    // This only adds a log line; QueueOrRunResult decides what happens to the answer.
    if (stRsp.eStatus == e_status_PROCESSING)
    {
        LOG_INFO("get temperature get e_status_PROCESSING");
    }
    return QueueOrRunResult<CRequestTemperatureCmdHandler>(i_strLine, stRsp, o_strReply);
}
