// Control API benchmark: castorserver runs in a lab of its own with the delivered configuration; round
// trips of a request through its API (1 and 16 clients) are measured side by side with a bare loopback
// TCP echo of the same bytes in the same run, and castorserver's resident memory after start-up is
// reported. Goals: 1-client median within 3x the echo's, 16-client rate at least 1/4 of the echo's,
// RSS under 16 MiB.
#include "kxtest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const uint16_t kApiPort = 37000;
const uint16_t kEchoPort = 37099;
// Answered by the handler factory and the request controller like any command.
const char* const kCommand = "config get version";

std::unique_ptr<kxtest::Process> g_pServer;
double g_dRssMiB = 0;

// ---- Bare loopback echo: one thread, poll over every connection --------------------------------------

class EchoServer
{
  public:
    bool Start()
    {
        m_nListenFd = socket(AF_INET, SOCK_STREAM, 0);
        int nOne = 1;
        setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        sockaddr_in stAddr{};
        stAddr.sin_family = AF_INET;
        stAddr.sin_port = htons(kEchoPort);
        stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_nListenFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0 ||
            listen(m_nListenFd, 128) != 0)
        {
            return false;
        }
        m_thread = std::thread([this] { Loop(); });
        return true;
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        close(m_nListenFd);
    }

  private:
    void Loop()
    {
        std::vector<pollfd> vecFds{{m_nListenFd, POLLIN, 0}};
        char achBuf[65536];
        while (!m_bStop)
        {
            if (poll(vecFds.data(), vecFds.size(), 100) <= 0)
            {
                continue;
            }
            for (size_t i = vecFds.size(); i-- > 1;)
            {
                if (vecFds[i].revents == 0)
                {
                    continue;
                }
                ssize_t n = read(vecFds[i].fd, achBuf, sizeof(achBuf));
                if (n <= 0 || write(vecFds[i].fd, achBuf, size_t(n)) != n)
                {
                    close(vecFds[i].fd);
                    vecFds.erase(vecFds.begin() + long(i));
                }
            }
            if (vecFds[0].revents & POLLIN)
            {
                int nFd = accept(m_nListenFd, nullptr, nullptr);
                if (nFd >= 0)
                {
                    int nOne = 1;
                    setsockopt(nFd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
                    vecFds.push_back(pollfd{nFd, POLLIN, 0});
                }
            }
        }
        for (size_t i = 1; i < vecFds.size(); ++i)
        {
            close(vecFds[i].fd);
        }
    }

    int m_nListenFd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

EchoServer g_echo;

// ---- One client connection: blocking socket, no Nagle ----------------------------------------------

class Conn
{
  public:
    ~Conn()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
    }
    bool Connect(uint16_t i_u16Port)
    {
        m_nFd = socket(AF_INET, SOCK_STREAM, 0);
        int nOne = 1;
        setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
        sockaddr_in stAddr{};
        stAddr.sin_family = AF_INET;
        stAddr.sin_port = htons(i_u16Port);
        stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) == 0;
    }
    bool SendAll(const std::string& i_strData)
    {
        size_t nSent = 0;
        while (nSent < i_strData.size())
        {
            ssize_t n = send(m_nFd, i_strData.data() + nSent, i_strData.size() - nSent, MSG_NOSIGNAL);
            if (n <= 0)
            {
                return false;
            }
            nSent += size_t(n);
        }
        return true;
    }
    // Echo: reads back exactly as many bytes as were sent.
    bool ReadBytes(size_t i_nCount)
    {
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
    // API: reads frames until the reply whose 0x2002 item echoes the tag; other clients' replies are
    // broadcast here too and skipped. A lean scan of the frame layout (BE32 type, BE32 length, then
    // items of BE32 tag, BE32 length, text), so that the clients' own work stays small beside the
    // server's.
    bool ReadReply(const std::string& i_strTag)
    {
        for (;;)
        {
            size_t nPos = 0;
            bool bFound = false;
            while (!bFound && m_strBuf.size() - nPos >= 8)
            {
                uint32_t u32Len = GetBE32(nPos + 4);
                if (u32Len < 8)
                {
                    return false;
                }
                if (m_strBuf.size() - nPos < u32Len)
                {
                    break;
                }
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

  private:
    uint32_t GetBE32(size_t i_nPos) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_strBuf.data() + i_nPos);
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    bool FrameHasTag(size_t i_nFrame, uint32_t i_u32Len, const std::string& i_strTag) const
    {
        size_t nEnd = i_nFrame + i_u32Len;
        for (size_t nItem = i_nFrame + 8; nEnd - nItem >= 8;)
        {
            uint32_t u32ItemLen = GetBE32(nItem + 4);
            if (u32ItemLen < 8 || nEnd - nItem < u32ItemLen)
            {
                return false;
            }
            if (GetBE32(nItem) == 0x2002)
            {
                return u32ItemLen - 8 == i_strTag.size() &&
                       m_strBuf.compare(nItem + 8, i_strTag.size(), i_strTag) == 0;
            }
            nItem += u32ItemLen;
        }
        return false;
    }

    bool ReadMore()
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

    int m_nFd = -1;
    std::string m_strBuf;
};

double MedianUs(std::vector<double>& io_vecUs)
{
    if (io_vecUs.empty())
    {
        return 0;
    }
    std::nth_element(io_vecUs.begin(), io_vecUs.begin() + long(io_vecUs.size() / 2), io_vecUs.end());
    return io_vecUs[io_vecUs.size() / 2];
}

// The same request frame goes to both servers; each thread tags its requests with its own number.
void RoundTrips(benchmark::State& io_state, bool i_bApi)
{
    Conn objConn;
    if (!objConn.Connect(i_bApi ? kApiPort : kEchoPort))
    {
        io_state.SkipWithError("connect failed");
        return;
    }
    int32_t s32Tag = (io_state.thread_index() + 1) * 1000000;
    std::vector<double> vecUs;
    vecUs.reserve(1 << 16);
    for (auto _ : io_state)
    {
        ++s32Tag;
        std::string strFrame = kxtest::EncodeRequest(kCommand, s32Tag, 0, 0);
        Clock::time_point tStart = Clock::now();
        bool bOk = objConn.SendAll(strFrame) &&
                   (i_bApi ? objConn.ReadReply(std::to_string(s32Tag)) : objConn.ReadBytes(strFrame.size()));
        if (!bOk)
        {
            io_state.SkipWithError("connection lost");
            break;
        }
        vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
    }
    io_state.SetItemsProcessed(io_state.iterations());
    io_state.counters["median_us"] = benchmark::Counter(MedianUs(vecUs), benchmark::Counter::kAvgThreads);
}

void BM_EchoRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, false);
}
void BM_ApiRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, true);
}
// Echo and API alternate so that both see the same state of the machine.
BENCHMARK(BM_EchoRoundTrip)->Threads(1)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ApiRoundTrip)->Threads(1)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_EchoRoundTrip)->Threads(16)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ApiRoundTrip)->Threads(16)->UseRealTime()->MinTime(2.0)->Repetitions(3);

