// Key timing and panel line forms, read from the agent's log: down and click of one report on
// either keypad, the long press of a held key, unknown codes, NULs, split and joined lines.
#include "agentlab.h"

#include <cstdio>

using namespace agentlab;

namespace
{
struct KeyEvent
{
    int64_t s64Ms; // milliseconds of the day, from the log's time stamp
    int nEvent;
};

class KeyTest : public AgentTest
{
  protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        StartAgent();
        ASSERT_TRUE(WaitLog("CKeyMgr Init </usr/local/etc/key2.conf> add key", Ms(10000)));
        // Keys are read once the agent has opened the serial line: its heartbeat says so.
        ASSERT_GE(m_panel->WaitLine("P 0", Ms(10000)), 0);
    }

    std::vector<KeyEvent> Events(const std::string& i_strKey)
    {
        std::vector<KeyEvent> vec;
        const std::string strTag = "CKeyLogic ProcessKeyEvent Key<" + i_strKey + "> Event<";
        std::istringstream in(Log());
        for (std::string strLine; std::getline(in, strLine);)
        {
            size_t pos = strLine.find(strTag);
            int h, m, s, ms;
            if (pos == std::string::npos ||
                std::sscanf(strLine.c_str(), "%*d-%*d-%*d %d:%d:%d.%d", &h, &m, &s, &ms) != 4)
                continue;
            vec.push_back(
                {((h * 60 + m) * 60 + s) * 1000LL + ms, std::atoi(strLine.c_str() + pos + strTag.size())});
        }
        return vec;
    }
    bool WaitEvents(const std::string& i_strKey, size_t i_uCount, Ms i_Timeout)
    {
        return WaitFor([&] { return Events(i_strKey).size() >= i_uCount; }, i_Timeout);
    }
};

struct GapCase
{
    char chKeypad;
    int nGapMs;
};

class KeyGap : public KeyTest, public ::testing::WithParamInterface<GapCase>
{
};

// A late log line on a busy machine stretches or shrinks the measured gap; such a try is repeated
// with the next key, at most five times.
TEST_P(KeyGap, OneReportIsDownThenClickAfterTheGap)
{
    const int nGap = GetParam().nGapMs;
    std::vector<KeyEvent> vec;
    for (const char* pszKey : {"3", "4", "5", "6", "7"})
    {
        m_panel->Press(std::string("2") + pszKey, Ms(0), Ms(50), GetParam().chKeypad);
        ASSERT_TRUE(WaitEvents(pszKey, 2, Ms(3000)));
        std::this_thread::sleep_for(Ms(300));
        vec = Events(pszKey);
        ASSERT_EQ(vec.size(), 2u);
        int64_t s64Gap = vec[1].s64Ms - vec[0].s64Ms;
        if (s64Gap >= nGap - 5 && s64Gap <= nGap + 400)
            break;
    }
    EXPECT_EQ(vec[0].nEvent, 0);
    EXPECT_EQ(vec[1].nEvent, 1);
    int64_t s64Gap = vec[1].s64Ms - vec[0].s64Ms;
    EXPECT_GE(s64Gap, nGap - 5);
    EXPECT_LE(s64Gap, nGap + 400);
}

INSTANTIATE_TEST_SUITE_P(Keypads, KeyGap, ::testing::Values(GapCase{'K', 100}, GapCase{'I', 150}));

// A late report on a busy machine rightly ends a hold early (a click, then a new press); such a
// try is repeated with the next key, at most five times.
TEST_F(KeyTest, HeldKeyIsDownThenLongPressWithoutClick)
{
    std::vector<KeyEvent> vec;
    for (const char* pszKey : {"4", "5", "6", "7", "8"})
    {
        m_panel->Press(std::string("2") + pszKey, Ms(2000), Ms(20));
        std::this_thread::sleep_for(Ms(500));
        vec = Events(pszKey);
        if (vec.size() == 2)
            break;
    }
    ASSERT_EQ(vec.size(), 2u);
    EXPECT_EQ(vec[0].nEvent, 0);
    EXPECT_EQ(vec[1].nEvent, 2);
    EXPECT_GE(vec[1].s64Ms - vec[0].s64Ms, 1500);
    EXPECT_LE(vec[1].s64Ms - vec[0].s64Ms, 2300);
}

TEST_F(KeyTest, UnknownCodeFindsNoKey)
{
    m_panel->Press("77");
    EXPECT_TRUE(WaitLog("CKeyMgr DoKeyDown find no key <77>.", Ms(3000)));
}

TEST_F(KeyTest, LineForms)
{
    // A NUL before the line, two lines in one write, a line cut over two writes, and lines that
    // are consumed and ignored. The panel stays silent, so no answer falls between the writes.
    m_panel->AnswerHeartbeats(false);
    m_panel->SendRaw(std::string("\0K 21\r\n", 7));
    m_panel->SendRaw("K\r\nX 1\r\nK 22\r\nK 25\r\n");
    m_panel->SendRaw("K 2");
    std::this_thread::sleep_for(Ms(100));
    m_panel->SendRaw("6\r\n");
    EXPECT_TRUE(WaitEvents("1", 1, Ms(3000)));
    EXPECT_TRUE(WaitEvents("2", 1, Ms(3000)));
    EXPECT_TRUE(WaitEvents("5", 1, Ms(3000)));
    EXPECT_TRUE(WaitEvents("6", 1, Ms(3000)));
    EXPECT_TRUE(WaitLog("CMsgHandler process msg <K> len <1>.", Ms(1000)));
    EXPECT_TRUE(WaitLog("CMsgHandler process msg <X 1> len <3>.", Ms(1000)));
    std::string strLog = Log();
    EXPECT_LT(strLog.find("Key<2> Event<0>"), strLog.find("Key<5> Event<0>"));
}

TEST_F(KeyTest, LongResetWhileLockedOnlyLogs)
{
    WaitLocked();
    size_t uLines = m_panel->LineCount();
    for (int i = 0; i < 5 && !WaitLog("CLightPanel Reset.", Ms(500)); ++i)
        m_panel->Press("12", Ms(2500), Ms(30));
    EXPECT_TRUE(WaitLog("CLightPanel Reset.", Ms(3000)));
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(m_panel->LineCount(), uLines);
}
} // namespace
