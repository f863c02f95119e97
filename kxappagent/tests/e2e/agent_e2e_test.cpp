// kxappagent in its lab: start-up heartbeats and running light, the entry road from unlock to the
// front end's command line, the code table, and the Telnet port as a second panel.
#include "agentlab.h"

using namespace agentlab;

namespace
{
TEST_F(AgentTest, HeartbeatsUntilThePanelAnswersThenTheRunningLight)
{
    m_panel->AnswerHeartbeats(false);
    StartAgent();
    Tcp client;
    ASSERT_TRUE(client.ConnectRetry("127.0.0.1", kPanelPort, Ms(5000)));
    long n0 = m_panel->WaitLine("P 0", Ms(10000));
    long n1 = m_panel->WaitLine("P 1", Ms(5000));
    ASSERT_GE(n0, 0);
    ASSERT_GE(n1, 0);
    std::vector<FakePanel::Line> lines = m_panel->Lines();
    EXPECT_GE(lines[n1].s64Ms - lines[n0].s64Ms, 900); // the agent keeps >999 ms; the pty adds jitter

    m_panel->AnswerHeartbeats(true);
    size_t uFrom = m_panel->LineCount();
    std::vector<std::string> vecSweep = {"L a 8", "L a #", "L b 8", "L b #", "L c 8", "L c #",
                                         "L d 8", "L d #", "L e 8", "L e #", "L f 8"};
    ASSERT_NE(WaitSequence(vecSweep, Ms(5000), uFrom), 0u);
    // 24 steps of 250 ms: the fourth sweep ends with the lock step, which turns f off.
    long nEnd = WaitNth("L f #", 4, Ms(20000), uFrom);
    ASSERT_GE(nEnd, 0);
    lines = m_panel->Lines();
    long nFirst = m_panel->WaitLine("L a 8", Ms(0), uFrom);
    int64_t s64Animation = lines[nEnd].s64Ms - lines[nFirst].s64Ms;
    EXPECT_GE(s64Animation, 5000);
    EXPECT_LE(s64Animation, 10000);

    // The heartbeats stopped with the answer; the client saw the panel's lines in the same order.
    std::this_thread::sleep_for(Ms(1500));
    std::string strPanel;
    for (const auto& line : m_panel->Lines())
        strPanel += line.strText + "\r\n";
    EXPECT_EQ(strPanel.find("P 9"), std::string::npos);
    std::string strClient;
    client.ReadUntil("L f #\r\n", &strClient, Ms(2000));
    ASSERT_FALSE(strClient.empty());
    EXPECT_NE(strPanel.find(strClient), std::string::npos) << strClient;
    EXPECT_NE(strClient.find("L a 8\r\nL a #\r\nL b 8\r\n"), std::string::npos);
}

TEST_F(AgentTest, EntryRoadSendsTheMatrixLineAndShowsTheResult)
{
    FakeFrontEnd front(FrontOptions());
    ASSERT_TRUE(front.Ok());
    StartAgent();
    WaitLocked();
    Unlock();
    size_t uFrom = m_panel->LineCount();
    Type("123456");
    ASSERT_NE(WaitSequence({"L a 1", "L b 2", "L c 3", "L d 4", "L e 5", "L f 6"}, Ms(3000), uFrom), 0u);
    uFrom = m_panel->LineCount();
    m_panel->Press("11");
    ASSERT_TRUE(front.WaitReceived("matrix set IN-456 OUT-123\r\n", Ms(3000)));
    size_t uBlink = WaitSequence({"B a 1", "B b 2", "B c 3", "B d 4", "B e 5", "B f 6"}, Ms(3000), uFrom);
    ASSERT_NE(uBlink, 0u);
    int64_t s64Blink = m_panel->Lines()[uBlink - 1].s64Ms;
    size_t uReset = WaitSequence(AllLights("B", '-'), Ms(5000), uBlink);
    ASSERT_NE(uReset, 0u);
    int64_t s64Reset = m_panel->Lines()[uReset - 6].s64Ms;
    EXPECT_GE(s64Reset - s64Blink, 2900);
    EXPECT_LE(s64Reset - s64Blink, 4000);
    // Exactly one command line went out, byte for byte.
    std::this_thread::sleep_for(Ms(300));
    std::string strReceived = front.Received();
    EXPECT_EQ(strReceived, "matrix set IN-456 OUT-123\r\n");

    // A digit during the result starts a new entry with it; a long P clears the entry.
    Type("987654");
    Enter(); // a short enter enters twice: the next key waits for the second
    ASSERT_TRUE(front.WaitReceived("matrix set IN-654 OUT-987\r\n", Ms(3000)));
    ASSERT_TRUE(WaitLights("a:B9 b:B8 c:B7 d:B6 e:B5 f:B4", Ms(2000))) << m_panel->LightsText();
    Type("7");
    ASSERT_TRUE(WaitLights("a:7 b:B- c:B- d:B- e:B- f:B-", Ms(2000))) << m_panel->LightsText();
    LongReset();
}

struct CodeCase
{
    const char* pszCode;
    const char* pszSent; // "" when nothing is sent
};

TEST_F(AgentTest, CodeTable)
{
    WriteFile(
        "/usr/local/etc/appcmd.conf",
        "654321=SINK_POWER_OFF_ALL\r\n777777=REBOOT_ALL\n111111 =SINK_POWER_ON_ALL\nP77=SINK_POWER_ON_ALL\n");
    FakeFrontEnd front(FrontOptions());
    ASSERT_TRUE(front.Ok());
    StartAgent();
    WaitLocked();
    Unlock();
    const CodeCase cases[] = {
        {"999000", "matrix set NULL ALL_RX"},
        {"000999", "matrix set IN-999 OUT-000"},
        {"PP5", "preset save 5"},
        {"P12", "preset apply 12"},
        {"P0", ""},
        {"12", ""},
        {"12345", ""},
        {"654321", "config set device sinkpower off ALL_DEV"},
        {"777777", ""},
        {"111111", "matrix set IN-111 OUT-111"},
        {"P77", "config set device sinkpower on ALL_DEV"},
    };
    for (const CodeCase& c : cases)
    {
        SCOPED_TRACE(c.pszCode);
        size_t uLines = front.Lines().size();
        Type(c.pszCode);
        Enter();
        if (*c.pszSent)
        {
            ASSERT_TRUE(front.WaitLines(uLines + 1, Ms(3000)));
            EXPECT_EQ(front.Lines()[uLines].strText, c.pszSent);
            // The result shows for 3 s, then the entry is empty again.
            ASSERT_TRUE(WaitLights(kClear, Ms(5000))) << m_panel->LightsText();
        }
        else
        {
            // Nothing is sent, and the entry is cleared at once.
            ASSERT_TRUE(WaitLights(kClear, Ms(1000))) << m_panel->LightsText();
            std::this_thread::sleep_for(Ms(200));
            EXPECT_EQ(front.Lines().size(), uLines);
        }
        std::this_thread::sleep_for(Ms(200));
    }
}
} // namespace

