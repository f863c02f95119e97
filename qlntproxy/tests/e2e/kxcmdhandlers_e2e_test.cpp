// The chip-family matrix, source and config handlers driven through qlntdrive in the lab, against the
// scripted fake Quillon Control Server describing the shared two-device fixture: replies and the lines
// the fake receives, in order.
#include "fakequillon.h"
#include "kxtest.h"
#include "qlntfixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using kxtest::FakeQuillon;
using kxtest::Ms;

namespace
{
// The fixture's lower-case device IDs are what appear in the lines the fake receives; the names
// are what commands to qlntdrive and its replies use.
const std::string kTx = kxtest::kQlntTxId;
const std::string kRx = kxtest::kQlntRxId;
const std::string kTxName = kxtest::kQlntTxName;
const std::string kRxName = kxtest::kQlntRxName;

// qlntdrive fed through a FIFO, one command at a time.
class CDrive
{
  public:
    bool Start()
    {
        // mkfifo fails when the path already exists, so a FIFO left by an earlier run is removed
        // first.
        unlink(kFifo);
        if (mkfifo(kFifo, 0600) != 0)
        {
            return false;
        }
        // The shell opens the FIFO as qlntdrive's standard input, and exec makes qlntdrive take
        // the shell's place. Its error output goes to a file, so it does not mix into the output
        // that Do parses.
        m_pProc = kxtest::Start({"sh", "-c",
                                 std::string("exec ") + QLNTDRIVE_BIN + " -w " + kxtest::WebRoot() + " <" +
                                     kFifo + " 2>/tmp/qlntdrive.err"});
        // Read and write: opening does not wait for the reader.
        m_nFd = open(kFifo, O_RDWR | O_CLOEXEC);
        // Both the process and the write end must exist for the drive to be usable.
        return m_pProc != nullptr && m_nFd >= 0;
    }
    ~CDrive()
    {
        // Closing the write end first lets qlntdrive's input reach its end before the process is
        // stopped.
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
        if (m_pProc)
        {
            m_pProc->Stop();
        }
    }
    // The reply to the command; "<none>" when none came in time.
    std::string Do(const std::string& i_strCmd, Ms i_Timeout = Ms(8000))
    {
        const std::string strLine = i_strCmd + "\n";
        // A short write counts as failure, because the command would reach qlntdrive incomplete.
        if (write(m_nFd, strLine.data(), strLine.size()) != ssize_t(strLine.size()))
        {
            return "<write failed>";
        }
        std::string strReply = "<none>";
        kxtest::WaitFor(
            [&]
            {
                const std::string strOut = m_pProc->Output();
                // Parsing starts where the previous reply ended, so each call reads only the reply
                // to its own command.
                size_t uPos = m_uRead;
                const size_t uEnd = strOut.find('\n', uPos);
                if (uEnd == std::string::npos)
                {
                    return false;
                }
                // A reply is framed as a decimal byte count on its own line, then that many bytes,
                // then one more byte. For example, output "7\nsuccess\n" read from offset 0 gives
                // uEnd 1 and uCount 7. It is complete once the output holds 10 bytes; the reply is
                // "success" and m_uRead becomes 10.
                const size_t uCount = size_t(atoi(strOut.substr(uPos, uEnd - uPos).c_str()));
                // Waits until the whole body and its trailing byte have arrived.
                if (strOut.size() < uEnd + 1 + uCount + 1)
                {
                    return false;
                }
                strReply = strOut.substr(uEnd + 1, uCount);
                m_uRead = uEnd + 1 + uCount + 1;
                return true;
            },
            i_Timeout);
        return strReply;
    }

