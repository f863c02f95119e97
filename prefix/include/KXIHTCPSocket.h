// Stream socket of pool N that connects out.
#ifndef KXIHTCPSOCKET_H
#define KXIHTCPSOCKET_H

#include "KXIHSocket.h"

template <SInt32 N> class KXIHTCPSocket : public KXIHSocket<N>
{
  public:
    KXIHTCPSocket(KXIHTask<N>* i_pTask, UInt32 i_u32Flags) : KXIHSocket<N>(i_pTask, i_u32Flags)
    {
        memset(&m_stRemoteAddr, 0, sizeof(m_stRemoteAddr));
    }
    ~KXIHTCPSocket() override { this->CleanupWhenAuto(); }

    using KXIHSocket<N>::Open;
    OS_Error Open() { return KXIHSocket<N>::Open(SOCK_STREAM); }

    // Marks the socket connected whatever the outcome; a non-blocking connect answers EINPROGRESS
    // (115) while it is being made. The next event, Send or Read tell whether it came about.
    OS_Error Connect(UInt32 i_u32Addr, UInt16 i_u16Port)
    {
        memset(&m_stRemoteAddr, 0, sizeof(m_stRemoteAddr));
        m_stRemoteAddr.sin_family = AF_INET;
        m_stRemoteAddr.sin_port = htons(i_u16Port);
        m_stRemoteAddr.sin_addr.s_addr = htonl(i_u32Addr);
        this->m_u32State |= KXIHSocket<N>::kConnected;
        if (connect(this->m_s32FileDesc, (struct sockaddr*)&m_stRemoteAddr, sizeof(m_stRemoteAddr)) != 0)
        {
            int err = errno;
            m_stRemoteAddr.sin_port = 0;
            m_stRemoteAddr.sin_addr.s_addr = 0;
            return err;
        }
        return OS_NoErr;
    }

    UInt32 GetRemoteAddr() const { return ntohl(m_stRemoteAddr.sin_addr.s_addr); }
    UInt16 GetRemotePort() const { return ntohs(m_stRemoteAddr.sin_port); }

  private:
    struct sockaddr_in m_stRemoteAddr;
};

#endif
