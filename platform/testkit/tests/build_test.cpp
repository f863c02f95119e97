// The test kit's answer whether its build has a sanitizer, checked against the runtime the process
// actually carries.
#include "kxtest.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(KitBuild, SanitizedWhenTheAddressOrThreadSanitizerRuntimeIsLinked)
{
    bool bRuntime =
        dlsym(RTLD_DEFAULT, "__asan_init") != nullptr || dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
    EXPECT_EQ(bRuntime, kxtest::Sanitized());
}
