// Device search and device map: search requests, search replies, the device map and its pushes.
#include "node.h"

#include "MyAssert.h"
#include "configopt.h"
#include "kxlog.h"
#include "sendcastor.h"
#include "tcpworktask.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Device nodes keyed by device name. Every read and write here is made under g_mtxDevice.
std::map<std::string, T_DeviceNode> g_mapDevice;
OSMutex g_mtxDevice;
// g_s32DevListMsgTime is the minimum number of search ticks between device-list pushes.
// g_s32DevListTick counts ticks since the last push, and equal values mean a change may push at
// once. g_bDevListPending records a change held back by the limit.
SInt32 g_s32DevListMsgTime = 1;
SInt32 g_s32DevListTick = 1;
Bool16 g_bDevListPending = false;

namespace
{
// Searches run every 1000 ms. Replies arrive on 3334 (multicast) and 3336 (broadcast), while
// requests go to 3333 and 3335. Reply sockets get a 0x400000-byte (4 MiB) receive buffer.
const SInt64 kSearchPeriodMs = 1000;
const UInt32 kReplyRcvBuf = 0x400000;
const UInt16 kMultiSearchPort = 3333;
const UInt16 kMultiReplyPort = 3334;
const UInt16 kBroadSearchPort = 3335;
const UInt16 kBroadReplyPort = 3336;
// The value read at offset 104 of a reply that selects the layout with extra text fields.
const UInt32 kSearchMagic = 0x00112233;

// The devices of the TQ74 class carry their firmware version in a reply without the magic.
const char* const s_aszTQ74Class[] = {"TQ74-",    "RQ387-", "TQ74S-", "RQ387S-",
                                      "TQ74AQX-", "TQ74Z-", "TQ527Y-"};

// Reads a little-endian 32-bit value regardless of host order. For example, bytes 33 22 11 00 give
// 0x00112233.
UInt32 ReadLe32(const char* i_p)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(i_p);
    return UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | UInt32(p[3]) << 24;
}

// Stops at the first NUL or after i_size bytes, so a field with no terminator never reads past its
// slot.
std::string FieldText(const char* i_p, size_t i_size)
{
    return std::string(i_p, strnlen(i_p, i_size));
}

// Only digits, letters, '-', '_' and '.' pass. An empty string passes as well, so cleared or
// absent extras are kept as empty.
bool IsPlainText(const std::string& i_str)
{
    for (unsigned char c : i_str)
    {
        bool bOk = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                   c == '_' || c == '.';
        if (!bOk)
        {
            return false;
        }
    }
    return true;
}

