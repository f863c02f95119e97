// IPv4 sockets of the library.
#include "Socket.h"

#include "LibWarning.h"

#include "MyAssert.h"
#include "OSMutex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

// Shared by every Socket: the constructor hands it to EventContext, so a Socket built before
// Initialize gets a null event thread.
EventThread* Socket::sEventThread = nullptr;

namespace
{
// Made on first use and never deleted, so the mutex exists whatever order statics are built or
// destroyed in.
OSMutex& InitMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
// Read and set only under InitMutex; keeps a second StartThread from starting the thread again.
bool s_bThreadStarted = false;
} // namespace

void Socket::Initialize()
{
    OSMutexLocker locker(&InitMutex());
    if (sEventThread == nullptr)
    {
        sEventThread = new EventThread();
    }
}

void Socket::StartThread()
{
    OSMutexLocker locker(&InitMutex());
    KX_ASSERT(sEventThread != nullptr);
    if (!s_bThreadStarted)
    {
        s_bThreadStarted = true;
        sEventThread->Start();
    }
}

Socket::Socket(Task* i_pNotifyTask, UInt32 i_u32Flags)
    : EventContext(kInvalidFileDesc, sEventThread), fState(i_u32Flags)
{
    fTask = i_pNotifyTask;
    memset(&fLocalAddr, 0, sizeof(fLocalAddr));
}

OS_Error Socket::Open(int i_s32Type)
{
    KX_ASSERT(fFileDesc == kInvalidFileDesc);
    int fd = socket(AF_INET, i_s32Type, 0);
    if (fd < 0)
    {
        return errno;
    }
    // Descriptors at FD_SETSIZE or above are closed at once and never stored, since the event set
    // could not watch them; with FD_SETSIZE 1024, descriptor 1024 gives EMFILE.
    if (fd >= FD_SETSIZE)
    {
        LibWarning("Socket refused descriptor %d: select() watches only 0 to %d --[%s:%u]", fd,
                   FD_SETSIZE - 1, "Socket.cpp", (unsigned)__LINE__);
        close(fd);
        return EMFILE;
    }
    // Non-blocking sockets hand the descriptor to InitNonBlocking; only the blocking path stores
    // it in fFileDesc here.
    if (fState & kNonBlockingSocketType)
    {
        InitNonBlocking(fd);
    }
    else
    {
        fFileDesc = fd;
    }
    return OS_NoErr;
}

OS_Error Socket::Bind(UInt32 i_u32Addr, UInt16 i_u16Port)
{
    memset(&fLocalAddr, 0, sizeof(fLocalAddr));
    fLocalAddr.sin_family = AF_INET;
    fLocalAddr.sin_port = htons(i_u16Port);
    fLocalAddr.sin_addr.s_addr = htonl(i_u32Addr);
    if (bind(fFileDesc, (struct sockaddr*)&fLocalAddr, sizeof(fLocalAddr)) != 0)
    {
        // errno is taken before anything else runs; the failed port and address are cleared so
        // GetLocalAddr and GetLocalPort read 0 rather than an address never bound.
        int err = errno;
        fLocalAddr.sin_port = 0;
        fLocalAddr.sin_addr.s_addr = 0;
        return err;
    }
    socklen_t len = sizeof(fLocalAddr);
    // Reads back what the kernel chose, such as the real port when 0 was asked for; its result is
    // not checked.
    getsockname(fFileDesc, (struct sockaddr*)&fLocalAddr, &len);
    fState |= kBound;
    return OS_NoErr;
}

