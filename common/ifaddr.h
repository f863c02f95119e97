// IPv4 address of a network interface, found by the start of its name ("eth1" also matches eth10 and
// eth1:0), in the order getifaddrs lists the interfaces.
#ifndef IFADDR_H
#define IFADDR_H

#include "OSHeaders.h"

struct ifaddrs;

// Dotted address into o_szAddr (cleared first), "0.0.0.0" when no interface matches. False, with
// "0.0.0.0", when the interfaces cannot be listed.
Bool16 GetIfAddrStr(const char* i_pszName, char o_szAddr[16]);

// Address in host order, 0 when no interface matches. False, leaving o_pu32Addr unchanged, when the
// interfaces cannot be listed.
Bool16 GetIfAddr(const char* i_pszName, UInt32* o_pu32Addr);

// Address in host order; 0 when none matches or on failure.
UInt32 GetIfAddr(const char* i_pszName);

// The same match in a list that getifaddrs made; 0 when none matches.
UInt32 FindIfAddrInList(const struct ifaddrs* i_pList, const char* i_pszName);

#endif
