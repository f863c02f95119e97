// Reporting of broken invariants.
#include "MyAssert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char* BaseName(const char* i_pszPath)
{
    // For example, "/a/b/c.cpp" gives "c.cpp"; a path without a slash comes back whole.
    const char* pszSlash = strrchr(i_pszPath, '/');
    return pszSlash ? pszSlash + 1 : i_pszPath;
}
} // namespace

void MyAssert(const char* i_pszText)
{
    fprintf(stderr, "%s\n", i_pszText);
    // abort does not flush stdio streams.
    fflush(stderr);
    abort();
}

void MyAssertFailed(const char* i_pszFile, int i_s32Line)
{
    char szText[512];
    // For example, "_Assert: EventCore.cpp, 559"; longer text is cut at 511 characters.
    snprintf(szText, sizeof(szText), "_Assert: %s, %d", BaseName(i_pszFile), i_s32Line);
    MyAssert(szText);
}

void MyAssertVFailed(const char* i_pszFile, int i_s32Line, int i_s32Value)
{
    char szText[512];
    // The value is the one the assertion passed, such as an errno.
    snprintf(szText, sizeof(szText), "_AssertV: %s, %d (%d)", BaseName(i_pszFile), i_s32Line, i_s32Value);
    MyAssert(szText);
}