void BM_CastorServerRssAfterStartup(benchmark::State& io_state)
{
    for (auto _ : io_state)
    {
        benchmark::DoNotOptimize(g_dRssMiB);
    }
    io_state.counters["rss_MiB"] = g_dRssMiB;
}
BENCHMARK(BM_CastorServerRssAfterStartup)->Iterations(1);

// Resident set of a process in MiB, from /proc/<pid>/status.
double RssMiB(int i_nPid)
{
    std::string strStatus = kxtest::ReadFile("/proc/" + std::to_string(i_nPid) + "/status");
    size_t nPos = strStatus.find("VmRSS:");
    if (nPos == std::string::npos)
    {
        return -1;
    }
    return std::strtod(strStatus.c_str() + nPos + 6, nullptr) / 1024.0;
}

// Console output as usual, plus the figures the goals compare, printed at the end.
class GoalReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& i_vecRuns) override
    {
        for (const Run& stRun : i_vecRuns)
        {
            if (stRun.error_occurred)
            {
                continue;
            }
            auto Get = [&](const char* i_pszName)
            {
                auto it = stRun.counters.find(i_pszName);
                return it == stRun.counters.end() ? 0.0 : double(it->second);
            };
            // With repetitions the median of the repetitions is kept (its name ends in "_median").
            std::string strName = stRun.benchmark_name();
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
            m_mapMedianUs[strName] = Get("median_us");
            m_mapRate[strName] = Get("items_per_second");
        }
        ConsoleReporter::ReportRuns(i_vecRuns);
    }
    void PrintGoals()
    {
        const std::string strEcho1 = "BM_EchoRoundTrip/min_time:2.000/repeats:3/real_time/threads:1";
        const std::string strApi1 = "BM_ApiRoundTrip/min_time:2.000/repeats:3/real_time/threads:1";
        const std::string strEcho16 = "BM_EchoRoundTrip/min_time:2.000/repeats:3/real_time/threads:16";
        const std::string strApi16 = "BM_ApiRoundTrip/min_time:2.000/repeats:3/real_time/threads:16";
        printf("\nGoals (command \"%s\"):\n", kCommand);
        printf("  1 client median round trip: API %.1f us, echo %.1f us, ratio %.2f (goal <= 3)\n",
               m_mapMedianUs[strApi1], m_mapMedianUs[strEcho1],
               m_mapMedianUs[strEcho1] > 0 ? m_mapMedianUs[strApi1] / m_mapMedianUs[strEcho1] : 0.0);
        printf("  16 clients request rate: API %.0f/s, echo %.0f/s, ratio %.3f (goal >= 0.25)\n",
               m_mapRate[strApi16], m_mapRate[strEcho16],
               m_mapRate[strEcho16] > 0 ? m_mapRate[strApi16] / m_mapRate[strEcho16] : 0.0);
        printf("  16 clients median round trip: API %.1f us, echo %.1f us\n", m_mapMedianUs[strApi16],
               m_mapMedianUs[strEcho16]);
        printf("  castorserver RSS after start-up: %.2f MiB (goal < 16)\n", g_dRssMiB);
    }

  private:
    std::map<std::string, double> m_mapMedianUs;
    std::map<std::string, double> m_mapRate;
    std::set<std::string> m_setAggregated;
};

bool StartCastorServer()
{
    kxtest::InstallDefaultConfig();
    g_pServer = kxtest::Start({CASTORSERVER_BIN});
    if (!g_pServer)
    {
        return false;
    }
    kxtest::Tcp objProbe;
    if (!objProbe.ConnectRetry("127.0.0.1", kApiPort, kxtest::Ms(10000)))
    {
        fprintf(stderr, "castorserver does not listen:\n%s\n", g_pServer->Output().c_str());
        return false;
    }
    objProbe.Close();
    // Start-up is over once its threads have settled.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    g_dRssMiB = RssMiB(g_pServer->Pid());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    if (!StartCastorServer() || !g_echo.Start())
    {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    GoalReporter objReporter;
    benchmark::RunSpecifiedBenchmarks(&objReporter);
    objReporter.PrintGoals();
    benchmark::Shutdown();
    g_echo.Stop();
    g_pServer.reset();
    return 0;
}
