// Address helpers of the library.
#include "SocketUtils.h"

#include "OSMutex.h"

#include <arpa/inet.h>
#include <csignal>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <vector>

namespace
{
// Made on first use and never deleted, as AddrList is, so both outlive other statics.
OSMutex& AddrMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

std::vector<UInt32>& AddrList()
{
    static std::vector<UInt32>* s_pList = new std::vector<UInt32>();
    return *s_pList;
}
} // namespace

void SocketUtils::Initialize(Bool16 /*i_bLookupDNSName*/)
{
    IgnoreSigPipe();

    // The list is built without the lock and swapped in at the end, so readers never see a partial
    // list; if getifaddrs fails, the stored list becomes empty.
    std::vector<UInt32> vecAddrs;
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) == 0)
    {
        for (struct ifaddrs* p = pList; p != nullptr; p = p->ifa_next)
        {
            // Entries can lack an address; only IPv4 entries of interfaces that are up are kept,
            // one per address, so an interface with two addresses adds two.
            if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP))
            {
                continue;
            }
            vecAddrs.push_back(ntohl(((struct sockaddr_in*)p->ifa_addr)->sin_addr.s_addr));
        }
        freeifaddrs(pList);
    }
    OSMutexLocker locker(&AddrMutex());
    AddrList().swap(vecAddrs);
}

void SocketUtils::IgnoreSigPipe()
{
    signal(SIGPIPE, SIG_IGN);
}

UInt32 SocketUtils::ConvertStringToAddr(const char* i_pszDotted)
{
    struct in_addr addr;
    if (i_pszDotted == nullptr || inet_aton(i_pszDotted, &addr) == 0)
    {
        return INADDR_NONE;
    }
    return ntohl(addr.s_addr);
}

UInt32 SocketUtils::GetNumIPAddrs()
{
    OSMutexLocker locker(&AddrMutex());
    return (UInt32)AddrList().size();
}

UInt32 SocketUtils::GetIPAddr(UInt32 i_u32Index)
{
    OSMutexLocker locker(&AddrMutex());
    // An index past the end gives 0.
    return i_u32Index < AddrList().size() ? AddrList()[i_u32Index] : 0;
}

Bool16 SocketUtils::IsLocalIPAddr(UInt32 i_u32Addr)
{
    OSMutexLocker locker(&AddrMutex());
    for (UInt32 u32Addr : AddrList())
    {
        if (u32Addr == i_u32Addr)
        {
            return true;
        }
    }
    return false;
}
