// Multiview scenes end to end: qlntdrive in the lab runs "mscene" commands fed one at a time through a
// pipe, against the scripted fake Quillon Control Server describing one transmitter and one receiver;
// the replies, the exact lines the server receives, and the saved QlntLayout.json.
#include "fakequillon.h"
#include "kxtest.h"
#include "qlntfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;
// Lines received by the fake, in order.
typedef std::vector<std::string> Lines;

// A named pipe that becomes qlntdrive's standard input; Command writes one line to it per command.
const std::string kIn = "/tmp/mscene.in";
// qlntdrive's standard output, which Command re-reads to find each framed reply.
const std::string kOut = "/tmp/mscene.out";
// qlntdrive's standard error, printed when a reply does not come.
const std::string kErr = "/tmp/mscene.err";

std::string Layout(const char* i_pszName)
{
    // A layout with the given name and one window covering the whole 1920x1080 output on layer 1,
    // showing a single transmitter.
    return std::string(R"({"name":")") + i_pszName +
           R"(","windows":[{"name":"1","layerseq":1,"hstart":0,"vstart":0,"hsize":1920,"vsize":1080,)"
           R"("tx":"TQ79-FFFFFFFFFFFF"}]})";
}

class QlntMSceneE2eTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        kxtest::InstallDefaultConfig();
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
        // The fake is scripted before qlntdrive starts, so its first requests already find
        // answers.
        Script(*m_pFake);
        unlink(kIn.c_str());
        // mkfifo fails if the path already exists, hence the unlink just before.
        ASSERT_EQ(0, mkfifo(kIn.c_str(), 0600));
        m_nIn = open(kIn.c_str(), O_RDWR); // holds the pipe open between lines
        ASSERT_GE(m_nIn, 0);
        // The shell opens the pipe for reading; under POSIX that open waits for a writer, and this
        // process already holds the pipe with O_RDWR, so the shell does not block.
        m_pDrive = kxtest::Start({"sh", "-c",
                                  std::string(QLNTDRIVE_BIN) + " -w " + kxtest::WebRoot() + " <" + kIn +
                                      " >" + kOut + " 2>" + kErr});
        ASSERT_TRUE(m_pDrive != nullptr);
        // The link is up and both devices are described.
        ASSERT_TRUE(m_pFake->WaitLine(std::string("get ALL device"), Ms(15000)));
        std::this_thread::sleep_for(kxtest::Scaled(Ms(1000)));
    }
    // Virtual so a derived fixture can script other devices; gtest calls SetUp after construction,
    // so the override is the one that runs.
    virtual void Script(FakeQuillon& io_fake) { kxtest::ScriptQlntFixture(io_fake); }
    void TearDown() override
    {
        if (m_nIn >= 0)
        {
            // Closing the only writer gives qlntdrive end of input, so the Wait below can see it
            // exit.
            close(m_nIn);
        }
        if (m_pDrive)
        {
            m_pDrive->Wait(Ms(5000));
            m_pDrive->Stop();
        }
        // Removes the pipe so the next test's mkfifo succeeds.
        unlink(kIn.c_str());
    }

    // Sends one command and waits for its framed reply; returns the reply.
    std::string Command(const std::string& i_strCmd)
    {
        const std::string strLine = i_strCmd + "\n";
        EXPECT_EQ(ssize_t(strLine.size()), write(m_nIn, strLine.data(), strLine.size()));
        // m_uOutSeen is the offset in the output file where the next reply's frame starts; each
        // frame is a decimal byte count, a newline, that many bytes and one more byte.
        const size_t uBefore = m_uOutSeen;
        std::string strReply;
        const bool bGot = kxtest::WaitFor(
            [&]
            {
                const std::string strOut = kxtest::ReadFile(kOut);
                const size_t uEnd = strOut.find('\n', uBefore);
                if (uEnd == std::string::npos)
                    return false;
                // E.g. output "7\nsuccess\n" read from offset 0: uEnd is 1 and uCount 7; the frame
                // is complete once the file has 10 bytes, the reply is "success" and m_uOutSeen
                // becomes 10.
                const size_t uCount = size_t(atol(strOut.substr(uBefore, uEnd - uBefore).c_str()));
                // A partly written reply makes the poll try again, and the whole file is read anew
                // each time.
                if (strOut.size() < uEnd + 1 + uCount + 1)
                    return false;
                strReply = strOut.substr(uEnd + 1, uCount);
                m_uOutSeen = uEnd + 1 + uCount + 1;
                return true;
            },
            Ms(15000));
        // On a timeout the reply stays empty, and the command and qlntdrive's standard error are
        // printed.
        EXPECT_TRUE(bGot) << i_strCmd << "\n" << kxtest::ReadFile(kErr);
        return strReply;
    }

    // The lines the fake received from the first one equal to i_strFirst on, i_uCount of them (after
    // waiting for them).
    Lines LinesFrom(const std::string& i_strFirst, size_t i_uCount, size_t i_uFrom = 0)
    {
        size_t uIndex = 0;
        // The search starts at i_uFrom; a missing first line gives one marker line, so the failed
        // comparison names what never came.
        if (!m_pFake->WaitLine(i_strFirst, Ms(10000), i_uFrom, &uIndex))
        {
            return Lines{"<" + i_strFirst + " not received>"};
        }
        // Lines that do not come within 10 s are simply missing: uEnd is clamped to what was
        // received.
        m_pFake->WaitLineCount(uIndex + i_uCount, Ms(10000));
        const Lines vecAll = m_pFake->Lines();
        const size_t uEnd = std::min(vecAll.size(), uIndex + i_uCount);
        m_uFakeSeen = uEnd;
        return Lines(vecAll.begin() + long(uIndex), vecAll.begin() + long(uEnd));
    }

    std::unique_ptr<FakeQuillon> m_pFake;
    std::unique_ptr<kxtest::Process> m_pDrive;
    // -1 until SetUp opens the pipe, so TearDown closes only a descriptor it got.
    int m_nIn = -1;
    size_t m_uOutSeen = 0;
    size_t m_uFakeSeen = 0;
};
} // namespace

