// Address helpers of the library: dotted text to address, multicast test, the local IPv4 addresses.
// Addresses are in host order.
#ifndef SOCKETUTILS_H
#define SOCKETUTILS_H

#include "OSHeaders.h"

class SocketUtils
{
  public:
    // Ignores SIGPIPE (a peer that closes must never end the program) and reads the local IPv4
    // addresses. The argument is accepted for compatibility; names are never looked up.
    static void Initialize(Bool16 i_bLookupDNSName = false);

    // Sets SIGPIPE to be ignored; for programs that do not call Initialize.
    static void IgnoreSigPipe();

    // Dotted text to address; 0xFFFFFFFF (INADDR_NONE) for null or malformed text.
    static UInt32 ConvertStringToAddr(const char* i_pszDotted);
    static Bool16 IsMulticastIPAddr(UInt32 i_u32Addr) { return (i_u32Addr & 0xF0000000u) == 0xE0000000u; }

    // The IPv4 addresses of the interfaces that were up at Initialize, in the system's order.
    static UInt32 GetNumIPAddrs();
    static UInt32 GetIPAddr(UInt32 i_u32Index);
    static Bool16 IsLocalIPAddr(UInt32 i_u32Addr);
};

#endif
