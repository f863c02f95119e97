// The link client against the scripted fake server on a loopback port: line cutting, sorting of
// notifications and answers, reconnecting, and reading while a write is stalled.
#include "fakequillon.h"
#include "kxlog.h"
#include "qlntclient.h"
#include "qlntcmd.h"
#include "qlntcmdnotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;
using Clock = std::chrono::steady_clock;

// Each test starts the pools and installs a hook that gathers notification lines under m_mtx, then
// connects through Connect; TearDown ends the link, removes the hook and pauses before the fixture
// and its fake are destroyed.
class QlntClientTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        kxlog::ConfigureConsole(log4cpp::Priority::ERROR);
        StartQlntPools();
        // The hook captures this, so it must be cleared in TearDown before the fixture goes away;
        // the mutex pairs with Notifications, which copies the vector under the same lock.
        SetQlntNotificationHook(
            [this](const std::string& i_strLine)
            {
                std::lock_guard<std::mutex> lock(m_mtx);
                m_vecNotifications.push_back(i_strLine);
            });
    }
    void TearDown() override
    {
        // The link ends before the fake does, so no pool thread logs while the process exits.
        QlntClientExit();
        // Cleared after QlntClientExit so no later notification can call into a lambda holding a
        // pointer to a destroyed fixture.
        SetQlntNotificationHook(nullptr);
        std::this_thread::sleep_for(Ms(100));
    }

    // The fake on a free port with the agent connected to it.
    void Connect(FakeQuillon::Options i_options = FakeQuillon::Options())
    {
        // Port 0 is forced whatever the caller passed, so the fake binds a free port and Port()
        // hands the real one to QlntClientInit.
        i_options.u16Port = 0;
        m_pFake.reset(new FakeQuillon(i_options));
        ASSERT_TRUE(m_pFake->Start());
        QlntClientInit("127.0.0.1", m_pFake->Port());
        // Both sides must agree, a nonzero connection number on the client and a connected flag on
        // the fake, or a test could send before the link is up.
        ASSERT_TRUE(
            kxtest::WaitFor([&] { return QlntClientConnection() != 0 && m_pFake->Connected(); }, Ms(5000)));
    }

    std::vector<std::string> Notifications()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_vecNotifications;
    }

    // Answers that arrive within the time, in order.
    std::vector<std::string> Answers(size_t i_uCount, Ms i_Timeout = Ms(3000))
    {
        std::vector<std::string> vecLines;
        Clock::time_point end = Clock::now() + i_Timeout;
        // Stops at whichever comes first, i_uCount lines or the deadline; each poll waits up to 50
        // ms, so the loop can run that much past the timeout, and a short result lets EXPECT_EQ
        // show what did arrive.
        while (vecLines.size() < i_uCount && Clock::now() < end)
        {
            std::string strLine;
            if (QlntClientRecv(strLine, 50))
            {
                vecLines.push_back(strLine);
            }
        }
        return vecLines;
    }

    std::unique_ptr<FakeQuillon> m_pFake;
    std::mutex m_mtx;
    std::vector<std::string> m_vecNotifications;
};

const std::string kA = FakeQuillon::Success("1");
const std::string kB = FakeQuillon::Success("2");

TEST_F(QlntClientTest, LinesAreCutAtCrLfHoweverTheBytesArrive)
{
    struct Case
    {
        const char* pszName;
        std::string strBytes;
        std::vector<std::string> vecLines;
        // Passed to SplitWrites; the byte-by-byte case uses 1, the others 0.
        size_t uSplit;
    };
    // Worked case: "ab\ncd\r\n" yields the single line "ab\ncd", since only CR LF ends a line, and
    // "\r\n\r\n" between answers adds no empty line.
    const std::vector<Case> vecCases = {
        {"two answers in one read", kA + "\r\n" + kB + "\r\n", {kA, kB}, 0},
        {"an answer byte by byte", kA + "\r\n", {kA}, 1},
        {"empty lines between answers", kA + "\r\n\r\n" + kB + "\r\n", {kA, kB}, 0},
        {"a bare LF stays inside the line", "ab\ncd\r\n", {"ab\ncd"}, 0},
        {"a NUL byte hides nothing",
         std::string("x\0y\r\n", 5) + kB + "\r\n",
         {std::string("x\0y", 3), kB},
         0},
    };
    Connect();
    for (const Case& c : vecCases)
    {
        m_pFake->SplitWrites(c.uSplit);
        ASSERT_TRUE(m_pFake->SendRaw(c.strBytes));
        EXPECT_EQ(c.vecLines, Answers(c.vecLines.size())) << c.pszName;
        std::string strMore;
        // A 100 ms empty receive after each case proves nothing extra was queued, so leftovers
        // cannot leak into the next case.
        EXPECT_FALSE(QlntClientRecv(strMore, 100)) << c.pszName << ": more than expected: " << strMore;
    }
}

