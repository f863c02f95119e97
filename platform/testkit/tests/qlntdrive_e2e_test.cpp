// qlntdrive in the lab against the scripted fake Quillon Control Server: the replies of the chip-family
// path for lines read from stdin, framed byte for byte and in input order.
#include "fakequillon.h"
#include "kxtest.h"
#include "qlntfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kxtest::FakeQuillon;
using kxtest::Ms;

namespace
{
const std::vector<std::string>& kSetup = kxtest::kQlntSetupLines;

std::string Framed(const std::string& i_strReply)
{
    return std::to_string(i_strReply.size()) + "\n" + i_strReply + "\n";
}

class QlntDriveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        kxtest::InstallDefaultConfig();
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
        kxtest::ScriptQlntFixture(*m_pFake);
    }

    // Feeds the bytes to qlntdrive's stdin (then holds it open for i_nHoldSeconds) and returns stdout.
    std::string Drive(const std::string& i_strInput, int i_nHoldSeconds = 0)
    {
        const std::string strIn = "/tmp/qlntdrive.in";
        const std::string strErr = "/tmp/qlntdrive.err";
        kxtest::WriteFile(strIn, i_strInput);
        const std::string strScript = "{ cat " + strIn + "; sleep " + std::to_string(i_nHoldSeconds) +
                                      "; } | " + QLNTDRIVE_BIN + " -w " + kxtest::WebRoot() + " 2>" + strErr;
        std::string strOut;
        EXPECT_EQ(0, kxtest::RunToEnd({"sh", "-c", strScript}, Ms(30000), &strOut))
            << kxtest::ReadFile(strErr);
        return strOut;
    }

    std::unique_ptr<FakeQuillon> m_pFake;
};
} // namespace

TEST_F(QlntDriveTest, LinesPipedAtOnceAreAnsweredInOrder)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"foo", "unknown command"},
        {"Matrix set TQ79-0A1B2C3D4E5F RQ66-001122334455", "unknown command"},
        {"foo;bar", "unknown command;unknown command"},
        {";foo", "unknown command"},
        {"serial \"x;y\";foo", "unknown command;unknown command"},
    };
    std::string strInput;
    std::string strExpected;
    for (const auto& c : cases)
    {
        strInput += c.first + "\n";
        strExpected += Framed(c.second);
    }
    EXPECT_EQ(strExpected, Drive(strInput));
}

TEST_F(QlntDriveTest, LineEndsAreTakenOffAndTheLastLineNeedsNone)
{
    // CR LF, an empty line and a last line without its end.
    EXPECT_EQ(Framed("unknown command") + Framed("unknown command") +
                  Framed("unknown command;unknown command"),
              Drive("foo\r\n\nfoo;bar"));
}

TEST_F(QlntDriveTest, TheChipPathTalksToTheServer)
{
    EXPECT_EQ(Framed("unknown command"), Drive("foo\n", 3));
    ASSERT_TRUE(m_pFake->WaitLineCount(kSetup.size(), Ms(5000)));
    const std::vector<std::string> vecLines = m_pFake->Lines();
    EXPECT_EQ(kSetup, std::vector<std::string>(vecLines.begin(), vecLines.begin() + kSetup.size()));
}
