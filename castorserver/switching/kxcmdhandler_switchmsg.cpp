// CKxCmdHandler's switching messages on the legacy path: text datagrams that tell the legacy devices which
// receivers were switched, to 226.1.0.0:1234 and broadcast port 5010, and for transmitter-side notices to
// 226.2.0.1:4322 and broadcast port 5011 (the limited broadcast and every interface's broadcast).
#include "kxcmdhandler.h"

#include "OS.h"
#include "UDPSocket.h"
#include "ifaddr.h"
#include "kxlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Which log lines a walk over the interfaces writes.
struct T_BroadcastLogs
{
    bool bSwitchLog; // "[@SWITCH@] ... Broadcast2 msg" lines, else the transmitter-notice lines
};

// Sends the text to the IPv4 broadcast address of every interface entry that has a name and an
// address (an interface with several addresses gets it once per entry). A failing interface listing
// is logged and skips this step.
void SendToInterfaceBroadcasts(UDPSocket& io_socket, UInt16 i_u16Port, const std::string& i_strText,
                               const T_BroadcastLogs& i_stLogs)
{
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        LOG_ERROR("getifaddrs failed: %s, interface broadcasts of <%s> skipped", strerror(errno),
                  i_strText.c_str());
        return;
    }
    for (struct ifaddrs* pEntry = pList; pEntry != nullptr; pEntry = pEntry->ifa_next)
    {
        if (pEntry->ifa_name == nullptr || pEntry->ifa_addr == nullptr)
        {
            continue;
        }
        int s32Fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (s32Fd < 0)
        {
            continue;
        }
        struct ifreq stReq;
        memset(&stReq, 0, sizeof(stReq));
        strncpy(stReq.ifr_name, pEntry->ifa_name, IFNAMSIZ - 1);
        if (ioctl(s32Fd, SIOCGIFBRDADDR, &stReq) != 0)
        {
            LOG_ERROR("%s", strerror(errno));
        }
        else
        {
            UInt32 u32Addr =
                ntohl(reinterpret_cast<struct sockaddr_in*>(&stReq.ifr_broadaddr)->sin_addr.s_addr);
            bool bSent = SendText(io_socket, u32Addr, i_u16Port, i_strText) == OS_NoErr;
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
        close(s32Fd);
    }
    freeifaddrs(pList);
}
} // namespace

UInt32 CKxCmdHandler::GetEth1Address()
{
    return GetIfAddr("eth1");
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
    SendToInterfaceBroadcasts(objBroadcast, kRxBroadcastPort, i_strText, T_BroadcastLogs{true});
}

void CKxCmdHandler::SendToTxMulticast()
{
    if (m_strSwitchBuf.size() < kMinSendLen)
    {
        return;
    }
    UDPSocket objSocket(nullptr, UDPSocket::kNonBlockingSocketType);
    if (objSocket.Open() != OS_NoErr)
    {
        LOG_ERROR("######Open Socket Fail(Multicast).");
    }
    else if (SendText(objSocket, kTxGroup, kTxPort, m_strSwitchBuf) != OS_NoErr)
    {
        LOG_ERROR("######Send Multicast Fail.");
    }
    LOG_INFO("Send SndMul2Tx <%s>.", m_strSwitchBuf.c_str());
}

void CKxCmdHandler::SendToTxBroadcast()
{
    if (m_strSwitchBuf.size() < kMinSendLen)
    {
        return;
    }
    UDPSocket objSocket(nullptr, UDPSocket::kNonBlockingSocketType);
    if (objSocket.Open() != OS_NoErr)
    {
        LOG_ERROR("######Open Socket Fail(Broadcast).");
        return;
    }
    EnableBroadcast(objSocket);
    if (objSocket.Bind(GetEth1Address(), 0) != OS_NoErr)
    {
        LOG_ERROR("Bind Broadcast UDP error.");
        return;
    }
    if (SendText(objSocket, kLimitedBroadcast, kTxBroadcastPort, m_strSwitchBuf) == OS_NoErr)
    {
        LOG_INFO("Send 1Broadcast2Tx <%s>.", m_strSwitchBuf.c_str());
    }
    else
    {
        LOG_ERROR("######Send Broadcast1 Fail.");
    }
    SendToInterfaceBroadcasts(objSocket, kTxBroadcastPort, m_strSwitchBuf, T_BroadcastLogs{false});
}