// A datagram socket bound to the interface's address, for one search request; -1 (logged) on failure.
int OpenSearchSocket(const sockaddr_in& i_local, bool i_bBroadcast)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        LOG_ERROR("open socket failed %d:%s", errno, strerror(errno));
        return -1;
    }
    if (i_bBroadcast)
    {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&i_local), sizeof(i_local)) != 0)
    {
        LOG_ERROR("bind the socket to <0x%x> failed %d:%s", unsigned(ntohl(i_local.sin_addr.s_addr)), errno,
                  strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Replaces every byte outside 0x20..0x7e with '?' so device-supplied text can be logged.
std::string Printable(const std::string& i_str)
{
    std::string strOut;
    for (unsigned char c : i_str)
    {
        strOut += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    }
    return strOut;
}
} // namespace

// ---- Device-list push limiter ----------------------------------------------------------------------

Bool16 DevListChanged()
{
    // Callers hold g_mtxDevice. With a limit of 3 and the tick at 3, a change pushes at once and
    // resets the tick to 0. A change at tick 0, 1 or 2 only sets the pending flag, and DevListTick
    // pushes it when the tick reaches 3.
    if (g_s32DevListTick == g_s32DevListMsgTime)
    {
        g_s32DevListTick = 0;
        return true;
    }
    g_bDevListPending = true;
    return false;
}

Bool16 DevListTick()
{
    // Once the tick equals the limit, it stays there until the next change, so idle timeouts never
    // push.
    if (g_s32DevListTick == g_s32DevListMsgTime)
    {
        return false;
    }
    ++g_s32DevListTick;
    if (g_s32DevListTick == g_s32DevListMsgTime && g_bDevListPending)
    {
        g_s32DevListTick = 0;
        g_bDevListPending = false;
        return true;
    }
    return false;
}

void PushDeviceList()
{
    // The task sends once and ends itself.
    CSendCastor* pPush = new CSendCastor();
    // Called after g_mtxDevice is released by every caller here.
    pPush->Signal(Task::kStartEvent);
}

void RemoveDevice(const std::string& i_strName, const CTCPWorkTask* i_pSession)
{
    LOG_INFO("remove device name:%s ", i_strName.c_str());
    Bool16 bPush = false;
    {
        OSMutexLocker locker(&g_mtxDevice);
        auto it = g_mapDevice.find(i_strName);
        // A null session removes the entry unconditionally. Otherwise the entry is removed only if
        // it still belongs to that session, so a session that no longer owns the name leaves the
        // current entry in place.
        if (it != g_mapDevice.end() && (i_pSession == nullptr || it->second.m_pSession == i_pSession))
        {
            g_mapDevice.erase(it);
            bPush = DevListChanged();
        }
    }
    if (bPush)
    {
        PushDeviceList();
    }
}

// ---- Search replies --------------------------------------------------------------------------------

Bool16 DecodeSearchReply(const char* i_pData, UInt32 i_u32Len, T_SearchInfo* o_pInfo)
{
    // Only replies of exactly KXCMD_SEARCH_REPLY_SIZE bytes are decoded. The name sits at offset
    // 40 (up to 63 bytes), and an empty or non-plain name drops the whole reply.
    if (i_u32Len != KXCMD_SEARCH_REPLY_SIZE)
    {
        return false;
    }
    *o_pInfo = T_SearchInfo();
    o_pInfo->strName = FieldText(i_pData + 40, 63);
    if (o_pInfo->strName.empty() || !IsPlainText(o_pInfo->strName))
    {
        LOG_WARN("search reply with the device name <%s> dropped: not a plain name",
                 Printable(o_pInfo->strName).c_str());
        return false;
    }
    if (ReadLe32(i_pData + 104) == kSearchMagic)
    {
        // With the magic present, the count at offset 108 selects the extras. Extra1 (offset 112,
        // 31 bytes) needs a count of at least 1. Extra2 (offset 144, 32 bytes) needs a count of at
        // least 2 and a name containing "TQ527M-".
        SInt32 s32Count = SInt32(ReadLe32(i_pData + 108));
        if (s32Count > 0)
        {
            o_pInfo->strExtra1 = FieldText(i_pData + 112, 31);
        }
        if (s32Count > 1 && o_pInfo->strName.find("TQ527M-") != std::string::npos)
        {
            o_pInfo->strExtra2 = FieldText(i_pData + 144, 32);
        }
        // A non-plain extra is cleared rather than dropping the reply, so the device is still
        // added.
        for (std::string* pstrExtra : {&o_pInfo->strExtra1, &o_pInfo->strExtra2})
        {
            if (!IsPlainText(*pstrExtra))
            {
                LOG_WARN("extra text <%s> of <%s> dropped: not plain", Printable(*pstrExtra).c_str(),
                         o_pInfo->strName.c_str());
                pstrExtra->clear();
            }
        }
        return true;
    }
    // Without the magic, only names containing a TQ74-class prefix get a version, taken from 15
    // bytes at offset 136.
    for (const char* pszModel : s_aszTQ74Class)
    {
        if (o_pInfo->strName.find(pszModel) != std::string::npos)
        {
            o_pInfo->strVersion = Printable(FieldText(i_pData + 136, 15));
            break;
        }
    }
    return true;
}

// "all" matches every interface, and "eth0" or "eth1" match by case-insensitive prefix. Any other
// filter falls back to "eth1", so "wlan0" matches only names starting with eth1.
Bool16 MatchInterface(const std::string& i_strFilter, const char* i_pszIfName)
{
    if (i_strFilter == "all")
    {
        return true;
    }
    const std::string& strPrefix = (i_strFilter == "eth0" || i_strFilter == "eth1") ? i_strFilter : "eth1";
    return strncasecmp(i_pszIfName, strPrefix.c_str(), strPrefix.size()) == 0;
}

// ---- The search task -------------------------------------------------------------------------------

CDeviceSearchTask::CDeviceSearchTask(const std::string& i_strEth, const std::string& i_strMulti,
                                     const std::string& i_strBroadcast)
    : m_pMultiSocket(nullptr), m_timeoutTask(this), m_strEth(i_strEth), m_strMulti(i_strMulti),
      m_strBroadcast(i_strBroadcast), m_pBroadSocket(nullptr)
{
}

CDeviceSearchTask::~CDeviceSearchTask()
{
    delete m_pMultiSocket;
    delete m_pBroadSocket;
}

// Returning -1 on kill ends the task. Start reads the push limit and opens the reply sockets. Read
// drains the open sockets and then re-arms them. Each timeout ticks the push limiter, retries
// missing sockets, sends a search and re-arms the 1000 ms timer.
SInt64 CDeviceSearchTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        ReadDevListMsgTime();
        ProcessStartEvent();
    }
    if (u32Events & kReadEvent)
    {
        OS_Error err = EAGAIN;
        do
        {
            if (m_pMultiSocket != nullptr)
            {
                err = RecvMulticastReply();
            }
            if (m_pBroadSocket != nullptr)
            {
                err = RecvBroadcastReply();
            }
        } while ((m_pMultiSocket != nullptr || m_pBroadSocket != nullptr) && err == OS_NoErr);
        for (UDPSocket* pSocket : {m_pMultiSocket, m_pBroadSocket})
        {
            if (pSocket != nullptr)
            {
                pSocket->RequestEvent(EV_RE);
            }
        }
    }
    if (u32Events & kTimeoutEvent)
    {
        Bool16 bPush;
        {
            OSMutexLocker locker(&g_mtxDevice);
            bPush = DevListTick();
        }
        if (bPush)
        {
            PushDeviceList();
        }
        OpenReplySockets();
        SendSearch();
        m_timeoutTask.SetTimeout(kSearchPeriodMs);
    }
    return 0;
}

