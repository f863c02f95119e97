// log4cpp set-up and the printf-style writer behind the LOG_* macros.
#include "kxlog.h"

#include "LibWarning.h"
#include "kxlogwriter.h"

#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace kxlog
{
namespace
{
log4cpp::Category& Root()
{
    static log4cpp::Category& s_Category = log4cpp::Category::getInstance("CATEGORY");
    return s_Category;
}

// Lines are formatted into a buffer each thread keeps, so that a line that fits is formatted in one
// pass. The buffer grows to the longest line; one grown past s_uKeptLine is given back after its line.
const size_t s_uFirstLine = 1024;
const size_t s_uKeptLine = 256 * 1024;

// Set when the thread's buffer is gone (the thread ending); a line written later is formatted by
// log4cpp itself.
thread_local bool t_bLineGone = false;

struct T_LineBuffer
{
    std::vector<char> vecChars = std::vector<char>(s_uFirstLine);
    ~T_LineBuffer() { t_bLineGone = true; }
};

const char* const kConsolePattern = "%d{%Y-%m-%d %H:%M:%S.%l} [%p] %m%n";

// The task library's warnings (their texts end in the library's own file and line).
void LibWarningToLog(const char* i_pszText)
{
    Root().log(log4cpp::Priority::WARN, std::string(i_pszText));
}
} // namespace

void ConfigureConsole(log4cpp::Priority::Value i_ePriority)
{
    log4cpp::Category& cat = Root();
    cat.removeAllAppenders();
    auto* pAppender = new log4cpp::OstreamAppender("console", &std::cerr);
    pAppender->setLayout(CLineLayout::Create(kConsolePattern).release());
    cat.addAppender(pAppender);
    cat.setPriority(i_ePriority);
    SetLibWarningHandler(&LibWarningToLog);
}

bool Configure(const char* i_pszConfPath)
{
    struct stat st;
    if (i_pszConfPath == nullptr || stat(i_pszConfPath, &st) != 0)
    {
        ConfigureConsole(log4cpp::Priority::INFO);
        LOG_WARN("log configuration %s missing, logging to the console",
                 i_pszConfPath ? i_pszConfPath : "(none)");
        return false;
    }
    try
    {
        log4cpp::PropertyConfigurator::configure(i_pszConfPath);
    }
    catch (const std::exception& e)
    {
        ConfigureConsole(log4cpp::Priority::INFO);
        LOG_WARN("log configuration %s unusable (%s), logging to the console", i_pszConfPath, e.what());
        return false;
    }
    // The same lines, made and written for less.
    UseOwnWriters(Root());
    SetLibWarningHandler(&LibWarningToLog);
    return true;
}

bool IsEnabled(log4cpp::Priority::Value i_ePriority)
{
    return Root().isPriorityEnabled(i_ePriority);
}

void Write(log4cpp::Priority::Value i_ePriority, const char* i_pszFormat, ...)
{
    va_list va;
    va_start(va, i_pszFormat);
    if (t_bLineGone)
    {
        Root().logva(i_ePriority, i_pszFormat, va);
        va_end(va);
        return;
    }
    thread_local T_LineBuffer t_stLine;
    std::vector<char>& vecChars = t_stLine.vecChars;
    va_list vaAgain;
    va_copy(vaAgain, va);
    int nLength = vsnprintf(vecChars.data(), vecChars.size(), i_pszFormat, va);
    if (nLength >= 0 && size_t(nLength) >= vecChars.size())
    {
        vecChars.resize(size_t(nLength) + 1);
        nLength = vsnprintf(vecChars.data(), vecChars.size(), i_pszFormat, vaAgain);
    }
    va_end(vaAgain);
    va_end(va);
    if (nLength < 0)
    {
        // An argument vsnprintf cannot convert (or a line past 2 GiB): the format shows what was meant.
        Root().log(i_ePriority, std::string("log line not formatted: ") + i_pszFormat);
        return;
    }
    // Up to a NUL a %c may have put in, as log4cpp's own formatting takes the line.
    Root().log(i_ePriority, std::string(vecChars.data(), strnlen(vecChars.data(), size_t(nLength))));
    if (vecChars.size() > s_uKeptLine)
    {
        std::vector<char>(s_uFirstLine).swap(vecChars);
    }
}

void Shutdown()
{
    log4cpp::Category::shutdown();
}
} // namespace kxlog
