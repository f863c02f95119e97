// Device-list push: a one-shot task that writes the whole device map as one device-list report
// message (Id 0x1A01) to castorserver's report channel, 127.0.0.1:7070, and ends.
#ifndef KXCMD_SENDCASTOR_H
#define KXCMD_SENDCASTOR_H

#include "OSHeaders.h"
#include "Task.h"
#include "UDPSocket.h"

#include <string>

#define KXCMD_CASTOR_ADDR "127.0.0.1"
#define KXCMD_CASTOR_PORT 7070

// The report header words and the device-list text.
struct T_DeviceListMsg
{
    UInt32 Length; // text length + 28
    UInt32 Id;     // 0x1A01
    UInt32 Sequence;
    UInt32 Version;
    UInt32 SrcNo1;
    UInt32 SrcNo2;
    UInt32 StrLength; // text length + 4
    std::string strText;
};

enum : UInt32
{
    KXCMD_DEVICELIST_ID = 0x1A01,
    KXCMD_MAX_DEVICELIST_MSG = 65507, // one UDP datagram
};

// "devicelist is " + "name@address@extra1@extra2 " per device in name order + "\n" (takes g_mtxDevice).
std::string BuildDeviceListText();
// The message of a text: seven big-endian words and the text without a terminating zero.
T_DeviceListMsg MakeDeviceListMsg(const std::string& i_strText);
std::string EncodeDeviceListMsg(const T_DeviceListMsg& i_msg);

class CSendCastor : public Task
{
  public:
    enum : UInt32
    {
        kWriteEvent = 0x20,
    };
    CSendCastor();
    ~CSendCastor() override;
    SInt64 Run() override;

  private:
    Bool16 OpenSocket();
    void BuildDeviceList();
    void SendList();

    UDPSocket* m_pSocket;
    T_DeviceListMsg m_msg;
};

#endif
