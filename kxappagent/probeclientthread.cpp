// The Telnet client of the front end.
#include "probeclientthread.h"

#include "MyAssert.h"
#include "OS.h"
#include "kxlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A nonzero setsockopt result becomes a MyAssert carrying this file's name and the caller's line.
void AssertOption(int i_s32Result, int i_s32Line)
{
    if (i_s32Result != 0)
    {
        char szText[256];
        snprintf(szText, sizeof(szText), "_Assert: %s, %d", "probeclientthread.cpp", i_s32Line);
        MyAssert(szText);
    }
}
} // namespace

CTelCliThread& CTelCliThread::Instance()
{
    static CTelCliThread* s_pClient = new CTelCliThread();
    return *s_pClient;
}

CTelCliThread::CTelCliThread()
    : m_u32LocalAddr(0), m_u16LocalPort(0), m_u32RemoteAddr(0), m_u16RemotePort(0), m_bBroken(false),
      m_s32Fd(-1), m_pRecvBuf(nullptr), m_bConfigured(false)
{
}

CTelCliThread::~CTelCliThread()
{
    StopAndWaitForThread();
    Close();
    delete[] m_pRecvBuf;
}

int CTelCliThread::Set(const char* i_pszLocalIp, UInt16 i_u16LocalPort, const char* i_pszRemoteIp,
                       UInt16 i_u16RemotePort)
{
    struct in_addr addr;
    // A missing, empty or non-IPv4 remote address leaves the client unconfigured, so Entry only
    // sleeps and SendMsg refuses. In that case 0 is returned, not kConnectFailed.
    if (i_pszRemoteIp == nullptr || i_pszRemoteIp[0] == '\0' || inet_pton(AF_INET, i_pszRemoteIp, &addr) != 1)
    {
        m_bConfigured = false;
        return 0;
    }
    struct in_addr local;
    local.s_addr = htonl(INADDR_ANY);
    if (i_pszLocalIp != nullptr)
    {
        // Without a local address the socket binds to any local interface.
        inet_aton(i_pszLocalIp, &local);
    }
    inet_aton(i_pszRemoteIp, &addr);
    m_u32LocalAddr = ntohl(local.s_addr);
    m_u16LocalPort = i_u16LocalPort;
    m_u32RemoteAddr = ntohl(addr.s_addr);
    m_u16RemotePort = i_u16RemotePort;
    // The receive buffer is allocated once and kept across later calls to Set.
    if (m_pRecvBuf == nullptr)
    {
        m_pRecvBuf = new char[kRecvBufSize];
    }
    m_bConfigured = true;
    // Returns Connect's result; a failure here is retried by Entry after 100 ms pauses.
    return Connect();
}

int CTelCliThread::Connect()
{
    OSMutexLocker locker(&m_mtx);
    // Any earlier descriptor is dropped first, so each attempt starts from a fresh socket.
    Close();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
    {
        return kConnectFailed;
    }
    if (fd >= FD_SETSIZE)
    {
        // Entry's select() could not watch it; the next attempt may get a lower one.
        close(fd);
        LogRefused(fd);
        return kConnectFailed;
    }
    m_s32Fd = fd;
    int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking, so connect returns at once with EINPROGRESS and recv never stalls the thread.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int nOne = 1;
    int nRcvBuf = kSockRcvBuf;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nRcvBuf, sizeof(nRcvBuf));

    struct sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(m_u32LocalAddr);
    // Port 0 lets the system choose the local port, which getsockname then reads back for the
    // check below.
    local.sin_port = 0;
    socklen_t len = sizeof(local);
    if (bind(fd, (struct sockaddr*)&local, sizeof(local)) != 0 ||
        getsockname(fd, (struct sockaddr*)&local, &len) != 0 || ntohs(local.sin_port) == m_u16RemotePort)
    {
        // A local port equal to the remote one would connect the socket to itself.
        Close();
        return kConnectFailed;
    }

    // Keepalive starts after 2 idle seconds, probes every 2 seconds and gives up after 2 failed
    // probes. A silent peer is therefore noticed after about 6 seconds, and recv then fails and
    // closes the descriptor.
    int nIdle = 2, nIntvl = 2, nCnt = 2;
    AssertOption(setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &nOne, sizeof(nOne)), __LINE__);
    AssertOption(setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &nIdle, sizeof(nIdle)), __LINE__);
    AssertOption(setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &nIntvl, sizeof(nIntvl)), __LINE__);
    AssertOption(setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &nCnt, sizeof(nCnt)), __LINE__);

    struct sockaddr_in remote;
    memset(&remote, 0, sizeof(remote));
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(m_u32RemoteAddr);
    remote.sin_port = htons(m_u16RemotePort);
    // EINPROGRESS is the normal result on a non-blocking socket; completion or failure shows later
    // through select.
    if (connect(fd, (struct sockaddr*)&remote, sizeof(remote)) != 0 && errno != EINPROGRESS)
    {
        printf("connect failed errno %d\n", errno);
        fflush(stdout);
        Close();
        return kConnectFailed;
    }
    // A fresh connection clears the broken flag so SendMsg may use it again.
    m_bBroken = false;
    return 0;
}

