// Presets and multiview scenes of chip-family devices as API clients meet them: the real castorserver in
// work mode "1" linked to the scripted fake Quillon Control Server on 127.0.0.1:6970 (two devices,
// TQ79-0A1B2C3D4E5F and RQ66-001122334455), and the lines the fake receives, set beside the lines of the
// chip-family path alone (the API's own commands, or qlntdrive).
#include "castorlab.h"
#include "fakequillon.h"
#include "qlntfixture.h"

#include <json/json.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::FakeQuillon;

namespace
{
const std::vector<std::string>& kSetup = kxtest::kQlntSetupLines;
const std::string kTx = kxtest::kQlntTxName;
const std::string kRx = kxtest::kQlntRxName;

// Lines that ask for something rather than change it (device lists, descriptions, temperatures,
// results of requests): they come with the link's own timing.
bool IsQuery(const std::string& i_strLine)
{
    return i_strLine.compare(0, 4, "get ") == 0 || i_strLine.compare(0, 8, "request ") == 0;
}

class ChipScenesE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        unlink(JsonPath().c_str());
        StartFake();
    }

    void StartFake()
    {
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
        kxtest::ScriptQlntFixture(*m_pFake);
    }

    // castorserver after the link's set-up, with both devices in its list.
    void StartLinked()
    {
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
        ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(10000))) << m_pServer->Output();
        ASSERT_TRUE(kxtest::WaitFor(
            [&]
            {
                const std::string strList = m_pClient->Call("config get devicelist", Ms(5000));
                return strList.find(kTx) != std::string::npos && strList.find(kRx) != std::string::npos;
            },
            Ms(30000)))
            << ReadLog();
        Settle();
    }

    // Waits until the fake has received nothing for a while (bounded).
    void Settle()
    {
        size_t uCount = m_pFake->Lines().size();
        kxtest::WaitFor(
            [&]
            {
                std::this_thread::sleep_for(Ms(800));
                const size_t uNow = m_pFake->Lines().size();
                const bool bQuiet = uNow == uCount;
                uCount = uNow;
                return bQuiet;
            },
            Ms(15000));
    }

    // The changing lines the fake received from the i_uFrom-th line on, once they have settled.
    std::vector<std::string> ChangesSince(size_t i_uFrom)
    {
        Settle();
        std::vector<std::string> vecAll = m_pFake->Lines();
        std::vector<std::string> vecLines;
        std::copy_if(vecAll.begin() + long(std::min(i_uFrom, vecAll.size())), vecAll.end(),
                     std::back_inserter(vecLines),
                     [](const std::string& i_strLine) { return !IsQuery(i_strLine); });
        return vecLines;
    }

    std::string Call(const std::string& i_strCmd) { return m_pClient->Call(i_strCmd, Ms(10000)); }

    std::unique_ptr<FakeQuillon> m_pFake;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};
} // namespace

TEST_F(ChipScenesE2ETest, AppliedPresetGivesTheLinesOfItsMatrixSet)
{
    StartLinked();
    const std::string strSet = "matrix set " + kTx + " " + kRx;
    const std::string strOff = "matrix set NULL " + kRx;
    ASSERT_EQ(strSet + "\r\n\r\n", Call(strSet));
    Settle();
    EXPECT_EQ("preset save 1\r\n\r\n", Call("preset save 1"));
    EXPECT_EQ(strOff + "\r\n\r\n", Call(strOff));

    // From the same state (the receiver switched off), the switch itself and the preset.
    Settle();
    size_t uMark = m_pFake->Lines().size();
    EXPECT_EQ(strSet + "\r\n\r\n", Call(strSet));
    const std::vector<std::string> vecSwitch = ChangesSince(uMark);
    EXPECT_EQ(strOff + "\r\n\r\n", Call(strOff));
    Settle();
    uMark = m_pFake->Lines().size();
    EXPECT_EQ("preset apply 1\r\n\r\n", Call("preset apply 1"));
    const std::vector<std::string> vecPreset = ChangesSince(uMark);

    EXPECT_NE(vecSwitch.end(),
              std::find(vecSwitch.begin(), vecSwitch.end(), "join 0a1b2c3d4e5f:HDMI:0 001122334455:HDMI:0"))
        << testing::PrintToString(vecSwitch);
    EXPECT_EQ(vecSwitch, vecPreset);
}

