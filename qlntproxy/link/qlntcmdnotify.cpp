// NOTIFICATION lines of the Quillon Control Server: parsing of their events and the action of each
// event type.
#include "qlntcmdnotify.h"

#include "OSMutex.h"
#include "commandmsghandler.h"
#include "kxlog.h"
#include "qlntcmdget.h"
#include "qlntcmdrequest.h"
#include "qlntproxy.h"
#include "qlntregistry.h"
#include "qlnttimedtasks.h"

namespace
{
// The mutex and the hook are allocated on first use and never deleted, so they stay reachable
// while static objects are being destroyed.
OSMutex& HookMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
std::function<void(const std::string&)>& NotificationHook()
{
    static auto* s_pHook = new std::function<void(const std::string&)>();
    return *s_pHook;
}

template <typename T> void QueueResultRequest(SInt32 i_s32ReqId)
{
    T* pHandler = new T();
    pHandler->Init(QlntRequestText(i_s32ReqId));
    AddCmd(pHandler);
}
} // namespace

bool IsQlntNotification(const std::string& i_strLine)
{
    // Answers are far more frequent than notifications: only a line that names the status (or could
    // spell it with a \u escape, the only escape that gives letters) is parsed.
    if (i_strLine.find("NOTIFICATION") == std::string::npos && i_strLine.find("\\u") == std::string::npos)
    {
        return false;
    }
    T_QlntRsp stRsp;
    // A line that passes the text filter but is not an object, or carries another status, gives
    // false.
    return ParseRsp(i_strLine, stRsp) && stRsp.eStatus == e_status_NOTIFICATION;
}

void DispatchQlntNotification(const std::string& i_strLine)
{
    // The hook is copied under the mutex and called after the mutex is released. A hook that calls
    // SetQlntNotificationHook therefore does not block on the mutex, and a replacement made
    // meanwhile does not destroy the copy being called.
    std::function<void(const std::string&)> fnHook;
    {
        OSMutexLocker locker(&HookMutex());
        fnHook = NotificationHook();
    }
    if (fnHook)
    {
        fnHook(i_strLine);
    }
    // Each line gets its own handler, so the event list starts empty; the result of ProcessRsp is
    // ignored.
    CQlntCmdNotifyHandler objHandler;
    std::string strReply;
    objHandler.ProcessRsp(i_strLine, strReply);
}

void SetQlntNotificationHook(const std::function<void(const std::string&)>& i_fnHook)
{
    OSMutexLocker locker(&HookMutex());
    NotificationHook() = i_fnHook;
}

CQlntCmdNotifyHandler::~CQlntCmdNotifyHandler() {}

bool CQlntCmdNotifyHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    if (!ParseEvents(i_strLine))
    {
        return false;
    }
    // Events are handled and removed from the front, in the order of the events array.
    while (!m_lstEvents.empty())
    {
        ProcessEvent(m_lstEvents.front());
        m_lstEvents.pop_front();
    }
    return true;
}

bool CQlntCmdNotifyHandler::ParseEvents(const std::string& i_strLine)
{
    T_QlntRsp stRsp;
    // False unless this is a parsed NOTIFICATION with a non-null result.
    if (!ParseRsp(i_strLine, stRsp) || stRsp.eStatus != e_status_NOTIFICATION || stRsp.jsonResult.isNull())
    {
        return false;
    }
    // A result without an events array is still a handled notification, with no events.
    if (!stRsp.jsonResult.isObject() || !stRsp.jsonResult["events"].isArray())
    {
        return true;
    }
    for (const Json::Value& jsonEvent : stRsp.jsonResult["events"])
    {
        if (!jsonEvent.isObject())
        {
            continue;
        }
        // Missing or mistyped fields keep their defaults. An event without request_id therefore
        // leads to "request 0" for the types that queue a result request.
        T_QlntEvent stEvent;
        if (jsonEvent["device_id"].isString())
        {
            stEvent.strDeviceID = jsonEvent["device_id"].asString();
        }
        if (jsonEvent["event_id"].isInt())
        {
            stEvent.s32EventID = jsonEvent["event_id"].asInt();
        }
        if (jsonEvent["event_type"].isString())
        {
            stEvent.strEventType = jsonEvent["event_type"].asString();
        }
        if (jsonEvent["timestamp"].isInt())
        {
            stEvent.s32Timestamp = jsonEvent["timestamp"].asInt();
        }
        if (jsonEvent["request_id"].isInt())
        {
            stEvent.s32ReqID = jsonEvent["request_id"].asInt();
        }
        m_lstEvents.push_back(stEvent);
    }
    return true;
}

