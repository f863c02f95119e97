// Control task of one USB extender: socket, refresh from the discovery table, replies and requests.
#include "icronusbdevice.h"

#include "icronmsg.h"
#include "icronusbclient.h"

#include "SocketUtils.h"
#include "StringUtils.h"
#include "ev.h"
#include "kxlog.h"
#include "previewstream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace
{
// Dotted IPv4 text to a host-order address; false for anything else.
bool ParseAddr(const std::string& i_strText, UInt32* o_pu32Addr)
{
    struct in_addr stAddr;
    if (inet_pton(AF_INET, i_strText.c_str(), &stAddr) != 1)
    {
        return false;
    }
    *o_pu32Addr = ntohl(stAddr.s_addr);
    return true;
}
} // namespace

OSMutex& CIcronUSBDevice::DeviceLock()
{
    // One mutex shared by all device tasks. It is allocated once and never deleted, so it stays
    // usable for the whole process.
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

CIcronUSBDevice::CIcronUSBDevice(const std::string& i_strMac)
    : m_strMac(i_strMac), m_u32Ip(0), m_s32AddrMode(0), m_u32Mask(0), m_u32Gateway(0),
      m_objSocket(this, KXIHSocket<203>::kNonBlockingSocketType), m_bSocketOpen(false)
{
    SetTaskName("CIcronUSBDevice");
    memset(m_au8RecvBuf, 0, sizeof(m_au8RecvBuf));
    // Makes sure the discovery task exists and is searching, since RefreshInfo reads its table.
    CIcronUSBClient::GetInstance();
    // The first refresh needs the socket: both run on the task's thread, the start event first.
    Signal(kStartEvent);
    Signal(kUpdateEvent);
}

SInt64 CIcronUSBDevice::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        // Done under the lock, so a SendToUSB on another thread sees m_bSocketOpen false and does
        // not use the cleaned-up socket.
        OSMutexLocker objLocker(&DeviceLock());
        m_bSocketOpen = false;
        m_objSocket.Cleanup();
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        OpenSocket();
    }
    if ((u32Events & kReadEvent) && m_bSocketOpen)
    {
        // Drains all queued replies until RecvMsg fails (EAGAIN when empty), then asks for the
        // next read event.
        while (RecvMsg() == OS_NoErr)
        {
        }
        m_objSocket.RequestEvent(EV_RE);
    }
    if (u32Events & kUpdateEvent)
    {
        // Handled after the start event, so when both arrive in one call the socket is already
        // open for the refresh's sends.
        RefreshInfo();
    }
    return 0;
}

void CIcronUSBDevice::OpenSocket()
{
    OSMutexLocker objLocker(&DeviceLock());
    if (m_objSocket.Open() != OS_NoErr)
    {
        LOG_ERROR("Open UDP error.");
        return;
    }
    // ReuseAddr is set before Bind. The socket is bound to eth1 with port 0, so the system picks
    // the port the replies come back to.
    m_objSocket.ReuseAddr();
    std::string strAddr = CPreviewStreamMgr::GetEth1Address();
    if (m_objSocket.Bind(SocketUtils::ConvertStringToAddr(strAddr.c_str()), 0) != OS_NoErr)
    {
        LOG_ERROR("Bind UDP error.");
        return;
    }
    m_bSocketOpen = true;
    m_objSocket.RequestEvent(EV_RE);
}

OS_Error CIcronUSBDevice::RecvMsg()
{
    UInt32 u32SrcAddr = 0;
    UInt16 u16SrcPort = 0;
    UInt32 u32Len = 0;
    OS_Error err =
        m_objSocket.RecvFrom(&u32SrcAddr, &u16SrcPort, m_au8RecvBuf, sizeof(m_au8RecvBuf), &u32Len);
    if (err != OS_NoErr)
    {
        if (err != EAGAIN)
        {
            LOG_ERROR("Udp Recv fail %d", (int)err);
        }
        return err;
    }
    // Zero-length datagrams are skipped.
    if (u32Len > 0)
    {
        OnMsg(u32SrcAddr, m_au8RecvBuf, u32Len);
    }
    return err;
}

void CIcronUSBDevice::RefreshInfo()
{
    OSMutexLocker objLocker(&DeviceLock());
    T_IcronUSBInfo stInfo = CIcronUSBClient::GetInstance()->GetUSBInfo(m_strMac);
    // The extender is not in the discovery table yet: the recorded fields are kept and no queries
    // are sent.
    if (stInfo.strMac.empty())
    {
        return;
    }
    m_u32Ip = stInfo.u32Ip;
    m_s32AddrMode = stInfo.s32Mode;
    // The replies are not awaited here. They arrive later as read events, and OnMsg fills in the
    // partner MAC, mode, mask and gateway.
    SendToUSB(new CIcronMsgGetUSBPairInfo());
    SendToUSB(new CIcronMsgGetUSBInfo());
    LOG_INFO("Init the current USB Mac[%s] IP[%s] mode[%d]", m_strMac.c_str(),
             StringUtils::Inet_ntoa(m_u32Ip).c_str(), m_s32AddrMode);
}

