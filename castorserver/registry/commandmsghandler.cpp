// Report handling and notification events: one event per report, sent to every API client.
#include "commandmsghandler.h"

#include "apimsg.h"
#include "device.h"
#include "devicelist.h"
#include "devicenames.h"
#include "kxlog.h"

#include <atomic>
#include <cstdio>

namespace
{
enum : UInt32
{
    // EventText passes kEventBufLen - 1 to snprintf, so a text is cut at 8190 characters plus its
    // terminator.
    kEventBufLen = 8192,
};

// The default sender: it hands the event to T_RspMsg::Send for the API clients.
void SendToApiClients(T_RspMsg& io_stEvent)
{
    io_stEvent.Send();
}

// Atomic so that SetEventSender may swap the sender while reports are being handled on another
// thread. It starts as SendToApiClients.
std::atomic<CCommandMsgHandler::EventSender> s_pfnEventSender{SendToApiClients};

// The names of a record, read under the registry lock so that a purge cannot free it meanwhile.
struct T_DeviceNames
{
    // These are copies, so the names stay valid after LookUpDevice releases the lock.
    std::string strDev;
    std::string strTrue;
    std::string strDisplay;
    Bool16 bCecNotify = false;
};

bool LookUpDevice(const std::string& i_strName, T_DeviceNames& o_stNames)
{
    // The lock is held only while the record's fields are copied. A later lookup may find the
    // record gone.
    OSMutexLocker objLocker(GetDeviceMutex());
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice == nullptr)
    {
        return false;
    }
    o_stNames.strDev = pDevice->GetDevName();
    o_stNames.strTrue = pDevice->GetTrueName();
    o_stNames.strDisplay = pDevice->GetDisplayName();
    // SendNotifyCECInfo checks this flag and drops CEC events when it is off.
    o_stNames.bCecNotify = pDevice->GetCRenable();
    return true;
}

// The bytes up to the first zero byte.
std::string UpToNul(const std::string& i_strData)
{
    // find gives npos when there is no zero byte, and substr then keeps the whole string. For
    // example, "AB\0C" becomes "AB".
    return i_strData.substr(0, i_strData.find('\0'));
}

// The "notify serialinfo" text naming the device by i_strName; false for a format other than 0 and 1.
bool SerialText(const std::string& i_strName, SInt8 i_s8Format, const std::string& i_strData,
                std::string& o_strText)
{
    if (i_s8Format != 0 && i_s8Format != 1)
    {
        return false;
    }
    std::string strData = UpToNul(i_strData);
    // The length counts the bytes before the first zero. For example, name "RX1", format 0 and
    // data "hi" give "notify serialinfo RX1 ascii 2:\r\nhi\r\n".
    o_strText = "notify serialinfo " + i_strName + (i_s8Format == 0 ? " ascii " : " hex ") +
                std::to_string(strData.size()) + ":\r\n" + strData + "\r\n";
    return true;
}

// Sends the serial event of a known device; logs and drops data of an unknown format.
void SendSerialEvent(const T_DeviceNames& i_stNames, SInt8 i_s8Format, const std::string& i_strData)
{
    std::string strReply;
    std::string strMessage;
    // Both texts differ only in the name: the true name goes into the reply and the display name
    // into the message. A bad format fails on the first call and skips the second.
    if (!SerialText(i_stNames.strTrue, i_s8Format, i_strData, strReply) ||
        !SerialText(i_stNames.strDisplay, i_s8Format, i_strData, strMessage))
    {
        LOG_ERROR("receive serial info from device[%s] in unknown format [%d], dropped",
                  i_stNames.strDev.c_str(), (int)i_s8Format);
        return;
    }
    CCommandMsgHandler::SendNotifyMsg(strReply, strMessage);
}

// Formats "<head> %s \"%s\"" or "<head> %s %s" into the event buffer; longer texts are cut.
std::string EventText(const char* i_pszFormat, const std::string& i_strName, const std::string& i_strData)
{
    char szText[kEventBufLen];
    // Each format passed in has two %s placeholders, filled with the name and then the data.
    snprintf(szText, kEventBufLen - 1, i_pszFormat, i_strName.c_str(), i_strData.c_str());
    return szText;
}

void LogNotFound(const char* i_pszKind, const std::string& i_strName)
{
    LOG_INFO("receive %s info from device[%s], but could find this device in record", i_pszKind,
             i_strName.c_str());
}
} // namespace

