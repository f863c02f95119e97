// IPv4 socket of pool N: an event context whose task is signalled with the read event 0x10 when the
// socket is ready. Addresses and ports are in host order; errors are errno values (0 success).
#ifndef KXIHSOCKET_H
#define KXIHSOCKET_H

#include "KXIHEventContext.h"
#include "KXIHTask.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

template <SInt32 N> class KXIHSocket : public KXIHEventContext<N>
{
  public:
    enum : UInt32
    {
        kNonBlockingSocketType = 0x1,
        kBound = 0x4,
        kConnected = 0x8,
    };

    // Creates the pool's event thread, once; StartThread starts it, once. Start-up calls
    // KXIHev<N>::StartEvents, Initialize and StartThread in this order.
    static void Initialize()
    {
        OSMutexLocker locker(&InitMutex());
        if (s_pEventThread == nullptr)
        {
            s_pEventThread = new KXIHEventThread<N>();
        }
    }
    static void StartThread()
    {
        OSMutexLocker locker(&InitMutex());
        KX_ASSERT(s_pEventThread != nullptr);
        if (!s_bThreadStarted)
        {
            s_bThreadStarted = true;
            s_pEventThread->Start();
        }
    }
    static KXIHEventThread<N>* GetEventThread()
    {
        OSMutexLocker locker(&InitMutex());
        return s_pEventThread;
    }

    KXIHSocket(KXIHTask<N>* i_pTask, UInt32 i_u32Flags)
        : KXIHEventContext<N>(-1, GetEventThread()), m_u32State(i_u32Flags)
    {
        this->SetTask(i_pTask);
        memset(&m_stLocalAddr, 0, sizeof(m_stLocalAddr));
    }
    ~KXIHSocket() override { this->CleanupWhenAuto(); }

    // Creates an AF_INET socket of the type. A descriptor select() could not watch is refused:
    // logged, closed, EMFILE returned.
    OS_Error Open(int i_s32Type)
    {
        KX_ASSERT(this->m_s32FileDesc == -1);
        int fd = socket(AF_INET, i_s32Type, 0);
        if (fd < 0)
        {
            return errno;
        }
        if (fd >= FD_SETSIZE)
        {
            LOG_ERROR("pool %d refuses socket descriptor %d: select() watches only 0 to %d", (int)N, fd,
                      FD_SETSIZE - 1);
            close(fd);
            return EMFILE;
        }
        if (m_u32State & kNonBlockingSocketType)
        {
            this->InitNonBlocking(fd);
        }
        else
        {
            this->m_s32FileDesc = fd;
        }
        return OS_NoErr;
    }

    OS_Error Bind(UInt32 i_u32Addr, UInt16 i_u16Port)
    {
        memset(&m_stLocalAddr, 0, sizeof(m_stLocalAddr));
        m_stLocalAddr.sin_family = AF_INET;
        m_stLocalAddr.sin_port = htons(i_u16Port);
        m_stLocalAddr.sin_addr.s_addr = htonl(i_u32Addr);
        if (bind(this->m_s32FileDesc, (struct sockaddr*)&m_stLocalAddr, sizeof(m_stLocalAddr)) != 0)
        {
            int err = errno;
            m_stLocalAddr.sin_port = 0;
            m_stLocalAddr.sin_addr.s_addr = 0;
            return err;
        }
        socklen_t len = sizeof(m_stLocalAddr);
        getsockname(this->m_s32FileDesc, (struct sockaddr*)&m_stLocalAddr, &len);
        m_u32State |= kBound;
        return OS_NoErr;
    }

    OS_Error SetSocketRcvBufSize(UInt32 i_u32Size)
    {
        int size = (int)i_u32Size;
        return setsockopt(this->m_s32FileDesc, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0 ? OS_NoErr
                                                                                                : errno;
    }

    void SetSocketBufSize(UInt32 i_u32Size)
    {
        int size = (int)i_u32Size;
        int err = setsockopt(this->m_s32FileDesc, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        KX_ASSERTV(err == 0, errno);
    }

    void ReuseAddr()
    {
        int one = 1;
        int err = setsockopt(this->m_s32FileDesc, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        KX_ASSERTV(err == 0, errno);
    }

    Bool16 IsConnected() const { return (m_u32State & kConnected) != 0; }
    Bool16 IsBound() const { return (m_u32State & kBound) != 0; }
    UInt32 GetLocalAddr() const { return ntohl(m_stLocalAddr.sin_addr.s_addr); }
    UInt16 GetLocalPort() const { return ntohs(m_stLocalAddr.sin_port); }

    // ENOTCONN (107) without sending when not connected. EAGAIN (11) keeps the connection, any
    // other error ends it. Never raises SIGPIPE.
    OS_Error Send(const char* i_pData, UInt32 i_u32Length, UInt32* o_pu32Sent)
    {
        KX_ASSERT(i_pData != nullptr);
        if (!(m_u32State & kConnected))
        {
            return ENOTCONN;
        }
        ssize_t n;
        do
        {
            n = send(this->m_s32FileDesc, i_pData, i_u32Length, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
        {
            return Failed(errno);
        }
        if (o_pu32Sent != nullptr)
        {
            *o_pu32Sent = (UInt32)n;
        }
        return OS_NoErr;
    }

    // ENOTCONN (107) when not connected, or when the peer closed (0 bytes) and from then on.
    OS_Error Read(void* o_pBuffer, UInt32 i_u32Size, UInt32* o_pu32Received)
    {
        KX_ASSERT(o_pBuffer != nullptr);
        KX_ASSERT(o_pu32Received != nullptr);
        if (!(m_u32State & kConnected))
        {
            return ENOTCONN;
        }
        if (i_u32Size == 0)
        {
            *o_pu32Received = 0; // an empty read must not look like a closed peer
            return OS_NoErr;
        }
        ssize_t n;
        do
        {
            n = recv(this->m_s32FileDesc, o_pBuffer, i_u32Size, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
        {
            return Failed(errno);
        }
        if (n == 0)
        {
            m_u32State &= ~kConnected;
            return ENOTCONN;
        }
        *o_pu32Received = (UInt32)n;
        return OS_NoErr;
    }

  protected:
    UInt32 m_u32State;
    struct sockaddr_in m_stLocalAddr;

  private:
    OS_Error Failed(int i_s32Errno)
    {
        if (i_s32Errno != EAGAIN)
        {
            m_u32State &= ~kConnected;
        }
        return i_s32Errno;
    }

    static OSMutex& InitMutex()
    {
        static OSMutex* s_pMutex = new OSMutex();
        return *s_pMutex;
    }

    static inline KXIHEventThread<N>* s_pEventThread = nullptr;
    static inline bool s_bThreadStarted = false;
};

#endif
