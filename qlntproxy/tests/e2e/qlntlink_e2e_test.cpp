// castorserver's chip-family link end to end: the real castorserver with the delivered configuration
// in the lab, and the scripted fake Quillon Control Server on 127.0.0.1:6970.
#include "fakequillon.h"
#include "qlntfixture.h"
#include "kxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;
using Clock = std::chrono::steady_clock;

// The set-up lines the server sends first on every connection; their count is also the index in
// the fake's lines where later requests begin.
const std::vector<std::string>& kSetup = kxtest::kQlntSetupLines;
// The same set-up as the exact bytes on the wire, each line ended by CRLF, so a test can check the
// framing and not only the split lines.
const std::string kSetupBytes =
    "require quillon_api 2.18.0\r\nrequire multiview 1.1.0\r\nmode human off\r\n"
    "mode async\r\nmode hdcp_thumbnail on\r\nget ALL list\r\nmode split_hdmi_audio\r\n";
// Device id carried by the pushed events; with it the server's per-device re-read reads "get
// 0a1b2c3d4e5f device".
const std::string kDev = "0a1b2c3d4e5f";

class QlntLinkE2eTest : public ::testing::Test
{
  protected:
    // Every test starts from the default configuration, so settings from one test do not carry
    // into the next.
    void SetUp() override { kxtest::InstallDefaultConfig(); }
    void TearDown() override
    {
        // A test that failed before starting the server leaves m_pServer null, so only a started
        // server is stopped.
        if (m_pServer)
        {
            m_pServer->Stop();
        }
    }

    void StartServer()
    {
        m_pServer = kxtest::Start({CASTORSERVER_BIN});
        ASSERT_TRUE(m_pServer);
        kxtest::Tcp objProbe;
        // Port 37000 accepting a connection is taken as the sign that castorserver is up; the
        // probe retries for up to 10 s and prints the server's output on failure.
        ASSERT_TRUE(objProbe.ConnectRetry("127.0.0.1", 37000, Ms(10000))) << m_pServer->Output();
    }
    void StartFake()
    {
        // A new fake per call; resetting the pointer destroys any earlier fake first.
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
    }
    // The set-up of the first connection has arrived.
    void StartBoth()
    {
        // The fake listens before the server starts, so the server's first connection attempt
        // finds it.
        StartFake();
        StartServer();
        ASSERT_TRUE(m_pFake->WaitLineCount(kSetup.size(), Ms(7000)));
        // Full equality means nothing but the set-up has arrived so far.
        ASSERT_EQ(kSetup, m_pFake->Lines());
    }
    std::vector<std::string> LinesAfter(size_t i_uFrom, size_t i_uCount, Ms i_Timeout)
    {
        // The result of the wait is ignored: on a timeout the caller's comparison shows what is
        // missing.
        m_pFake->WaitLineCount(i_uFrom + i_uCount, i_Timeout);
        std::vector<std::string> vecLines = m_pFake->Lines();
        // Returns all lines from i_uFrom on, which may be more or fewer than i_uCount; std::min
        // keeps begin() in range, e.g. 5 lines received and i_uFrom 7 give an empty vector.
        return std::vector<std::string>(vecLines.begin() + std::min(i_uFrom, vecLines.size()),
                                        vecLines.end());
    }

    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<FakeQuillon> m_pFake;
};

TEST_F(QlntLinkE2eTest, FirstBytesAreTheSetupEvenWhenTheServerStartsLater)
{
    StartServer();
    // For 10 s nothing listens on the fake's port, so every connection attempt of the server fails
    // before the fake starts.
    std::this_thread::sleep_for(Ms(10000));
    Clock::time_point started = Clock::now();
    StartFake();
    ASSERT_TRUE(m_pFake->WaitLineCount(kSetup.size(), Ms(7000)));
    // Once the fake listens, the set-up must arrive within 7 s of its start.
    EXPECT_LT(Clock::now() - started, Ms(7000));
    // BytesOf(1) is the raw byte stream of the first connection; only its start is compared, since
    // later requests may follow.
    EXPECT_EQ(kSetupBytes, m_pFake->BytesOf(1).substr(0, kSetupBytes.size()));
    // An extra second lets any late empty line reach the fake before it is counted.
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(0, m_pFake->EmptyLines());
}

