// CKxCmdHandler's switching messages on the legacy path: text datagrams that tell the legacy devices which
// receivers were switched, to 226.1.0.0:1234 and broadcast port 5010, and for transmitter-side notices to
// 226.2.0.1:4322 and broadcast port 5011 (the limited broadcast and every interface's broadcast). The
// interfaces are looked at once per call and listed again only after the kernel reported a change.
#include "kxcmdhandler.h"

#include "OS.h"
#include "UDPSocket.h"
#include "ifaddr.h"
#include "kxlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace
{
const UInt32 kSwitchGroup = 0xE2010000; // 226.1.0.0
const UInt16 kSwitchPort = 1234;
const UInt32 kTxGroup = 0xE2020001; // 226.2.0.1
const UInt16 kTxPort = 4322;
const UInt32 kLimitedBroadcast = 0xFFFFFFFF;
const UInt16 kRxBroadcastPort = 5010;
const UInt16 kTxBroadcastPort = 5011;
// Shorter texts are never sent.
const size_t kMinSendLen = 16;

UDPSocket& SharedMulticastSocket()
{
    static UDPSocket* s_pSocket = new UDPSocket(nullptr, UDPSocket::kNonBlockingSocketType);
    return *s_pSocket;
}

UDPSocket& SharedBroadcastSocket()
{
    static UDPSocket* s_pSocket = new UDPSocket(nullptr, UDPSocket::kNonBlockingSocketType);
    return *s_pSocket;
}

// Both exist from program start; Init opens them.
UDPSocket& s_rMulticastAtStart = SharedMulticastSocket();
UDPSocket& s_rBroadcastAtStart = SharedBroadcastSocket();

bool EnableBroadcast(UDPSocket& io_socket)
{
    int s32On = 1;
    return setsockopt(io_socket.GetSocketFD(), SOL_SOCKET, SO_BROADCAST, &s32On, sizeof(s32On)) == 0;
}

OS_Error SendText(UDPSocket& io_socket, UInt32 i_u32Addr, UInt16 i_u16Port, const std::string& i_strText)
{
    return io_socket.SendTo(i_u32Addr, i_u16Port, i_strText.data(), UInt32(i_strText.size()));
}

// The transmitter notices' sockets and the socket of the broadcast-address requests. They live for
// the process (a socket per message costs more than the message) and serve one call at a time.
struct T_TxSockets
{
    std::mutex mtx;
    std::unique_ptr<UDPSocket> pMulticast; // 226.2.0.1:4322, never bound, as a fresh socket would be
    std::unique_ptr<UDPSocket> pBroadcast; // port 5011, bound to eth1's address of u32BoundAddr
    UInt32 u32BoundAddr = 0;
    int s32QueryFd = -1;
    // Link and address changes that the kernel reports; the last listing stays good while none came.
    int s32MonitorFd = -1;
    bool bIfKnown = false;
    CKxCmdHandler::T_Interfaces stIfKnown{false, 0, 0, {}};
};

T_TxSockets& TxSockets()
{
    static T_TxSockets* s_pSockets = new T_TxSockets();
    return *s_pSockets;
}

// True when the links or addresses may have changed since the last call: the kernel's change
// reports arrived on the monitor socket, or there is no monitor to tell. Subscribed before the first
// listing, so no change after a listing goes unseen.
bool InterfacesMayHaveChanged(T_TxSockets& io_stSockets)
{
    int& s32Fd = io_stSockets.s32MonitorFd;
    if (s32Fd < 0)
    {
        s32Fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (s32Fd < 0)
        {
            return true;
        }
        struct sockaddr_nl stAddr;
        memset(&stAddr, 0, sizeof(stAddr));
        stAddr.nl_family = AF_NETLINK;
        stAddr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(s32Fd, reinterpret_cast<struct sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
        {
            close(s32Fd);
            s32Fd = -1;
        }
        return true;
    }
    bool bChanged = false;
    char aBuf[8192];
    for (int i = 0; i < 4096; ++i)
    {
        ssize_t nRead = recv(s32Fd, aBuf, sizeof(aBuf), MSG_DONTWAIT);
        if (nRead > 0)
        {
            bChanged = true;
            continue;
        }
        if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            return bChanged;
        }
        if (nRead < 0 && (errno == EINTR || errno == ENOBUFS))
        {
            // ENOBUFS: reports were lost, which is a change too.
            bChanged = true;
            continue;
        }
        // The monitor is gone: a new one is made at the next call, which lists again.
        close(s32Fd);
        s32Fd = -1;
        return true;
    }
    return true;
}

// Which log lines a walk over the interfaces writes.
struct T_BroadcastLogs
{
    bool bSwitchLog; // "[@SWITCH@] ... Broadcast2 msg" lines, else the transmitter-notice lines
};

// Sends the text to the IPv4 broadcast address of every interface entry that has a name and an
// address (an interface with several addresses gets it once per entry). A failing interface listing
// is logged and skips this step. False when a send failed.
bool SendToInterfaceBroadcasts(UDPSocket& io_socket, UInt16 i_u16Port, const std::string& i_strText,
                               const T_BroadcastLogs& i_stLogs, const CKxCmdHandler::T_Interfaces& i_stIfs)
{
    if (i_stIfs.s32ListErr != 0)
    {
        LOG_ERROR("getifaddrs failed: %s, interface broadcasts of <%s> skipped", strerror(i_stIfs.s32ListErr),
                  i_strText.c_str());
        return true;
    }
    bool bAllSent = true;
    for (const CKxCmdHandler::T_IfEntry& stEntry : i_stIfs.vecEntries)
    {
        if (!stEntry.bAsked)
        {
            continue;
        }
        if (stEntry.s32Err != 0)
        {
            LOG_ERROR("%s", strerror(stEntry.s32Err));
            continue;
        }
        bool bSent = SendText(io_socket, stEntry.u32Address, i_u16Port, i_strText) == OS_NoErr;
        bAllSent = bAllSent && bSent;
        if (i_stLogs.bSwitchLog && bSent)
        {
            LOG_INFO("[@SWITCH@] %lld send Broadcast2 msg <%s>.", (long long)OS::Milliseconds(),
                     i_strText.c_str());
        }
        else if (i_stLogs.bSwitchLog)
        {
            LOG_ERROR("######Send Broadcast2 <%s> Fail.", i_strText.c_str());
        }
        else if (bSent)
        {
            LOG_INFO("Send 2Broadcast2Tx <%s>.", i_strText.c_str());
        }
        else
        {
            LOG_ERROR("######Send Broadcast2 Fail.");
        }
    }
    return bAllSent;
}
} // namespace

