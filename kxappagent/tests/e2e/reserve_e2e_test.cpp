// The agent under a crowd on its panel port: the port leaves the last descriptors below the agent's
// descriptor limit, or below what select() watches, to the agent's own work, so the front-end link
// comes back at once when the front end drops it and a code typed on the panel still goes out; a host
// reconnecting in a loop at that edge adds only a few lines to the log.
#include "agentlab.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/select.h>

using namespace agentlab;

namespace
{
const int kAddresses = 20;
const int kPerAddress = 64; // the connections one address may hold
const int kReserve = 8;     // descriptors the port leaves to the agent
const char* const kReserveLine = "TCPListenerSocket keeps the last 8 descriptors below ";

// A connection to the panel port from the address, left to complete (or wait) on its own.
int StartConnect(const std::string& i_strFrom)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, i_strFrom.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPanelPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 && errno != EINPROGRESS))
    {
        close(fd);
        return -1;
    }
    return fd;
}

std::string CrowdAddress(int i_nIndex)
{
    return "127.0.0." + std::to_string(10 + i_nIndex % kAddresses);
}

// Sets the agent's descriptor limit (soft and, when higher, hard).
bool SetAgentLimit(int i_nPid, rlim_t i_uLimit)
{
    rlimit stLimit{};
    if (prlimit(i_nPid, RLIMIT_NOFILE, nullptr, &stLimit) != 0)
        return false;
    stLimit.rlim_cur = i_uLimit;
    stLimit.rlim_max = std::max(stLimit.rlim_max, i_uLimit);
    return prlimit(i_nPid, RLIMIT_NOFILE, &stLimit, nullptr) == 0;
}

// The agent's socket descriptors: how many, and the highest (-1 when none or the table cannot be read).
struct T_Sockets
{
    int nCount = 0;
    int nHighest = -1;
};
T_Sockets Sockets(int i_nPid)
{
    T_Sockets stSockets;
    const std::string strDir = "/proc/" + std::to_string(i_nPid) + "/fd/";
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr)
        return stSockets;
    while (dirent* pEntry = readdir(pDir))
    {
        char szTarget[64] = {};
        if (readlink((strDir + pEntry->d_name).c_str(), szTarget, sizeof(szTarget) - 1) > 0 &&
            strncmp(szTarget, "socket:", 7) == 0)
        {
            ++stSockets.nCount;
            stSockets.nHighest = std::max(stSockets.nHighest, atoi(pEntry->d_name));
        }
    }
    closedir(pDir);
    return stSockets;
}

struct CrowdCase
{
    const char* pszName;
    rlim_t uAgentLimit; // the agent's descriptor limit; the port stops kReserve below it or FD_SETSIZE
};

class ReserveTest : public AgentTest, public ::testing::WithParamInterface<CrowdCase>
{
  protected:
    void TearDown() override
    {
        for (int fd : m_vecCrowd)
            close(fd);
        AgentTest::TearDown();
    }

    int Ceiling() const { return int(std::min<rlim_t>(GetParam().uAgentLimit, FD_SETSIZE)); }

    // Starts the agent with the case's limit and unlocks the panel (no running light: the panel
    // does not answer the heartbeats).
    void StartUnlocked()
    {
        m_panel->AnswerHeartbeats(false);
        StartAgent();
        ASSERT_TRUE(SetAgentLimit(m_agent->Pid(), GetParam().uAgentLimit)) << strerror(errno);
        ASSERT_GE(m_panel->WaitLine("P 0", Ms(10000)), 0);
        Unlock();
    }

    // Connections from the crowd's addresses, kPerAddress each, until the port holds all it may: its
    // line tells that it stopped at the reserve. Each address's connections wait until the agent holds
    // them, as a listen queue takes only so many at once.
    void Crowd(int i_nConnections)
    {
        const std::string strLine = kReserveLine + std::to_string(Ceiling()) + " for the program's own work";
        for (int i = 0; i < i_nConnections;)
        {
            const int nHeld = Sockets(m_agent->Pid()).nCount;
            int nBatch = 0;
            for (; nBatch < kPerAddress && i < i_nConnections; ++nBatch, ++i)
            {
                int fd = StartConnect(CrowdAddress(i / kPerAddress));
                ASSERT_GE(fd, 0) << "connection " << i << ": " << strerror(errno);
                m_vecCrowd.push_back(fd);
            }
            if (Log().find(strLine) == std::string::npos)
                WaitFor(
                    [&] {
                        return Sockets(m_agent->Pid()).nCount >= nHeld + nBatch ||
                               Log().find(strLine) != std::string::npos;
                    },
                    Ms(5000));
        }
        ASSERT_TRUE(WaitLog(strLine, Ms(5000)));
    }

    std::vector<int> m_vecCrowd;
};