void CQlntCmdNotifyHandler::ProcessEvent(const T_QlntEvent& i_stEvent)
{
    const std::string& strType = i_stEvent.strEventType;
    LOG_INFO("CQlntCmdNotifyHandler ProcessEvent Event[%s]", strType.c_str());
    if (strType == "RS232_RECEIVED")
    {
        QueueResultRequest<CRequestRS232CmdHandler>(i_stEvent.s32ReqID);
    }
    else if (strType == "INFRARED_RECEIVED")
    {
        QueueResultRequest<CRequestIRCmdHandler>(i_stEvent.s32ReqID);
    }
    else if (strType == "CEC_RECEIVED")
    {
        // The flag is read under the registry lock; the request is queued after the lock is
        // released.
        bool bNotify;
        {
            CQlntRegistryLock objLock;
            CQlntDevice* pDevice = FindQlntDevice(i_stEvent.strDeviceID);
            bNotify = pDevice != nullptr && pDevice->IsCecNotifyOn();
        }
        if (bNotify)
        {
            QueueResultRequest<CRequestCECCmdHandler>(i_stEvent.s32ReqID);
        }
    }
    else if (strType == "DEVICE_CONNECTED")
    {
        // The list request is queued first. Only a device already in the registry can get its
        // RS232 setup here.
        AddCmd(new CQlntCmdGetListHandler());
        CQlntRegistryLock objLock;
        CQlntDevice* pDevice = FindQlntDevice(i_stEvent.strDeviceID);
        if (pDevice != nullptr && pDevice->HasProductId11Or13())
        {
            pDevice->SetupRs232();
        }
    }
    else if (strType == "DEVICE_DISCONNECTED")
    {
        // For an unknown device nothing is notified at once, but a list request is still queued.
        bool bKnown = false;
        std::string strList;
        {
            CQlntRegistryLock objLock;
            CQlntDevice* pDevice = FindQlntDevice(i_stEvent.strDeviceID);
            if (pDevice != nullptr)
            {
                pDevice->SetListed(false);
                pDevice->NoteActiveState(false);
                // The list text is built under the lock after the state change, so it already
                // shows the device as unlisted. The notification is sent unlocked.
                strList = GetQlntDeviceListText();
                bKnown = true;
            }
        }
        if (bKnown)
        {
            CCommandMsgHandler::NotifyDeviceList(strList, 1);
        }
        AddCmd(new CQlntCmdGetListHandler());
    }
    else if (strType == "SETTINGS_CHANGED")
    {
        OnQlntSettingChanged(i_stEvent);
    }
    else if (strType == "DEVICE_INFO_AVAILABLE")
    {
        QueueResultRequest<CRequestDeviceCmdHandler>(i_stEvent.s32ReqID);
    }
    else if (strType == "REQUEST_COMPLETE")
    {
        OnRequestComplete(i_stEvent.s32ReqID);
    }
    else if (strType == "FIRMWARE_UPDATE_PROGRESS")
    {
        QueueResultRequest<CRequestUpdateCmdHandler>(i_stEvent.s32ReqID);
    }
    else
    {
        // Unlisted event types are only logged.
        LOG_INFO("ProcessEvent Event[%s] ignored", strType.c_str());
    }
}
