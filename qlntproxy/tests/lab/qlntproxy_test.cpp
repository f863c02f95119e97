// The chip-family proxy in-process against the scripted fake server: the set-up on every connection,
// pairing of answers, completion of PROCESSING requests, events, the tick and the settings re-read.
#include "fakelab.h"
#include "fakequillon.h"
#include "qlntfixture.h"
#include "kxlog.h"
#include "qlntcmd.h"
#include "qlntcmdget.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <thread>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;
using Clock = std::chrono::steady_clock;

const std::vector<std::string>& kSetup = kxtest::kQlntSetupLines;
// These are the seven set-up lines as bytes on the wire, each ended by CR LF; the first test
// compares them with the start of the first connection's raw bytes.
const std::string kSetupBytes =
    "require quillon_api 2.18.0\r\nrequire multiview 1.1.0\r\nmode human off\r\n"
    "mode async\r\nmode hdcp_thumbnail on\r\nget ALL list\r\nmode split_hdmi_audio\r\n";
const std::string kDev = "0a1b2c3d4e5f";

// This is a list answer naming kDev as active, which makes the proxy follow up with "get ALL
// device" on the same connection.
std::string ListWithDevice()
{
    return FakeQuillon::Success(
        R"({"devices":[{"device_id":"0a1b2c3d4e5f","status":{"active":true,"temperature":40}}]})");
}

// Unlike the other fixtures, SetUp only starts the fake, so each test chooses whether the listener
// is up when the proxy starts.
class QlntProxyTest : public qlnttest::CQlntFakeLab
{
  protected:
    void SetUp() override
    {
        MakeQuietFake();
        ASSERT_TRUE(m_pFake->Start());
    }

    // The proxy started against the fake, with its tick driven by the test.
    void StartProxy()
    {
        QlntProxyUseTestTicks();
        CQlntCmd::Init("127.0.0.1", m_pFake->Port(), "/tmp/qlnt-none/");
    }
    void StartConnected()
    {
        StartProxy();
        ASSERT_TRUE(m_pFake->WaitLineCount(kSetup.size(), Ms(5000)));
        // The set-up comes first; an answer may already have brought a follow-up line after it.
        std::vector<std::string> vecLines = m_pFake->Lines();
        // Only the first kSetup.size() lines are compared, because a quick answer may already have
        // brought a follow-up line.
        vecLines.resize(std::min(vecLines.size(), kSetup.size()));
        ASSERT_EQ(kSetup, vecLines);
        ASSERT_TRUE(kxtest::WaitFor([] { return QlntClientConnection() != 0; }, Ms(2000)));
    }

    // Lines that arrived after the first n, within the time.
};

// Two commands are queued before any connection exists; once the listener is back they must follow
// the seven set-up lines, in the order they were posted.
TEST_F(QlntProxyTest, SetupIsTheFirstWriteAndNothingQueuedBeforeIsLost)
{
    m_pFake->StopListener();
    StartProxy();
    PostQlntCmd("mode async");
    AddCmd(new CQlntCmdGetDevHandler(kDev));
    QlntProxyTick(30); // the tick queues nothing while the link is down
    std::this_thread::sleep_for(Ms(500));
    ASSERT_TRUE(m_pFake->RestartListener());
    // Nine lines are 7 set-up lines plus the 2 queued ones; a tick of 30 made while connected
    // would add its refresh lines as well, as the tick test shows.
    ASSERT_TRUE(m_pFake->WaitLineCount(9, Ms(7000)));
    std::vector<std::string> vecExpected = kSetup;
    vecExpected.push_back("mode async");
    vecExpected.push_back("get 0a1b2c3d4e5f device");
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(vecExpected, m_pFake->Lines());
    // The first connection's bytes must begin with exactly the set-up text, with no command queued
    // earlier slipped in front of it.
    EXPECT_EQ(0, kSetupBytes.compare(0, kSetupBytes.size(), m_pFake->BytesOf(1), 0, kSetupBytes.size()));
    EXPECT_EQ(0, m_pFake->EmptyLines());
}

TEST_F(QlntProxyTest, UnsafeRequestTextsAreNeverSent)
{
    StartConnected();
    // A text with CR LF inside, an empty text and a text cut by a NUL byte are each dropped whole;
    // only the final "mode async" may reach the server.
    PostQlntCmd("mode async\r\nreboot ALL");
    PostQlntCmd("");
    CQlntCmdHandler* pHandler = new CQlntCmdHandler();
    // The length 23 keeps the NUL: 12 characters of "get ALL list", the NUL, then 10 of "reboot
    // ALL".
    pHandler->Init(std::string("get ALL list\0reboot ALL", 23));
    AddCmd(pHandler);
    PostQlntCmd("mode async");
    EXPECT_EQ(std::vector<std::string>{"mode async"}, LinesAfter(kSetup.size(), 1, Ms(3000)));
    std::this_thread::sleep_for(Ms(300));
    // After the pause, exactly one line beyond the set-up shows that nothing of the refused texts
    // followed late.
    EXPECT_EQ(kSetup.size() + 1, m_pFake->Lines().size());
}

