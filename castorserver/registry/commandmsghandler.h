// Report handling: turns device reports (device lists, video, sink, serial, infrared, CEC) and the
// chip-family link's notifications into "notify ..." events for every API client. The reply text names
// devices by their true names, the message text by their display names.
#ifndef COMMANDMSGHANDLER_H
#define COMMANDMSGHANDLER_H

#include "OSHeaders.h"
#include "apimsg.h"
#include "kxcommandparser.h"

#include <string>

class CCommandMsgHandler
{
  public:
    // Handles the one record the parser filled for the id, then deletes it and nulls its pointer.
    static void ProcessCommandMsg(CommandID i_u32Id, T_CommandParams* io_pParams);

    static void ProcessSerialInfo(T_SerialInfo* i_pInfo);
    static void ProcessDeviceListReport(T_DeviceListReport* i_pReport);
    static void ProcessVideoStatusReport(T_VideoStatusReport* i_pReport);
    static void ProcessSinkStatusReport(T_SinkStatusReport* i_pReport);

    // Serial data of a device (format 0 ascii, 1 hex); any other format is dropped with a log line.
    static void NotifySerialInfo(const std::string& i_strName, SInt8 i_s8Format,
                                 const std::string& i_strData);
    static void SendNotifySerialInfo(const std::string& i_strName, SInt8 i_s8Format,
                                     const std::string& i_strData);
    static void NotifyIRInfo(const std::string& i_strName, const std::string& i_strData);
    static void SendNotifyIRInfo(const std::string& i_strName, const std::string& i_strData);
    // Passed on only while the device's CEC notify switch is on.
    static void NotifyCECInfo(const std::string& i_strName, const std::string& i_strData);
    static void SendNotifyCECInfo(const std::string& i_strName, const std::string& i_strData);
    static void NotifyUpdateInfo(const std::string& i_strName, const std::string& i_strText);
    static void SendNotifyUpdateInfo(const std::string& i_strName, const std::string& i_strText);

    // Applies a device list of the family (0 legacy, 1 chip family), sends "notify endpoint +" and then
    // "notify endpoint -" for the devices that came and went; returns the added true names.
    static std::string NotifyDeviceList(const std::string& i_strList, Bool16 i_bChipFamily);

    // Sends one event with the two texts and result code 2.
    static void SendNotifyMsg(const std::string& i_strReply, const std::string& i_strMessage);
    // Sends a "notify endpoint" line; the message text names the devices (words 3 on) by display names.
    static void SendEndpointNotify(const std::string& i_strText);

    // Every event leaves through here: T_RspMsg::Send, or the sender a test installs (null restores it).
    typedef void (*EventSender)(T_RspMsg& io_stEvent);
    static void SendEvent(T_RspMsg& io_stEvent);
    static void SetEventSender(EventSender i_pfnSender);
};

#endif
