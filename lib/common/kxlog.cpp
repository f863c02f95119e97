// log4cpp set-up and the printf-style writer behind the LOG_* macros.
#include "kxlog.h"

#include "LibWarning.h"

#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>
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
    auto* pLayout = new log4cpp::PatternLayout();
    pLayout->setConversionPattern("%d{%Y-%m-%d %H:%M:%S.%l} [%p] %m%n");
    pAppender->setLayout(pLayout);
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
    Root().logva(i_ePriority, i_pszFormat, va);
    va_end(va);
}

void Shutdown()
{
    log4cpp::Category::shutdown();
}
} // namespace kxlog
