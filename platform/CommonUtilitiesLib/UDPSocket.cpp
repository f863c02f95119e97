// Datagram socket of the library.
#include "UDPSocket.h"

#include "MyAssert.h"

#include <cerrno>
#include <cstring>

namespace
{
// Joins (IP_ADD_MEMBERSHIP) or leaves (IP_DROP_MEMBERSHIP) a group on an interface.
OS_Error SetMembership(int i_nFd, int i_nOption, UInt32 i_u32Group, UInt32 i_u32InterfaceAddr)
{
    struct ip_mreq req;
    // ip_mreq takes network order, so the host-order group and interface are converted here.
    req.imr_multiaddr.s_addr = htonl(i_u32Group);
    req.imr_interface.s_addr = htonl(i_u32InterfaceAddr);
    if (setsockopt(i_nFd, IPPROTO_IP, i_nOption, &req, sizeof(req)) != 0)
    {
        // The failing errno is returned as the OS_Error, for example for leaving a group that was
        // never joined.
        return errno;
    }
    return OS_NoErr;
}
} // namespace

UDPSocket::UDPSocket(Task* i_pNotifyTask, UInt32 i_u32Flags) : Socket(i_pNotifyTask, i_u32Flags)
{
    // Zeroed so the field holds no stale bytes before the first datagram arrives.
    memset(&fMsgAddr, 0, sizeof(fMsgAddr));
}

OS_Error UDPSocket::RecvFrom(UInt32* o_pu32RemoteAddr, UInt16* o_pu16RemotePort, void* o_pBuffer,
                             UInt32 i_u32Size, UInt32* o_pu32Length)
{
    KX_ASSERT(o_pu32RemoteAddr != nullptr && o_pu16RemotePort != nullptr && o_pu32Length != nullptr);
    // Reset on each call because recvfrom writes the actual address length back into it.
    socklen_t len = sizeof(fMsgAddr);
    // The sender lands in the shared fMsgAddr member, so calls on one socket from two threads
    // would overwrite each other's sender.
    ssize_t n = recvfrom(fFileDesc, o_pBuffer, i_u32Size, 0, (struct sockaddr*)&fMsgAddr, &len);
    if (n < 0)
    {
        // On error the outputs are left untouched, for example EAGAIN when nothing is waiting on a
        // non-blocking socket.
        return errno;
    }
    *o_pu32RemoteAddr = ntohl(fMsgAddr.sin_addr.s_addr);
    *o_pu16RemotePort = ntohs(fMsgAddr.sin_port);
    *o_pu32Length = (UInt32)n;
    return OS_NoErr;
}

OS_Error UDPSocket::SendTo(UInt32 i_u32RemoteAddr, UInt16 i_u16RemotePort, const void* i_pData,
                           UInt32 i_u32Length)
{
    KX_ASSERT(i_pData != nullptr);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(i_u16RemotePort);
    addr.sin_addr.s_addr = htonl(i_u32RemoteAddr);
    // MSG_NOSIGNAL makes a failure come back as errno instead of raising SIGPIPE.
    if (sendto(fFileDesc, i_pData, i_u32Length, MSG_NOSIGNAL, (struct sockaddr*)&addr, sizeof(addr)) < 0)
    {
        return errno;
    }
    return OS_NoErr;
}

OS_Error UDPSocket::JoinMulticast(UInt32 i_u32Group, UInt32 i_u32InterfaceAddr)
{
    return SetMembership(fFileDesc, IP_ADD_MEMBERSHIP, i_u32Group, i_u32InterfaceAddr);
}

OS_Error UDPSocket::LeaveMulticast(UInt32 i_u32Group, UInt32 i_u32InterfaceAddr)
{
    return SetMembership(fFileDesc, IP_DROP_MEMBERSHIP, i_u32Group, i_u32InterfaceAddr);
}

OS_Error UDPSocket::SetMulticastInterface(UInt32 i_u32InterfaceAddr)
{
    struct in_addr addr;
    addr.s_addr = htonl(i_u32InterfaceAddr);
    // IP_MULTICAST_IF picks the interface for outgoing multicast; an address of 0 (INADDR_ANY)
    // leaves the choice to the kernel.
    if (setsockopt(fFileDesc, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof(addr)) != 0)
    {
        return errno;
    }
    return OS_NoErr;
}
