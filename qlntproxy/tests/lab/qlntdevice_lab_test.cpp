// Chip-family device records in-process against the scripted fake server: their command lines reach
// the server in queueing order, and the timed serial-switch lines leave at their due times.
#include "../qlntdevicetestutil.h"
#include "fakelab.h"
#include "fakequillon.h"
#include "kxlog.h"
#include "qlntcmd.h"
#include "qlntdevice.h"
#include "qlntproxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;
using Clock = std::chrono::steady_clock;

// Seven is the number of set-up lines the proxy writes first on each connection, the same count as
// the kSetupBytes text in the proxy test; SetUp waits for that many before any test queues its own
// lines.
const size_t kSetupLines = 7;

// Each test starts with the fake server already holding the proxy's set-up lines and with a live
// client connection, so the lines a test queues are the only ones that follow.
class QlntDeviceLabTest : public qlnttest::CQlntFakeLab
{
  protected:
    // The order matters: the fake must listen before CQlntCmd::Init points the proxy at its port,
    // and test ticks are switched on before Init so that no refresh tick of the proxy's own adds
    // lines.
    void SetUp() override
    {
        MakeQuietFake();
        ASSERT_TRUE(m_pFake->Start());
        QlntProxyUseTestTicks();
        // The third argument is the root where the record file would be written (the runner test
        // passes a fresh temporary directory there); nothing here creates this path.
        CQlntCmd::Init("127.0.0.1", m_pFake->Port(), "/tmp/qlnt-none/");
        ASSERT_TRUE(m_pFake->WaitLineCount(kSetupLines, Ms(5000)));
        // Waiting for a non-zero connection as well as the set-up lines makes later commands go
        // straight out instead of waiting for a link.
        ASSERT_TRUE(kxtest::WaitFor([] { return QlntClientConnection() != 0; }, Ms(2000)));
    }
};

TEST_F(QlntDeviceLabTest, JoinsReachTheServerInQueueingOrder)
{
    QlntDescribed(QlntTxDesc("0a1b2c3d4e5f"));
    CQlntDevice* pRx = QlntDescribed(QlntRxDesc("0b1b2c3d4e5f"));
    // Lines produced by describing the two devices above stay before this index, so only the lines
    // queued under the lock below are compared.
    const size_t uFrom = m_pFake->Lines().size();
    {
        // Every change and every queued action happens under one registry lock, so the flush sees
        // the whole queue at once and the test checks only the order the queue gives.
        CQlntRegistryLock objLock;
        pRx->SetAllSources("0a1b2c3d4e5f");
        QueueQlntVideoStart(FindQlntDevice("0a1b2c3d4e5f"));
        QueueQlntReceiverAllJoins(pRx);
        FlushQlntDeviceActions();
        // The CEC text is split at commas with spaces dropped: "40 04" gives "cec 4004" and "ff36"
        // gives "cec ff36", while "12" gives no line at all, as vecWant shows.
        pRx->SendCecCodes("40 04,ff36,12");
    }
    // Expected order: the transmitter's video start, then the receiver's fast-switch settings,
    // then one join each for HDMI, HDMI_AUDIO and AUDIO, then the CEC sends, all in the order they
    // were queued.
    const std::vector<std::string> vecWant = {"start 0a1b2c3d4e5f:HDMI:0",
                                              "set 0b1b2c3d4e5f video fastswitch size 1920 1080 fps 60",
                                              "join 0a1b2c3d4e5f:HDMI:0 0b1b2c3d4e5f:HDMI:0",
                                              "join 0a1b2c3d4e5f:HDMI_AUDIO:0 0b1b2c3d4e5f:HDMI_AUDIO:0",
                                              "join 0a1b2c3d4e5f:AUDIO:0 0b1b2c3d4e5f:AUDIO:0",
                                              "send 0b1b2c3d4e5f cec 4004",
                                              "send 0b1b2c3d4e5f cec ff36"};
    // LinesAfter waits up to 3 s for this many lines after uFrom and returns what arrived, so a
    // line that is missing or out of order shows up as a plain vector difference.
    EXPECT_EQ(vecWant, LinesAfter(uFrom, vecWant.size(), Ms(3000)));
}

TEST_F(QlntDeviceLabTest, DpBySerialSwitchLeavesAtItsDueTimes)
{
    // This table line uses 200 and 13, the vendor_id and product_id of the description parsed
    // below; the last line of the test loads another table so later tests do not see this entry.
    CVid::InitFromText("200:13:TQ79\n");
    CQlntDevice* pTx = AddQlntDevice("0c1b2c3d4e5f");
    {
        CQlntRegistryLock objLock;
        // The first description also starts the RS-232 set-up (+0, +1500, +1800 ms).
        pTx->ParseDevice(QlntJsonOf(
            R"({"identity":{"vendor_id":200,"product_id":13,"is_transmitter":true},"nodes":[{"type":"UART"}]})"));
    }
    // The set-up's own timed lines are awaited first, up to its last send, so that none of them
    // can fall among the switch lines timed below.
    ASSERT_TRUE(m_pFake->WaitLine("switch 0c1b2c3d4e5f:rs232:0 api", Ms(2000)));
    ASSERT_TRUE(m_pFake->WaitLine("send 0c1b2c3d4e5f rs232:0 \\x00\\x01\\x00\\x00\\xFE", Ms(3000)));
    const size_t uFrom = m_pFake->Lines().size();
    // Due times are measured from just before SetParams, so each window covers the whole delay
    // from the parameter change.
    const Clock::time_point start = Clock::now();
    {
        CQlntRegistryLock objLock;
        pTx->SetParams("video_source=dp");
        // The source type changes at once, while the serial lines only leave later at their due
        // times.
        EXPECT_EQ(1, pTx->GetVideoSourceType());
    }
    const char* const apszLines[] = {"send 0c1b2c3d4e5f rs232:0 \\x00\\x01\\x00\\x01\\xFF",
                                     "send 0c1b2c3d4e5f rs232:0 \\x00\\x01\\x00\\x00\\xFE",
                                     "start 0c1b2c3d4e5f:HDMI:0"};
    // Each line must arrive between 50 ms before and 150 ms after its due time; for example, the
    // second line is accepted only between 550 and 750 ms.
    const int anDueMs[] = {300, 600, 900};
    size_t uIndex = uFrom;
    for (int i = 0; i < 3; ++i)
    {
        // The search starts at uIndex and writes back the index of the match; the ++uIndex below
        // moves past it, so each line must come after the one before.
        ASSERT_TRUE(m_pFake->WaitLine(apszLines[i], Ms(2000), uIndex, &uIndex)) << apszLines[i];
        const long long llMs = std::chrono::duration_cast<Ms>(Clock::now() - start).count();
        EXPECT_GE(llMs, anDueMs[i] - 50) << apszLines[i];
        EXPECT_LE(llMs, anDueMs[i] + 150) << apszLines[i];
        ++uIndex;
    }
    // Exactly three new lines: the switch produces nothing beyond these.
    EXPECT_EQ(uFrom + 3, m_pFake->Lines().size());
    CVid::InitFromText("1:1:ZZ\n");
}
} // namespace