namespace
{
// qlntdrive on its own link to the fake, fed through a FIFO so that its lines wait for the link's set-up.
class QlntDrive
{
  public:
    bool Start()
    {
        unlink(kFifo);
        if (mkfifo(kFifo, 0600) != 0)
        {
            return false;
        }
        m_pProcess = kxtest::Start({"sh", "-c",
                                    std::string("exec ") + QLNTDRIVE_BIN + " -w " + kxtest::WebRoot() + " <" +
                                        kFifo + " 2>" + kErrors});
        return m_pProcess && kxtest::WaitFor(
                                 [&]
                                 {
                                     m_nFd = open(kFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                     return m_nFd >= 0;
                                 },
                                 Ms(5000));
    }
    // Writes the lines and waits for as many framed replies (each "<count>\n<reply>\n"); the replies.
    std::vector<std::string> Run(const std::vector<std::string>& i_vecLines)
    {
        std::string strInput;
        for (const std::string& strLine : i_vecLines)
        {
            strInput += strLine + "\n";
        }
        size_t uDone = 0;
        while (uDone < strInput.size())
        {
            ssize_t n = write(m_nFd, strInput.data() + uDone, strInput.size() - uDone);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
            {
                return {};
            }
            uDone += n > 0 ? size_t(n) : 0;
        }
        std::vector<std::string> vecReplies;
        kxtest::WaitFor(
            [&]
            {
                vecReplies = Replies();
                return vecReplies.size() >= m_uReplies + i_vecLines.size();
            },
            Ms(20000));
        m_uReplies = vecReplies.size();
        return vecReplies;
    }
    std::string Output() const { return m_pProcess ? m_pProcess->Output() : std::string(); }
    static std::string Errors() { return kxtest::ReadFile(kErrors); }
    ~QlntDrive()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
        unlink(kFifo);
    }

  private:
    // The framed replies in the output so far.
    std::vector<std::string> Replies() const
    {
        std::vector<std::string> vecReplies;
        const std::string strOut = Output();
        size_t uPos = 0;
        while (uPos < strOut.size())
        {
            size_t uEnd = strOut.find('\n', uPos);
            if (uEnd == std::string::npos || strOut.find_first_not_of("0123456789", uPos) != uEnd ||
                uEnd == uPos)
            {
                break;
            }
            const size_t uSize = std::stoul(strOut.substr(uPos, uEnd - uPos));
            if (uEnd + 1 + uSize + 1 > strOut.size())
            {
                break;
            }
            vecReplies.push_back(strOut.substr(uEnd + 1, uSize));
            uPos = uEnd + 1 + uSize + 1;
        }
        return vecReplies;
    }

    static constexpr const char* kFifo = "/tmp/qlntdrive.fifo";
    static constexpr const char* kErrors = "/tmp/qlntdrive.err";
    std::unique_ptr<kxtest::Process> m_pProcess;
    int m_nFd = -1;
    size_t m_uReplies = 0;
};
} // namespace