TEST_F(QlntClientTest, NotificationNeverReachesTheAnswerList)
{
    Connect();
    const std::string strNote =
        FakeQuillon::Notification({FakeQuillon::Event("0a1b2c3d4e5f", 1, "I2C", 0, -1)});
    // Notification first and answer second in one write: the answer list must get only kA and the
    // hook only the notification.
    ASSERT_TRUE(m_pFake->SendRaw(strNote + "\r\n" + kA + "\r\n"));
    EXPECT_EQ(std::vector<std::string>{kA}, Answers(1));
    ASSERT_TRUE(kxtest::WaitFor([&] { return !Notifications().empty(); }, Ms(2000)));
    EXPECT_EQ(std::vector<std::string>{strNote}, Notifications());
    std::string strMore;
    EXPECT_FALSE(QlntClientRecv(strMore, 100));
}

TEST_F(QlntClientTest, SendWritesOneLineAndNeverAnEmptyOne)
{
    Connect();
    EXPECT_TRUE(QlntClientSend("get ALL list"));
    EXPECT_TRUE(QlntClientSend("mode async\r\n"));
    ASSERT_TRUE(m_pFake->WaitLineCount(2, Ms(3000)));
    // The first send lacked CR LF and the second had it; both arrive ending in exactly one CR LF,
    // and EmptyLines of 0 shows the second ending was not doubled.
    EXPECT_EQ("get ALL list\r\nmode async\r\n", m_pFake->BytesOf(1));
    EXPECT_EQ(0, m_pFake->EmptyLines());
    EXPECT_EQ(2u, Answers(2).size());
}

TEST_F(QlntClientTest, RecvOnAnEmptyListReturnsAtOnce)
{
    Connect();
    Clock::time_point start = Clock::now();
    std::string strLine;
    // The 50 ms bound checks that an empty list returns at once rather than waiting out even a
    // short timeout.
    EXPECT_FALSE(QlntClientRecv(strLine, 1));
    EXPECT_LT(Clock::now() - start, Ms(50));
}

TEST_F(QlntClientTest, ReconnectsAboutFiveSecondsAfterTheServerReturns)
{
    Connect();
    m_pFake->StopListener();
    ASSERT_TRUE(kxtest::WaitFor([] { return !QlntClientSend("mode async"); }, Ms(3000)));
    // The first failed send marks when the client noticed the loss; the second connection must
    // follow within 8 s of it.
    Clock::time_point failed = Clock::now();
    ASSERT_TRUE(m_pFake->RestartListener());
    ASSERT_TRUE(m_pFake->WaitConnections(2, Ms(9000)));
    EXPECT_LT(Clock::now() - failed, Ms(8000));
    ASSERT_TRUE(kxtest::WaitFor([] { return QlntClientSend("mode async"); }, Ms(3000)));
    EXPECT_TRUE(m_pFake->WaitLine("mode async", Ms(3000)));
}