  private:
    // Start removes any file already at this fixed path before creating the FIFO.
    static constexpr const char* kFifo = "/tmp/qlntdrive.fifo";
    std::unique_ptr<kxtest::Process> m_pProc;
    int m_nFd = -1;
    // Byte offset in qlntdrive's output up to which replies have been consumed.
    size_t m_uRead = 0;
};

class KxCmdHandlersE2eTest : public ::testing::Test
{
  protected:
    // Only the configuration is installed here. Each test calls StartDescribed itself, so a test
    // can write files before qlntdrive starts.
    void SetUp() override { kxtest::InstallDefaultConfig(); }
    // The fake with the fixture, qlntdrive, and both devices described.
    void StartDescribed()
    {
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
        kxtest::ScriptQlntFixture(*m_pFake);
        ASSERT_TRUE(m_objDrive.Start());
        // Each poll allows 6 s for a reply within the 20 s. The transmitter is ready once
        // qlntdrive reports its HDMI source.
        ASSERT_TRUE(kxtest::WaitFor(
            [&] {
                return m_objDrive.Do("source get " + kTxName, Ms(6000)) ==
                       "source info: " + kTxName + " HDMI";
            },
            Ms(20000)));
        ASSERT_TRUE(kxtest::WaitFor(
            [&] { return m_objDrive.Do("source get " + kRxName) == "unknown command"; }, Ms(5000)));
        // Clearing drops the setup traffic, so marks taken afterwards count only the tests' lines.
        m_pFake->ClearLines();
    }
    // The lines the fake received after the mark, once at least the count came (or the time is up)
    // and 300 ms passed without more.
    std::vector<std::string> LinesSince(size_t i_uMark, size_t i_uCount = 1, Ms i_Timeout = Ms(5000))
    {
        m_pFake->WaitLineCount(i_uMark + i_uCount, i_Timeout);
        size_t uSeen = 0;
        // The count is re-read after each 300 ms sleep until it stops changing, so lines arriving
        // in a burst after the awaited count are still collected.
        do
        {
            uSeen = m_pFake->Lines().size();
            usleep(300 * 1000);
        } while (m_pFake->Lines().size() != uSeen);
        std::vector<std::string> vecLines = m_pFake->Lines();
        std::vector<std::string> vecOut;
        for (size_t i = i_uMark; i < vecLines.size(); ++i)
        {
            // The link's own periodic requests are not the command's.
            if (vecLines[i] != "get ALL list" && vecLines[i] != "get ALL temperature")
            {
                vecOut.push_back(vecLines[i]);
            }
        }
        return vecOut;
    }
    size_t Mark() const { return m_pFake->Lines().size(); }

    std::unique_ptr<FakeQuillon> m_pFake;
    CDrive m_objDrive;
};
} // namespace

TEST_F(KxCmdHandlersE2eTest, MatrixSetFlushesStartsThenTheReceiverJoins)
{
    StartDescribed();
    size_t uMark = Mark();
    EXPECT_EQ("success", m_objDrive.Do("matrix set " + kTxName + " " + kRxName));
    // Seven lines are expected: the transmitter's three streams are started, then the receiver's
    // video is set, then the three joins follow.
    std::vector<std::string> vecLines = LinesSince(uMark, 7);
    ASSERT_EQ(7u, vecLines.size()) << ::testing::PrintToString(vecLines);
    EXPECT_EQ("start " + kTx + ":HDMI:0", vecLines[0]);
    EXPECT_EQ("start " + kTx + ":HDMI_AUDIO:0", vecLines[1]);
    EXPECT_EQ("start " + kTx + ":AUDIO:0", vecLines[2]);
    // Only the start of the video setting line is checked.
    EXPECT_EQ(0u, vecLines[3].find("set " + kRx + " video ")) << vecLines[3];
    EXPECT_EQ("join " + kTx + ":HDMI:0 " + kRx + ":HDMI:0", vecLines[4]);
    EXPECT_EQ("join " + kTx + ":HDMI_AUDIO:0 " + kRx + ":HDMI_AUDIO:0", vecLines[5]);
    EXPECT_EQ("join " + kTx + ":AUDIO:0 " + kRx + ":AUDIO:0", vecLines[6]);

    uMark = Mark();
    // Two commands joined by ';' give their replies joined by ';'.
    EXPECT_EQ("success;success",
              m_objDrive.Do("matrix video set NULL " + kRxName + ";matrix audio set NULL " + kRxName));
    vecLines = LinesSince(uMark, 2);
    const auto itVideo = std::find(vecLines.begin(), vecLines.end(), "leave " + kRx + ":HDMI:0");
    const auto itAudio = std::find(vecLines.begin(), vecLines.end(), "leave " + kRx + ":HDMI_AUDIO:0");
    ASSERT_NE(vecLines.end(), itAudio) << ::testing::PrintToString(vecLines);
    // Only the audio leave is asserted to exist. If the video leave is missing, itVideo is end(),
    // which is not less than itAudio, so the check fails.
    EXPECT_LT(itVideo, itAudio);

    uMark = Mark();
    // A matrix set with only one name is rejected.
    EXPECT_EQ("unknown command", m_objDrive.Do("matrix set " + kTxName));
    EXPECT_EQ("success", m_objDrive.Do("matrix serial2 set " + kRxName + " single"));
    // Without a transmitter name, serial2 set replies success but sends nothing for 1 s.
    EXPECT_EQ(std::vector<std::string>(), LinesSince(uMark, 1, Ms(1000)));
    EXPECT_EQ("success", m_objDrive.Do("matrix serial2 set " + kRxName + " single " + kTxName));
    // The mark is still the one taken before the rejected command, so this single line also shows
    // that the earlier commands sent nothing.
    EXPECT_EQ(std::vector<std::string>({"switch " + kRx + ":RS232:1 " + kTx + ":RS232:1"}),
              LinesSince(uMark));
}

