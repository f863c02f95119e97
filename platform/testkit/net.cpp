// Test sockets: a UDP socket (unicast, broadcast, multicast) and a TCP client with bounded reads.
#include "kxtest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest
{
namespace
{
using Clock = std::chrono::steady_clock;

// Milliseconds left before the deadline, clamped at 0. A deadline already passed makes poll return
// at once, because a negative poll timeout would mean waiting forever.
int MsLeft(Clock::time_point i_deadline)
{
    auto left = std::chrono::duration_cast<Ms>(i_deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events; true when they came before the deadline.
bool PollFor(int i_nFd, short i_nEvents, Clock::time_point i_deadline)
{
    // A signal restarts the wait with the time left worked out again, so EINTR neither ends the
    // wait early nor stretches it past the deadline.
    for (;;)
    {
        pollfd pfd{i_nFd, i_nEvents, 0};
        int n = poll(&pfd, 1, MsLeft(i_deadline));
        if (n > 0)
            return true;
        // A result of 0 is the timeout. Any error other than EINTR also ends the wait with false.
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool MakeAddr(const std::string& i_strAddr, uint16_t i_u16Port, sockaddr_in* o_pAddr)
{
    *o_pAddr = sockaddr_in{};
    o_pAddr->sin_family = AF_INET;
    o_pAddr->sin_port = htons(i_u16Port);
    return inet_pton(AF_INET, i_strAddr.c_str(), &o_pAddr->sin_addr) == 1;
}

// Binds the socket to a local port of the ephemeral range that is not the remote port. With nobody
// listening, a connect from the remote port itself would join the socket to itself, and its TIME_WAIT
// would keep the server from binding for a minute.
bool BindOtherPort(int i_nFd, uint16_t i_u16RemotePort)
{
    // Port 0 in the zeroed address asks the kernel for any free port on any local address, and
    // getsockname reads back which one it chose. If that equals the remote port, this connect
    // attempt fails; ConnectRetry then tries again with a fresh socket.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t len = sizeof(local);
    return bind(i_nFd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
           getsockname(i_nFd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
           ntohs(local.sin_port) != i_u16RemotePort;
}

bool SetOpt(int i_nFd, int i_nLevel, int i_nName, const void* i_pValue, socklen_t i_len,
            const char* i_pszWhat)
{
    // A socket that never opened (fd -1) is reported and refused in the same way as an option the
    // kernel rejects.
    if (i_nFd >= 0 && setsockopt(i_nFd, i_nLevel, i_nName, i_pValue, i_len) == 0)
        return true;
    std::fprintf(stderr, "kxtest: %s: %s\n", i_pszWhat, std::strerror(errno));
    return false;
}
} // namespace

// ---- Udp -----------------------------------------------------------------------------------------

Udp::Udp(const std::string& i_strBindAddr, uint16_t i_u16Port, bool i_bReuse)
{
    // Any failure in socket, address, SO_REUSEADDR or bind leaves m_nFd at -1. Every member checks
    // that, so a failed Udp stays harmless and its calls return false, or 0 for LocalPort.
    m_nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr;
    int nOne = 1;
    // SO_REUSEADDR has to be set before bind, since it only affects binds that come after it.
    if (m_nFd < 0 || !MakeAddr(i_strBindAddr, i_u16Port, &addr) ||
        (i_bReuse && !SetOpt(m_nFd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne), "SO_REUSEADDR")) ||
        bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        std::fprintf(stderr, "kxtest: udp bind %s:%u: %s\n", i_strBindAddr.c_str(), i_u16Port,
                     std::strerror(errno));
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
    }
}

Udp::~Udp()
{
    if (m_nFd >= 0)
        close(m_nFd);
}

bool Udp::JoinGroup(const std::string& i_strGroup, const std::string& i_strIfAddr)
{
    ip_mreq mreq{};
    // The interface address picks the local link that joins the group, for example ProgramAddr()
    // for eth1 inside the lab.
    if (inet_pton(AF_INET, i_strGroup.c_str(), &mreq.imr_multiaddr) != 1 ||
        inet_pton(AF_INET, i_strIfAddr.c_str(), &mreq.imr_interface) != 1)
        return false;
    return SetOpt(m_nFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq), "IP_ADD_MEMBERSHIP");
}

bool Udp::EnableBroadcast()
{
    int nOne = 1;
    return SetOpt(m_nFd, SOL_SOCKET, SO_BROADCAST, &nOne, sizeof(nOne), "SO_BROADCAST");
}

bool Udp::SetMulticastInterface(const std::string& i_strIfAddr)
{
    in_addr addr{};
    if (inet_pton(AF_INET, i_strIfAddr.c_str(), &addr) != 1)
        return false;
    return SetOpt(m_nFd, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof(addr), "IP_MULTICAST_IF");
}

bool Udp::SendTo(const std::string& i_strAddr, uint16_t i_u16Port, const std::string& i_strData)
{
    sockaddr_in addr;
    if (m_nFd < 0 || !MakeAddr(i_strAddr, i_u16Port, &addr))
        return false;
    // A datagram goes out whole or not at all, so any count other than the full size is a failure.
    ssize_t n = sendto(m_nFd, i_strData.data(), i_strData.size(), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    return n == static_cast<ssize_t>(i_strData.size());
}

bool Udp::Recv(std::string* o_pstrData, Ms i_Timeout, std::string* o_pstrFrom)
{
    // KitWait scales the timeout by TimeFactor only when no other kit wait is open on this thread.
    // A Recv called inside WaitFor is therefore not scaled twice.
    KitWait wait(i_Timeout);
    if (m_nFd < 0 || !PollFor(m_nFd, POLLIN, wait.Deadline()))
        return false;
    // 65536 bytes is more than any IPv4 UDP payload, so a datagram is never cut short. The buffer
    // is then shrunk to the length received.
    std::string strBuf(65536, '\0');
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(m_nFd, &strBuf[0], strBuf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    strBuf.resize(static_cast<size_t>(n));
    if (o_pstrData)
        *o_pstrData = std::move(strBuf);
    if (o_pstrFrom)
    {
        char sz[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sz, sizeof(sz));
        *o_pstrFrom = std::string(sz) + ":" + std::to_string(ntohs(from.sin_port));
    }
    return true;
}

uint16_t Udp::LocalPort() const
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (m_nFd < 0 || getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    // After a bind to port 0, this is how a test learns which port the kernel picked.
    return ntohs(addr.sin_port);
}

// ---- Tcp -----------------------------------------------------------------------------------------

Tcp::~Tcp()
{
    Close();
}

void Tcp::Close()
{
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = -1;
    // Unread bytes are dropped too, so a new connection never hands out data from the old one.
    m_strPending.clear();
}

bool Tcp::Connect(const std::string& i_strAddr, uint16_t i_u16Port, Ms i_Timeout)
{
    Close();
    sockaddr_in addr;
    if (!MakeAddr(i_strAddr, i_u16Port, &addr))
        return false;
    // The socket is non-blocking so that connect returns at once and the wait can be bounded by
    // poll. It stays non-blocking afterwards, which is why Send handles EAGAIN and every read
    // polls first.
    m_nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_nFd < 0)
        return false;
    if (!BindOtherPort(m_nFd, i_u16Port))
    {
        Close();
        return false;
    }
    if (connect(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
        return true;
    int nErr = errno;
    KitWait wait(i_Timeout);
    if (nErr == EINPROGRESS && PollFor(m_nFd, POLLOUT, wait.Deadline()))
    {
        socklen_t len = sizeof(nErr);
        // A writable socket only means the attempt has ended. SO_ERROR tells success apart from a
        // refusal, such as nobody listening.
        if (getsockopt(m_nFd, SOL_SOCKET, SO_ERROR, &nErr, &len) == 0 && nErr == 0)
            return true;
    }
    Close();
    return false;
}

bool Tcp::ConnectRetry(const std::string& i_strAddr, uint16_t i_u16Port, Ms i_Timeout)
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    for (;;)
    {
        // Each attempt gets the time left, but at least 1 ms. The inner KitWait is nested inside
        // this one, so it does not scale the time again.
        if (Connect(i_strAddr, i_u16Port, Ms(std::max(MsLeft(deadline), 1))))
            return true;
        if (Clock::now() >= deadline)
            return false;
        // The 20 ms pause keeps the loop from spinning while the server is still starting.
        usleep(20000);
    }
}

bool Tcp::Send(const std::string& i_strData)
{
    size_t nSent = 0;
    // One bound of 5 s (scaled) covers the whole send, not each chunk.
    KitWait wait(Ms(5000));
    auto deadline = wait.Deadline();
    while (m_nFd >= 0 && nSent < i_strData.size())
    {
        // A non-blocking send may take only part of the data. EAGAIN waits for room until the
        // deadline; a result of 0, any other error, or the timeout fails the send.
        ssize_t n = send(m_nFd, i_strData.data() + nSent, i_strData.size() - nSent, MSG_NOSIGNAL);
        if (n > 0)
            nSent += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && PollFor(m_nFd, POLLOUT, deadline))
            continue;
        else
            return false;
    }
    return m_nFd >= 0;
}

std::string Tcp::ReadSome(Ms i_Timeout)
{
    // Bytes that ReadUntil left after its match come out first, without touching the socket.
    if (!m_strPending.empty())
    {
        std::string str;
        str.swap(m_strPending);
        return str;
    }
    KitWait wait(i_Timeout);
    if (m_nFd < 0 || !PollFor(m_nFd, POLLIN, wait.Deadline()))
        return "";
    char buf[65536];
    ssize_t n;
    do
        n = recv(m_nFd, buf, sizeof(buf), 0);
    while (n < 0 && errno == EINTR);
    // An empty result means a timeout, a closed peer or an error; the caller cannot tell which.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool Tcp::ReadUntil(const std::string& i_strText, std::string* o_pstrData, Ms i_Timeout)
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    for (;;)
    {
        // The search covers what is already buffered before reading more. With pending
        // "OK\r\nnext" and text "\r\n", pos is 2: "OK\r\n" is returned and "next" is kept.
        size_t pos = m_strPending.find(i_strText);
        if (pos != std::string::npos)
        {
            if (o_pstrData)
                *o_pstrData = m_strPending.substr(0, pos + i_strText.size());
            m_strPending.erase(0, pos + i_strText.size());
            return true;
        }
        if (m_nFd >= 0 && PollFor(m_nFd, POLLIN, deadline))
        {
            char buf[65536];
            ssize_t n = recv(m_nFd, buf, sizeof(buf), 0);
            // An interrupted or spurious wakeup reads again, and the deadline still bounds the
            // next poll.
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n > 0)
            {
                m_strPending.append(buf, static_cast<size_t>(n));
                continue;
            }
        }
        // On a timeout, a closed peer or an error, the caller gets everything buffered so far. The
        // buffer is not cleared, so a later call still sees it.
        if (o_pstrData)
            *o_pstrData = m_strPending;
        return false;
    }
}

bool Tcp::WaitClosed(Ms i_Timeout)
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    // Incoming data is thrown away. End of stream (0) and errors such as a reset both count as
    // closed.
    m_strPending.clear();
    while (m_nFd >= 0 && PollFor(m_nFd, POLLIN, deadline))
    {
        char buf[4096];
        ssize_t n = recv(m_nFd, buf, sizeof(buf), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    // The result is false when the deadline passes with the link still open, and also when there
    // is no socket at all.
    return false;
}
} // namespace kxtest
