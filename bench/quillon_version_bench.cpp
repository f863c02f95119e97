// Chip control API benchmark: the Quillon Control Server runs in a lab of its own with the delivered
// quillon.conf; "version" round trips on 127.0.0.1:6970 (one at a time, and 64 lines per write) are
// measured side by side with a bare loopback TCP echo of the same request bytes in the same run.
#include "kxtest.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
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
const uint16_t kApiPort = 6970;
const uint16_t kEchoPort = 6999;
const std::string kRequest = "version\r\n";
const int kBatch = 64;

std::unique_ptr<kxtest::Process> g_pServer;

// Bare loopback echo: one thread, poll over every connection.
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
            listen(m_nListenFd, 16) != 0)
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

// One blocking client connection without Nagle.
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
    // Reads until `i_nLines` line ends (LF) have arrived; the answers end with CR LF.
    bool ReadLines(int i_nLines)
    {
        while (i_nLines > 0)
        {
            if (m_nPos == m_nLen && !ReadMore())
            {
                return false;
            }
            const char* pEnd = static_cast<const char*>(memchr(m_achBuf + m_nPos, '\n', m_nLen - m_nPos));
            if (pEnd == nullptr)
            {
                m_nPos = m_nLen;
                continue;
            }
            m_nPos = size_t(pEnd - m_achBuf) + 1;
            --i_nLines;
        }
        return true;
    }

  private:
    bool ReadMore()
    {
        ssize_t n = recv(m_nFd, m_achBuf, sizeof(m_achBuf), 0);
        if (n <= 0)
        {
            return false;
        }
        m_nLen = size_t(n);
        m_nPos = 0;
        return true;
    }

    int m_nFd = -1;
    char m_achBuf[65536];
    size_t m_nPos = 0;
    size_t m_nLen = 0;
};

// Each iteration sends `i_nLines` request lines in one write and waits for as many answer lines.
void RoundTrips(benchmark::State& io_state, uint16_t i_u16Port, int i_nLines)
{
    Conn objConn;
    if (!objConn.Connect(i_u16Port))
    {
        io_state.SkipWithError("connect failed");
        return;
    }
    std::string strSend;
    for (int i = 0; i < i_nLines; i++)
    {
        strSend += kRequest;
    }
    for (auto _ : io_state)
    {
        if (!objConn.SendAll(strSend) || !objConn.ReadLines(i_nLines))
        {
            io_state.SkipWithError("connection lost");
            break;
        }
    }
    io_state.SetItemsProcessed(io_state.iterations() * i_nLines);
}

void BM_EchoRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, kEchoPort, 1);
}
void BM_VersionRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, kApiPort, 1);
}
void BM_EchoPipelined64(benchmark::State& io_state)
{
    RoundTrips(io_state, kEchoPort, kBatch);
}
void BM_VersionPipelined64(benchmark::State& io_state)
{
    RoundTrips(io_state, kApiPort, kBatch);
}
// Echo and server alternate so that both see the same state of the machine.
BENCHMARK(BM_EchoRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VersionRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EchoPipelined64)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VersionPipelined64)->UseRealTime()->MinTime(2.0);

bool StartQuillonServer()
{
    kxtest::InstallDefaultConfig();
    g_pServer = kxtest::Start({QUILLONSERVER_BIN}, {{"QUILLON_CONFIG_FILE", "/usr/local/etc/quillon.conf"}});
    if (!g_pServer)
    {
        return false;
    }
    kxtest::Tcp objProbe;
    if (!objProbe.ConnectRetry("127.0.0.1", kApiPort, kxtest::Ms(10000)))
    {
        fprintf(stderr, "quillonserver does not listen:\n%s\n", g_pServer->Output().c_str());
        return false;
    }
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
    if (!StartQuillonServer() || !g_echo.Start())
    {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_echo.Stop();
    g_pServer.reset();
    return 0;
}