TEST_P(ReserveTest, LinkComesBackAndACodeGoesOutWhileACrowdHoldsThePort)
{
    const int kCrowd = kAddresses * kPerAddress;
    ASSERT_GE(ConnectionsAllowed(kCrowd + 100), kCrowd + 100) << "the descriptor limit is too low";
    FakeFrontEnd front(FrontOptions());
    ASSERT_TRUE(front.Ok());
    StartUnlocked();
    ASSERT_TRUE(front.WaitAccepted(1, Ms(5000)));
    Crowd(kCrowd);
    // No connection in the reserve, and none select() could not watch.
    int nHighest = Sockets(m_agent->Pid()).nHighest;
    EXPECT_GE(nHighest, 0);
    EXPECT_LT(nHighest, Ceiling() - kReserve) << "the crowd took the agent's own descriptors";

    // The front end drops the link: it is back within the 100 ms retry (a second is the bound here).
    auto tmDropped = std::chrono::steady_clock::now();
    front.CloseAll();
    ASSERT_TRUE(front.WaitAccepted(2, Ms(5000))) << "the link did not come back";
    EXPECT_LT(std::chrono::steady_clock::now() - tmDropped, Ms(1000));
    Type("123456");
    ASSERT_TRUE(WaitLights("a:1 b:2 c:3 d:4 e:5 f:6", Ms(3000))) << m_panel->LightsText();
    m_panel->Press("11");
    EXPECT_TRUE(front.WaitReceived("matrix set IN-456 OUT-123\r\n", Ms(3000)));
    EXPECT_TRUE(WaitLights("a:B1 b:B2 c:B3 d:B4 e:B5 f:B6", Ms(3000))) << m_panel->LightsText();

    // The crowd leaves: a fresh client gets in and is served like the panel.
    for (int fd : m_vecCrowd)
        close(fd);
    m_vecCrowd.clear();
    Tcp client;
    ASSERT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    EXPECT_TRUE(WaitLog("TCPListenerSocket accepts again", Ms(5000)));
    ASSERT_TRUE(client.Send("K 21\r\n"));
    EXPECT_TRUE(WaitLog("CMsgHandler process msg <K 21> len <4>.", Ms(5000)));
    EXPECT_TRUE(m_agent->Running());
}

TEST_P(ReserveTest, HostReconnectingAtTheEdgeAddsOnlyAFewLines)
{
    const int kCrowd = std::min(Ceiling() + 200, kAddresses * kPerAddress);
    ASSERT_GE(ConnectionsAllowed(kCrowd + 100), kCrowd + 100) << "the descriptor limit is too low";
    StartUnlocked();
    Crowd(kCrowd);
    std::string strBefore = Log();
    EXPECT_NE(strBefore.find("(pauses since the last such line: 1)"), std::string::npos);

    // Each round frees one of the port's places and takes it again from the same address: the port
    // accepts the next waiting connection and pauses again at the reserve.
    const auto tmEnd = std::chrono::steady_clock::now() + Ms(5000);
    size_t uOldest = 0;
    int nRounds = 0;
    while (std::chrono::steady_clock::now() < tmEnd && uOldest < m_vecCrowd.size())
    {
        close(m_vecCrowd[uOldest]);
        int fd = StartConnect(CrowdAddress(int(uOldest) / kPerAddress));
        ASSERT_GE(fd, 0) << strerror(errno);
        m_vecCrowd[uOldest++] = -1;
        m_vecCrowd.push_back(fd);
        ++nRounds;
        std::this_thread::sleep_for(Ms(50));
    }
    m_vecCrowd.erase(std::remove(m_vecCrowd.begin(), m_vecCrowd.end(), -1), m_vecCrowd.end());
    // The rounds were taken: the last reconnection got in once its place was free.
    EXPECT_TRUE(WaitFor([&] { return CountLog("TCPListenerSocket accepts again") >= 1; }, Ms(5000)));
    std::string strAfter = Log();
    ASSERT_GE(strAfter.size(), strBefore.size());
    // The port's own lines, among the agent's other lines (heartbeats and keys).
    std::istringstream in(strAfter.substr(strBefore.size()));
    std::string strPortLines;
    size_t uLines = 0;
    for (std::string strLine; std::getline(in, strLine);)
        if (strLine.find("TCPListenerSocket") != std::string::npos ||
            strLine.find("CTelnetListener") != std::string::npos)
        {
            ++uLines;
            strPortLines += strLine.substr(0, 300) + "\n";
        }
    EXPECT_LE(uLines, 3u) << nRounds << " rounds added:\n" << strPortLines.substr(0, 4000);
    EXPECT_TRUE(m_agent->Running());
}

INSTANTIATE_TEST_SUITE_P(Limits, ReserveTest,
                         ::testing::Values(CrowdCase{"BelowSelectRange", 256},
                                           CrowdCase{"AboveSelectRange", 4096}),
                         [](const ::testing::TestParamInfo<CrowdCase>& i_info)
                         { return i_info.param.pszName; });
} // namespace
