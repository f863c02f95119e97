// Shared pieces of the benchmarks: the loopback echo baseline, the client connection, medians, the
// figure-keeping reporter and the start of a program in the lab.
#include "benchlab.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace benchlab
{
namespace
{
sockaddr_in Loopback(uint16_t i_u16Port)
{
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(i_u16Port);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return stAddr;
}

// Turns off Nagle's algorithm so that small frames go out at once instead of waiting to be
// coalesced, which would inflate round trips.
void NoDelay(int i_nFd)
{
    int nOne = 1;
    setsockopt(i_nFd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
}
} // namespace

// ---- Echo ----------------------------------------------------------------------------------------

bool EchoServer::Start(uint16_t i_u16Port)
{
    m_nListenFd = socket(AF_INET, SOCK_STREAM, 0);
    int nOne = 1;
    // SO_REUSEADDR lets a rerun bind the port while sockets of the previous run still linger in
    // TIME_WAIT.
    setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    sockaddr_in stAddr = Loopback(i_u16Port);
    if (bind(m_nListenFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0 ||
        listen(m_nListenFd, 128) != 0)
    {
        return false;
    }
    // The thread starts only after listen succeeds; Stop joins it before closing the listening
    // socket.
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void EchoServer::Stop()
{
    // Loop checks the flag at least once per 100 ms poll timeout, so the join returns within about
    // that time.
    m_bStop = true;
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    close(m_nListenFd);
}

void EchoServer::Loop()
{
    // Slot 0 is always the listening socket, because erasures only touch slots from 1 on; client
    // sockets follow it.
    std::vector<pollfd> vecFds{{m_nListenFd, POLLIN, 0}};
    char achBuf[65536];
    while (!m_bStop)
    {
        // On a timeout or an error there is nothing to serve, so the loop goes back and checks the
        // stop flag.
        if (poll(vecFds.data(), vecFds.size(), 100) <= 0)
        {
            continue;
        }
        // Walks backwards from the last slot down to slot 1, so erasing a slot does not shift the
        // slots still to visit.
        for (size_t i = vecFds.size(); i-- > 1;)
        {
            if (vecFds[i].revents == 0)
            {
                continue;
            }
            ssize_t n = read(vecFds[i].fd, achBuf, sizeof(achBuf));
            // Each read is echoed with one write. End of stream, a read error or a short write
            // drops the connection. For example, a read of 0 bytes after the client closes removes
            // its slot.
            if (n <= 0 || write(vecFds[i].fd, achBuf, size_t(n)) != n)
            {
                close(vecFds[i].fd);
                vecFds.erase(vecFds.begin() + long(i));
            }
        }
        // Accepts at most one connection per poll round; a connection still pending shows as
        // readable again on the next poll.
        if (vecFds[0].revents & POLLIN)
        {
            int nFd = accept(m_nListenFd, nullptr, nullptr);
            if (nFd >= 0)
            {
                NoDelay(nFd);
                vecFds.push_back(pollfd{nFd, POLLIN, 0});
            }
        }
    }
    // Slot 0 is skipped because Stop closes the listening socket itself after the join.
    for (size_t i = 1; i < vecFds.size(); ++i)
    {
        close(vecFds[i].fd);
    }
}

// ---- Passive clients -----------------------------------------------------------------------------

bool PassiveClients::Connect(uint16_t i_u16Port, int i_nCount)
{
    // Drops any earlier set of clients and stops their drain thread before connecting anew.
    Close();
    for (int i = 0; i < i_nCount; ++i)
    {
        int nFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in stAddr = Loopback(i_u16Port);
        if (nFd < 0 || connect(nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
        {
            if (nFd >= 0)
            {
                close(nFd);
            }
            // On a failure every connection opened so far is closed, so the object holds none.
            Close();
            return false;
        }
        m_vecFds.push_back(nFd);
    }
    // Close set the flag, so it is reset here; otherwise the new drain thread would exit at once.
    m_bStop = false;
    m_thread = std::thread([this] { Drain(); });
    return true;
}

void PassiveClients::Close()
{
    m_bStop = true;
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    for (int nFd : m_vecFds)
    {
        close(nFd);
    }
    m_vecFds.clear();
}

void PassiveClients::Drain()
{
    std::vector<pollfd> vecFds;
    // The drain thread polls its own pollfd copies of the descriptors, which is why Close joins it
    // before closing them.
    for (int nFd : m_vecFds)
    {
        vecFds.push_back(pollfd{nFd, POLLIN, 0});
    }
    char achBuf[65536];
    // The 50 ms poll timeout bounds how long Close waits for the join.
    while (!m_bStop)
    {
        if (poll(vecFds.data(), vecFds.size(), 50) <= 0)
        {
            continue;
        }
        for (pollfd& stFd : vecFds)
        {
            // Data is read and thrown away; only end of stream or an error retires a descriptor.
            if (stFd.revents != 0 && read(stFd.fd, achBuf, sizeof(achBuf)) <= 0)
            {
                stFd.fd = -1; // closed by the server: poll skips it from now on
            }
        }
    }
}

// ---- Client connection ---------------------------------------------------------------------------

Conn::~Conn()
{
    // Only a descriptor set by Connect is closed; a Conn that never connected holds -1.
    if (m_nFd >= 0)
    {
        close(m_nFd);
    }
}

bool Conn::Connect(uint16_t i_u16Port)
{
    m_nFd = socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(m_nFd);
    sockaddr_in stAddr = Loopback(i_u16Port);
    // A blocking connect. On failure the descriptor is kept in m_nFd and closed by the destructor.
    return connect(m_nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) == 0;
}

bool Conn::SendAll(const std::string& i_strData)
{
    size_t nSent = 0;
    while (nSent < i_strData.size())
    {
        // MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising
        // SIGPIPE, so a lost connection comes back as false.
        ssize_t n = send(m_nFd, i_strData.data() + nSent, i_strData.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return false;
        }
        // send may take only part of the data, so the next pass resumes at the first unsent byte.
        nSent += size_t(n);
    }
    return true;
}

bool Conn::ReadBytes(size_t i_nCount)
{
    // Bytes beyond the count stay buffered. For example, a count of 40 with 50 bytes buffered
    // leaves 10.
    while (m_strBuf.size() < i_nCount)
    {
        if (!ReadMore())
        {
            return false;
        }
    }
    m_strBuf.erase(0, i_nCount);
    return true;
}

// nPos marks the position just past the last line end counted, and the buffer is trimmed up to it
// only at the end. For example, with "a\nb\nc" buffered and 2 lines asked, nPos ends at 4 and "c"
// stays.
bool Conn::ReadLines(int i_nLines)
{
    size_t nPos = 0;
    while (i_nLines > 0)
    {
        size_t nEnd = m_strBuf.find('\n', nPos);
        if (nEnd == std::string::npos)
        {
            // Only line ends count: what is buffered without one can go.
            m_strBuf.clear();
            // Lines already counted went with the clear, so the scan restarts at the start of the
            // new data.
            nPos = 0;
            if (!ReadMore())
            {
                return false;
            }
            continue;
        }
        nPos = nEnd + 1;
        --i_nLines;
    }
    m_strBuf.erase(0, nPos);
    return true;
}

// Each pass scans the complete frames from the start of the buffer, and a partial frame stops the
// scan until more data arrives. Frames up to and including the match are erased; later frames stay
// for the next call.
bool Conn::ReadReply(const std::string& i_strTag)
{
    for (;;)
    {
        size_t nPos = 0;
        bool bFound = false;
        // A header takes 8 bytes: the type, then a BE32 total length that includes the header
        // itself.
        while (!bFound && m_strBuf.size() - nPos >= 8)
        {
            uint32_t u32Len = GetBE32(nPos + 4);
            // A length under 8 could not cover its own header and would stall the scan, so the
            // stream counts as broken.
            if (u32Len < 8)
            {
                return false;
            }
            if (m_strBuf.size() - nPos < u32Len)
            {
                break;
            }
            // nPos moves past the matching frame too, so the erase consumes it. For example, with
            // complete frames of 20 and 30 bytes and the tag in the second, nPos ends at 50 and
            // both frames go.
            bFound = FrameHasTag(nPos, u32Len, i_strTag);
            nPos += u32Len;
        }
        m_strBuf.erase(0, nPos);
        if (bFound)
        {
            return true;
        }
        if (!ReadMore())
        {
            return false;
        }
    }
}

// Reads four bytes at the position as a big-endian unsigned value. Both callers check first that
// those bytes are buffered.
uint32_t Conn::GetBE32(size_t i_nPos) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_strBuf.data() + i_nPos);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Walks the items after the 8-byte frame header, each item being a BE32 tag, a BE32 length that
// counts those 8 bytes, then text. The first 0x2002 item alone decides the result.
bool Conn::FrameHasTag(size_t i_nFrame, uint32_t i_u32Len, const std::string& i_strTag) const
{
    size_t nEnd = i_nFrame + i_u32Len;
    // The condition is written as the remaining length, nEnd - nItem, and the check below keeps
    // nItem from ever passing nEnd.
    for (size_t nItem = i_nFrame + 8; nEnd - nItem >= 8;)
    {
        uint32_t u32ItemLen = GetBE32(nItem + 4);
        // An item shorter than its own header, or one that runs past the frame, ends the search
        // with no match.
        if (u32ItemLen < 8 || nEnd - nItem < u32ItemLen)
        {
            return false;
        }
        if (GetBE32(nItem) == 0x2002)
        {
            // The text must equal the tag exactly. For example, tag "1000001" matches an item of
            // length 15, while "10000010" in the item does not.
            return u32ItemLen - 8 == i_strTag.size() &&
                   m_strBuf.compare(nItem + 8, i_strTag.size(), i_strTag) == 0;
        }
        nItem += u32ItemLen;
    }
    return false;
}

// Blocks until data arrives and appends up to 64 KiB of it; returns false on end of stream or an
// error.
bool Conn::ReadMore()
{
    char achBuf[65536];
    ssize_t n = recv(m_nFd, achBuf, sizeof(achBuf), 0);
    if (n <= 0)
    {
        return false;
    }
    m_strBuf.append(achBuf, size_t(n));
    return true;
}

// ---- Figures -------------------------------------------------------------------------------------

namespace
{
// User plus system time of a process in clock ticks, from /proc/<pid>/stat.
long long CpuTicks(int i_nPid)
{
    std::string strStat = kxtest::ReadFile("/proc/" + std::to_string(i_nPid) + "/stat");
    // The process name in field 2 is in parentheses and may itself hold spaces or ')', so parsing
    // starts after the last ')'.
    size_t nPos = strStat.rfind(')');
    if (nPos == std::string::npos)
    {
        return -1;
    }
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    const char* p = strStat.c_str() + nPos + 2;
    long long llUser = 0;
    long long llSystem = 0;
    // Skipping ") " leaves p at the state field. Each pass steps over one space-separated field,
    // up to stime (field 15), and stops early at the end of the text.
    for (int nField = 3; nField <= 15 && *p != '\0'; ++nField)
    {
        char* pEnd = nullptr;
        long long llValue = std::strtoll(p, &pEnd, 10);
        if (nField == 14)
        {
            llUser = llValue;
        }
        if (nField == 15)
        {
            llSystem = llValue;
        }
        const char* pBlank = strchr(p, ' ');
        if (pBlank == nullptr)
        {
            break;
        }
        p = pBlank + 1;
    }
    return llUser + llSystem;
}

} // namespace

long long ContextSwitches(int i_nPid)
{
    std::string strDir = "/proc/" + std::to_string(i_nPid) + "/task";
    long long llTotal = 0;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr)
    {
        return -1;
    }
    while (struct dirent* pEntry = readdir(pDir))
    {
        // Skips the "." and ".." entries.
        if (pEntry->d_name[0] == '.')
        {
            continue;
        }
        std::string strStatus = kxtest::ReadFile(strDir + "/" + pEntry->d_name + "/status");
        for (const char* pszKey : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"})
        {
            // The leading newline makes "voluntary_ctxt_switches:" match only at the start of a
            // line, not inside "nonvoluntary_ctxt_switches:".
            size_t nPos = strStatus.find(std::string("\n") + pszKey);
            if (nPos != std::string::npos)
            {
                llTotal += std::strtoll(strStatus.c_str() + nPos + 1 + strlen(pszKey), nullptr, 10);
            }
        }
    }
    closedir(pDir);
    return llTotal;
}

// Both figures are differences of two samples taken i_nSeconds apart. For example, 200 switches
// over 10 s give 20 a second, and 50 ticks at 100 ticks a second over 10 s give 5 %.
void MeasureIdle(int i_nPid, int i_nSeconds, double* o_pdWakeups, double* o_pdCpu)
{
    long long llSwitches = ContextSwitches(i_nPid);
    long long llTicks = CpuTicks(i_nPid);
    std::this_thread::sleep_for(std::chrono::seconds(i_nSeconds));
    *o_pdWakeups = double(ContextSwitches(i_nPid) - llSwitches) / i_nSeconds;
    *o_pdCpu = 100.0 * double(CpuTicks(i_nPid) - llTicks) / double(sysconf(_SC_CLK_TCK)) / i_nSeconds;
}

std::string LoadAverage()
{
    double adLoad[3] = {0, 0, 0};
    // getloadavg returns how many samples it filled; anything short of three counts as unknown.
    if (getloadavg(adLoad, 3) != 3)
    {
        return "load average: unknown";
    }
    char szText[96];
    snprintf(szText, sizeof(szText), "load average: %.2f %.2f %.2f", adLoad[0], adLoad[1], adLoad[2]);
    return szText;
}

double QuantileUs(std::vector<double>& io_vecUs, double i_dShare)
{
    if (io_vecUs.empty())
    {
        return 0;
    }
    // The index is the size times the share, rounded down and capped at the last element. For
    // example, 200 samples at 0.99 give index 198, and a share of 1.0 gives the maximum.
    size_t nAt = std::min(io_vecUs.size() - 1, size_t(double(io_vecUs.size()) * i_dShare));
    std::nth_element(io_vecUs.begin(), io_vecUs.begin() + long(nAt), io_vecUs.end());
    return io_vecUs[nAt];
}

double StatusMiB(int i_nPid, const std::string& i_strKey)
{
    long lKiB = kxtest::StatusKiB(i_nPid, i_strKey);
    return lKiB < 0 ? -1 : lKiB / 1024.0;
}

double MedianUs(std::vector<double>& io_vecUs)
{
    if (io_vecUs.empty())
    {
        return 0;
    }
    // For an even count this takes the upper of the two middle samples without averaging; for
    // example, 4 samples give index 2.
    std::nth_element(io_vecUs.begin(), io_vecUs.begin() + long(io_vecUs.size() / 2), io_vecUs.end());
    return io_vecUs[io_vecUs.size() / 2];
}

void FigureReporter::ReportRuns(const std::vector<Run>& i_vecRuns)
{
    for (const Run& stRun : i_vecRuns)
    {
        if (stRun.error_occurred)
        {
            continue;
        }
        // With repetitions the median of the repetitions is kept (its name ends in "_median").
        std::string strName = stRun.benchmark_name();
        // A median aggregate is stored under run_name.str(), the name without the "_median"
        // suffix, so lookups use the same key with or without repetitions.
        if (stRun.run_type == Run::RT_Aggregate)
        {
            if (stRun.aggregate_name != "median")
            {
                continue;
            }
            strName = stRun.run_name.str();
            m_setAggregated.insert(strName);
        }
        else if (m_setAggregated.count(strName) != 0)
        {
            continue;
        }
        std::map<std::string, double>& mapCounters = m_mapFigures[strName];
        for (const auto& itCounter : stRun.counters)
        {
            mapCounters[itCounter.first] = double(itCounter.second);
        }
    }
    // The console output itself is unchanged.
    ConsoleReporter::ReportRuns(i_vecRuns);
}

double FigureReporter::Figure(const std::string& i_strRun, const std::string& i_strCounter) const
{
    // An unknown run and an unknown counter both give 0.
    auto itRun = m_mapFigures.find(i_strRun);
    if (itRun == m_mapFigures.end())
    {
        return 0;
    }
    auto itCounter = itRun->second.find(i_strCounter);
    return itCounter == itRun->second.end() ? 0.0 : itCounter->second;
}

// ---- Programs ------------------------------------------------------------------------------------

std::unique_ptr<kxtest::Process> StartListening(const std::vector<std::string>& i_argv,
                                                const std::map<std::string, std::string>& i_env,
                                                uint16_t i_u16Port)
{
    std::unique_ptr<kxtest::Process> pProc = kxtest::Start(i_argv, i_env);
    if (!pProc)
    {
        return nullptr;
    }
    kxtest::Tcp objProbe;
    // The probe retries for up to 10 s. Success only shows that the port accepts connections.
    if (!objProbe.ConnectRetry("127.0.0.1", i_u16Port, kxtest::Ms(10000)))
    {
        fprintf(stderr, "%s does not listen on %u:\n%s\n", i_argv[0].c_str(), unsigned(i_u16Port),
                pProc->Output().c_str());
        return nullptr;
    }
    return pProc;
}
} // namespace benchlab