void CCommandMsgHandler::ProcessCommandMsg(CommandID i_u32Id, T_CommandParams* io_pParams)
{
    // With null params nothing is handled and nothing is freed.
    if (io_pParams == nullptr)
    {
        return;
    }
    // Each case hands its member to the matching handler, then deletes it and sets it to null, so
    // a second delete through the same params is harmless. A null member is passed on, and the
    // handler returns early for it.
    switch (i_u32Id)
    {
    case CMDID_DEVICE_LIST:
        ProcessDeviceListReport(io_pParams->pDeviceListReport);
        delete io_pParams->pDeviceListReport;
        io_pParams->pDeviceListReport = nullptr;
        break;
    case CMDID_VIDEO_STATUS:
        ProcessVideoStatusReport(io_pParams->pVideoStatusReport);
        delete io_pParams->pVideoStatusReport;
        io_pParams->pVideoStatusReport = nullptr;
        break;
    case CMDID_SINK_STATUS:
        ProcessSinkStatusReport(io_pParams->pSinkStatusReport);
        delete io_pParams->pSinkStatusReport;
        io_pParams->pSinkStatusReport = nullptr;
        break;
    case CMDID_SERIAL_INFO:
        ProcessSerialInfo(io_pParams->pSerialInfo);
        delete io_pParams->pSerialInfo;
        io_pParams->pSerialInfo = nullptr;
        break;
    case CMDID_IR_INFO:
        // IR and CEC take the fields as strings, so the null check has to happen here.
        if (io_pParams->pIRInfo != nullptr)
        {
            NotifyIRInfo(io_pParams->pIRInfo->DeviceName, io_pParams->pIRInfo->Content);
        }
        delete io_pParams->pIRInfo;
        io_pParams->pIRInfo = nullptr;
        break;
    case CMDID_CEC_INFO:
        if (io_pParams->pCECInfo != nullptr)
        {
            NotifyCECInfo(io_pParams->pCECInfo->DeviceName, io_pParams->pCECInfo->Content);
        }
        delete io_pParams->pCECInfo;
        io_pParams->pCECInfo = nullptr;
        break;
    default:
        // Unknown ids are only logged, and no member is freed.
        LOG_ERROR("report of unknown id <%x> not handled", i_u32Id);
        break;
    }
}

void CCommandMsgHandler::ProcessSerialInfo(T_SerialInfo* i_pInfo)
{
    if (i_pInfo == nullptr)
    {
        return;
    }
    T_DeviceNames stNames;
    // A report from a device that is not in the registry is logged and produces no event.
    if (!LookUpDevice(i_pInfo->DeviceName, stNames))
    {
        LogNotFound("serial", i_pInfo->DeviceName);
        return;
    }
    SendSerialEvent(stNames, i_pInfo->ContentType, i_pInfo->Content);
}

void CCommandMsgHandler::ProcessDeviceListReport(T_DeviceListReport* i_pReport)
{
    if (i_pReport != nullptr)
    {
        // Device list reports arriving here are always parsed as the legacy family.
        NotifyDeviceList(i_pReport->Content, false);
    }
}

void CCommandMsgHandler::ProcessVideoStatusReport(T_VideoStatusReport* i_pReport)
{
    // Only status 0 (lost) and 1 (found) make an event. Any other value is dropped without a log.
    if (i_pReport == nullptr || (i_pReport->Status != 0 && i_pReport->Status != 1))
    {
        return;
    }
    T_DeviceNames stNames;
    if (!LookUpDevice(i_pReport->DeviceName, stNames))
    {
        return;
    }
    // The peer's raw name is used when the peer is not in the registry.
    std::string strPeerTrue = i_pReport->PeerName;
    std::string strPeerDisplay = i_pReport->PeerName;
    T_DeviceNames stPeer;
    if (LookUpDevice(i_pReport->PeerName, stPeer))
    {
        strPeerTrue = stPeer.strTrue;
        strPeerDisplay = stPeer.strDisplay;
    }
    std::string strHead = i_pReport->Status == 0 ? "notify video lost " : "notify video found ";
    std::string strReply = strHead + stNames.strTrue;
    std::string strMessage = strHead + stNames.strDisplay;
    // An empty peer name leaves out the bracket part. For example, status 1 with device RX1 and
    // peer TX1 gives "notify video found RX1 (TX1)".
    if (!i_pReport->PeerName.empty())
    {
        strReply += " (" + strPeerTrue + ")";
        strMessage += " (" + strPeerDisplay + ")";
    }
    SendNotifyMsg(strReply, strMessage);
}

void CCommandMsgHandler::ProcessSinkStatusReport(T_SinkStatusReport* i_pReport)
{
    // The same rule as for video status: only 0 and 1 are used, and anything else is dropped
    // silently.
    if (i_pReport == nullptr || (i_pReport->Status != 0 && i_pReport->Status != 1))
    {
        return;
    }
    T_DeviceNames stNames;
    if (!LookUpDevice(i_pReport->DeviceName, stNames))
    {
        return;
    }
    std::string strHead = i_pReport->Status == 0 ? "notify sink lost " : "notify sink found ";
    SendNotifyMsg(strHead + stNames.strTrue, strHead + stNames.strDisplay);
}