TEST_F(QlntProxyTest, ReconnectRepeatsTheSetupAndPairsWithTheNewConnection)
{
    m_pFake->CloseAfterAnswers(3); // the first connection never answers its list request
    m_pFake->Answer("get ALL list", ListWithDevice());
    StartProxy();
    // The proxy must reconnect by itself; up to 9 s is allowed for the second connection.
    ASSERT_TRUE(m_pFake->WaitConnections(2, Ms(9000)));
    ASSERT_TRUE(kxtest::WaitFor([&] { return m_pFake->LinesOf(2).size() >= 8; }, Ms(5000)));
    std::vector<std::string> vecSecond = m_pFake->LinesOf(2);
    // The second connection repeats all seven set-up lines and then asks for "get ALL device",
    // which shows the list answer was paired with the new connection's request.
    EXPECT_EQ(kSetup, std::vector<std::string>(vecSecond.begin(), vecSecond.begin() + 7));
    EXPECT_EQ("get ALL device", vecSecond[7]);
    EXPECT_EQ(0, m_pFake->EmptyLines());
}

TEST_F(QlntProxyTest, AnAnswerWithANulByteShiftsNothing)
{
    // The answer to the set-up line holds a NUL byte; the later list answer must still pair with
    // the list request and bring its follow-up line.
    m_pFake->Answer("mode hdcp_thumbnail on",
                    std::string("{\"status\":\"SUCCESS\",\0\"request_id\":null}", 38));
    m_pFake->Answer("get ALL list", ListWithDevice());
    StartConnected();
    EXPECT_EQ(std::vector<std::string>{"get ALL device"}, LinesAfter(kSetup.size(), 1, Ms(3000)));
}

TEST_F(QlntProxyTest, RequestCompleteFetchesTheResult)
{
    // A PROCESSING envelope with request id 5 leaves the request pending until a REQUEST_COMPLETE
    // event with the same id makes the proxy send "request 5".
    m_pFake->Answer("get ALL device", FakeQuillon::Envelope("PROCESSING", "5"));
    StartConnected();
    AddCmd(new CQlntCmdGetDevHandler("ALL"));
    ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(3000)));
    std::this_thread::sleep_for(Ms(200));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event("", 1, "REQUEST_COMPLETE", 0, 5)}));
    EXPECT_TRUE(m_pFake->WaitLine("request 5", Ms(3000)));
}

TEST_F(QlntProxyTest, RequestCompleteBeforeItsProcessingAnswer)
{
    // The PROCESSING answer is held back 500 ms, so the completion event for id 5 arrives first
    // and must still lead to "request 5".
    m_pFake->Answer("get ALL device", FakeQuillon::Envelope("PROCESSING", "5"), Ms(500));
    StartConnected();
    AddCmd(new CQlntCmdGetDevHandler("ALL"));
    ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(3000)));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event("", 1, "REQUEST_COMPLETE", 0, 5)}));
    EXPECT_TRUE(m_pFake->WaitLine("request 5", Ms(3000)));
}

TEST_F(QlntProxyTest, APendingRequestIsSweptAfterFiveSeconds)
{
    m_pFake->Answer("get ALL device", FakeQuillon::Envelope("PROCESSING", "5"));
    StartConnected();
    AddCmd(new CQlntCmdGetDevHandler("ALL"));
    ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(3000)));
    // After more than five seconds, the next tick drops the pending request, so the late
    // completion event fetches nothing.
    std::this_thread::sleep_for(Ms(5200));
    QlntProxyTick(1);
    std::this_thread::sleep_for(Ms(200));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event("", 1, "REQUEST_COMPLETE", 0, 5)}));
    EXPECT_FALSE(m_pFake->WaitLine("request 5", Ms(1500)));
}

TEST_F(QlntProxyTest, EventsQueueTheirRequestsInOrder)
{
    StartConnected();
    // Each event with a request id queues "request <id>" in arrival order, so 12 comes before 9.
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 1, "RS232_RECEIVED", 0, 7),
                                           FakeQuillon::Event(kDev, 2, "INFRARED_RECEIVED", 0, 8),
                                           FakeQuillon::Event(kDev, 3, "DEVICE_INFO_AVAILABLE", 0, 12),
                                           FakeQuillon::Event(kDev, 4, "FIRMWARE_UPDATE_PROGRESS", 0, 9)}));
    EXPECT_EQ((std::vector<std::string>{"request 7", "request 8", "request 12", "request 9"}),
              LinesAfter(kSetup.size(), 4, Ms(3000)));
    // Connect and disconnect events each queue a fresh list request.
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 5, "DEVICE_CONNECTED")}));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 6, "DEVICE_DISCONNECTED")}));
    EXPECT_EQ((std::vector<std::string>{"get ALL list", "get ALL list"}),
              LinesAfter(kSetup.size() + 4, 2, Ms(3000)));
    // These three events queue nothing: the line count stays at set-up plus 6.
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 7, "CEC_RECEIVED", 0, 3),
                                           FakeQuillon::Event(kDev, 8, "I2C", 0, 4),
                                           FakeQuillon::Event(kDev, 9, "FIRMWARE_UPDATE_START", 0, 5)}));
    std::this_thread::sleep_for(Ms(2000));
    EXPECT_EQ(kSetup.size() + 6, m_pFake->Lines().size());
}

