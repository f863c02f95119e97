// The agent's Telnet port under a crowd that sends no line end: the input held over all connections
// stays within one bound, a connection past its share is closed with one log line, the agent keeps
// answering and its memory comes back once the crowd has gone.
#include "agentlab.h"

#include <algorithm>
#include <cstring>

using namespace agentlab;

namespace
{
const char* const kClosedLine = "bytes without a line end pass its share of";

// The crowd's source address for connection i: 50 connections each from 127.0.0.10 on, within what
// one address may hold.
std::string CrowdAddress(int i_nConnection)
{
    return "127.0.0." + std::to_string(10 + i_nConnection / 50);
}

TEST_F(AgentTest, ACrowdWithoutLineEndsStaysWithinTheInputBoundAndTheAgentAnswers)
{
    const int nConnections = ConnectionsAllowed(1000);
    ASSERT_GE(nConnections, 100) << "the descriptor limit leaves too few connections";
    const size_t kEach = 2000000;     // no line end in it
    m_panel->AnswerHeartbeats(false); // heartbeats keep going to every client
    StartAgent();
    Tcp watcher;
    ASSERT_TRUE(watcher.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    std::string strSeen;
    ASSERT_TRUE(watcher.ReadUntil("\r\n", &strSeen, Ms(5000)));
    long lBaseKiB = kxtest::StatusKiB(m_agent->Pid(), "VmRSS");
    ASSERT_GT(lBaseKiB, 0);

    std::vector<int> vecFds;
    for (int i = 0; i < nConnections; ++i)
    {
        int fd = ConnectPanelPort(CrowdAddress(i).c_str());
        ASSERT_GE(fd, 0) << "connection " << i << ": " << strerror(errno);
        vecFds.push_back(fd);
    }
    // Round after round, each connection sends what its socket takes, until it has sent its 2 MB or
    // the agent closed it.
    const std::string strChunk(65536, 'x');
    std::vector<size_t> vecSent(vecFds.size(), 0);
    std::vector<bool> vecOpen(vecFds.size(), true);
    auto tmEnd = std::chrono::steady_clock::now() + Scaled(Ms(120000));
    for (bool bBusy = true; bBusy && std::chrono::steady_clock::now() < tmEnd;)
    {
        bBusy = false;
        bool bMoved = false;
        for (size_t i = 0; i < vecFds.size(); ++i)
        {
            if (!vecOpen[i] || vecSent[i] >= kEach)
            {
                continue;
            }
            bBusy = true;
            ssize_t n = send(vecFds[i], strChunk.data(), std::min(strChunk.size(), kEach - vecSent[i]),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
            {
                vecSent[i] += size_t(n);
                bMoved = true;
            }
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            {
                vecOpen[i] = false;
            }
        }
        if (!bMoved)
        {
            std::this_thread::sleep_for(Ms(10));
        }
    }
    // The agent reads what the sockets still hold and closes the connections past their share.
    size_t nClosed = 0;
    size_t nLogged = 0;
    WaitFor(
        [&]
        {
            size_t nNow = CountLog(kClosedLine);
            bool bSettled = nNow == nLogged;
            nLogged = nNow;
            return bSettled && nNow + 4 >= vecFds.size();
        },
        Ms(30000));
    for (int fd : vecFds)
    {
        nClosed += ClosedByPeer(fd) ? 1 : 0;
    }
    std::printf("%d connections, %zu closed by the agent, %zu log lines, base %ld KiB, peak %ld KiB\n",
                nConnections, nClosed, nLogged, lBaseKiB, kxtest::StatusKiB(m_agent->Pid(), "VmHWM"));

    // A crowd this size leaves each connection a few KiB: nearly all were closed, one line each.
    EXPECT_GE(nClosed, vecFds.size() - 4);
    EXPECT_LE(nLogged, vecFds.size());
    EXPECT_GE(nLogged, nClosed);
    // The agent answers: a new client gets the next heartbeat.
    Tcp late;
    ASSERT_TRUE(late.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    std::string strLine;
    EXPECT_TRUE(late.ReadUntil("\r\n", &strLine, Ms(5000)));
    EXPECT_EQ(strLine.rfind("P ", 0), 0u) << strLine;
    for (int fd : vecFds)
    {
        close(fd);
    }
    // Shadow memory and quarantine make a sanitizer build's figures meaningless.
    if (!Sanitized())
    {
        long lPeakKiB = kxtest::StatusKiB(m_agent->Pid(), "VmHWM");
        EXPECT_LT(lPeakKiB, 64 * 1024) << "base " << lBaseKiB << " KiB";
        long lNowKiB = 0;
        EXPECT_TRUE(WaitFor(
            [&]
            {
                lNowKiB = kxtest::StatusKiB(m_agent->Pid(), "VmRSS");
                return lNowKiB < lBaseKiB + 8 * 1024;
            },
            Ms(10000)))
            << "base " << lBaseKiB << " KiB, now " << lNowKiB << " KiB";
        std::printf("after the crowd closed: %ld KiB\n", lNowKiB);
    }
    EXPECT_TRUE(m_agent->Running());
}

TEST_F(AgentTest, ConnectionsThatSendWhileOthersHoldCloseTheHoldersOverTheirShare)
{
    // Two clients hold 1.3 MB each without a line end, within their share while they are alone. Then
    // 40 more connections send 90,000 bytes each, within their own share of the 42: once the total
    // passes the bound, the two holders, now over their share, are closed though they send nothing more.
    const size_t kBig = 1300000, kSmall = 90000;
    const int kCrowd = 40;
    StartAgent();
    ASSERT_TRUE(WaitLog("CTelnetServer bind <0x7f000001:23023> success.", Ms(5000)));
    std::vector<int> vecBig;
    for (int i = 0; i < 2; ++i)
    {
        int fd = ConnectPanelPort();
        ASSERT_GE(fd, 0) << strerror(errno);
        vecBig.push_back(fd);
        ASSERT_TRUE(SendAll(fd, std::string(kBig, 'x'), Ms(10000)));
    }
    // The agent has read and counted them.
    ASSERT_TRUE(WaitFor(PanelPortDrained, Ms(10000)));
    EXPECT_EQ(CountLog(kClosedLine), 0u);

    std::vector<int> vecSmall;
    for (int i = 0; i < kCrowd; ++i)
    {
        int fd = ConnectPanelPort();
        ASSERT_GE(fd, 0) << "connection " << i << ": " << strerror(errno);
        vecSmall.push_back(fd);
    }
    for (int fd : vecSmall)
        EXPECT_TRUE(SendAll(fd, std::string(kSmall, 'y'), Ms(10000)));

    EXPECT_TRUE(WaitFor([&] { return ClosedByPeer(vecBig[0]) && ClosedByPeer(vecBig[1]); }, Ms(10000)))
        << "the holders over their share were not closed";
    EXPECT_TRUE(WaitFor([&] { return CountLog(kClosedLine) == 2; }, Ms(5000)));
    EXPECT_EQ(CountLog("closed: 1300000 bytes without a line end pass its share of"), 2u);
    // The others stay, and what they hold, all the agent holds now, is within the bound.
    std::this_thread::sleep_for(Ms(500));
    size_t uHeld = 0;
    for (int fd : vecBig)
        uHeld += ClosedByPeer(fd) ? 0 : kBig;
    for (int fd : vecSmall)
        uHeld += ClosedByPeer(fd) ? 0 : kSmall;
    EXPECT_EQ(uHeld, kCrowd * kSmall);
    EXPECT_LE(uHeld, size_t(4194304));
    for (int fd : vecBig)
        close(fd);
    for (int fd : vecSmall)
        close(fd);
    EXPECT_TRUE(m_agent->Running());
}

TEST_F(AgentTest, TwoClientsKeepTheWholeLineRule)
{
    // Two connections share the bound with room for 2 MiB each: long lines still go through.
    StartAgent();
    Tcp one, two;
    ASSERT_TRUE(one.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    ASSERT_TRUE(two.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    ASSERT_TRUE(one.Send(std::string(1000000, 'x') + "\r\n"));
    ASSERT_TRUE(two.Send(std::string(1000000, 'y') + "\r\n"));
    EXPECT_TRUE(WaitFor([&] { return CountLog("len <1000000>.") == 2; }, Ms(10000)));
    EXPECT_EQ(CountLog(kClosedLine), 0u);
}
} // namespace