// The limit defaults to 1 when the XML fails to load or lacks the parameter. The tick is set equal
// to the limit, so the first change after start pushes at once. The result is 0, the load error
// code, or -1 when the parameter is missing.
SInt32 CDeviceSearchTask::ReadDevListMsgTime()
{
    CXmlConfig config(KXCMD_SERVER_XML);
    SInt32 s32Err = config.Load();
    SInt32 s32Limit = 1;
    if (s32Err != 0)
    {
        LOG_ERROR("######Parse the xml failed: <%s>", CXmlConfig::ErrorName(s32Err));
    }
    else
    {
        char szValue[33] = {0};
        if (config.GetParam("VAR", "devlistmsgtime", szValue, sizeof(szValue)) == 1)
        {
            LOG_INFO("GOT the value: <%s>", szValue);
            s32Limit = std::atoi(szValue);
            // 0 or less would push every change at once and never tick: the limit is at least one tick.
            if (s32Limit < 1)
            {
                LOG_WARN("devlistmsgtime <%s> below 1; 1 is used", szValue);
                s32Limit = 1;
            }
        }
        else
        {
            LOG_WARN("there is no such parameter: VAR <devlistmsgtime>");
            s32Err = -1;
        }
    }
    OSMutexLocker locker(&g_mtxDevice);
    g_s32DevListTick = s32Limit;
    g_s32DevListMsgTime = s32Limit;
    return s32Err;
}

void CDeviceSearchTask::ProcessStartEvent()
{
    OpenReplySockets();
    m_timeoutTask.SetTimeout(kSearchPeriodMs);
}