TEST_F(QlntMSceneE2eTest, InitActiveAgainSwitchAndClear)
{
    // Two layouts, L1 and L2, each from Layout(), for the fixture's receiver.
    const std::string strInit = std::string("mscene init [{\"devname\":\"") + kxtest::kQlntRxName +
                                R"(","hsize":1920,"vsize":1080,"layouts":[)" + Layout("L1") + "," +
                                Layout("L2") + "]}]";
    EXPECT_EQ(strInit + " success", Command(strInit));
    const std::string strRx = kxtest::kQlntRxName;
    EXPECT_EQ("mscene active " + strRx + " L1 success", Command("mscene active " + strRx + " L1"));
    // Expected from activating L1: the layout is created with one black window, the receiver
    // leaves its HDMI and audio joins and is set to the multiview.
    const Lines vecActive = {
        "layout MV001122334455_L1 create size 1920 1080",
        "layout MV001122334455_L1 window 31 position 0 0 size 1920 1080 target black",
        "leave 001122334455:HDMI",
        "leave 001122334455:HDMI_AUDIO:0",
        "set 001122334455 multiview MV001122334455_L1 size 1920 1080 fps 60",
        "leave 001122334455:HDMI_AUDIO:0",
    };
    // Comparing from the layout creation on ignores whatever the fake had received before it.
    EXPECT_EQ(vecActive, LinesFrom(vecActive[0], vecActive.size()));

    // Again: only the audio is chosen again.
    m_pFake->ClearLines();
    EXPECT_EQ("mscene active " + strRx + " L1 success", Command("mscene active " + strRx + " L1"));
    EXPECT_TRUE(m_pFake->WaitLine("leave 001122334455:HDMI_AUDIO:0", Ms(10000)));
    // A marker command after it shows nothing else came.
    EXPECT_EQ("unknown command", Command("mscene clear"));
    // Switching to L2 must delete L1 before creating L2.
    EXPECT_EQ("mscene active " + strRx + " L2 success", Command("mscene active " + strRx + " L2"));
    const Lines vecSwitch = LinesFrom("layout MV001122334455_L1 delete", 2);
    EXPECT_EQ((Lines{"layout MV001122334455_L1 delete", "layout MV001122334455_L2 create size 1920 1080"}),
              vecSwitch);
    const Lines vecAll = m_pFake->Lines();
    // The lines were cleared before the repeat, so index 0 is the repeat's audio leave and index 1
    // the switch's delete: neither the repeat nor the marker command sent anything else.
    EXPECT_EQ("leave 001122334455:HDMI_AUDIO:0", vecAll.at(0));
    EXPECT_EQ("layout MV001122334455_L1 delete", vecAll.at(1)) << "nothing between the two commands";

    // The scenes are saved about 3 s after the queues went idle.
    const std::string strFile = kxtest::WebRoot() + "QlntLayout.json";
    // The saved file must name the receiver once the write has happened.
    EXPECT_TRUE(kxtest::WaitFor(
        [&]
        { return kxtest::ReadFile(strFile).find("\"devname\":\"RQ66-001122334455\"") != std::string::npos; },
        Ms(15000)))
        << kxtest::ReadFile(strFile);

    m_pFake->ClearLines();
    // Clearing everything must delete L2, the layout that is still active.
    EXPECT_EQ("mscene clear ALL success", Command("mscene clear ALL"));
    EXPECT_TRUE(m_pFake->WaitLine("layout MV001122334455_L2 delete", Ms(10000)));
}

