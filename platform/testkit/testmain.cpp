// main() of end-to-end test programs: enters a private lab before any thread starts, then runs
// GoogleTest. Listing the tests (test discovery at build time) needs no lab, nor do unit tests.
#include "kxtest.h"
#ifdef KX_TESTMAIN_QUICK_EXIT
#include "sigtermcheck.h"
#endif

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

namespace
{
bool s_bReportSeen = false;

// Shows sanitizer reports of the programs a test started and fails the run for them.
bool ShowSanitizerReports()
{
    for (const std::string& strReport : kxtest::TakeSanitizerReports())
    {
        std::fprintf(stderr, "kxtest: sanitizer report of a started program in %s\n", strReport.c_str());
        s_bReportSeen = true;
    }
    return s_bReportSeen;
}

class SanitizerReportListener : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override { ShowSanitizerReports(); }
};
} // namespace

int main(int argc, char** argv)
{
#ifdef KX_TESTMAIN_NO_LAB
    bool bNeedsLab = false;
#else
    bool bNeedsLab = true;
#endif
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 || std::strcmp(argv[i], "--help") == 0 ||
            std::strcmp(argv[i], "-h") == 0)
            bNeedsLab = false;
    if (bNeedsLab && !kxtest::EnterLab())
        return 1;
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SanitizerReportListener);
#ifdef KX_TESTMAIN_QUICK_EXIT
    int nResult = RUN_ALL_TESTS();
    if (ShowSanitizerReports())
        nResult = 1;
    std::cout.flush();
    std::cerr.flush();
    fflush(stdout);
    fflush(stderr);
    LeakCheckBeforeQuickExit();
    _exit(nResult);
#else
    const int nResult = RUN_ALL_TESTS();
    return ShowSanitizerReports() ? 1 : nResult;
#endif
}
