// The API's "matrix" command on chip-family devices end to end: the real castorserver in the lab, the
// scripted fake Quillon Control Server with the shared two-device fixture, and an API client; the record
// file it keeps, also when the server is stopped by SIGTERM right after a switch.
#include "fakequillon.h"
#include "kxtest.h"
#include "qlntfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kxtest::ApiClient;
using kxtest::FakeQuillon;
using kxtest::Ms;

namespace
{
const size_t kSetupLines = 7;
const std::string kTx = kxtest::kQlntTxId;
const std::string kRx = kxtest::kQlntRxId;
const std::string kVideoSet =
    std::string("matrix video set ") + kxtest::kQlntTxName + " " + kxtest::kQlntRxName;
const std::string kJoin = "join " + kTx + ":HDMI:0 " + kRx + ":HDMI:0";

class QlntMatrixE2eTest : public ::testing::Test
{
  protected:
    void SetUp() override { kxtest::InstallDefaultConfig(); }
    void TearDown() override
    {
        if (m_pServer)
        {
            m_pServer->Stop();
        }
    }

    // castorserver against the fake; both devices listed and described. The fake starts after the
    // server, so the server holds no copy of the fake's listening socket once the fake closes it.
    void StartListed()
    {
        m_pServer = kxtest::Start({CASTORSERVER_BIN});
        ASSERT_TRUE(m_pServer);
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
        kxtest::ScriptQlntFixture(*m_pFake);
        ASSERT_TRUE(m_objClient.Connect(Ms(10000))) << m_pServer->Output();
        ASSERT_TRUE(kxtest::WaitFor(
            [&]
            {
                const std::string strList = m_objClient.Call("config get devicelist", Ms(5000));
                return strList.find(kxtest::kQlntTxName) != std::string::npos &&
                       strList.find(kxtest::kQlntRxName) != std::string::npos;
            },
            Ms(30000)))
            << m_pServer->Output();
    }

    std::string DeviceFile() const { return kxtest::ReadFile(kxtest::WebRoot() + "QlntDevice.json"); }

    // The receiver's video source in the record file (compact JSON); "<none>" without the receiver.
    std::string FileSourceIn() const
    {
        const std::string strFile = DeviceFile();
        const size_t uId = strFile.find("\"device_id\":\"" + kRx + "\"");
        if (uId == std::string::npos)
        {
            return "<none>";
        }
        // The receiver's object: from its opening brace to the matching closing one.
        size_t uBegin = uId;
        for (int nDepth = 0; uBegin > 0; --uBegin)
        {
            const char c = strFile[uBegin - 1];
            nDepth += c == '}' ? 1 : c == '{' ? -1 : 0;
            if (nDepth < 0)
            {
                break;
            }
        }
        size_t uEnd = uId;
        for (int nDepth = 0; uEnd < strFile.size(); ++uEnd)
        {
            const char c = strFile[uEnd];
            nDepth += c == '{' ? 1 : c == '}' ? -1 : 0;
            if (nDepth < 0)
            {
                break;
            }
        }
        const std::string strObject = strFile.substr(uBegin, uEnd - uBegin);
        const std::string strKey = "\"sourcein\":\"";
        const size_t uKey = strObject.find(strKey);
        if (uKey == std::string::npos)
        {
            return "<none>";
        }
        const size_t uValue = uKey + strKey.size();
        return strObject.substr(uValue, strObject.find('"', uValue) - uValue);
    }

    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<FakeQuillon> m_pFake;
    ApiClient m_objClient;
};
} // namespace

TEST_F(QlntMatrixE2eTest, VideoSetAnswersItsEchoAndJoinsEvenAcrossALinkOutage)
{
    StartListed();
    EXPECT_EQ(kVideoSet + "\r\n\r\n", m_objClient.Call(kVideoSet));
    EXPECT_TRUE(m_pFake->WaitLine(kJoin, Ms(5000)));

    // The link goes down: the command still answers, and its requests wait for the next connection.
    m_pFake->StopListener();
    m_pFake->CloseClient();
    ASSERT_TRUE(kxtest::WaitFor([&] { return !m_pFake->Connected(); }, Ms(3000)));
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(kVideoSet + "\r\n\r\n", m_objClient.Call(kVideoSet));
    const int nConnections = m_pFake->Connections();
    ASSERT_TRUE(m_pFake->RestartListener());
    ASSERT_TRUE(m_pFake->WaitConnections(nConnections + 1, Ms(10000)));
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            const std::vector<std::string> vecLines = m_pFake->LinesOf(nConnections + 1);
            return std::find(vecLines.begin(), vecLines.end(), kJoin) != vecLines.end();
        },
        Ms(8000)));
    // Set-up first, then what the command queued: the transmitter's stream start and the join.
    std::vector<std::string> vecLines = m_pFake->LinesOf(nConnections + 1);
    ASSERT_GE(vecLines.size(), kSetupLines + 2) << ::testing::PrintToString(vecLines);
    EXPECT_EQ("require quillon_api 2.18.0", vecLines[0]);
    EXPECT_EQ("mode split_hdmi_audio", vecLines[kSetupLines - 1]);
    EXPECT_EQ(std::vector<std::string>({"start " + kTx + ":HDMI:0", kJoin}),
              std::vector<std::string>(vecLines.begin() + kSetupLines, vecLines.begin() + kSetupLines + 2));
}

TEST_F(QlntMatrixE2eTest, TheRecordFileHoldsTheNewSourceSoonAfterTheQueuesAreIdle)
{
    StartListed();
    EXPECT_EQ(kVideoSet + "\r\n\r\n", m_objClient.Call(kVideoSet));
    ASSERT_TRUE(m_pFake->WaitLine(kJoin, Ms(5000)));
    const auto joined = std::chrono::steady_clock::now();
    ASSERT_TRUE(kxtest::WaitFor([&] { return FileSourceIn() == kTx; }, Ms(8000))) << DeviceFile();
    const auto written = std::chrono::steady_clock::now();
    // The delayed writer holds the text 3000 ms.
    EXPECT_GE(written - joined, Ms(2500));
}

// A switch answered, then SIGTERM at once: the record file holds the answered source after the end, in
// every round (each a server of its own, starting from the file the round before left), and the server
// ended by SIGTERM.
TEST_F(QlntMatrixE2eTest, SigtermRightAfterASwitchKeepsItsSourceInTheRecordFile)
{
    for (int nRound = 0; nRound < 6; ++nRound)
    {
        SCOPED_TRACE("round " + std::to_string(nRound));
        StartListed();
        const bool bOn = nRound % 2 == 0;
        const std::string strSet = std::string("matrix video set ") + (bOn ? kxtest::kQlntTxName : "NULL") +
                                   " " + kxtest::kQlntRxName;
        ASSERT_EQ(strSet + "\r\n\r\n", m_objClient.Call(strSet));
        m_pServer->Signal(SIGTERM);
        EXPECT_EQ(128 + SIGTERM, m_pServer->Wait(Ms(10000)));
        EXPECT_EQ(SIGTERM, m_pServer->TermSignal());
        EXPECT_EQ(bOn ? kTx : "NULL", FileSourceIn()) << DeviceFile();
        m_pServer.reset();
        m_pFake.reset();
    }
}