UInt32 CKxCmdHandler::GetEth1Address()
{
    return GetIfAddr("eth1");
}

const CKxCmdHandler::T_Interfaces& CKxCmdHandler::ListInterfaces()
{
    // One look serves every message of the call. The listing itself (two netlink dumps) is made again
    // only when the kernel reported a change of links or addresses since the last one.
    T_Interfaces& stIfs = m_stInterfaces;
    if (stIfs.bListed)
    {
        return stIfs;
    }
    stIfs.bListed = true;
    T_TxSockets& stSockets = TxSockets();
    std::lock_guard<std::mutex> objLock(stSockets.mtx);
    if (!InterfacesMayHaveChanged(stSockets) && stSockets.bIfKnown)
    {
        stIfs.u32Eth1Addr = stSockets.stIfKnown.u32Eth1Addr;
        stIfs.vecEntries = stSockets.stIfKnown.vecEntries;
        return stIfs;
    }
    stSockets.bIfKnown = false;
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        stIfs.s32ListErr = errno != 0 ? errno : EINVAL;
        return stIfs;
    }
    stIfs.u32Eth1Addr = FindIfAddrInList(pList, "eth1");
    if (stSockets.s32QueryFd < 0)
    {
        stSockets.s32QueryFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    for (struct ifaddrs* pEntry = pList; pEntry != nullptr; pEntry = pEntry->ifa_next)
    {
        if (pEntry->ifa_name == nullptr || pEntry->ifa_addr == nullptr)
        {
            continue;
        }
        // Without a socket to ask on, the entry is skipped.
        T_IfEntry stEntry = {false, 0, 0};
        if (stSockets.s32QueryFd >= 0)
        {
            struct ifreq stReq;
            memset(&stReq, 0, sizeof(stReq));
            strncpy(stReq.ifr_name, pEntry->ifa_name, IFNAMSIZ - 1);
            stEntry.bAsked = true;
            if (ioctl(stSockets.s32QueryFd, SIOCGIFBRDADDR, &stReq) != 0)
            {
                stEntry.s32Err = errno;
            }
            else
            {
                stEntry.u32Address =
                    ntohl(reinterpret_cast<struct sockaddr_in*>(&stReq.ifr_broadaddr)->sin_addr.s_addr);
            }
        }
        stIfs.vecEntries.push_back(stEntry);
    }
    freeifaddrs(pList);
    // Kept only while the kernel can tell of changes and every entry was asked.
    if (stSockets.s32MonitorFd >= 0 && stSockets.s32QueryFd >= 0)
    {
        stSockets.stIfKnown = stIfs;
        stSockets.bIfKnown = true;
    }
    return stIfs;
}

void CKxCmdHandler::Init()
{
    if (SharedMulticastSocket().Open() != OS_NoErr)
    {
        LOG_ERROR("######Open Socket Fail(Multicast).");
    }
    UDPSocket& objBroadcast = SharedBroadcastSocket();
    if (objBroadcast.Open() != OS_NoErr)
    {
        LOG_ERROR("######Open Socket Fail(Broadcast).");
        return;
    }
    if (!EnableBroadcast(objBroadcast))
    {
        LOG_ERROR("SO_BROADCAST of the broadcast socket failed: %s", strerror(errno));
    }
    if (objBroadcast.Bind(GetEth1Address(), 0) != OS_NoErr)
    {
        LOG_ERROR("Bind Broadcast UDP error.");
    }
}

