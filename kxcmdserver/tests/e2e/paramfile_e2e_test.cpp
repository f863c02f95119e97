// param.xml across crashes: kill -9 during saves keeps a whole file, text that does not parse is kept
// aside before defaults are written, and temporary files of cut-short saves go at start-up.
#include "kxcmdlab.h"

#include <csignal>
#include <unistd.h>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const char kParam[] = "/usr/local/etc/param.xml";

// The user's settings, large enough that a save takes a while; device_search_broadcast is missing, so
// every start writes the file.
std::string UserParamXml()
{
    std::string strText = "<CONFIGURATION>\n<CHANNEL_1>\n"
                          "<PARAM NAME=\"device_search_eth\" TYPE=\"string\">all</PARAM>\n"
                          "<PARAM NAME=\"device_search_multi\" TYPE=\"string\">false</PARAM>\n"
                          "</CHANNEL_1>\n<USER>\n";
    for (int i = 0; i < 3000; ++i)
    {
        strText += "<PARAM NAME=\"key" + std::to_string(i) + "\" TYPE=\"string\">value of the user " +
                   std::to_string(i) + "</PARAM>\n";
    }
    return strText + "</USER>\n</CONFIGURATION>\n";
}

bool WholeUserFile(const std::string& i_strText)
{
    return i_strText.find("<PARAM NAME=\"device_search_eth\" TYPE=\"string\">all</PARAM>") !=
               std::string::npos &&
           i_strText.find("value of the user 2999</PARAM>") != std::string::npos &&
           i_strText.find("</CONFIGURATION>") != std::string::npos;
}
} // namespace

TEST_F(KxcmdLab, KillDuringParamXmlSavesKeepsAWholeFile)
{
    const std::string strUser = UserParamXml();
    for (int i = 0; i < 20; ++i)
    {
        WriteFile(kParam, strUser, 0600);
        auto pServer = Start({KXCMDSERVER_PATH});
        ASSERT_NE(pServer, nullptr);
        usleep(useconds_t(i * 2500));
        pServer->Signal(SIGKILL);
        ASSERT_NE(pServer->Wait(Ms(5000)), -1);
        std::string strText = ReadFile(kParam);
        ASSERT_TRUE(WholeUserFile(strText)) << "round " << i << ": " << strText.size() << " bytes";
        EXPECT_FALSE(FileExists(std::string(kParam) + ".bad"));
    }
    // The next start removes what the kills left and completes the file.
    WriteFile(std::string(kParam) + ".tmpQw3rTy", "left over");
    auto pServer = StartServer();
    EXPECT_FALSE(FileExists(std::string(kParam) + ".tmpQw3rTy"));
    EXPECT_TRUE(pServer->WaitOutput("left-over temporary file [/usr/local/etc/param.xml.tmpQw3rTy] removed",
                                    Ms(3000)))
        << pServer->Output().substr(0, 3000);
    std::string strText = ReadFile(kParam);
    EXPECT_TRUE(WholeUserFile(strText));
    EXPECT_NE(strText.find("<PARAM NAME=\"device_search_broadcast\" TYPE=\"string\">true</PARAM>"),
              std::string::npos);
}

TEST_F(KxcmdLab, UnparsableParamXmlIsKeptAsideBeforeDefaultsAreWritten)
{
    WriteFile(kParam, "<CONFIGURATION><CHANNEL_1>user text", 0600);
    auto pServer = StartServer();
    EXPECT_TRUE(pServer->WaitOutput(
        "[/usr/local/etc/param.xml] did not parse; kept as [/usr/local/etc/param.xml.bad]", Ms(3000)))
        << pServer->Output().substr(0, 3000);
    EXPECT_EQ(ReadFile(std::string(kParam) + ".bad"), "<CONFIGURATION><CHANNEL_1>user text");
    EXPECT_NE(ReadFile(kParam).find("<PARAM NAME=\"device_search_eth\" TYPE=\"string\">eth1</PARAM>"),
              std::string::npos);
}
