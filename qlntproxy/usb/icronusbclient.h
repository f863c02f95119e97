// USB-extender discovery (pool 204): one task that broadcasts a search every second on eth1, keeps the
// table of the extenders that answer (by MAC) and reports new or moved extenders to the registry.
#ifndef ICRONUSBCLIENT_H
#define ICRONUSBCLIENT_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "KXIHUDPSocket.h"
#include "OSHeaders.h"
#include "OSMutex.h"

#include <map>
#include <string>

class CIcronMsgSearchReplay;

// One entry of the discovery table.
struct T_IcronUSBInfo
{
    std::string strMac; // 12 lower-case hex digits; empty for an unknown extender
    UInt32 u32Ip = 0;   // host order
    int s32Mode = 2;    // 0 DHCP, 1 static; 2 for an unknown extender
};

class CIcronUSBClient : public KXIHTask<204>
{
  public:
    enum : UInt32
    {
        kRecvBufLen = 1500,
        kSearchIntervalSec = 1,
        kBroadcastAddr = 0xFFFFFFFF,
    };

    // The single client, created and started on the first call; it lives for the whole process.
    static CIcronUSBClient* GetInstance();

    // A copy of the entry of the MAC; an entry with an empty MAC when there is none.
    T_IcronUSBInfo GetUSBInfo(const std::string& i_strMac);

    SInt64 Run() override;

  private:
    CIcronUSBClient();
    ~CIcronUSBClient() override = default;

    void OpenSocket();
    void SendSearch();
    OS_Error RecvMsg();
    void OnMsg(UInt32 i_u32SrcAddr, const UInt8* i_pBuf, UInt32 i_u32Len);
    void UpdateTable(const CIcronMsgSearchReplay& i_objReply);

    KXIHUDPSocket<204> m_objSocket;
    KXIHSecTimeoutTask<204> m_objTimeout;
    bool m_bSocketOpen;
    OSMutex m_mtxTable; // the table lock
    std::map<std::string, T_IcronUSBInfo> m_mapTable;
    UInt8 m_au8RecvBuf[kRecvBufLen];
};

#endif