void CTelCliThread::LogRefused(int i_s32Fd)
{
    UInt32 u32Count = 0;
    // m_refusedLine decides whether a line may be written now and reports in u32Count the refusals
    // since the last line written.
    if (!m_refusedLine.Occurred(OS::Milliseconds(), &u32Count))
    {
        return;
    }
    LOG_WARN(
        "CTelCliThread refused descriptor %d: select() watches only 0 to %d (refused since the last such "
        "line: %u).",
        i_s32Fd, FD_SETSIZE - 1, unsigned(u32Count));
}

void CTelCliThread::Close()
{
    OSMutexLocker locker(&m_mtx);
    if (m_s32Fd >= 0)
    {
        close(m_s32Fd);
        m_s32Fd = -1;
    }
}

int CTelCliThread::SendMsg(const char* i_pData, UInt32 i_u32Length)
{
    LOG_INFO("CTelCliThread SendMsg <%.*s>.", (int)i_u32Length, i_pData ? i_pData : "");
    // Unconfigured clients and empty sends fail at once, without taking the mutex.
    if (i_u32Length == 0 || !m_bConfigured)
    {
        return kSendFailed;
    }
    OSMutexLocker locker(&m_mtx);
    if (m_s32Fd < 0 || m_bBroken)
    {
        return kSendFailed;
    }
    UInt32 u32Sent = 0;
    UInt32 u32Waits = 0;
    while (u32Sent < i_u32Length)
    {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t n = send(m_s32Fd, i_pData + u32Sent, i_u32Length - u32Sent, MSG_NOSIGNAL);
        if (n >= 0)
        {
            u32Sent += (UInt32)n;
            continue;
        }
        // Only EINTR and EAGAIN are waited out. With kMaxSendWaits 201, the 202nd such failure
        // gives up after 201 sleeps of 10 ms (about 2 s), all spent holding m_mtx.
        if ((errno != EINTR && errno != EAGAIN) || ++u32Waits > kMaxSendWaits)
        {
            break;
        }
        usleep(10000);
    }
    if (u32Sent < i_u32Length)
    {
        // A partly sent line marks the connection broken: every send fails until Entry closes it
        // and reconnects.
        m_bBroken = true;
        return kSendFailed;
    }
    return 0;
}

void CTelCliThread::Entry()
{
    while (!IsStopRequested())
    {
        // Sleeps until Set has configured a remote address.
        if (!m_bConfigured)
        {
            OSThread::Sleep(1000);
            continue;
        }
        int fd;
        {
            OSMutexLocker locker(&m_mtx);
            if (m_bBroken)
            {
                Close();
            }
            fd = m_s32Fd;
        }
        // With no descriptor, a new attempt follows after 100 ms; a failed attempt just waits for
        // the next pass.
        if (fd < 0)
        {
            OSThread::Sleep(100);
            Connect();
            continue;
        }
        fd_set readSet, errSet; // Connect keeps the descriptor below FD_SETSIZE
        FD_ZERO(&readSet);
        FD_ZERO(&errSet);
        FD_SET(fd, &readSet);
        FD_SET(fd, &errSet);
        // The one-second timeout lets a stop request be seen within about a second.
        struct timeval tv = {1, 0};
        int n = select(fd + 1, &readSet, nullptr, &errSet, &tv);
        if (n < 0)
        {
            // Interrupted: wait again; anything else: a new connection after the usual pause.
            if (errno != EINTR)
            {
                Close();
            }
            continue;
        }
        if (n == 0)
        {
            continue;
        }
        if (FD_ISSET(fd, &errSet))
        {
            Close();
            continue;
        }
        // Drains up to 12 reads of 64 KiB per wakeup, then selects again. The mutex is taken per
        // read so SendMsg can interleave.
        for (int i = 0; i < 12; ++i)
        {
            OSMutexLocker locker(&m_mtx);
            // Another thread may have closed or replaced the descriptor since select returned.
            if (m_s32Fd != fd)
            {
                break;
            }
            ssize_t r = recv(fd, m_pRecvBuf, kRecvBufSize, 0);
            if (r > 0)
            {
                continue; // the front end's greeting and replies are not used
            }
            // r == 0 is an orderly close by the peer; EAGAIN means everything was drained.
            if (r == 0 || (errno != EINTR && errno != EAGAIN))
            {
                Close();
            }
            break;
        }
    }
}
