// The agent's Telnet port, its options and its faults: listen address, a taken port, several
// clients, keys from a client, the buffer limit, serial settings, a missing serial device, the front
// end down and back, a stopped agent.
#include "agentlab.h"

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace agentlab;

namespace
{
// Returns whatever arrived even when the timeout passed first, so callers search the text instead
// of trusting ReadUntil's result, and a failure message shows the partial lines.
std::string Reread(Tcp& io_tcp, const std::string& i_strUntil, Ms i_Timeout)
{
    std::string str;
    io_tcp.ReadUntil(i_strUntil, &str, i_Timeout);
    return str;
}

// With the default configuration a loopback client gets the heartbeats, while a connection to the
// machine's other address must be refused.
TEST_F(AgentTest, PortListensOnLoopbackByDefault)
{
    m_panel->AnswerHeartbeats(false);
    StartAgent();
    Tcp local;
    ASSERT_TRUE(local.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    EXPECT_NE(Reread(local, "P 1\r\n", Ms(5000)).find("P 1\r\n"), std::string::npos);
    Tcp outside;
    EXPECT_FALSE(outside.Connect(ProgramAddr(), kPanelPort, Ms(1000)));
}

TEST_F(AgentTest, WildcardAddressLetsTheDeviceSideIn)
{
    // ASSERT when the loopback line is missing, so a changed default file fails here instead of
    // quietly testing the default.
    std::string strConf = ReadFile("/usr/local/etc/kxappagent.conf");
    size_t pos = strConf.find("kxappagent.telnet_address=127.0.0.1");
    ASSERT_NE(pos, std::string::npos);
    strConf.replace(pos, std::string("kxappagent.telnet_address=127.0.0.1").size(),
                    "kxappagent.telnet_address=0.0.0.0");
    WriteFile("/usr/local/etc/kxappagent.conf", strConf);
    m_panel->AnswerHeartbeats(false);
    StartAgent();
    ASSERT_TRUE(WaitLog("CTelnetServer bind <0x0:23023> success.", Ms(5000)));
    std::string strGot;
    DeviceSide::Run(
        [&]
        {
            Tcp tcp;
            if (tcp.ConnectRetry(ProgramAddr(), kPanelPort, Ms(3000)))
                tcp.ReadUntil("\r\n", &strGot, Ms(3000));
        });
    // The device-side client's first line must start with "P ", a heartbeat.
    EXPECT_EQ(strGot.rfind("P ", 0), 0u) << strGot;
}

// This test's own socket holds the port, so the agent's bind fails with errno 98 (EADDRINUSE on
// Linux).
TEST_F(AgentTest, TakenPortIsRetriedEveryTwoSeconds)
{
    // Close-on-exec: the agent must not inherit the port.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPanelPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    StartAgent();
    // Two failure lines within 8 s show the bind is retried, and closing the socket lets the next
    // retry succeed.
    ASSERT_TRUE(WaitFor([&] { return CountLog("CTelnetServer bind <0x7f000001:23023> fail. errno=98") >= 2; },
                        Ms(8000)));
    close(fd);
    EXPECT_TRUE(WaitLog("CTelnetServer bind <0x7f000001:23023> success.", Ms(5000)));
    Tcp client;
    EXPECT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(3000)));
}