TEST_F(QlntProxyTest, SettingsChangedBurstGivesOneReRead)
{
    StartConnected();
    Clock::time_point last;
    // Ten changes for kDev arrive 20 ms apart, then one with no device; all of them together must
    // produce a single re-read of kDev, and no line for the event without a device.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kDev, 20 + i, "SETTINGS_CHANGED")}));
        last = Clock::now();
        std::this_thread::sleep_for(Ms(20));
    }
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event("", 40, "SETTINGS_CHANGED")}));
    ASSERT_TRUE(m_pFake->WaitLine("get 0a1b2c3d4e5f device", Ms(3000)));
    Ms after = std::chrono::duration_cast<Ms>(Clock::now() - last);
    // The re-read comes between 280 and 900 ms after the last change for kDev, so the burst is
    // merged rather than answered one event at a time.
    EXPECT_GE(after, Ms(280));
    EXPECT_LE(after, Ms(900));
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(std::vector<std::string>{"get 0a1b2c3d4e5f device"}, LinesAfter(kSetup.size(), 1, Ms(10)));
}

TEST_F(QlntProxyTest, TicksQueueTheRefreshRequests)
{
    StartConnected();
    // Twenty-nine ticks queue nothing; the thirtieth queues the temperature and list requests.
    QlntProxyTick(29);
    std::this_thread::sleep_for(Ms(500));
    EXPECT_EQ(kSetup.size(), m_pFake->Lines().size());
    QlntProxyTick(1);
    EXPECT_EQ((std::vector<std::string>{"get ALL temperature", "get ALL list"}),
              LinesAfter(kSetup.size(), 2, Ms(3000)));
    // At sixty ticks the temperature request is followed by the set-up lines in this order, which
    // differs from kSetup, then by the list request.
    QlntProxyTick(30);
    EXPECT_EQ((std::vector<std::string>{"get ALL temperature", "require quillon_api 2.18.0", "mode async",
                                        "require multiview 1.1.0", "mode split_hdmi_audio",
                                        "mode hdcp_thumbnail on", "get ALL list"}),
              LinesAfter(kSetup.size() + 2, 7, Ms(3000)));
    EXPECT_EQ(kxtest::ProgramAddr(), GetEth1Addr());
}

TEST_F(QlntProxyTest, RequestsQueuedWhileDownAreCapped)
{
    m_pFake->StopListener();
    StartProxy();
    // Of 1005 requests queued while the link is down only the last 1000 are kept: requests 0 to 4
    // are dropped, so "request 5" follows the set-up.
    for (int i = 0; i < 1005; ++i)
    {
        PostQlntCmd("request " + std::to_string(i));
    }
    ASSERT_TRUE(m_pFake->RestartListener());
    ASSERT_TRUE(m_pFake->WaitLineCount(kSetup.size() + 1000, Ms(10000)));
    std::vector<std::string> vecLines = m_pFake->Lines();
    EXPECT_EQ("request 5", vecLines[kSetup.size()]);
    EXPECT_EQ("request 1004", vecLines.back());
    EXPECT_EQ(0, m_pFake->EmptyLines());
}

// eth1 is taken by its exact name: an eth10 listed before it does not count.
TEST(QlntEth1Test, Eth1AddressIsTheExactInterface)
{
    std::string strAddr;
    bool bOk = false;
    // The interfaces are made in a new network namespace on a separate thread, leaving the test
    // process's own network alone; if unshare or the ip commands fail, bOk stays false and the
    // assertion fails.
    std::thread objNs(
        [&]
        {
            if (unshare(CLONE_NEWNET) != 0)
            {
                return;
            }
            // Veth pairs stand in for the dummy interfaces (no dummy driver needed).
            const char* pszSetup =
                "ip link add eth10 type veth peer name peer10 && ip addr add 10.10.10.10/24 dev eth10 && "
                "ip link add eth1 type veth peer name peer1 && ip addr add 10.1.1.1/24 dev eth1";
            if (system(pszSetup) != 0)
            {
                return;
            }
            bOk = GetIfAddrExact("eth1", strAddr);
        });
    objNs.join();
    ASSERT_TRUE(bOk);
    EXPECT_EQ("10.1.1.1", strAddr);
}
} // namespace
