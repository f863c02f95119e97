// The agent's Telnet port when one host opens far more connections than a panel client needs: the
// connections one address may hold are bounded, so the descriptors the port can watch never run out
// for the others, and a client from another address still presses keys and sees the panel's lines.
#include "agentlab.h"

#include <cstring>

using namespace agentlab;

namespace
{
const int kPerAddress = 64; // the connections one address may hold
const char* const kRefusedLine = "CTelnetListener refused <127.0.0.2:";

TEST_F(AgentTest, OneHostHoldingManyConnectionsLeavesRoomForOthers)
{
    // More than the 1,024 descriptors select() watches: without a bound, the agent would hold them
    // all and close every later connection at once.
    const int kConnections = 1100;
    ASSERT_GE(ConnectionsAllowed(kConnections), kConnections) << "the descriptor limit is too low";
    StartAgent();
    WaitLocked();

    std::vector<int> vecHost;
    for (int i = 0; i < kConnections; ++i)
    {
        int fd = ConnectPanelPort("127.0.0.2");
        ASSERT_GE(fd, 0) << "connection " << i << ": " << strerror(errno);
        vecHost.push_back(fd);
        // Each sends a little, without a line end.
        send(fd, std::string(100, 'x').data(), 100, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // The first connections of the address stay; every later one is closed by the agent.
    std::vector<bool> vecClosed(vecHost.size(), false);
    size_t nClosed = 0;
    WaitFor(
        [&]
        {
            for (size_t i = 0; i < vecHost.size(); ++i)
                if (!vecClosed[i] && ClosedByPeer(vecHost[i]))
                {
                    vecClosed[i] = true;
                    ++nClosed;
                }
            return nClosed >= vecHost.size() - kPerAddress;
        },
        Ms(20000));
    std::this_thread::sleep_for(Ms(300));
    for (size_t i = 0; i < vecHost.size(); ++i)
        if (!vecClosed[i] && ClosedByPeer(vecHost[i]))
        {
            vecClosed[i] = true;
            ++nClosed;
        }
    EXPECT_EQ(nClosed, vecHost.size() - kPerAddress);
    EXPECT_EQ(std::count(vecClosed.begin(), vecClosed.begin() + kPerAddress, true), 0)
        << "a connection within the bound was closed";
    // One line tells of the refusals; the rest of the minute's refusals are only counted.
    EXPECT_TRUE(WaitLog(kRefusedLine, Ms(5000)));
    EXPECT_EQ(CountLog(kRefusedLine), 1u);
    EXPECT_NE(Log().find("its address holds 64 connections, the most one address may hold (refused since "
                         "the last such line: 1)."),
              std::string::npos);

    // A client from another address gets in, presses a key like the panel and sees the lights.
    Tcp client;
    ASSERT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    for (int i = 0; i < 80; ++i)
    {
        client.Send("K 11\r\n");
        std::this_thread::sleep_for(Ms(30));
    }
    std::string strLines;
    EXPECT_TRUE(client.ReadUntil("B f -\r\n", &strLines, Ms(5000))) << strLines;
    EXPECT_NE(strLines.find("B a -\r\nB b -\r\nB c -\r\nB d -\r\nB e -\r\nB f -\r\n"), std::string::npos)
        << strLines;
    EXPECT_TRUE(WaitLights(kClear, Ms(3000))) << m_panel->LightsText();
    // The host's connections within the bound are ordinary clients: they get the lines too.
    std::string strHost;
    char aBuf[4096];
    WaitFor(
        [&]
        {
            ssize_t n = recv(vecHost[0], aBuf, sizeof(aBuf), MSG_DONTWAIT);
            if (n > 0)
                strHost.append(aBuf, size_t(n));
            return strHost.find("B f -\r\n") != std::string::npos;
        },
        Ms(5000));
    EXPECT_NE(strHost.find("B a -\r\nB b -\r\nB c -\r\nB d -\r\nB e -\r\nB f -\r\n"), std::string::npos);
    for (int fd : vecHost)
        close(fd);
    EXPECT_TRUE(m_agent->Running());
}

TEST_F(AgentTest, AnAddressGetsItsPlacesBackWhenItsConnectionsClose)
{
    // Up to the bound from one address; one more is refused; once one closes, a new one is taken.
    StartAgent();
    ASSERT_TRUE(WaitLog("CTelnetServer bind <0x7f000001:23023> success.", Ms(5000)));
    std::vector<int> vecFds;
    for (int i = 0; i < kPerAddress + 1; ++i)
    {
        int fd = ConnectPanelPort("127.0.0.2");
        ASSERT_GE(fd, 0) << strerror(errno);
        vecFds.push_back(fd);
    }
    EXPECT_TRUE(WaitFor([&] { return ClosedByPeer(vecFds.back()); }, Ms(5000)));
    std::this_thread::sleep_for(Ms(300));
    for (int i = 0; i < kPerAddress; ++i)
        EXPECT_FALSE(ClosedByPeer(vecFds[size_t(i)])) << "connection " << i;
    EXPECT_TRUE(WaitLog(kRefusedLine, Ms(5000)));

    close(vecFds[0]);
    close(vecFds.back());
    vecFds.erase(vecFds.begin());
    vecFds.pop_back();
    // The agent sees the close on its next event: the new connection is taken once it has.
    int fdNew = -1;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            if (fdNew >= 0)
                close(fdNew);
            fdNew = ConnectPanelPort("127.0.0.2");
            std::this_thread::sleep_for(Ms(200));
            return fdNew >= 0 && !ClosedByPeer(fdNew);
        },
        Ms(5000)));
    // And it is an ordinary client: a key line of it reaches the agent.
    ASSERT_GE(fdNew, 0);
    EXPECT_TRUE(SendAll(fdNew, "K 21\r\n", Ms(2000)));
    EXPECT_TRUE(WaitLog("CMsgHandler process msg <K 21> len <4>.", Ms(5000)));
    close(fdNew);
    for (int fd : vecFds)
        close(fd);
}
} // namespace