TEST_F(ChipScenesE2ETest, ChipMultiviewSceneGoesTheChipPath)
{
    // Layout L1 of the chip-family receiver: one full-screen window whose source has no record.
    kxtest::WriteFile(
        JsonPath(), "{\"devicelist\":[{\"devName\":\"" + kRx + "\"}],\"mscenelist\":[{\"devname\":\"" + kRx +
                        "\",\"layouts\":[{\"name\":\"L1\",\"windows\":[{\"name\":\"1\",\"layerseq\":1,"
                        "\"hstart\":0,\"vstart\":0,\"hsize\":1920,\"vsize\":1080,\"tx\":"
                        "\"TQ79-FFFFFFFFFFFF\"}]}]}]}");
    StartLinked();
    const std::string strActive = "mscene active " + kRx + " L1";
    EXPECT_EQ(strActive + " success\r\n\r\n", Call(strActive));
    EXPECT_EQ("mscene list:\r\n" + kRx + " L1\r\n\r\n\r\n", Call("mscene get"));
    const std::vector<std::string> vecServer = ChangesSince(kSetup.size());
    const std::vector<std::string> vecActive = {
        "layout MV001122334455_L1 create size 1920 1080",
        "layout MV001122334455_L1 window 31 position 0 0 size 1920 1080 target black",
        "leave 001122334455:HDMI",
        "leave 001122334455:HDMI_AUDIO:0",
        "set 001122334455 multiview MV001122334455_L1 size 1920 1080 fps 60",
        "leave 001122334455:HDMI_AUDIO:0"};
    EXPECT_EQ(vecActive, vecServer);

    // The server's init text: its chip-family scenes in the device-name form, as it saves them.
    ASSERT_TRUE(kxtest::WaitFor(
        [] { return kxtest::ReadFile(JsonPath()).find("\"layoutseq\"") != std::string::npos; }, Ms(8000)));
    Json::Value objRoot;
    ASSERT_TRUE(Json::Reader().parse(kxtest::ReadFile(JsonPath()), objRoot));
    std::string strInit = Json::FastWriter().write(objRoot["mscenelist"]);
    ASSERT_EQ('\n', strInit.back());
    strInit.pop_back();

    // The same three commands through the chip-family path alone, on a fresh link.
    m_pServer.reset();
    m_pFake.reset();
    // It starts as the server did, without the device and layout records the server left behind.
    unlink((kxtest::WebRoot() + "QlntDevice.json").c_str());
    unlink((kxtest::WebRoot() + "QlntLayout.json").c_str());
    StartFake();
    QlntDrive objDrive;
    ASSERT_TRUE(objDrive.Start());
    ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(10000))) << QlntDrive::Errors();
    Settle();
    const std::vector<std::string> vecReplies =
        objDrive.Run({"mscene clear ALL", "mscene init " + strInit, strActive});
    ASSERT_EQ(3u, vecReplies.size()) << objDrive.Output() << QlntDrive::Errors();
    EXPECT_EQ("mscene clear ALL success", vecReplies[0]);
    EXPECT_EQ("mscene init " + strInit + " success", vecReplies[1]);
    EXPECT_EQ(strActive + " success", vecReplies[2]);
    EXPECT_EQ(vecServer, ChangesSince(kSetup.size()));
}

// The chip-family share of a routed text is carried out in-process, with no datagram to fill: a batch
// of chip-family switches longer than one datagram runs like a short one.
TEST_F(ChipScenesE2ETest, ChipFamilyBatchLongerThanADatagramIsCarriedOut)
{
    StartLinked();
    const std::string strSet = "matrix set " + kTx + " " + kRx;
    std::string strBatch = strSet;
    std::string strReply = strSet;
    while (strBatch.size() <= 65507)
    {
        strBatch += ";" + strSet;
        strReply += ";" + strSet;
    }
    const size_t uMark = m_pFake->Lines().size();
    EXPECT_EQ(strReply + "\r\n\r\n", m_pClient->Call(strBatch, Ms(60000)));
    const std::vector<std::string> vecLines = ChangesSince(uMark);
    EXPECT_NE(vecLines.end(),
              std::find(vecLines.begin(), vecLines.end(), "join 0a1b2c3d4e5f:HDMI:0 001122334455:HDMI:0"))
        << testing::PrintToString(vecLines);
    EXPECT_EQ(std::string::npos, ReadLog().find("refused: a datagram carries at most"));
    EXPECT_EQ("matrix set " + kTx + " " + kRx + "\r\n\r\n", Call("matrix set " + kTx + " " + kRx));
}