// A reply socket is opened only when its switch string is exactly "true" and the socket is not
// open yet. Each socket is bound to any address on its reply port.
void CDeviceSearchTask::OpenReplySockets()
{
    struct T_Reply
    {
        const std::string& strSwitch;
        UDPSocket** ppSocket;
        UInt16 u16Port;
        bool bBroadcast;
    };
    const T_Reply aReplies[] = {{m_strMulti, &m_pMultiSocket, kMultiReplyPort, false},
                                {m_strBroadcast, &m_pBroadSocket, kBroadReplyPort, true}};
    for (const T_Reply& reply : aReplies)
    {
        // On any failure the socket is deleted and its pointer stays null, so the next timeout
        // tries again.
        if (reply.strSwitch != "true" || *reply.ppSocket != nullptr)
        {
            continue;
        }
        // A socket that cannot be had now is tried again at the next search tick.
        UDPSocket* pSocket = new UDPSocket(this, Socket::kNonBlockingSocketType);
        OS_Error s32Err = pSocket->Open();
        if (OS_NoErr == s32Err)
        {
            s32Err = pSocket->SetSocketRcvBufSize(kReplyRcvBuf);
        }
        if (OS_NoErr == s32Err && reply.bBroadcast)
        {
            int one = 1;
            setsockopt(pSocket->GetSocketFD(), SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
        }
        if (OS_NoErr == s32Err)
        {
            s32Err = pSocket->Bind(INADDR_ANY, reply.u16Port);
        }
        if (OS_NoErr != s32Err)
        {
            LOG_ERROR("search reply socket of port %u not available (%s); tried again later",
                      unsigned(reply.u16Port), strerror(s32Err));
            delete pSocket;
            continue;
        }
        *reply.ppSocket = pSocket;
        pSocket->RequestEvent(EV_RE);
    }
}

OS_Error CDeviceSearchTask::RecvMulticastReply()
{
    return RecvReply(m_pMultiSocket);
}

OS_Error CDeviceSearchTask::RecvBroadcastReply()
{
    return RecvReply(m_pBroadSocket);
}

// The buffer is exactly one reply long, and the length received is passed on so DecodeSearchReply
// can check it.
OS_Error CDeviceSearchTask::RecvReply(UDPSocket* i_pSocket)
{
    char aBuf[KXCMD_SEARCH_REPLY_SIZE];
    UInt32 u32Addr = 0, u32Len = 0;
    UInt16 u16Port = 0;
    OS_Error err = i_pSocket->RecvFrom(&u32Addr, &u16Port, aBuf, sizeof(aBuf), &u32Len);
    if (err != OS_NoErr)
    {
        if (err != EAGAIN)
        {
            LOG_ERROR("Udp Recv fail %d", err);
        }
        return err;
    }
    ProcessSearchReply(u32Addr, aBuf, u32Len);
    return OS_NoErr;
}

// A decoded reply must come from a searched subnet. Known names are never replaced: if the address
// differs, only a warning is logged. Names containing RM417 or rm417 are ignored. New devices are
// refused once the map holds KXCMD_MAX_DEVICES.
void CDeviceSearchTask::ProcessSearchReply(UInt32 i_u32Addr, const char* i_pData, UInt32 i_u32Len)
{
    T_SearchInfo info;
    if (!DecodeSearchReply(i_pData, i_u32Len, &info))
    {
        return;
    }
    if (!InSearchedSubnet(i_u32Addr))
    {
        LOG_DEBUG("search reply of <%s> from 0x%x outside the searched networks; ignored",
                  info.strName.c_str(), i_u32Addr);
        return;
    }
    Bool16 bPush = false;
    {
        OSMutexLocker locker(&g_mtxDevice);
        auto it = g_mapDevice.find(info.strName);
        if (it != g_mapDevice.end())
        {
            if (it->second.m_u32Ip != i_u32Addr)
            {
                LOG_WARN("detect exist device name:%s, ip:0x%x , recv ip:0x%x", info.strName.c_str(),
                         it->second.m_u32Ip, i_u32Addr);
            }
            return;
        }
        if (info.strName.find("RM417") != std::string::npos ||
            info.strName.find("rm417") != std::string::npos)
        {
            return;
        }
        if (g_mapDevice.size() >= KXCMD_MAX_DEVICES)
        {
            LOG_WARN("device map full (%u devices); <%s> not added", unsigned(KXCMD_MAX_DEVICES),
                     info.strName.c_str());
            return;
        }
        if (!info.strExtra2.empty())
        {
            LOG_INFO("TQ527M is finded: <%s>", info.strExtra2.c_str());
        }
        if (!info.strVersion.empty())
        {
            LOG_INFO("device name:<%s>, ip:<0x%x> Got Version<%s>", info.strName.c_str(), i_u32Addr,
                     info.strVersion.c_str());
        }
        // The node gets its own session task, started before insertion, carrying the version read
        // from the reply.
        T_DeviceNode node{info.strName, info.strExtra1, info.strExtra2, i_u32Addr, nullptr};
        node.m_pSession = new CTCPWorkTask(info.strName, i_u32Addr);
        node.m_pSession->SetVersion(info.strVersion);
        node.m_pSession->Signal(kStartEvent);
        g_mapDevice[info.strName] = node;
        LOG_INFO("detect new device name:%s, ip:0x%x ", info.strName.c_str(), i_u32Addr);
        bPush = DevListChanged();
    }
    if (bPush)
    {
        PushDeviceList();
    }
}

// This is used only when the subnet list is empty, for example for a reply that arrives before the
// first SendSearch. SendSearch rebuilds the list each round. Interfaces without a netmask and the
// loopback address are left out.
void CDeviceSearchTask::RefreshSubnets()
{
    // The search itself reads the interfaces each round; this keeps their networks for the replies.
    m_vecSubnets.clear();
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        return;
    }
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next)
    {
        if (p->ifa_addr == nullptr || p->ifa_netmask == nullptr || p->ifa_addr->sa_family != AF_INET ||
            !MatchInterface(m_strEth, p->ifa_name))
        {
            continue;
        }
        UInt32 u32Addr = ntohl(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        UInt32 u32Mask = ntohl(reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr);
        if (u32Addr != INADDR_LOOPBACK)
        {
            m_vecSubnets.emplace_back(u32Addr, u32Mask);
        }
    }
    freeifaddrs(pList);
}