void Socket::ReuseAddr()
{
    int one = 1;
    int err = setsockopt(fFileDesc, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    KX_ASSERTV(err == 0, errno);
}

void Socket::NoDelay()
{
    int one = 1;
    int err = setsockopt(fFileDesc, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    KX_ASSERTV(err == 0, errno);
}

void Socket::KeepAlive(SInt32 i_s32IdleSec, SInt32 i_s32IntervalSec, SInt32 i_s32Count)
{
    int one = 1;
    int err = setsockopt(fFileDesc, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
    KX_ASSERTV(err == 0, errno);
    // These TCP options take seconds and counts as int; each failure is only asserted, so the
    // later options are still tried.
    err = setsockopt(fFileDesc, IPPROTO_TCP, TCP_KEEPIDLE, &i_s32IdleSec, sizeof(i_s32IdleSec));
    KX_ASSERTV(err == 0, errno);
    err = setsockopt(fFileDesc, IPPROTO_TCP, TCP_KEEPINTVL, &i_s32IntervalSec, sizeof(i_s32IntervalSec));
    KX_ASSERTV(err == 0, errno);
    err = setsockopt(fFileDesc, IPPROTO_TCP, TCP_KEEPCNT, &i_s32Count, sizeof(i_s32Count));
    KX_ASSERTV(err == 0, errno);
}

void Socket::SetSocketBufSize(UInt32 i_u32Size)
{
    int size = (int)i_u32Size;
    int err = setsockopt(fFileDesc, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    KX_ASSERTV(err == 0, errno);
}

OS_Error Socket::SetSocketRcvBufSize(UInt32 i_u32Size)
{
    int size = (int)i_u32Size;
    // Unlike SetSocketBufSize, which only asserts, this returns the errno so the caller can react
    // to a refused size.
    if (setsockopt(fFileDesc, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0)
    {
        return errno;
    }
    return OS_NoErr;
}

OS_Error Socket::Send(const char* i_pData, UInt32 i_u32Length, UInt32* o_pu32Sent)
{
    KX_ASSERT(i_pData != nullptr);
    if (!(fState & kConnected))
    {
        return ENOTCONN;
    }
    ssize_t n;
    // Retried on EINTR so a signal during the call never reaches the caller as an error.
    do
    {
        n = send(fFileDesc, i_pData, i_u32Length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return EndOnError(errno);
    }
    // n may be less than i_u32Length, and the caller must send the rest; a null o_pu32Sent
    // discards the count.
    if (o_pu32Sent != nullptr)
    {
        *o_pu32Sent = (UInt32)n;
    }
    return OS_NoErr;
}

OS_Error Socket::SendV(const struct iovec* i_pVec, UInt32 i_u32Count, UInt32* o_pu32Sent)
{
    KX_ASSERT(i_pVec != nullptr || i_u32Count == 0);
    if (!(fState & kConnected))
    {
        return ENOTCONN;
    }
    struct msghdr stMsg;
    // Zeroed so no destination, control data or flags go with the message; only the iovec array is
    // set.
    memset(&stMsg, 0, sizeof(stMsg));
    stMsg.msg_iov = const_cast<struct iovec*>(i_pVec);
    stMsg.msg_iovlen = i_u32Count;
    ssize_t n;
    do
    {
        n = sendmsg(fFileDesc, &stMsg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return EndOnError(errno);
    }
    if (o_pu32Sent != nullptr)
    {
        *o_pu32Sent = (UInt32)n;
    }
    return OS_NoErr;
}

OS_Error Socket::EndOnError(int i_nErr)
{
    // Only a full buffer (send) or no data yet (read) leaves the connection standing.
    if (i_nErr != EAGAIN)
    {
        fState &= ~kConnected;
    }
    return i_nErr;
}

OS_Error Socket::Read(void* o_pBuffer, UInt32 i_u32Size, UInt32* o_pu32Received)
{
    KX_ASSERT(o_pBuffer != nullptr);
    KX_ASSERT(o_pu32Received != nullptr);
    if (!(fState & kConnected))
    {
        return ENOTCONN;
    }
    // recv with size 0 returns 0, which the n == 0 branch below would take as a closed peer.
    if (i_u32Size == 0)
    {
        *o_pu32Received = 0; // an empty read must not look like a closed peer
        return OS_NoErr;
    }
    ssize_t n;
    do
    {
        n = recv(fFileDesc, o_pBuffer, i_u32Size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return EndOnError(errno);
    }
    // 0 from recv is the peer's orderly shutdown; clearing kConnected makes every later Send,
    // SendV and Read stop at their first check.
    if (n == 0)
    {
        fState &= ~kConnected;
        return ENOTCONN;
    }
    *o_pu32Received = (UInt32)n;
    return OS_NoErr;
}
