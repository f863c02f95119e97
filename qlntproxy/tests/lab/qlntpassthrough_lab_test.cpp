// The pass-through commands and the thumbnail budget through the running chip-family proxy against the
// scripted fake server: the exact lines that reach the server, and the replies.
#include "../qlntdevicetestutil.h"
#include "fakelab.h"
#include "fakequillon.h"
#include "kxlog.h"
#include "kxtest.h"
#include "previewstream.h"
#include "qlntcmd.h"
#include "qlntpreviewfps.h"
#include "qlntproxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;

const size_t kSetupLines = 7;
// Commands name this device as "TQ79-0A1B2C3D4E7F" in upper case with a prefix, while the lines to
// the server use the bare lower-case id, as vecWant shows.
const char* const kTx = "0a1b2c3d4e7f";
const char* const kRx = "001122334477";

class QlntPassThroughLabTest : public qlnttest::CQlntFakeLab
{
  protected:
    void SetUp() override
    {
        MakeQuietFake();
        // The transmitter (its thumbnail running) and the receiver are online and described.
        const std::string strTx =
            QlntTxDesc(kTx, 1920, 1080, 60,
                       R"(,"streams":[{"type":"THUMBNAIL","index":0,"configuration":{"enable":true}}])");
        const std::string strRx = QlntRxDesc(kRx);
        // The fragment finishes a list entry after its id, so each entry reads
        // {"device_id":"<id>","status":{"active":true,"temperature":40}}.
        const std::string strStatus = R"(,"status":{"active":true,"temperature":40}})";
        // Answers are set for the list, for the all-device description and for each single device,
        // so both devices end up listed and described whichever form of request the proxy sends.
        m_pFake->Answer("get ALL list", FakeQuillon::Success(std::string(R"({"devices":[{"device_id":")") +
                                                             kTx + "\"" + strStatus + R"(,{"device_id":")" +
                                                             kRx + "\"" + strStatus + "]}"));
        m_pFake->Answer("get ALL device",
                        FakeQuillon::Success(R"({"devices":[)" + strTx + "," + strRx + "]}"));
        m_pFake->Answer(std::string("get ") + kTx + " device",
                        FakeQuillon::Success(R"({"devices":[)" + strTx + "]}"));
        m_pFake->Answer(std::string("get ") + kRx + " device",
                        FakeQuillon::Success(R"({"devices":[)" + strRx + "]}"));
        // The answers are registered before Start, so even the first requests on the connection
        // get them.
        ASSERT_TRUE(m_pFake->Start());
        QlntProxyUseTestTicks();
        CQlntCmd::Init("127.0.0.1", m_pFake->Port(), "/tmp/qlnt-none/");
        ASSERT_TRUE(m_pFake->WaitLineCount(kSetupLines, Ms(5000)));
        ASSERT_TRUE(kxtest::WaitFor([] { return QlntClientConnection() != 0; }, Ms(2000)));
        // Besides the set-up lines, the fixture waits until both records are listed and described;
        // the check takes the registry lock because it reads shared records.
        ASSERT_TRUE(kxtest::WaitFor(
            []
            {
                CQlntRegistryLock objLock;
                CQlntDevice* pTx = FindQlntDevice(kTx);
                CQlntDevice* pRx = FindQlntDevice(kRx);
                return pTx != nullptr && pRx != nullptr && pTx->IsListed() && pRx->IsListed() &&
                       pTx->IsDescribed() && pRx->IsDescribed();
            },
            Ms(5000)));
    }

    // The data, port and update lines from index i_uFrom on (the thumbnail budget's own lines may
    // come between them).
    std::vector<std::string> PassThroughLinesFrom(size_t i_uFrom) const
    {
        std::vector<std::string> vecOut;
        const std::vector<std::string> vecLines = m_pFake->Lines();
        for (size_t i = i_uFrom; i < vecLines.size(); ++i)
        {
            const std::string& strLine = vecLines[i];
            // compare from position 0 on a line shorter than the prefix simply does not match, so
            // short lines are skipped without throwing; thumbnail "set" and "stop" lines pass none
            // of these tests.
            if (strLine.compare(0, 5, "send ") == 0 || strLine.compare(0, 7, "update ") == 0 ||
                strLine.find(" property nodes[UART:") != std::string::npos)
            {
                vecOut.push_back(strLine);
            }
        }
        return vecOut;
    }
};