Bool16 CDeviceSearchTask::InSearchedSubnet(UInt32 i_u32Addr)
{
    if (m_vecSubnets.empty())
    {
        RefreshSubnets();
    }
    for (const auto& subnet : m_vecSubnets)
    {
        if ((i_u32Addr & subnet.second) == (subnet.first & subnet.second))
        {
            return true;
        }
    }
    return false;
}

void CDeviceSearchTask::SendSearch()
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        perror("getifaddrs");
        // Other threads still run: end at once, without running the destructors of the globals.
        std::fflush(nullptr);
        // A failed getifaddrs ends the whole process with status 1.
        _exit(1);
    }
    const char aRequest[8] = {0};
    m_vecSubnets.clear();
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next)
    {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET ||
            !MatchInterface(m_strEth, p->ifa_name))
        {
            continue;
        }
        sockaddr_in local = *reinterpret_cast<sockaddr_in*>(p->ifa_addr);
        UInt32 u32Local = ntohl(local.sin_addr.s_addr);
        if (u32Local == INADDR_LOOPBACK)
        {
            continue;
        }
        if (p->ifa_netmask != nullptr)
        {
            m_vecSubnets.emplace_back(u32Local,
                                      ntohl(reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr));
        }
        // Port 0 lets each request socket take an ephemeral port bound to this interface's
        // address.
        local.sin_port = 0;
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        if (m_strMulti == "true")
        {
            int fd = OpenSearchSocket(local, false);
            if (fd < 0)
            {
                continue;
            }
            dest.sin_addr.s_addr = htonl(0xE1010000); // 225.1.0.0
            dest.sin_port = htons(kMultiSearchPort);
            if (sendto(fd, aRequest, sizeof(aRequest), 0, reinterpret_cast<sockaddr*>(&dest), sizeof(dest)) <
                0)
            {
                LOG_ERROR("Udp Send fail %d", errno);
            }
            close(fd);
        }
        if (m_strBroadcast == "true")
        {
            int fd = OpenSearchSocket(local, true);
            if (fd < 0)
            {
                continue;
            }
            // The request goes to the limited broadcast address first, then to the interface's own
            // broadcast address read via SIOCGIFBRDADDR.
            dest.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            dest.sin_port = htons(kBroadSearchPort);
            if (sendto(fd, aRequest, sizeof(aRequest), 0, reinterpret_cast<sockaddr*>(&dest), sizeof(dest)) <
                0)
            {
                LOG_ERROR("Udp Send1 fail %d", errno);
            }
            // A separate socket is used only for the broadcast-address query. It is closed whether
            // or not the query succeeds.
            int fdQuery = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq ifr{};
            std::strncpy(ifr.ifr_name, p->ifa_name, IFNAMSIZ - 1);
            if (fdQuery < 0 || ioctl(fdQuery, SIOCGIFBRDADDR, &ifr) != 0)
            {
                LOG_ERROR("%s", strerror(errno));
            }
            else
            {
                dest.sin_addr = reinterpret_cast<sockaddr_in*>(&ifr.ifr_broadaddr)->sin_addr;
                if (sendto(fd, aRequest, sizeof(aRequest), 0, reinterpret_cast<sockaddr*>(&dest),
                           sizeof(dest)) < 0)
                {
                    LOG_ERROR("Udp Send2 fail %d", errno);
                }
            }
            if (fdQuery >= 0)
            {
                close(fdQuery);
            }
            close(fd);
        }
    }
    freeifaddrs(pList);
}
