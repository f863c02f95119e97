// Warnings of the library, handed to the program's handler or written to standard error.
#include "LibWarning.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{
std::atomic<LibWarningHandler> s_pfnHandler{nullptr};
}

void SetLibWarningHandler(LibWarningHandler i_pfnHandler)
{
    s_pfnHandler = i_pfnHandler;
}

void LibWarning(const char* i_pszFormat, ...)
{
    char szText[512];
    va_list va;
    va_start(va, i_pszFormat);
    vsnprintf(szText, sizeof(szText), i_pszFormat, va);
    va_end(va);
    LibWarningHandler pfnHandler = s_pfnHandler;
    if (pfnHandler != nullptr)
    {
        pfnHandler(szText);
    }
    else
    {
        fprintf(stderr, "%s\n", szText);
    }
}