namespace
{
TEST_F(AgentTest, EntryRules)
{
    StartAgent();
    WaitLocked();
    Unlock();
    // P first, P second only after a single P, no third P.
    Type("PPP1");
    EXPECT_TRUE(WaitLights("a:P b:P c:1 d:B- e:B- f:B-", Ms(2000))) << m_panel->LightsText();
    EXPECT_TRUE(
        WaitLog("CLightPanel input invalid key <P>, now cmd is <PP>, m_s32CurIndex is <2>.", Ms(2000)));
    LongReset();
    // P after a digit is refused; a seventh character too.
    Type("1P234567");
    EXPECT_TRUE(WaitLights("a:1 b:2 c:3 d:4 e:5 f:6", Ms(2000))) << m_panel->LightsText();
    EXPECT_TRUE(
        WaitLog("CLightPanel input invalid key <P>, now cmd is <1>, m_s32CurIndex is <1>.", Ms(2000)));
    EXPECT_TRUE(
        WaitLog("CLightPanel input invalid key <7>, now cmd is <123456>, m_s32CurIndex is <6>.", Ms(2000)));
}

TEST_F(AgentTest, SilentPanelCanBeUnlockedWithoutTheAnimation)
{
    m_panel->AnswerHeartbeats(false);
    StartAgent();
    ASSERT_GE(m_panel->WaitLine("P 0", Ms(10000)), 0);
    Unlock();
    size_t uAfter = m_panel->LineCount();
    std::this_thread::sleep_for(Ms(2500));
    std::vector<FakePanel::Line> lines = m_panel->Lines();
    for (size_t i = uAfter; i < lines.size(); ++i)
        EXPECT_NE(lines[i].strText.rfind("P ", 0), 0u) << "heartbeat after the unlock: " << lines[i].strText;
}
} // namespace

namespace
{
TEST_F(AgentTest, LightsWithoutNamesAreNamedZero)
{
    WriteFile("/usr/local/etc/light.conf", "a b c");
    StartAgent();
    ASSERT_NE(WaitSequence({"L a 8", "L a #", "L b 8", "L b #", "L c 8", "L c #", "L 0 8", "L 0 #", "L 0 8"},
                           Ms(10000)),
              0u);
}

TEST_F(AgentTest, NoLightFileShowsNothing)
{
    std::remove("/usr/local/etc/light.conf");
    StartAgent();
    ASSERT_TRUE(WaitLog("CLightPanel go ready state.", Ms(10000)));
    std::this_thread::sleep_for(Ms(2000));
    for (const auto& line : m_panel->Lines())
        EXPECT_EQ(line.strText.rfind("P ", 0), 0u) << line.strText;
}
} // namespace