// With heartbeats unanswered, both clients must see "P 2" then "P 3" back to back. After one
// client leaves, the other still gets "P 4" and "P 5" adjacent, so the closed client does not hold
// up the rest.
TEST_F(AgentTest, EveryClientGetsEveryLineAndLeftClientsAreDropped)
{
    m_panel->AnswerHeartbeats(false);
    StartAgent();
    Tcp one, two;
    ASSERT_TRUE(one.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    ASSERT_TRUE(two.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    std::string strOne = Reread(one, "P 3\r\n", Ms(6000));
    std::string strTwo = Reread(two, "P 3\r\n", Ms(6000));
    ASSERT_NE(strOne.find("P 3\r\n"), std::string::npos);
    EXPECT_NE(strOne.find("P 2\r\nP 3\r\n"), std::string::npos);
    EXPECT_NE(strTwo.find("P 2\r\nP 3\r\n"), std::string::npos);
    one.Close();
    EXPECT_NE(Reread(two, "P 5\r\n", Ms(4000)).find("P 4\r\nP 5\r\n"), std::string::npos);
}

TEST_F(AgentTest, ClientPressesKeysLikeThePanel)
{
    StartAgent();
    WaitLocked();
    Tcp client;
    ASSERT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    // Eighty "K 11" lines, 30 ms apart, last about 2.4 s: a held key sent the way the panel sends
    // it.
    for (int i = 0; i < 80; ++i)
    {
        client.Send("K 11\r\n");
        std::this_thread::sleep_for(Ms(30));
    }
    EXPECT_TRUE(WaitLights(kClear, Ms(3000))) << m_panel->LightsText();
    std::string strLines = Reread(client, "B f -\r\n", Ms(3000));
    // The client receives the same six cleared light lines, a to f, in order.
    EXPECT_NE(strLines.find("B a -\r\nB b -\r\nB c -\r\nB d -\r\nB e -\r\nB f -\r\n"), std::string::npos);
}

// 131072 bytes without a line end fit the first buffer. The 131073rd doubles it once to 262144.
// The line then ends after 131072 + 1 + 1000 = 132073 bytes.
TEST_F(AgentTest, ResizeLineOnceAt131073Bytes)
{
    StartAgent();
    Tcp client;
    ASSERT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    ASSERT_TRUE(client.Send(std::string(131072, 'x')));
    std::this_thread::sleep_for(Ms(500));
    EXPECT_EQ(m_agent->Output().find("Dynamic Buffer["), std::string::npos);
    ASSERT_TRUE(client.Send("x"));
    const std::string strLine = "Dynamic Buffer[TelnetChnRecvBuf] adjust buffer len from[131072] to [262144]";
    EXPECT_TRUE(m_agent->WaitOutput(strLine, Ms(3000)));
    ASSERT_TRUE(client.Send(std::string(1000, 'y') + "\r\n"));
    EXPECT_TRUE(WaitLog("len <132073>.", Ms(3000)));
    std::string strOut = m_agent->Output();
    // The first and last "Dynamic Buffer[" being the same position means exactly one resize line.
    EXPECT_EQ(strOut.find("Dynamic Buffer["), strOut.rfind("Dynamic Buffer["));
}

struct SttyCase
{
    std::vector<std::string> args;
    std::vector<std::string> shown;
};

class AgentOptions : public AgentTest, public ::testing::WithParamInterface<SttyCase>
{
};

// A pty keeps the speed and the stop bits; Linux ignores size and parity on a pty.
TEST_P(AgentOptions, SerialSettingsReachTheLine)
{
    std::vector<std::string> args = {"-d", kAgentEnd};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    StartAgent(args);
    ASSERT_TRUE(WaitLog("Uart Initialize Success!", Ms(5000)));
    std::string strStty;
    ASSERT_EQ(RunToEnd({"stty", "-a", "-F", kAgentEnd}, Ms(5000), &strStty), 0);
    for (const std::string& strShown : GetParam().shown)
    {
        // Newlines and semicolons become spaces and the text is padded, so each token followed by
        // a space matches whole words. For example, " cstopb " does not match inside "-cstopb ".
        std::string strFlags = " " + strStty + " ";
        for (char& ch : strFlags)
            if (ch == '\n' || ch == ';')
                ch = ' ';
        EXPECT_NE(strFlags.find(strShown + " "), std::string::npos) << strShown << "\n" << strStty;
    }
}

// The second case expects 9600 baud and -cstopb for the values -b 150 and -s 3.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentOptions,
    ::testing::Values(SttyCase{{"-b", "115200", "-a", "7", "-p", "2", "-s", "2"},
                               {"speed 115200 baud", " cstopb", " -icanon", " -echo", " -opost"}},
                      SttyCase{{"-b", "150", "-a", "5", "-p", "5", "-s", "3"},
                               {"speed 9600 baud", " -cstopb", " cs8", " -parenb", " -inpck"}}));

TEST_F(AgentTest, UnknownOptionPrintsTheUsageAndExits)
{
    std::string strOut;
    // An unknown option must end the agent with status 1 after printing the usage.
    EXPECT_EQ(RunToEnd({KXAPPAGENT_PATH, "-x"}, Ms(5000), &strOut), 1);
    EXPECT_NE(strOut.find(std::string(KXAPPAGENT_PATH) + " [options]\n"), std::string::npos);
    EXPECT_NE(strOut.find("    -d --device         local serial device(default:/dev/ttyO3)\n"),
              std::string::npos);
    EXPECT_NE(strOut.find("    -s --stopbit        Stop bit eg:1=1(default:1)\n"), std::string::npos);
}

TEST_F(AgentTest, HelpPrintsTheUsageAndStarts)
{
    // -h prints the usage yet the agent keeps running: the panel still receives the heartbeat "P
    // 0".
    StartAgent({"-h", "-d", kAgentEnd});
    EXPECT_TRUE(m_agent->WaitOutput("    -h --help           show this help\n", Ms(5000)));
    EXPECT_GE(m_panel->WaitLine("P 0", Ms(10000)), 0);
}

TEST_F(AgentTest, MissingSerialDeviceIsLoggedAndThePortWorks)
{
    StartAgent({"-d", "/nonexistent"});
    // errno 2 is ENOENT. The Telnet port must work without the serial line.
    EXPECT_TRUE(WaitLog("Fail to Open Uart[ /nonexistent ], errno is [ 2 ].", Ms(5000)));
    Tcp client;
    ASSERT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    EXPECT_NE(Reread(client, "P 1\r\n", Ms(5000)).find("P 1\r\n"), std::string::npos);
    EXPECT_TRUE(m_agent->Running());
}

// No front end is running. After "11" the entry must clear within a second, and a front end
// appearing afterwards must be connected to within a second.
TEST_F(AgentTest, FrontEndDownResetsTheEntryAndItsReturnIsMetQuickly)
{
    StartAgent();
    WaitLocked();
    Unlock();
    Type("123456");
    ASSERT_TRUE(WaitLights("a:1 b:2 c:3 d:4 e:5 f:6", Ms(3000))) << m_panel->LightsText();
    m_panel->Press("11");
    EXPECT_TRUE(WaitLights(kClear, Ms(1000))) << m_panel->LightsText();

    FakeFrontEnd front(FrontOptions());
    ASSERT_TRUE(front.Ok());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(front.WaitAccepted(1, Ms(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(1000));
}

TEST_F(AgentTest, ClientReconnectsAfterStopAndContinue)
{
    FakeFrontEnd front(FrontOptions());
    ASSERT_TRUE(front.Ok());
    StartAgent();
    ASSERT_TRUE(front.WaitAccepted(1, Ms(5000)));
    // While the agent is stopped the front end drops every connection. After SIGCONT the agent
    // must notice, connect a second time and keep one connection open.
    m_agent->Signal(SIGSTOP);
    front.CloseAll();
    std::this_thread::sleep_for(Ms(500));
    m_agent->Signal(SIGCONT);
    EXPECT_TRUE(front.WaitAccepted(2, Ms(5000)));
    EXPECT_TRUE(front.WaitOpen(1, Ms(3000)));
}
} // namespace
