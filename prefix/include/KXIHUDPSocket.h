// Datagram socket of pool N: one datagram per receive, with the sender's address and port.
#ifndef KXIHUDPSOCKET_H
#define KXIHUDPSOCKET_H

#include "KXIHSocket.h"

// Adds a datagram Open, RecvFrom and SendTo to the pool-bound socket. Addresses and ports go in
// and out in host byte order and are converted to and from network order here.
template <SInt32 N> class KXIHUDPSocket : public KXIHSocket<N>
{
  public:
    KXIHUDPSocket(KXIHTask<N>* i_pTask, UInt32 i_u32Flags) : KXIHSocket<N>(i_pTask, i_u32Flags)
    {
        memset(&m_stSenderAddr, 0, sizeof(m_stSenderAddr));
    }
    ~KXIHUDPSocket() override { this->CleanupWhenAuto(); }

    using KXIHSocket<N>::Open;
    OS_Error Open() { return KXIHSocket<N>::Open(SOCK_DGRAM); }

    // One datagram of at most the size; EAGAIN (11) when none is waiting on a non-blocking socket.
    OS_Error RecvFrom(UInt32* o_pu32Addr, UInt16* o_pu16Port, void* o_pBuffer, UInt32 i_u32Size,
                      UInt32* o_pu32Length)
    {
        KX_ASSERT(o_pu32Addr != nullptr && o_pu16Port != nullptr && o_pu32Length != nullptr);
        // recvfrom overwrites len with the real length of the sender address, so it is reset to
        // the full structure size on every call.
        socklen_t len = sizeof(m_stSenderAddr);
        ssize_t n =
            recvfrom(this->m_s32FileDesc, o_pBuffer, i_u32Size, 0, (struct sockaddr*)&m_stSenderAddr, &len);
        // On failure the three out-values keep their old contents, and errno itself is returned as
        // the result.
        if (n < 0)
        {
            return errno;
        }
        *o_pu32Addr = ntohl(m_stSenderAddr.sin_addr.s_addr);
        *o_pu16Port = ntohs(m_stSenderAddr.sin_port);
        *o_pu32Length = (UInt32)n;
        return OS_NoErr;
    }

    OS_Error SendTo(UInt32 i_u32Addr, UInt16 i_u16Port, const void* i_pData, UInt32 i_u32Length)
    {
        KX_ASSERT(i_pData != nullptr);
        struct sockaddr_in stAddr;
        memset(&stAddr, 0, sizeof(stAddr));
        stAddr.sin_family = AF_INET;
        stAddr.sin_port = htons(i_u16Port);
        stAddr.sin_addr.s_addr = htonl(i_u32Addr);
        // MSG_NOSIGNAL keeps a failing send from raising SIGPIPE. Only a negative result counts as
        // a failure.
        if (sendto(this->m_s32FileDesc, i_pData, i_u32Length, MSG_NOSIGNAL, (struct sockaddr*)&stAddr,
                   sizeof(stAddr)) < 0)
        {
            return errno;
        }
        return OS_NoErr;
    }

  private:
    // Filled by each RecvFrom and read back at once; no other member uses it.
    struct sockaddr_in m_stSenderAddr;
};

#endif
