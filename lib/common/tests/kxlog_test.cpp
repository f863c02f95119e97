// The log writer: file-and-line suffix and the console fallback.
#include "kxlog.h"

#include <gtest/gtest.h>

TEST(KxLog, BaseNameStripsFolders)
{
    static_assert(kxlog::BaseName("a/b/c.cpp")[0] == 'c', "base name");
    EXPECT_STREQ(kxlog::BaseName("/x/y/main.cpp"), "main.cpp");
    EXPECT_STREQ(kxlog::BaseName("main.cpp"), "main.cpp");
}

TEST(KxLog, MissingConfigurationFallsBackToConsole)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kxlog::Configure("/nonexistent/cstserverlog.conf"));
    LOG_INFO("hello %d", 7);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("/nonexistent/cstserverlog.conf missing"), std::string::npos) << out;
    EXPECT_NE(out.find("hello 7 --[kxlog_test.cpp:"), std::string::npos) << out;
}