TEST_F(QlntMSceneE2eTest, ErrorReplies)
{
    // A receiver that does not exist gives a failure reply, and changeall's reply lacks the echoed
    // command; an argument missing or too many, cut-off JSON and a bad vw argument give "unknown
    // command".
    const std::vector<std::pair<std::string, std::string>> vecCases = {
        {"mscene active RQ66-00AABBCCDDEE L1",
         "mscene active RQ66-00AABBCCDDEE L1 failure: RQ66-00AABBCCDDEE does not exist"},
        {"mscene changeall RQ66-00AABBCCDDEE L1 TQ79-0A1B2C3D4E5F", "RQ66-00AABBCCDDEE does not exist"},
        {"mscene clear", "unknown command"},
        {"mscene clear a b", "unknown command"},
        {"mscene init [{\"devname\":\"RQ66-001122334455\"", "unknown command"},
        {"vw RQ66-001122334455 2 2 1 1 x", "unknown command"},
        {"vw RQ66-001122334455 2 2 3 1", "success"},
    };
    for (const auto& c : vecCases)
    {
        EXPECT_EQ(c.second, Command(c.first)) << c.first;
    }
}

namespace
{
// Four transmitter ids; the one at index n is placed in window n + 1 and joined to the receiver's
// HDMI input n + 1.
const char* const kTxIds[] = {"0a1b2c3d4e5f", "0a1b2c3d4e60", "0a1b2c3d4e61", "0a1b2c3d4e62"};

// Four transmitters of 1920x1080 at 60 and the receiver.
class QlntMSceneFourTxTest : public QlntMSceneE2eTest
{
  protected:
    void Script(FakeQuillon& io_fake) override
    {
        std::string strList;
        std::string strDevices;
        for (const char* pszId : kTxIds)
        {
            std::string strTx = kxtest::QlntTxDevice();
            // Each transmitter is the fixture's transmitter text with the first occurrence of its
            // id replaced by the new id.
            strTx.replace(strTx.find(kxtest::kQlntTxId), strlen(kxtest::kQlntTxId), pszId);
            strList +=
                std::string(R"({"device_id":")") + pszId + R"(","status":{"active":true,"temperature":40}},)";
            strDevices += strTx + ",";
            io_fake.Answer(std::string("get ") + pszId + " device",
                           FakeQuillon::Success(R"({"devices":[)" + strTx + "]}"));
        }
        io_fake.Answer("get ALL list",
                       FakeQuillon::Success(
                           R"({"devices":[)" + strList +
                           R"({"device_id":"001122334455","status":{"active":true,"temperature":40}}]})"));
        // The answer to the full device read holds all four transmitters followed by the receiver.
        io_fake.Answer("get ALL device",
                       FakeQuillon::Success(R"({"devices":[)" + strDevices + kxtest::QlntRxDevice() + "]}"));
        io_fake.Answer(std::string("get ") + kxtest::kQlntRxId + " device",
                       FakeQuillon::Success(R"({"devices":[)" + kxtest::QlntRxDevice() + "]}"));
    }
};
} // namespace

TEST_F(QlntMSceneFourTxTest, FourFullSizeStreamsAreScaledToHalf)
{
    std::string strWindows;
    // A 2x2 grid on a 3840x2160 canvas: n = 0 at (0,0), 1 at (1920,0), 2 at (0,1080), 3 at
    // (1920,1080).
    for (int n = 0; n < 4; ++n)
    {
        std::string strName = kTxIds[n];
        // The ids are upper-cased for the "TQ79-" device names the windows refer to.
        for (char& c : strName)
            c = char(toupper((unsigned char)c));
        strWindows += std::string(n ? "," : "") + R"({"name":")" + std::to_string(n + 1) +
                      R"(","layerseq":)" + std::to_string(n + 1) + R"(,"hstart":)" +
                      std::to_string((n % 2) * 1920) + R"(,"vstart":)" + std::to_string((n / 2) * 1080) +
                      R"(,"hsize":1920,"vsize":1080,"tx":"TQ79-)" + strName + "\"}";
    }
    const std::string strInit = std::string("mscene init [{\"devname\":\"") + kxtest::kQlntRxName +
                                R"(","layouts":[{"name":"Q","windows":[)" + strWindows + "]}]}]";
    ASSERT_EQ(strInit + " success", Command(strInit));
    ASSERT_EQ(std::string("mscene active ") + kxtest::kQlntRxName + " Q success",
              Command(std::string("mscene active ") + kxtest::kQlntRxName + " Q"));
    // The 1920x1080 output holds four 960x544 windows, numbered 31 down to 28 for targets 1 to 4.
    const Lines vecFirst = {
        "layout MV001122334455_Q create size 1920 1080",
        "layout MV001122334455_Q window 31 position 0 0 size 960 544 target 1",
        "layout MV001122334455_Q window 30 position 960 0 size 960 544 target 2",
        "layout MV001122334455_Q window 29 position 0 544 size 960 544 target 3",
        "layout MV001122334455_Q window 28 position 960 544 size 960 544 target 4",
        "leave 001122334455:HDMI",
        "leave 001122334455:HDMI_AUDIO:0",
        "set 001122334455 multiview MV001122334455_Q size 1920 1080 fps 60",
    };
    EXPECT_EQ(vecFirst, LinesFrom(vecFirst[0], vecFirst.size()));
    const std::string strLastJoin = std::string("join ") + kTxIds[3] + ":HDMI:1 001122334455:HDMI:4";
    // The fourth transmitter's join is awaited before the lines are read, so the checks below see
    // the complete sequence.
    ASSERT_TRUE(m_pFake->WaitLine(strLastJoin, Ms(10000)));
    const Lines vecAll = m_pFake->Lines();
    auto Has = [&](const std::string& s)
    { return std::find(vecAll.begin(), vecAll.end(), s) != vecAll.end(); };
    // Each transmitter must be scaled to 960x544, started on HDMI:1 and joined to its own input n
    // + 1.
    for (int n = 0; n < 4; ++n)
    {
        const std::string strId = kTxIds[n];
        EXPECT_TRUE(Has("set " + strId + " scaler size 960 544")) << strId;
        EXPECT_TRUE(Has("start " + strId + ":HDMI:1")) << strId;
        EXPECT_TRUE(Has("join " + strId + ":HDMI:1 001122334455:HDMI:" + std::to_string(n + 1))) << strId;
    }
}
