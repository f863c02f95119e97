// main() of end-to-end test programs: enters a private lab before any thread starts, then runs
// GoogleTest. Listing the tests (test discovery at build time) needs no lab.
#include "kxtest.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    bool bNeedsLab = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 || std::strcmp(argv[i], "--help") == 0 ||
            std::strcmp(argv[i], "-h") == 0)
            bNeedsLab = false;
    if (bNeedsLab && !kxtest::EnterLab())
        return 1;
    testing::InitGoogleTest(&argc, argv);
#ifdef KX_TESTMAIN_QUICK_EXIT
    const int nResult = RUN_ALL_TESTS();
    std::cout.flush();
    std::cerr.flush();
    fflush(stdout);
    fflush(stderr);
    _exit(nResult);
#else
    return RUN_ALL_TESTS();
#endif
}
