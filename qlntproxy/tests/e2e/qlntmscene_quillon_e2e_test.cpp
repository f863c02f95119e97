// The lines of a multiview activation as castorserver sends them, put to the real quillonserver with a
// simulated receiver in the lab: every one is accepted (SUCCESS or PROCESSING), none refused.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kxtest;

namespace
{
// The receiver id; the layout name and the leave and set targets in the test below spell out this
// same value, so changing it means changing them too.
const std::string kRxId = "001122334455";

class QlntMSceneQuillonTest : public ::testing::Test
{
  protected:
    // Order matters: the config points the device side at this program's address, the client port
    // must answer (up to 5 s) before the receiver is started, and DEVICE_INFO_AVAILABLE must
    // appear in the server output before the client connects, so no line is sent before the
    // receiver is known. A failed ASSERT here ends the test.
    void SetUp() override
    {
        const std::string strDir = "/usr/local/etc/quillon_e2e/mscene";
        WriteFile(strDir + "/quillon.conf", "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                                                "\nstdout_log_level = trace\nstderr_log_level = none\n");
        m_server = kxtest::Start({QUILLONSERVER_BIN}, {}, strDir);
        ASSERT_TRUE(m_server != nullptr);
        Tcp probe;
        ASSERT_TRUE(probe.ConnectRetry("127.0.0.1", 6970, Ms(5000))) << m_server->Output();
        const std::string strAddr = SubnetPrefix() + "42";
        ASSERT_TRUE(DeviceSide::AddAddress(strAddr));
        m_device = DeviceSide::Start({ProgramPath("chipdevice"), "--addr", strAddr, "--server", ProgramAddr(),
                                      "--id", kRxId, "--profile",
                                      SourceDir() + "/platform/chipdevice/profiles/nt-rx.txt"});
        ASSERT_TRUE(m_device != nullptr);
        ASSERT_TRUE(m_server->WaitOutput("DEVICE_INFO_AVAILABLE", Ms(10000))) << m_server->Output();
        ASSERT_TRUE(m_client.Connect("127.0.0.1", 6970, Ms(2000)));
    }

    // Sends one line ended with CRLF and returns the next reply line without its CRLF; on a 5 s
    // time-out it returns "<time-out>", which holds no accepted status, so the check fails and
    // prints it.
    std::string Ask(const std::string& i_strLine)
    {
        std::string strLine;
        EXPECT_TRUE(m_client.Send(i_strLine + "\r\n"));
        if (!m_client.ReadUntil("\r\n", &strLine, Ms(5000)))
        {
            return "<time-out>";
        }
        // Drops the last two characters, the CRLF that ReadUntil leaves at the end of the line.
        return strLine.substr(0, strLine.size() - 2);
    }

    std::unique_ptr<Process> m_server;
    std::unique_ptr<Process> m_device;
    Tcp m_client;
};
} // namespace

TEST_F(QlntMSceneQuillonTest, ActivationLinesAreAccepted)
{
    // The session setup lines must each answer with "SUCCESS" somewhere in the reply before the
    // activation lines are sent.
    for (const char* pszSetup : {"require quillon_api 2.18.0", "require multiview 1.1.0", "mode human off"})
    {
        EXPECT_NE(std::string::npos, Ask(pszSetup).find("\"SUCCESS\"")) << pszSetup;
    }
    // In the order castorserver sends them: create the layout and its window, leave the receiver's
    // HDMI and audio, show the layout, leave the audio again, then delete the layout.
    const std::vector<std::string> vecLines = {
        "layout MV001122334455_L1 create size 1920 1080",
        "layout MV001122334455_L1 window 31 position 0 0 size 1920 1080 target black",
        "leave 001122334455:HDMI",
        "leave 001122334455:HDMI_AUDIO:0",
        "set 001122334455 multiview MV001122334455_L1 size 1920 1080 fps 60",
        "leave 001122334455:HDMI_AUDIO:0",
        "layout MV001122334455_L1 delete",
    };
    for (const std::string& strLine : vecLines)
    {
        const std::string strAnswer = Ask(strLine);
        // Either status counts as accepted; the two error names are checked on their own so a
        // refusal names its line.
        const bool bAccepted = strAnswer.find("\"status\":\"SUCCESS\"") != std::string::npos ||
                               strAnswer.find("\"status\":\"PROCESSING\"") != std::string::npos;
        EXPECT_TRUE(bAccepted) << strLine << " -> " << strAnswer;
        EXPECT_EQ(std::string::npos, strAnswer.find("ILLEGAL_ARGUMENT")) << strLine;
        EXPECT_EQ(std::string::npos, strAnswer.find("INVALID_COMMAND")) << strLine;
    }
}