TEST_F(QlntClientTest, AnAbsentServerKeepsNoThreadBusy)
{
    Connect();
    m_pFake->StopListener();
    ASSERT_TRUE(kxtest::WaitFor([] { return !QlntClientSend("mode async"); }, Ms(3000)));
    // Refused connects are tried again after a pause, not at once.
    rusage stBefore{}, stAfter{};
    getrusage(RUSAGE_SELF, &stBefore);
    std::this_thread::sleep_for(Ms(2000));
    getrusage(RUSAGE_SELF, &stAfter);
    // Sums user and system time in microseconds; under 200000 over 2 s means below a tenth of one
    // core while connects are refused.
    auto fnUs = [](const rusage& i_st)
    {
        return (i_st.ru_utime.tv_sec + i_st.ru_stime.tv_sec) * 1000000L + i_st.ru_utime.tv_usec +
               i_st.ru_stime.tv_usec;
    };
    EXPECT_LT(fnUs(stAfter) - fnUs(stBefore), 200000L) << "CPU microseconds over 2 s with the server gone";
    ASSERT_TRUE(m_pFake->RestartListener());
    ASSERT_TRUE(m_pFake->WaitConnections(2, Ms(9000)));
}

TEST_F(QlntClientTest, AnswersOfAnEarlierConnectionAreDropped)
{
    Connect();
    UInt32 u32First = QlntClientConnection();
    // kA is sent on the first connection and then the client is closed; after reconnecting only kB
    // may come back, tagged with the current connection number.
    m_pFake->NoAnswer("mode async");
    ASSERT_TRUE(m_pFake->SendRaw(kA + "\r\n"));
    ASSERT_TRUE(kxtest::WaitFor([&] { return m_pFake->Connected(); }, Ms(1000)));
    std::this_thread::sleep_for(Ms(200));
    m_pFake->CloseClient();
    ASSERT_TRUE(m_pFake->WaitConnections(2, Ms(9000)));
    ASSERT_TRUE(
        kxtest::WaitFor([&] { return QlntClientConnection() > u32First && m_pFake->Connected(); }, Ms(3000)));
    ASSERT_TRUE(m_pFake->SendRaw(kB + "\r\n"));
    UInt32 u32Conn = 0;
    std::string strLine;
    ASSERT_TRUE(QlntClientRecv(strLine, 3000, &u32Conn));
    EXPECT_EQ(kB, strLine);
    EXPECT_EQ(QlntClientConnection(), u32Conn);
}

TEST_F(QlntClientTest, ALineLongerThanTheBufferBreaksTheLink)
{
    Connect();
    // 4194304 + 10 bytes with no CR LF; the client must drop the link and reconnect, and a normal
    // line afterwards still reads.
    ASSERT_TRUE(m_pFake->SendRaw(std::string(4194304 + 10, 'x')));
    ASSERT_TRUE(m_pFake->WaitConnections(2, Ms(12000)));
    ASSERT_TRUE(
        kxtest::WaitFor([&] { return QlntClientConnection() != 0 && m_pFake->Connected(); }, Ms(3000)));
    ASSERT_TRUE(m_pFake->SendRaw(kA + "\r\n"));
    EXPECT_EQ(std::vector<std::string>{kA}, Answers(1));
}

TEST_F(QlntClientTest, NotificationsAreDispatchedWhileAWriteIsStalled)
{
    FakeQuillon::Options options;
    // A 4096-byte receive buffer plus StopReading make the 16 MiB send block; the notification
    // must still reach the hook within 500 ms while bDone stays false.
    options.nRcvBuf = 4096;
    Connect(options);
    m_pFake->StopReading(true);
    std::atomic<bool> bDone{false};
    std::thread objWriter(
        [&]
        {
            QlntClientSend(std::string(16 * 1024 * 1024, 'a'));
            bDone = true;
        });
    std::this_thread::sleep_for(Ms(200));
    const std::string strNote =
        FakeQuillon::Notification({FakeQuillon::Event("0a1b2c3d4e5f", 3, "I2C", 0, -1)});
    ASSERT_TRUE(m_pFake->SendRaw(strNote + "\r\n"));
    EXPECT_TRUE(kxtest::WaitFor([&] { return !Notifications().empty(); }, Ms(500)));
    EXPECT_FALSE(bDone.load()) << "the write ended before the notification was seen";
    // The join returns only once the send ends, which TearDown's link exit is then left to handle.
    objWriter.join();
}
} // namespace