TEST_F(QlntLinkE2eTest, SetupComesWhateverTheSplitOfTheWrites)
{
    StartBoth();
    // Unlike the first test, the whole first-connection stream must equal the set-up: no more
    // bytes and no other split of the lines.
    EXPECT_EQ(kSetupBytes, m_pFake->BytesOf(1));
    EXPECT_EQ(0, m_pFake->EmptyLines());
}

TEST_F(QlntLinkE2eTest, SecondConnectionRepeatsTheSetupAndPairsItsOwnAnswers)
{
    StartFake();
    // The first connection is to be dropped after three answers, so the server has to connect a
    // second time, which WaitConnections(2) checks.
    m_pFake->CloseAfterAnswers(3);
    m_pFake->Answer(
        "get ALL list",
        FakeQuillon::Success(
            R"({"devices":[{"device_id":"0a1b2c3d4e5f","status":{"active":true,"temperature":40}}]})"));
    StartServer();
    ASSERT_TRUE(m_pFake->WaitConnections(2, Ms(7000)));
    // Eight lines: the set-up and the first request that follows the list answer on the second
    // connection.
    ASSERT_TRUE(kxtest::WaitFor([&] { return m_pFake->LinesOf(2).size() >= 8; }, Ms(5000)));
    std::vector<std::string> vecSecond = m_pFake->LinesOf(2);
    EXPECT_EQ(kSetup, std::vector<std::string>(vecSecond.begin(), vecSecond.begin() + 7));
    EXPECT_EQ("get ALL device", vecSecond[7]);
    EXPECT_EQ(0, m_pFake->EmptyLines());
}

TEST_F(QlntLinkE2eTest, AnAnswerWithANulByteNeitherDelaysNorShifts)
{
    StartFake();
    // The explicit length keeps the embedded NUL after the comma and the text following it, which
    // a plain C-string constructor would cut off.
    m_pFake->Answer("mode hdcp_thumbnail on",
                    std::string("{\"status\":\"SUCCESS\",\0\"request_id\":null}", 38));
    m_pFake->Answer(
        "get ALL list",
        FakeQuillon::Success(
            R"({"devices":[{"device_id":"0a1b2c3d4e5f","status":{"active":true,"temperature":40}}]})"));
    StartServer();
    ASSERT_TRUE(m_pFake->WaitLineCount(kSetup.size(), Ms(7000)));
    // The request after the set-up must still be "get ALL device", within 2 s.
    EXPECT_EQ(std::vector<std::string>{"get ALL device"}, LinesAfter(kSetup.size(), 1, Ms(2000)));
}

TEST_F(QlntLinkE2eTest, RequestCompleteGivesTheResultRequest)
{
    // pushAfter is the pause between the device request arriving and the push; bBeforeAnswer holds
    // the PROCESSING answer back 500 ms so the push comes first; bExpected is whether "request 5"
    // must follow.
    struct Case
    {
        const char* pszName;
        bool bBeforeAnswer;
        Ms pushAfter;
        bool bExpected;
    };
    // 200 ms after the answer gives "request 5"; a push while the answer is still held gives it
    // too; a push 7000 ms after the answer does not.
    const Case aCases[] = {{"after the PROCESSING answer", false, Ms(200), true},
                           {"before the PROCESSING answer", true, Ms(0), true},
                           {"7 s after it", false, Ms(7000), false}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        // Every case starts from a new server and a new fake; the server is dropped first.
        m_pServer.reset();
        m_pFake.reset();
        StartFake();
        m_pFake->Answer("get ALL list",
                        FakeQuillon::Success(R"({"devices":[{"device_id":"0a1b2c3d4e5f"}]})"));
        // The PROCESSING answer carries request id 5, the id the pushed REQUEST_COMPLETE names
        // below.
        m_pFake->Answer("get ALL device", FakeQuillon::Envelope("PROCESSING", "5"),
                        c.bBeforeAnswer ? Ms(500) : Ms(0));
        StartServer();
        ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(7000)));
        std::this_thread::sleep_for(c.pushAfter);
        ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event("", 1, "REQUEST_COMPLETE", 0, 5)}));
        EXPECT_EQ(c.bExpected, m_pFake->WaitLine("request 5", Ms(2000)));
    }
}

