// The scope timer: its "consume [" line only when the scope took its threshold or longer.
#include "timeconsume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
struct TimedCase
{
    SInt64 s64ThresholdMs;
    int nSleepMs;
    bool bLogged;
};

TEST(TimeConsume, LogsOnlyAtOrOverItsThreshold)
{
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    const TimedCase aCases[] = {
        {60000, 0, false}, // far under
        {5, 30, true},     // over
        {0, 0, true},      // at: a threshold of 0 logs every scope
    };
    for (const TimedCase& stCase : aCases)
    {
        testing::internal::CaptureStderr();
        {
            CTimeConsume objTime("matrix set wall1", stCase.s64ThresholdMs, "castorer.cpp", 42);
            std::this_thread::sleep_for(std::chrono::milliseconds(stCase.nSleepMs));
        }
        const std::string strOut = testing::internal::GetCapturedStderr();
        const std::string strHead = "[matrix set wall1][castorer.cpp:42] consume [";
        const size_t uAt = strOut.find(strHead);
        EXPECT_EQ(stCase.bLogged, uAt != std::string::npos) << stCase.s64ThresholdMs << "\n" << strOut;
        if (uAt == std::string::npos)
        {
            continue;
        }
        // The elapsed milliseconds, then the logging macro's own file-and-line ending.
        const char* pszMs = strOut.c_str() + uAt + strHead.size();
        char* pszEnd = nullptr;
        const long long llMs = strtoll(pszMs, &pszEnd, 10);
        EXPECT_GE(llMs, stCase.nSleepMs) << strOut;
        EXPECT_EQ(0, std::string(pszEnd).find("] --[timeconsume.h:")) << strOut;
    }
}
} // namespace
