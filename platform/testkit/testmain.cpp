// main() of end-to-end test programs: enters a private lab before any thread starts, then runs
// GoogleTest. Listing the tests (test discovery at build time) needs no lab.
#include "kxtest.h"

#include <cstring>
#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}
