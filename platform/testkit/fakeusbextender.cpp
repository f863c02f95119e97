// Fake Icron USB extender: its own UDP sockets and thread, replies built byte by byte from the layouts
// (big-endian header 2F 03 F4 A2, sequence, category, command).
#include "fakeusbextender.h"

#include "kxtest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest
{
namespace
{
// The four header bytes every request and reply starts with.
const uint32_t kMagic = 0x2F03F4A2;

// Writes the value most significant byte first into four bytes that must already exist, as Reply
// sizes them.
void PutBE32(std::string* io_pstr, size_t i_uPos, uint32_t i_u32Value)
{
    (*io_pstr)[i_uPos] = char(i_u32Value >> 24);
    (*io_pstr)[i_uPos + 1] = char(i_u32Value >> 16);
    (*io_pstr)[i_uPos + 2] = char(i_u32Value >> 8);
    (*io_pstr)[i_uPos + 3] = char(i_u32Value);
}

// Bytes are read as unsigned char so values above 0x7F do not sign-extend; the caller checks the
// length first.
uint32_t GetBE32(const std::string& i_str, size_t i_uPos)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(i_str.data()) + i_uPos;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// 12 hex digits to 6 bytes; zero bytes for anything else.
std::string MacBytes(const std::string& i_strMac)
{
    std::string strBytes(6, '\0');
    if (i_strMac.size() != 12)
        return strBytes;
    for (size_t i = 0; i < 6; ++i)
    {
        unsigned int uByte = 0;
        // A pair that is not hex gives all six bytes zero rather than a partly filled address.
        if (std::sscanf(i_strMac.substr(2 * i, 2).c_str(), "%2x", &uByte) != 1)
            return std::string(6, '\0');
        strBytes[i] = char(uByte);
    }
    return strBytes;
}

// The inverse of MacBytes in lowercase hex; it reads six bytes, so callers pass a six-byte string.
std::string MacText(const std::string& i_strBytes)
{
    char sz[13];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(i_strBytes.data());
    std::snprintf(sz, sizeof(sz), "%02x%02x%02x%02x%02x%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
    return sz;
}

uint32_t AddrValue(const std::string& i_strAddr)
{
    in_addr stAddr{};
    inet_pton(AF_INET, i_strAddr.c_str(), &stAddr);
    return ntohl(stAddr.s_addr);
}

// A UDP socket bound to the address and port, with address reuse; -1 on failure.
int BoundSocket(const std::string& i_strAddr, uint16_t i_u16Port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int nOne = 1;
    // Address reuse lets the unicast and broadcast sockets share kPort, and lets SetAddr bind its
    // new socket before the old one is closed.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(i_u16Port);
    if (inet_pton(AF_INET, i_strAddr.c_str(), &stAddr.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
    {
        std::fprintf(stderr, "fake USB extender: bind %s:%u: %s\n", i_strAddr.c_str(), i_u16Port,
                     std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// True only when the whole datagram was sent; an unparsable destination sends nothing.
bool SendDatagram(int i_nFd, const std::string& i_strAddr, uint16_t i_u16Port, const std::string& i_strData)
{
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(i_u16Port);
    if (inet_pton(AF_INET, i_strAddr.c_str(), &stAddr.sin_addr) != 1)
        return false;
    return sendto(i_nFd, i_strData.data(), i_strData.size(), 0, reinterpret_cast<sockaddr*>(&stAddr),
                  sizeof(stAddr)) == ssize_t(i_strData.size());
}

// A reply header: magic, the request's sequence, category, command; zero body up to the size.
std::string Reply(uint32_t i_u32Seq, uint8_t i_u8Category, uint8_t i_u8Command, size_t i_uSize)
{
    std::string str(i_uSize, '\0');
    PutBE32(&str, 0, kMagic);
    PutBE32(&str, 4, i_u32Seq);
    str[8] = char(i_u8Category);
    str[9] = char(i_u8Command);
    return str;
}
} // namespace

CFakeUsbExtender::CFakeUsbExtender(const std::string& i_strAddr, const std::string& i_strMac, int i_nMode)
    : m_strAddr(i_strAddr), m_strMac(i_strMac), m_nMode(i_nMode)
{
}

CFakeUsbExtender::~CFakeUsbExtender()
{
    Stop();
}

// Returns false when already running. It blocks until the thread has tried to open its sockets, so
// on a true return datagrams to the address are received; on failure Stop joins the thread and
// closes the pipe.
bool CFakeUsbExtender::Start(bool i_bEnterDeviceSide)
{
    if (m_thread.joinable())
        return false;
    // A nonblocking wake pipe keeps Stop and OnThread from blocking when it is full and ends the
    // loop's drain when it is empty.
    if (pipe2(m_anWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_bEnterDeviceSide = i_bEnterDeviceSide;
    m_bStop = false;
    m_bStarted = false;
    m_thread = std::thread([this] { Loop(); });
    std::unique_lock<std::mutex> lock(m_mtx);
    m_cv.wait(lock, [this] { return m_bStarted; });
    bool bOk = m_bOpenOk;
    lock.unlock();
    if (!bOk)
        Stop();
    return bOk;
}

// Does nothing without a running thread; the flag is set under the lock before the wake byte so
// the loop sees it right after poll returns.
void CFakeUsbExtender::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        m_bStop = true;
    }
    char c = 's';
    (void)!write(m_anWake[1], &c, 1);
    m_thread.join();
    close(m_anWake[0]);
    close(m_anWake[1]);
    m_anWake[0] = m_anWake[1] = -1;
}

bool CFakeUsbExtender::OpenSockets()
{
    std::string strAddr;
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        strAddr = m_strAddr;
    }
    m_nUnicastFd = BoundSocket(strAddr, kPort);
    m_nBroadcastFd = BoundSocket("255.255.255.255", kPort);
    return m_nUnicastFd >= 0 && m_nBroadcastFd >= 0;
}

void CFakeUsbExtender::CloseSockets()
{
    for (int* pFd : {&m_nUnicastFd, &m_nBroadcastFd})
    {
        if (*pFd >= 0)
            close(*pFd);
        *pFd = -1;
    }
}

// The device-side entry and the socket opening run on this thread and their outcome is handed to
// Start; then it polls with a 1 s timeout. OnThread jobs run before the datagrams of the same
// pass, so SetAddr swaps sockets between reads.
void CFakeUsbExtender::Loop()
{
    bool bOk = (!m_bEnterDeviceSide || DeviceSide::EnterThisThread()) && OpenSockets();
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        m_bOpenOk = bOk;
        m_bStarted = true;
        m_cv.notify_all();
    }
    while (bOk)
    {
        pollfd apfd[3] = {{m_anWake[0], POLLIN, 0}, {m_nUnicastFd, POLLIN, 0}, {m_nBroadcastFd, POLLIN, 0}};
        // EINTR just starts another pass; any other poll error ends the loop.
        if (poll(apfd, 3, 1000) < 0 && errno != EINTR)
            break;
        if (apfd[0].revents & POLLIN)
        {
            char ac[64];
            while (read(m_anWake[0], ac, sizeof(ac)) > 0)
            {
            }
        }
        // Jobs are swapped out under the lock and run without it, since jobs such as SetAddr take
        // m_mtx themselves.
        std::deque<std::function<void()>> queJobs;
        {
            std::lock_guard<std::mutex> guard(m_mtx);
            if (m_bStop)
                break;
            queJobs.swap(m_queJobs);
        }
        for (auto& fnJob : queJobs)
            fnJob();
        if (apfd[1].revents & POLLIN)
            ReadOne(m_nUnicastFd, false);
        if (apfd[2].revents & POLLIN)
            ReadOne(m_nBroadcastFd, true);
    }
    CloseSockets();
    // Jobs that came too late still get their answer.
    std::deque<std::function<void()>> queJobs;
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        queJobs.swap(m_queJobs);
    }
    // Running them sets each promise, so a waiting OnThread caller gets its result instead of
    // reaching its 5 s limit.
    for (auto& fnJob : queJobs)
        fnJob();
}

// One datagram per call; MSG_DONTWAIT makes a vanished readiness just return. Each datagram is
// recorded and waiters are woken before Answer runs, so a waiter may see a request before its
// reply goes out.
void CFakeUsbExtender::ReadOne(int i_nFd, bool i_bBroadcast)
{
    char ac[2048];
    sockaddr_in stFrom{};
    socklen_t len = sizeof(stFrom);
    ssize_t n = recvfrom(i_nFd, ac, sizeof(ac), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&stFrom), &len);
    if (n < 0)
        return;
    char szFrom[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &stFrom.sin_addr, szFrom, sizeof(szFrom));
    FakeUsbDatagram stDgram;
    stDgram.strData.assign(ac, size_t(n));
    stDgram.strFromAddr = szFrom;
    stDgram.u16FromPort = ntohs(stFrom.sin_port);
    stDgram.bBroadcast = i_bBroadcast;
    stDgram.tpWhen = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        m_vecReceived.push_back(stDgram);
        m_cv.notify_all();
    }
    Answer(stDgram);
}

// Datagrams shorter than 10 bytes or without the magic are ignored. Replies carry the request's
// sequence, and each reply command is the request command plus one (0 to 1, 13 to 14, 7 to 8);
// commands 2, 3 and 17 change the pair and send nothing.
void CFakeUsbExtender::Answer(const FakeUsbDatagram& i_stDgram)
{
    const std::string& strIn = i_stDgram.strData;
    if (strIn.size() < 10 || GetBE32(strIn, 0) != kMagic)
        return;
    uint32_t u32Seq = GetBE32(strIn, 4);
    uint8_t u8Category = uint8_t(strIn[8]);
    uint8_t u8Command = uint8_t(strIn[9]);
    std::lock_guard<std::mutex> guard(m_mtx);
    std::string strOut;
    if (u8Category == 0 && u8Command == 0)
    {
        // The 22-byte reply: header, own MAC at bytes 10-15, address at 16-19, mode at 20, and 1
        // at 21.
        strOut = Reply(u32Seq, 0, 1, 22);
        strOut.replace(10, 6, MacBytes(m_strMac));
        PutBE32(&strOut, 16, AddrValue(m_strAddr));
        strOut[20] = char(m_nMode);
        strOut[21] = 1;
    }
    else if (u8Category != 3)
    {
        return;
    }
    else if (u8Command == 0)
    {
        // Byte 10 tells whether a pair is set; the pair MAC follows at bytes 11-16 (zeros when
        // none).
        strOut = Reply(u32Seq, 3, 1, 17);
        strOut[10] = m_strPairMac.empty() ? 0 : 1;
        strOut.replace(11, 6, MacBytes(m_strPairMac));
    }
    else if (u8Command == 13)
    {
        // The 80-byte reply: mode at 14, own MAC at 16, pair MAC at 24, then address, mask and
        // gateway at 68, 72 and 76.
        strOut = Reply(u32Seq, 3, 14, 80);
        strOut[14] = char(m_nMode);
        strOut.replace(16, 6, MacBytes(m_strMac));
        strOut.replace(24, 6, MacBytes(m_strPairMac));
        PutBE32(&strOut, 68, AddrValue(m_strAddr));
        PutBE32(&strOut, 72, AddrValue(m_strMask));
        PutBE32(&strOut, 76, AddrValue(m_strGateway));
    }
    else if (u8Command == 7)
    {
        strOut = Reply(u32Seq, 3, 8, 10);
    }
    else if (u8Command == 2 && strIn.size() >= 16)
    {
        // Bytes 10-15 of the request become the pair, stored as 12 lowercase hex digits.
        m_strPairMac = MacText(strIn.substr(10, 6));
    }
    else if ((u8Command == 3 && strIn.size() >= 16 && MacText(strIn.substr(10, 6)) == m_strPairMac) ||
             u8Command == 17)
    {
        m_strPairMac.clear();
    }
    // Silent mode still records requests and applies pair changes and only suppresses the reply,
    // which always leaves from the unicast socket, even for broadcast requests.
    if (!strOut.empty() && !m_bSilent)
        SendDatagram(m_nUnicastFd, i_stDgram.strFromAddr, i_stDgram.u16FromPort, strOut);
}

// Runs i_fn on the loop thread and waits up to 5 s; false when not running, on timeout, or when
// i_fn returns false. The shared promise outlives a caller that gave up, so a late job still has
// somewhere to set its value.
bool CFakeUsbExtender::OnThread(const std::function<bool()>& i_fn)
{
    if (!m_thread.joinable())
        return false;
    auto pPromise = std::make_shared<std::promise<bool>>();
    std::future<bool> objResult = pPromise->get_future();
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        m_queJobs.push_back([pPromise, i_fn] { pPromise->set_value(i_fn()); });
    }
    char c = 'j';
    (void)!write(m_anWake[1], &c, 1);
    return objResult.wait_for(std::chrono::seconds(5)) == std::future_status::ready && objResult.get();
}

std::string CFakeUsbExtender::Addr()
{
    std::lock_guard<std::mutex> guard(m_mtx);
    return m_strAddr;
}

// The new socket is bound before the old one is closed, so a failed bind leaves the old address
// working; running on the loop thread keeps the closed descriptor out of any poll.
bool CFakeUsbExtender::SetAddr(const std::string& i_strAddr)
{
    return OnThread(
        [this, i_strAddr]
        {
            int fd = BoundSocket(i_strAddr, kPort);
            if (fd < 0)
                return false;
            close(m_nUnicastFd);
            m_nUnicastFd = fd;
            std::lock_guard<std::mutex> guard(m_mtx);
            m_strAddr = i_strAddr;
            return true;
        });
}

void CFakeUsbExtender::SetMode(int i_nMode)
{
    std::lock_guard<std::mutex> guard(m_mtx);
    m_nMode = i_nMode;
}

void CFakeUsbExtender::SetMaskGateway(const std::string& i_strMask, const std::string& i_strGateway)
{
    std::lock_guard<std::mutex> guard(m_mtx);
    m_strMask = i_strMask;
    m_strGateway = i_strGateway;
}

void CFakeUsbExtender::SetPairMac(const std::string& i_strMac)
{
    std::lock_guard<std::mutex> guard(m_mtx);
    m_strPairMac = i_strMac;
}

void CFakeUsbExtender::SetSilent(bool i_bSilent)
{
    std::lock_guard<std::mutex> guard(m_mtx);
    m_bSilent = i_bSilent;
}

// A temporary socket on the given source address and any free port sends one datagram, so it
// appears to come from another host; it is closed afterwards.
bool CFakeUsbExtender::SendFrom(const std::string& i_strFromAddr, const std::string& i_strToAddr,
                                uint16_t i_u16ToPort, const std::string& i_strData)
{
    return OnThread(
        [=]
        {
            int fd = BoundSocket(i_strFromAddr, 0);
            if (fd < 0)
                return false;
            bool bSent = SendDatagram(fd, i_strToAddr, i_u16ToPort, i_strData);
            close(fd);
            return bSent;
        });
}

std::vector<FakeUsbDatagram> CFakeUsbExtender::Received()
{
    std::lock_guard<std::mutex> guard(m_mtx);
    return m_vecReceived;
}

void CFakeUsbExtender::ClearReceived()
{
    std::lock_guard<std::mutex> guard(m_mtx);
    m_vecReceived.clear();
}

// The predicate sees every datagram recorded since the last ClearReceived, under m_mtx, and is
// checked again after each new one.
bool CFakeUsbExtender::WaitReceived(const std::function<bool(const std::vector<FakeUsbDatagram>&)>& i_fnPred,
                                    std::chrono::milliseconds i_Timeout)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cv.wait_for(lock, KitWait(i_Timeout).Timeout(), [&] { return i_fnPred(m_vecReceived); });
}
} // namespace kxtest
