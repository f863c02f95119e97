// Interface address look-up through getifaddrs.
#include "ifaddr.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace
{
// False when the interfaces cannot be listed; o_pu32Addr (host order) is 0 when none matches.
bool FindIfAddr(const char* i_pszName, UInt32* o_pu32Addr)
{
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        perror("getifaddrs");
        return false;
    }
    *o_pu32Addr = FindIfAddrInList(pList, i_pszName);
    freeifaddrs(pList);
    return true;
}
} // namespace

// This is a prefix match: "eth" matches "eth0". A null or empty name matches every interface,
// giving the list's first IPv4 address. The result is in host order.
UInt32 FindIfAddrInList(const struct ifaddrs* i_pList, const char* i_pszName)
{
    // The first IPv4 address of an interface whose name begins with i_pszName.
    size_t nNameLen = i_pszName ? strlen(i_pszName) : 0;
    for (const struct ifaddrs* p = i_pList; p != nullptr; p = p->ifa_next)
    {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || p->ifa_name == nullptr)
        {
            continue;
        }
        if (strncmp(p->ifa_name, i_pszName ? i_pszName : "", nNameLen) != 0)
        {
            continue;
        }
        return ntohl(reinterpret_cast<const struct sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
    }
    return 0;
}

Bool16 GetIfAddrStr(const char* i_pszName, char o_szAddr[16])
{
    memset(o_szAddr, 0, 16);
    UInt32 u32Addr = 0;
    bool bListed = FindIfAddr(i_pszName, &u32Addr);
    struct in_addr stAddr;
    stAddr.s_addr = htonl(u32Addr);
    inet_ntop(AF_INET, &stAddr, o_szAddr, 16);
    // The result tells whether the interfaces could be listed, not whether one matched.
    return bListed;
}

Bool16 GetIfAddr(const char* i_pszName, UInt32* o_pu32Addr)
{
    UInt32 u32Addr = 0;
    // When listing fails, the output is left untouched. When listing succeeds but nothing matches,
    // it is set to 0.
    if (!FindIfAddr(i_pszName, &u32Addr))
    {
        return false;
    }
    *o_pu32Addr = u32Addr;
    return true;
}

UInt32 GetIfAddr(const char* i_pszName)
{
    UInt32 u32Addr = 0;
    // Both a listing failure and no match give 0.
    FindIfAddr(i_pszName, &u32Addr);
    return u32Addr;
}
