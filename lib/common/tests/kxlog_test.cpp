// The log writer: file-and-line suffix and the console fallback.
#include "kxlog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(KxLog, BaseNameStripsFolders)
{
    // BaseName can run at compile time, as the static_assert shows. It returns the text after the
    // last '/', or the whole string when there is none.
    static_assert(kxlog::BaseName("a/b/c.cpp")[0] == 'c', "base name");
    EXPECT_STREQ(kxlog::BaseName("/x/y/main.cpp"), "main.cpp");
    EXPECT_STREQ(kxlog::BaseName("main.cpp"), "main.cpp");
}

// A missing configuration file makes Configure return false and write a note naming the path to
// stderr. Lines still reach the console, each with its " --[file:line]" suffix.
TEST(KxLog, MissingConfigurationFallsBackToConsole)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kxlog::Configure("/nonexistent/cstserverlog.conf"));
    LOG_INFO("hello %d", 7);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("/nonexistent/cstserverlog.conf missing"), std::string::npos) << out;
    EXPECT_NE(out.find("hello 7 --[kxlog_test.cpp:"), std::string::npos) << out;
}

namespace
{
// The message part of every console line captured: between "[INFO] " and " --[".
std::vector<std::string> Messages(const std::string& i_strOut)
{
    // After each "[INFO] ", takes the text up to the next " --[". The search restarts at that
    // suffix. If a head has no suffix after it, the scan stops there.
    std::vector<std::string> vecMessages;
    const std::string strHead = "[INFO] ";
    size_t uAt = 0;
    while ((uAt = i_strOut.find(strHead, uAt)) != std::string::npos)
    {
        uAt += strHead.size();
        size_t uEnd = i_strOut.find(" --[", uAt);
        if (uEnd == std::string::npos)
        {
            break;
        }
        vecMessages.push_back(i_strOut.substr(uAt, uEnd - uAt));
        uAt = uEnd;
    }
    return vecMessages;
}

// Cycles through 26 characters from i_cFirst; for example, 'a' gives "ab…z" and then "a" again.
std::string Filler(size_t i_uSize, char i_cFirst)
{
    std::string strText(i_uSize, ' ');
    for (size_t i = 0; i < i_uSize; ++i)
    {
        strText[i] = char(i_cFirst + i % 26);
    }
    return strText;
}
} // namespace

TEST(KxLog, LinesOfAnyLengthComeOutWhole)
{
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    // The sizes sit on either side of 1024 and go far above it, in no fixed order. Any truncation
    // or reuse of a previous line's text would therefore show.
    const size_t auSizes[] = {0, 1, 1000, 1023, 1024, 5000, 700, 300000, 12, 20000};
    std::vector<std::string> vecExpected;
    testing::internal::CaptureStderr();
    for (size_t uSize : auSizes)
    {
        std::string strText = Filler(uSize, 'a');
        LOG_INFO("n=%u [%s] %d%c", unsigned(uSize), strText.c_str(), -5, 'z');
        vecExpected.push_back("n=" + std::to_string(uSize) + " [" + strText + "] -5z");
    }
    std::vector<std::string> vecMessages = Messages(testing::internal::GetCapturedStderr());
    ASSERT_EQ(vecExpected.size(), vecMessages.size());
    for (size_t i = 0; i < vecExpected.size(); ++i)
    {
        EXPECT_EQ(vecExpected[i], vecMessages[i]) << "line " << i;
    }
}

TEST(KxLog, ThreadsWriteTheirOwnLines)
{
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    testing::internal::CaptureStderr();
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 4; ++t)
    {
        vecThreads.emplace_back(
            [t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    // Lengths are 100 + 997*k for k from 0 to 12, so up to 12064 characters, and
                    // they differ between neighbouring lines.
                    std::string strText = Filler(size_t(100 + 997 * ((i * 7 + t) % 13)), char('A' + t));
                    LOG_INFO("%d:%d:%s", t, i, strText.c_str());
                }
            });
    }
    for (std::thread& objThread : vecThreads)
    {
        objThread.join();
    }
    std::vector<std::string> vecMessages = Messages(testing::internal::GetCapturedStderr());
    ASSERT_EQ(200u, vecMessages.size());
    std::set<std::string> setSeen;
    for (const std::string& strMessage : vecMessages)
    {
        int t = -1;
        int i = -1;
        ASSERT_EQ(2, sscanf(strMessage.c_str(), "%d:%d:", &t, &i)) << strMessage.substr(0, 40);
        std::string strText = Filler(size_t(100 + 997 * ((i * 7 + t) % 13)), char('A' + t));
        EXPECT_EQ(std::to_string(t) + ":" + std::to_string(i) + ":" + strText, strMessage);
        // t is one digit, so the second ':' is found from index 2 and the key is "t:i". 200
        // distinct keys means no line was lost, repeated or merged.
        setSeen.insert(strMessage.substr(0, strMessage.find(':', 2)));
    }
    EXPECT_EQ(200u, setSeen.size());
}

TEST(KxLog, LineThatCannotBeFormattedIsReported)
{
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    testing::internal::CaptureStderr();
    // No multibyte form for this character in the "C" locale.
    LOG_INFO("wide [%ls]", L"\u00e9");
    LOG_INFO("after %d", 1);
    std::string out = testing::internal::GetCapturedStderr();
    // When the arguments cannot be formatted, the raw format string is logged, with its suffix
    // left as the literal "--[%s:%u]". The next line is still formatted normally.
    EXPECT_NE(out.find("log line not formatted: wide [%ls] --[%s:%u]"), std::string::npos) << out;
    EXPECT_NE(out.find("after 1 --[kxlog_test.cpp:"), std::string::npos) << out;
}
