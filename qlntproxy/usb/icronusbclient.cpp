// USB-extender discovery: search broadcast, replies into the discovery table, registry updates.
#include "icronusbclient.h"

#include "icronmsg.h"
#include "qlntregistry.h"

#include "SocketUtils.h"
#include "StringUtils.h"
#include "ev.h"
#include "kxlog.h"
#include "previewstream.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>

CIcronUSBClient* CIcronUSBClient::GetInstance()
{
    // A function-local static is initialised once, even when several threads make the first call.
    // The client is never deleted. The start event makes the task open its socket on its own
    // thread.
    static CIcronUSBClient* s_pInstance = []
    {
        CIcronUSBClient* pClient = new CIcronUSBClient();
        LOG_INFO("CIcronUSBClient init");
        pClient->Signal(kStartEvent);
        return pClient;
    }();
    return s_pInstance;
}

CIcronUSBClient::CIcronUSBClient()
    : m_objSocket(this, KXIHSocket<204>::kNonBlockingSocketType), m_objTimeout(this, 0), m_bSocketOpen(false)
{
    SetTaskName("CIcronUSBClient");
    memset(m_au8RecvBuf, 0, sizeof(m_au8RecvBuf));
}

T_IcronUSBInfo CIcronUSBClient::GetUSBInfo(const std::string& i_strMac)
{
    // The table is written on the task's thread while other threads read it, hence the lock. The
    // entry is returned by value, so the copy stays valid after unlocking. A missing MAC gives the
    // default entry: empty MAC, IP 0, mode 2.
    OSMutexLocker objLocker(&m_mtxTable);
    LOG_DEBUG("GetUSBInfo[%s]", i_strMac.c_str());
    std::map<std::string, T_IcronUSBInfo>::const_iterator it = m_mapTable.find(i_strMac);
    return it == m_mapTable.end() ? T_IcronUSBInfo() : it->second;
}

SInt64 CIcronUSBClient::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        // The kill event is checked first; any other events in the same call are ignored.
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        OpenSocket();
    }
    // Reads and timeouts are ignored while the socket is not open, for example after OpenSocket
    // failed.
    if ((u32Events & kReadEvent) && m_bSocketOpen)
    {
        // Drains every queued datagram until RecvMsg fails (EAGAIN on this non-blocking socket),
        // then asks for the next read event.
        while (RecvMsg() == OS_NoErr)
        {
        }
        m_objSocket.RequestEvent(EV_RE);
    }
    if ((u32Events & kTimeoutEvent) && m_bSocketOpen)
    {
        // Sends one search per timeout; RefreshTimeout re-arms the timer for the next
        // kSearchIntervalSec.
        SendSearch();
        m_objTimeout.RefreshTimeout();
    }
    return 0;
}

void CIcronUSBClient::OpenSocket()
{
    if (m_objSocket.Open() != OS_NoErr)
    {
        LOG_ERROR("Open UDP error.");
        return;
    }
    std::string strAddr = CPreviewStreamMgr::GetEth1Address();
    int s32On = 1;
    int s32Result = setsockopt(m_objSocket.GetSocketFD(), SOL_SOCKET, SO_BROADCAST, &s32On, sizeof(s32On));
    if (s32Result != 0)
    {
        int s32Errno = errno;
        LOG_ERROR("setsockopt[%d]:%d:%s", s32Result, s32Errno, strerror(s32Errno));
        return;
    }
    // Binds to the eth1 address with port 0, so the system picks the port; extenders reply to that
    // port.
    if (m_objSocket.Bind(SocketUtils::ConvertStringToAddr(strAddr.c_str()), 0) != OS_NoErr)
    {
        LOG_ERROR("Bind UDP error.");
        return;
    }
    LOG_INFO("socket init[%s]", strAddr.c_str());
    // Set only after every step succeeded, so any failure above leaves reads and searches off.
    m_bSocketOpen = true;
    m_objSocket.RequestEvent(EV_RE);
    m_objTimeout.SetTimeout(kSearchIntervalSec);
}