TEST_F(KxCmdHandlersE2eTest, SourceSetAndGet)
{
    StartDescribed();
    const size_t uMark = Mark();
    // Lower-case "dp" is accepted, and source get reports it as "DP".
    EXPECT_EQ("success", m_objDrive.Do("source set " + kTxName + " dp"));
    EXPECT_EQ("source info: " + kTxName + " DP", m_objDrive.Do("source get " + kTxName));
    EXPECT_EQ("unknown command", m_objDrive.Do("source set " + kTxName + " VGA"));
    EXPECT_EQ("unknown command", m_objDrive.Do("source get " + kRxName));
    const std::vector<std::string> vecLines = LinesSince(uMark, 1);
    ASSERT_FALSE(vecLines.empty());
    EXPECT_EQ("set " + kTx + " property nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 1",
              vecLines[0]);
    // Exactly one start follows the property line, so the rejected VGA set and the receiver's
    // source get sent nothing.
    EXPECT_EQ(std::vector<std::string>({"start " + kTx + ":HDMI:0"}),
              std::vector<std::string>(vecLines.begin() + 1, vecLines.end()));
}

TEST_F(KxCmdHandlersE2eTest, ConfigForms)
{
    StartDescribed();
    size_t uMark = Mark();
    // One command carries three comma-separated entries. The last is "static" with an address but
    // no mask or gateway; it produces no line, yet the reply is still success.
    EXPECT_EQ("success",
              m_objDrive.Do("config set device ip " + kTxName + " dhcp," + kRxName +
                            " static 192.168.1.10 255.255.255.0 192.168.1.1," + kTxName + " static 1.2.3.4"));
    EXPECT_EQ(std::vector<std::string>({"set " + kTx + " ip mode dhcp",
                                        "set " + kRx +
                                            " ip mode manual address 192.168.1.10 mask 255.255.255.0 gateway "
                                            "192.168.1.1"}),
              LinesSince(uMark, 2));
    uMark = Mark();
    EXPECT_EQ("success", m_objDrive.Do("config set device reboot " + kTxName));
    // "X-all" replies success but sends no reboot, as the expected lines show.
    EXPECT_EQ("success", m_objDrive.Do("config set device reboot X-all"));
    EXPECT_EQ(std::vector<std::string>({"reboot " + kTx}), LinesSince(uMark));
    uMark = Mark();
    // An alias needs exactly one word after the name.
    EXPECT_EQ("unknown command", m_objDrive.Do("config set device alias " + kTxName));
    EXPECT_EQ("unknown command", m_objDrive.Do("config set device alias " + kTxName + " a b"));
    EXPECT_EQ("unknown command", m_objDrive.Do("config set device cec notify on"));
    EXPECT_EQ("success", m_objDrive.Do("config set device alias " + kTxName + " lobby"));
    EXPECT_EQ(std::vector<std::string>({"set " + kTx + " property configuration.device_name lobby"}),
              LinesSince(uMark));
    const std::string strInfo = m_objDrive.Do("config get device info " + kRxName);
    EXPECT_NE(std::string::npos, strInfo.find("\"name\" : \"" + kRxName + "\"")) << strInfo;
    // The lower-case name matches no device, so the device list is empty.
    EXPECT_EQ("{\n   \"devices\" : []\n}\n", m_objDrive.Do("config get device info rq66-001122334455"));
}

TEST_F(KxCmdHandlersE2eTest, PreviewFpsIsStoredInTheSettingsFile)
{
    // The default configuration is installed again before the settings file is written over it.
    kxtest::InstallDefaultConfig();
    kxtest::WriteFile(kxtest::WebRoot() + "qlntconf.json", "{\"preview_fps\":10}\n");
    StartDescribed();
    EXPECT_EQ("success", m_objDrive.Do("config set system preview fps -5"));
    // A negative frame rate is stored as 0. The rewrite is awaited for up to 8 s.
    EXPECT_TRUE(kxtest::WaitFor(
        [] { return kxtest::ReadFile(kxtest::WebRoot() + "qlntconf.json") == "{\"preview_fps\":0}\n"; },
        Ms(8000)))
        << kxtest::ReadFile(kxtest::WebRoot() + "qlntconf.json");
}