void CKxCmdHandler::SendSwitchingMessages()
{
    for (const CSignalSwitchTable& objTable : m_aSignalTables)
    {
        SendSwitchMessage(objTable.BuildReconnectMsg());
    }
    SendSwitchMessage(m_strSwitchBuf);
}

void CKxCmdHandler::SendSwitchMessage(const std::string& i_strText)
{
    if (i_strText.size() < kMinSendLen)
    {
        return;
    }
    if (SendText(SharedMulticastSocket(), kSwitchGroup, kSwitchPort, i_strText) == OS_NoErr)
    {
        LOG_INFO("[@SWITCH@] %lld send multicast msg <%s>.", (long long)OS::Milliseconds(),
                 i_strText.c_str());
    }
    else
    {
        LOG_ERROR("######Send Multicast <%s> Fail.", i_strText.c_str());
    }
    UDPSocket& objBroadcast = SharedBroadcastSocket();
    if (SendText(objBroadcast, kLimitedBroadcast, kRxBroadcastPort, i_strText) == OS_NoErr)
    {
        LOG_INFO("[@SWITCH@] %lld send Broadcast1 msg <%s>.", (long long)OS::Milliseconds(),
                 i_strText.c_str());
    }
    else
    {
        LOG_ERROR("######Send Broadcast1 <%s> Fail.", i_strText.c_str());
    }
    SendToInterfaceBroadcasts(objBroadcast, kRxBroadcastPort, i_strText, T_BroadcastLogs{true},
                              ListInterfaces());
}

void CKxCmdHandler::SendToTxMulticast()
{
    if (m_strSwitchBuf.size() < kMinSendLen)
    {
        return;
    }
    T_TxSockets& stSockets = TxSockets();
    std::lock_guard<std::mutex> objLock(stSockets.mtx);
    if (!stSockets.pMulticast)
    {
        std::unique_ptr<UDPSocket> pSocket(new UDPSocket(nullptr, UDPSocket::kNonBlockingSocketType));
        if (pSocket->Open() == OS_NoErr)
        {
            stSockets.pMulticast = std::move(pSocket);
        }
    }
    if (!stSockets.pMulticast)
    {
        LOG_ERROR("######Open Socket Fail(Multicast).");
    }
    else if (SendText(*stSockets.pMulticast, kTxGroup, kTxPort, m_strSwitchBuf) != OS_NoErr)
    {
        LOG_ERROR("######Send Multicast Fail.");
        // Whatever went wrong with it, the next notice gets a fresh socket.
        stSockets.pMulticast.reset();
    }
    LOG_INFO("Send SndMul2Tx <%s>.", m_strSwitchBuf.c_str());
}

void CKxCmdHandler::SendToTxBroadcast()
{
    if (m_strSwitchBuf.size() < kMinSendLen)
    {
        return;
    }
    const T_Interfaces& stIfs = ListInterfaces();
    T_TxSockets& stSockets = TxSockets();
    std::unique_lock<std::mutex> objLock(stSockets.mtx);
    // Bound to eth1's address as it is now (0.0.0.0 when eth1 has none): a socket bound to an older
    // address is replaced.
    if (stSockets.pBroadcast && stSockets.u32BoundAddr != stIfs.u32Eth1Addr)
    {
        stSockets.pBroadcast.reset();
    }
    if (!stSockets.pBroadcast)
    {
        std::unique_ptr<UDPSocket> pSocket(new UDPSocket(nullptr, UDPSocket::kNonBlockingSocketType));
        if (pSocket->Open() != OS_NoErr)
        {
            LOG_ERROR("######Open Socket Fail(Broadcast).");
            return;
        }
        EnableBroadcast(*pSocket);
        if (pSocket->Bind(stIfs.u32Eth1Addr, 0) != OS_NoErr)
        {
            LOG_ERROR("Bind Broadcast UDP error.");
            return;
        }
        stSockets.pBroadcast = std::move(pSocket);
        stSockets.u32BoundAddr = stIfs.u32Eth1Addr;
    }
    UDPSocket& objSocket = *stSockets.pBroadcast;
    bool bSent = SendText(objSocket, kLimitedBroadcast, kTxBroadcastPort, m_strSwitchBuf) == OS_NoErr;
    if (bSent)
    {
        LOG_INFO("Send 1Broadcast2Tx <%s>.", m_strSwitchBuf.c_str());
    }
    else
    {
        LOG_ERROR("######Send Broadcast1 Fail.");
    }
    if (!SendToInterfaceBroadcasts(objSocket, kTxBroadcastPort, m_strSwitchBuf, T_BroadcastLogs{false},
                                   stIfs) ||
        !bSent)
    {
        // Whatever went wrong with it, the next notice gets a fresh socket.
        stSockets.pBroadcast.reset();
    }
}
