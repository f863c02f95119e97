// What the test kit knows of the build it belongs to: whether a sanitizer is compiled in. The kit is
// built per build tree with the tree's flags, so the compiler's answer here is the tree's.
#include "kxtest.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KX_TEST_SANITIZED 1
#endif
#endif

namespace kxtest
{
bool Sanitized()
{
#ifdef KX_TEST_SANITIZED
    return true;
#else
    return false;
#endif
}
} // namespace kxtest
