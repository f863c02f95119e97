// Reporting of broken invariants: the text goes to standard error and the program stops (SIGABRT),
// so that a supervising watchdog starts it again.
#ifndef MYASSERT_H
#define MYASSERT_H

#include "OSHeaders.h"

// Prints the text and aborts.
[[noreturn]] void MyAssert(const char* i_pszText);

// Build "_Assert: %s, %d" (file, line) or "_AssertV: %s, %d (%d)" (file, line, value) and report it.
[[noreturn]] void MyAssertFailed(const char* i_pszFile, int i_s32Line);
[[noreturn]] void MyAssertVFailed(const char* i_pszFile, int i_s32Line, int i_s32Value);

#define KX_ASSERT(condition)                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            MyAssertFailed(__FILE__, __LINE__);                                                              \
        }                                                                                                    \
    } while (0)

#define KX_ASSERTV(condition, value)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            MyAssertVFailed(__FILE__, __LINE__, (int)(value));                                               \
        }                                                                                                    \
    } while (0)

#endif