void CIcronUSBClient::SendSearch()
{
    UInt8 au8Search[kIcronHeaderLen];
    UInt8* pPos = au8Search;
    WriteUInt32(pPos, kIcronMagic);
    // Uses a fixed sequence instead of NextIcronSeq, so searches do not advance the counter used
    // by device messages. Category 0, command 0 is table row 0.
    WriteUInt32(pPos, 1); // the search always carries sequence 1
    WriteUInt8(pPos, 0);
    WriteUInt8(pPos, 0);
    OS_Error err = m_objSocket.SendTo(kBroadcastAddr, kIcronPort, au8Search, sizeof(au8Search));
    if (err != OS_NoErr)
    {
        LOG_ERROR("Udp Send fail %d", (int)err);
    }
}

OS_Error CIcronUSBClient::RecvMsg()
{
    UInt32 u32SrcAddr = 0;
    UInt16 u16SrcPort = 0;
    UInt32 u32Len = 0;
    OS_Error err =
        m_objSocket.RecvFrom(&u32SrcAddr, &u16SrcPort, m_au8RecvBuf, sizeof(m_au8RecvBuf), &u32Len);
    if (err != OS_NoErr)
    {
        // EAGAIN only means the socket is drained, so it is not logged.
        if (err != EAGAIN)
        {
            LOG_ERROR("Udp Recv fail %d", (int)err);
        }
        return err;
    }
    OnMsg(u32SrcAddr, m_au8RecvBuf, u32Len);
    return err;
}

void CIcronUSBClient::OnMsg(UInt32 i_u32SrcAddr, const UInt8* i_pBuf, UInt32 i_u32Len)
{
    std::unique_ptr<CIcronMsg> pMsg(DecodeIcronMsg(i_pBuf, i_u32Len));
    // Datagrams that fail to decode, and replies of any other type, are ignored.
    if (!pMsg || pMsg->m_eType != kIcronMsgSearchReply)
    {
        return;
    }
    const CIcronMsgSearchReplay& objReply = static_cast<const CIcronMsgSearchReplay&>(*pMsg);
    // Only the extender itself may say where it is: a reply naming another address is not taken.
    if (objReply.m_u32Ip != i_u32SrcAddr)
    {
        LOG_DEBUG("search reply of USB[%s] IP[%s] from %s dropped", objReply.m_strMac.c_str(),
                  StringUtils::Inet_ntoa(objReply.m_u32Ip).c_str(),
                  StringUtils::Inet_ntoa(i_u32SrcAddr).c_str());
        return;
    }
    UpdateTable(objReply);
}

void CIcronUSBClient::UpdateTable(const CIcronMsgSearchReplay& i_objReply)
{
    // The registry is updated after the lock is released, and only when a new MAC appears or a
    // known MAC's IP changed. A changed mode at the same IP leaves both the entry and the registry
    // untouched.
    bool bChanged = false;
    {
        OSMutexLocker objLocker(&m_mtxTable);
        std::map<std::string, T_IcronUSBInfo>::iterator it = m_mapTable.find(i_objReply.m_strMac);
        if (it == m_mapTable.end())
        {
            T_IcronUSBInfo stInfo;
            stInfo.strMac = i_objReply.m_strMac;
            stInfo.u32Ip = i_objReply.m_u32Ip;
            stInfo.s32Mode = i_objReply.m_s32Mode;
            m_mapTable[i_objReply.m_strMac] = stInfo;
            bChanged = true;
        }
        else if (it->second.u32Ip != i_objReply.m_u32Ip)
        {
            it->second.u32Ip = i_objReply.m_u32Ip;
            it->second.s32Mode = i_objReply.m_s32Mode;
            bChanged = true;
        }
    }
    if (bChanged)
    {
        UpdateUSBInfo(i_objReply.m_strMac);
    }
}