void CIcronUSBDevice::OnMsg(UInt32 i_u32SrcAddr, const UInt8* i_pBuf, UInt32 i_u32Len)
{
    // Decoding happens before taking the shared lock, which keeps the locked part short.
    std::unique_ptr<CIcronMsg> pMsg(DecodeIcronMsg(i_pBuf, i_u32Len));
    if (!pMsg)
    {
        return;
    }
    OSMutexLocker objLocker(&DeviceLock());
    // Replies are accepted only from the address currently recorded. After SetStaticIP changes
    // m_u32Ip, replies from the old address are dropped.
    if (i_u32SrcAddr != m_u32Ip)
    {
        LOG_DEBUG("reply for USB[%s] from %s dropped: the extender is at %s", m_strMac.c_str(),
                  StringUtils::Inet_ntoa(i_u32SrcAddr).c_str(), StringUtils::Inet_ntoa(m_u32Ip).c_str());
        return;
    }
    // Branches on m_eRspType because decoded objects carry the request's type in m_eType; a
    // pair-info reply object has m_eType 5. Static-IP acknowledgements match neither branch and
    // change nothing.
    if (pMsg->m_eRspType == kIcronMsgPairInfoReply)
    {
        m_strPairMac = static_cast<const CIcronMsgGetUSBPairInfo&>(*pMsg).m_strPairMac;
    }
    else if (pMsg->m_eRspType == kIcronMsgUSBInfoReply)
    {
        const CIcronMsgGetUSBInfo& objInfo = static_cast<const CIcronMsgGetUSBInfo&>(*pMsg);
        // The USB-info reply updates mode, mask and gateway but not the IP, which comes from
        // discovery or SetStaticIP.
        m_s32AddrMode = objInfo.m_s32Mode;
        m_u32Mask = objInfo.m_u32Mask;
        m_u32Gateway = objInfo.m_u32Gateway;
    }
}

bool CIcronUSBDevice::SendToUSB(CIcronMsg* i_pMsg)
{
    // Takes ownership, so the message is freed on every return path, including the refusals below.
    std::unique_ptr<CIcronMsg> pMsg(i_pMsg);
    OSMutexLocker objLocker(&DeviceLock());
    // 0.0.0.0 would reach the local host, not an extender. A message not sent takes no sequence.
    if (m_u32Ip == 0 || !m_bSocketOpen)
    {
        LOG_INFO("Udp SendTo USB error.");
        return false;
    }
    pMsg->Encode();
    // m_u32Len is the constructor's fixed size, for example 28 for a static-IP message.
    if (m_objSocket.SendTo(m_u32Ip, kIcronPort, pMsg->m_pBuf, pMsg->m_u32Len) != OS_NoErr)
    {
        LOG_INFO("Udp SendTo USB error.");
        return false;
    }
    return true;
}

bool CIcronUSBDevice::SetDHCPIP()
{
    // Holds the lock across the send and the mode update; SendToUSB locks the same mutex again
    // while it is held here.
    OSMutexLocker objLocker(&DeviceLock());
    CIcronMsgDHCPIP* pMsg = new CIcronMsgDHCPIP();
    pMsg->m_strMac = m_strMac;
    if (!SendToUSB(pMsg))
    {
        return false;
    }
    // The mode is recorded once the send succeeded; the extender's reply is not waited for.
    m_s32AddrMode = 0;
    return true;
}

bool CIcronUSBDevice::SetStaticIP(const std::string& i_strIp, const std::string& i_strMask,
                                  const std::string& i_strGateway)
{
    UInt32 u32Ip = 0, u32Mask = 0, u32Gateway = 0;
    // All three texts are parsed before locking; if any one is invalid, nothing is sent.
    if (!ParseAddr(i_strIp, &u32Ip) || !ParseAddr(i_strMask, &u32Mask) ||
        !ParseAddr(i_strGateway, &u32Gateway))
    {
        LOG_ERROR("USB[%s] static address [%s/%s/%s] is not valid", m_strMac.c_str(), i_strIp.c_str(),
                  i_strMask.c_str(), i_strGateway.c_str());
        return false;
    }
    OSMutexLocker objLocker(&DeviceLock());
    CIcronMsgStaticIP* pMsg = new CIcronMsgStaticIP();
    pMsg->m_strMac = m_strMac;
    pMsg->m_u32Ip = u32Ip;
    pMsg->m_u32Mask = u32Mask;
    pMsg->m_u32Gateway = u32Gateway;
    if (!SendToUSB(pMsg))
    {
        return false;
    }
    // Records the new address, so later messages go to it and only its replies are accepted.
    m_u32Ip = u32Ip;
    m_u32Mask = u32Mask;
    m_u32Gateway = u32Gateway;
    m_s32AddrMode = 1;
    return true;
}

bool CIcronUSBDevice::Pair(const std::string& i_strPairMac)
{
    LOG_INFO("Pair USB [%s]", i_strPairMac.c_str());
    OSMutexLocker objLocker(&DeviceLock());
    CIcronMsgPair* pMsg = new CIcronMsgPair();
    pMsg->m_strPairMac = i_strPairMac;
    if (!SendToUSB(pMsg))
    {
        return false;
    }
    // The partner is recorded as soon as the send succeeds, before any pair-info reply confirms
    // it.
    m_strPairMac = i_strPairMac;
    return true;
}

bool CIcronUSBDevice::PairRemoveAll()
{
    LOG_INFO("Pair USB remove all");
    return SendToUSB(new CIcronMsgPairRemoveAll());
}

bool CIcronUSBDevice::Reset()
{
    return SendToUSB(new CIcronMsgReset());
}

UInt32 CIcronUSBDevice::GetIP()
{
    // The getters lock because these fields are written on the task's thread and by the setters on
    // other threads.
    OSMutexLocker objLocker(&DeviceLock());
    return m_u32Ip;
}

int CIcronUSBDevice::GetMode()
{
    OSMutexLocker objLocker(&DeviceLock());
    return m_s32AddrMode;
}

UInt32 CIcronUSBDevice::GetMask()
{
    OSMutexLocker objLocker(&DeviceLock());
    return m_u32Mask;
}

UInt32 CIcronUSBDevice::GetGateway()
{
    OSMutexLocker objLocker(&DeviceLock());
    return m_u32Gateway;
}

std::string CIcronUSBDevice::GetPairMac()
{
    OSMutexLocker objLocker(&DeviceLock());
    return m_strPairMac;
}