TEST_F(QlntPassThroughLabTest, CommandsReachTheServerAsTheirExactLines)
{
    const size_t uFrom = m_pFake->Lines().size();

    // Refused forms first: nothing of theirs may reach the server.
    EXPECT_EQ("unknown command", Do("serial -b 9600-8x1 \"hello\" TQ79-0A1B2C3D4E7F"));
    EXPECT_EQ("unknown command", Do("infrared \"0G\" TQ79-0A1B2C3D4E7F"));
    EXPECT_EQ("unknown command", Do("update ../fw.kvz TQ79-0A1B2C3D4E7F"));
    // This one answers "success", yet vecWant holds no update line for it: only the known
    // transmitter's update reaches the server.
    EXPECT_EQ("success", Do("update fw.kvz RQ66-FFFFFFFFFFFF"));

    // The serial command first sends the four UART settings of node 1 (115200, 8, 1, none) and
    // then the data line on rs232:1.
    EXPECT_EQ("success", Do("serial -h on \"1 0d\" TQ79-0A1B2C3D4E7F"));
    // The infrared code reaches the server with its spaces removed: "0000 006D 0022 0002" becomes
    // "0000006D00220002".
    EXPECT_EQ("success", Do("infrared \"0000 006D 0022 0002\" TQ79-0A1B2C3D4E7F"));
    EXPECT_EQ("success", Do("cec \"40 04,ff36,12\" RQ66-001122334477"));
    // A batch answers each part in order, joined by ';', and its lines follow those of the single
    // commands before it.
    EXPECT_EQ("success;success", Do("update fw.kvz TQ79-0A1B2C3D4E7F;cec 4004 RQ66-001122334477"));
    const std::string strUart = "set 0a1b2c3d4e7f property nodes[UART:1].configuration.";
    const std::vector<std::string> vecWant = {strUart + "baud_rate 115200",
                                              strUart + "data_bits 8",
                                              strUart + "stop_bits 1",
                                              strUart + "parity none",
                                              "send 0a1b2c3d4e7f rs232:1 \\x01\\x0d\\r",
                                              "send 0a1b2c3d4e7f infrared 0000006D00220002",
                                              "send 001122334477 cec 4004",
                                              "send 001122334477 cec ff36",
                                              "update 0a1b2c3d4e7f fw.kvz",
                                              "send 001122334477 cec 4004"};
    EXPECT_TRUE(
        kxtest::WaitFor([&] { return PassThroughLinesFrom(uFrom).size() >= vecWant.size(); }, Ms(5000)));
    // The pause lets any extra line arrive before the full list is compared, so one line too many
    // fails the test.
    std::this_thread::sleep_for(Ms(200)); // nothing more follows
    EXPECT_EQ(vecWant, PassThroughLinesFrom(uFrom));
}

TEST_F(QlntPassThroughLabTest, BudgetChangesReachTheThumbnailOnTheProxysTask)
{
    CQlntDevice* pTx = FindQlntDevice(kTx);
    ASSERT_NE(nullptr, pTx);
    std::string strPort;
    {
        CQlntRegistryLock objLock;
        // Turning the preview on creates the stream whose UDP port appears in the expected set
        // line; the port is read under the same lock.
        pTx->SetPreviewEnabled(true);
        ASSERT_NE(nullptr, pTx->GetPreviewStream());
        strPort = std::to_string(pTx->GetPreviewStream()->GetPort());
    }
    const size_t uFrom = m_pFake->Lines().size();
    // The transmitter holds the only thumbnail here, so its line carries the whole budget of 10,
    // written as "10.0".
    SetPreviewFpsTotal(10);
    EXPECT_TRUE(
        m_pFake->WaitLine("set 0a1b2c3d4e7f thumbnail fps 10.0 ssrc 1 udp " + strPort, Ms(5000), uFrom));
    // A budget of zero turns into a stop line for thumbnail 0 rather than an fps of zero.
    SetPreviewFpsTotal(0);
    EXPECT_TRUE(m_pFake->WaitLine("stop 0a1b2c3d4e7f:thumbnail:0", Ms(5000), uFrom));
}
} // namespace
