// Logging of the C++ programs: one log4cpp category "CATEGORY", every line ends with " --[file:line]".
#ifndef KXLOG_H
#define KXLOG_H

#include <log4cpp/Priority.hh>

namespace kxlog
{
// Configures log4cpp from a properties file; a missing or broken file falls back to the console
// with one warning line. Returns true when the file was used.
bool Configure(const char* i_pszConfPath);

// Console logging at the given priority, for tools and tests that have no configuration file.
void ConfigureConsole(log4cpp::Priority::Value i_ePriority);

bool IsEnabled(log4cpp::Priority::Value i_ePriority);
void Write(log4cpp::Priority::Value i_ePriority, const char* i_pszFormat, ...)
    __attribute__((format(printf, 2, 3)));
void Shutdown();

constexpr const char* BaseName(const char* i_pszPath)
{
    const char* pszBase = i_pszPath;
    for (const char* p = i_pszPath; *p; ++p)
    {
        if (*p == '/')
        {
            pszBase = p + 1;
        }
    }
    return pszBase;
}
} // namespace kxlog

#define KX_LOG(prio, fmt, ...)                                                                          \
    do                                                                                                  \
    {                                                                                                   \
        if (::kxlog::IsEnabled(prio))                                                                   \
        {                                                                                               \
            ::kxlog::Write(prio, fmt " --[%s:%u]", ##__VA_ARGS__, ::kxlog::BaseName(__FILE__),           \
                           (unsigned)__LINE__);                                                         \
        }                                                                                               \
    } while (0)

#define LOG_ERROR(fmt, ...) KX_LOG(log4cpp::Priority::ERROR, fmt, ##__VA_ARGS__)
#define LOG_WARN(fmt, ...) KX_LOG(log4cpp::Priority::WARN, fmt, ##__VA_ARGS__)
#define LOG_INFO(fmt, ...) KX_LOG(log4cpp::Priority::INFO, fmt, ##__VA_ARGS__)
#define LOG_DEBUG(fmt, ...) KX_LOG(log4cpp::Priority::DEBUG, fmt, ##__VA_ARGS__)

#endif