TEST_F(QlntLinkE2eTest, EventsGiveTheirRequests)
{
    StartBoth();
    // The events carry the ids 7, 8, 12 and 9; the expected requests follow the order of the
    // events, not the order of the ids.
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 1, "RS232_RECEIVED", 0, 7),
                                           FakeQuillon::Event(kDev, 2, "INFRARED_RECEIVED", 0, 8),
                                           FakeQuillon::Event(kDev, 3, "DEVICE_INFO_AVAILABLE", 0, 12),
                                           FakeQuillon::Event(kDev, 4, "FIRMWARE_UPDATE_PROGRESS", 0, 9)}));
    EXPECT_EQ((std::vector<std::string>{"request 7", "request 8", "request 12", "request 9"}),
              LinesAfter(kSetup.size(), 4, Ms(3000)));
    // Both connect and disconnect events must give a fresh "get ALL list".
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 5, "DEVICE_CONNECTED")}));
    EXPECT_EQ(std::vector<std::string>{"get ALL list"}, LinesAfter(kSetup.size() + 4, 1, Ms(3000)));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 6, "DEVICE_DISCONNECTED")}));
    EXPECT_EQ(std::vector<std::string>{"get ALL list"}, LinesAfter(kSetup.size() + 5, 1, Ms(3000)));
    // Lines from here on can come only from the next three events, which are expected to give no
    // request of their own.
    const size_t uBefore = m_pFake->Lines().size();
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 7, "CEC_RECEIVED", 0, 3),
                                           FakeQuillon::Event(kDev, 8, "I2C", 0, 4),
                                           FakeQuillon::Event(kDev, 9, "FIRMWARE_UPDATE_START", 0, 5)}));
    std::this_thread::sleep_for(Ms(2000));
    // A count of 0 and a timeout of 0 mean no wait: every line from uBefore on.
    std::vector<std::string> vecAfter = LinesAfter(uBefore, 0, Ms(0));
    for (const std::string& strLine : vecAfter)
    {
        EXPECT_TRUE(strLine == "get ALL temperature" || strLine == "get ALL list")
            << strLine; // the 30 s tick
    }
}

// Ten SETTINGS_CHANGED events 20 ms apart must give a single device re-read, no sooner than 280 ms
// and no later than 900 ms after the last push.
TEST_F(QlntLinkE2eTest, SettingsChangedBurstGivesOneReRead)
{
    StartBoth();
    Clock::time_point last;
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 20 + i, "SETTINGS_CHANGED")}));
        last = Clock::now();
        std::this_thread::sleep_for(Ms(20));
    }
    size_t uIndex = 0;
    // uIndex receives the position of the first match so that the later search starts after it.
    ASSERT_TRUE(m_pFake->WaitLine("get 0a1b2c3d4e5f device", Ms(3000), 0, &uIndex));
    Ms after = std::chrono::duration_cast<Ms>(Clock::now() - last);
    EXPECT_GE(after, Ms(280));
    EXPECT_LE(after, Ms(900));
    std::this_thread::sleep_for(Ms(1000));
    // After one more second, a search from uIndex + 1 must find no second re-read.
    EXPECT_FALSE(m_pFake->WaitLine("get 0a1b2c3d4e5f device", Ms(10), uIndex + 1));
}

TEST_F(QlntLinkE2eTest, TickThirtyAsksForTemperaturesAndTheList)
{
    StartBoth();
    size_t uTemperature = 0;
    // The 40 s wait covers the 30 s tick after start-up; uTemperature is where the first
    // temperature request lies.
    ASSERT_TRUE(m_pFake->WaitLine("get ALL temperature", Ms(40000), 0, &uTemperature));
    EXPECT_EQ(std::vector<std::string>{"get ALL list"}, LinesAfter(uTemperature + 1, 1, Ms(2000)));
    // The temperature request comes right after the set-up, with nothing in between.
    EXPECT_EQ(kSetup.size(), uTemperature);
}
} // namespace