void CCommandMsgHandler::NotifySerialInfo(const std::string& i_strName, SInt8 i_s8Format,
                                          const std::string& i_strData)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("serial", i_strName);
        return;
    }
    // The lookup is repeated inside SendNotifySerialInfo with the stored name. If a purge removes
    // the record in between, that second lookup fails and only logs.
    SendNotifySerialInfo(stNames.strDev, i_s8Format, i_strData);
}

void CCommandMsgHandler::SendNotifySerialInfo(const std::string& i_strName, SInt8 i_s8Format,
                                              const std::string& i_strData)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("serial", i_strName);
        return;
    }
    // SendSerialEvent checks the format and builds the reply and the message from the true and
    // display names.
    SendSerialEvent(stNames, i_s8Format, i_strData);
}

void CCommandMsgHandler::NotifyIRInfo(const std::string& i_strName, const std::string& i_strData)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("IR", i_strName);
        return;
    }
    // The stored name is passed on, and SendNotifyIRInfo looks the record up again under the lock.
    SendNotifyIRInfo(stNames.strDev, i_strData);
}

void CCommandMsgHandler::SendNotifyIRInfo(const std::string& i_strName, const std::string& i_strData)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("ir", i_strName);
        return;
    }
    // The data is quoted as given. Quotes inside the data are not escaped, and long texts are cut
    // by EventText.
    SendNotifyMsg(EventText("notify irinfo %s \"%s\"", stNames.strTrue, i_strData),
                  EventText("notify irinfo %s \"%s\"", stNames.strDisplay, i_strData));
}

void CCommandMsgHandler::NotifyCECInfo(const std::string& i_strName, const std::string& i_strData)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("CEC", i_strName);
        return;
    }
    SendNotifyCECInfo(stNames.strDev, i_strData);
}

void CCommandMsgHandler::SendNotifyCECInfo(const std::string& i_strName, const std::string& i_strData)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("cec", i_strName);
        return;
    }
    // With CEC notify off for this device, the report is logged and no event is sent.
    if (!stNames.bCecNotify)
    {
        LOG_INFO("receive cec info from device[%s], but device's cec notify is disabled", i_strName.c_str());
        return;
    }
    SendNotifyMsg(EventText("notify cecinfo %s \"%s\"", stNames.strTrue, i_strData),
                  EventText("notify cecinfo %s \"%s\"", stNames.strDisplay, i_strData));
}

void CCommandMsgHandler::NotifyUpdateInfo(const std::string& i_strName, const std::string& i_strText)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("update", i_strName);
        return;
    }
    SendNotifyUpdateInfo(stNames.strDev, i_strText);
}

void CCommandMsgHandler::SendNotifyUpdateInfo(const std::string& i_strName, const std::string& i_strText)
{
    T_DeviceNames stNames;
    if (!LookUpDevice(i_strName, stNames))
    {
        LogNotFound("update", i_strName);
        return;
    }
    // Unlike irinfo and cecinfo, the update text is not quoted.
    SendNotifyMsg(EventText("notify update %s %s", stNames.strTrue, i_strText),
                  EventText("notify update %s %s", stNames.strDisplay, i_strText));
}

std::string CCommandMsgHandler::NotifyDeviceList(const std::string& i_strList, Bool16 i_bChipFamily)
{
    std::string strAdded;
    std::string strRemoved;
    // The flag chooses which family's records the list is compared with.
    ParseDeviceList(i_strList, strAdded, strRemoved,
                    i_bChipFamily ? DEVLIST_FAMILY_QLNT : DEVLIST_FAMILY_LEGACY);
    if (!strAdded.empty())
    {
        SendEndpointNotify("notify endpoint + " + strAdded);
    }
    if (!strRemoved.empty())
    {
        SendEndpointNotify("notify endpoint - " + strRemoved);
    }
    // Returns the added names as one string, which is empty when no device came.
    return strAdded;
}

void CCommandMsgHandler::SendNotifyMsg(const std::string& i_strReply, const std::string& i_strMessage)
{
    T_RspMsg stEvent;
    stEvent.strRsp = i_strReply;
    stEvent.strMsg = i_strMessage;
    // Result 2 is the code that marks these texts as notification events, not replies.
    stEvent.u32Result = 2;
    SendEvent(stEvent);
    LOG_INFO("%s", i_strReply.c_str());
}

void CCommandMsgHandler::SendEndpointNotify(const std::string& i_strText)
{
    // Only the message has its names converted to display names; the reply keeps the names as
    // given.
    SendNotifyMsg(i_strText, ToDisplayNames(i_strText, 3, -1));
}

void CCommandMsgHandler::SendEvent(T_RspMsg& io_stEvent)
{
    // The sender is read for each event, so a new one set by SetEventSender applies from the next
    // event on.
    s_pfnEventSender.load()(io_stEvent);
}

void CCommandMsgHandler::SetEventSender(EventSender i_pfnSender)
{
    // Passing null restores the default sender, so the atomic never holds a null function.
    s_pfnEventSender.store(i_pfnSender != nullptr ? i_pfnSender : SendToApiClients);
}
