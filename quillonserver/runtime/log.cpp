// Log writer: one line per message, "<time stamp><level right-aligned in 10>: <message>", to up to
// three sinks; the log file is started anew when it reaches its size limit.
#include "log.h"

#include "clock.h"
#include "config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// WARN, NOTICE, NOTE and DEFAULT are extra spellings for values that already have a name earlier
// in the table.
const enum_entry log_level_names[] = {{0, "NONE"},    {1, "ERROR"},   {2, "WARNING"}, {2, "WARN"},
                                      {3, "MESSAGE"}, {4, "VERBOSE"}, {4, "NOTICE"},  {4, "NOTE"},
                                      {5, "DEBUG"},   {6, "TRACE"},   {3, "DEFAULT"}, {0, ""}};

int log_trace_depth = 0;

static FILE* log_file = NULL;
// Counts the bytes written to the current log file since it was opened; log_to_file compares it
// with config_logfile_maxsize to decide when to start the file anew.
static uint32_t log_file_written = 0;

void log_close_file(void)
{
    if (log_file != NULL)
    {
        fclose(log_file);
        log_file = NULL;
    }
    // The count is reset even when no file was open, so the next open starts counting from zero.
    log_file_written = 0;
}

void log_open_file(void)
{
    // Closing first lets this function also serve as the restart at the size limit. The open below
    // truncates, so earlier lines are dropped, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    log_close_file();
    if (config_logfile_path == NULL)
    {
        log_error("Couldn't open log file: no file name specified in configuration file");
        return;
    }
    // The log shows client commands: readable by the owner and its group only.
    int fd = open(config_logfile_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    log_file = fd >= 0 ? fdopen(fd, "w") : NULL;
    // When fdopen fails, the descriptor would otherwise stay open with no stream to close it.
    if (log_file == NULL && fd >= 0)
    {
        close(fd);
    }
    if (log_file == NULL)
    {
        // With no file open, this line can only reach standard error or standard output, because
        // log_to_file skips a NULL file.
        log_error("Couldn't open log file stream: %s", strerror(errno));
    }
}

static void log_format_time(char* out, size_t size)
{
    timestamp now;
    time_now(&now);
    time_t seconds = (time_t)now.seconds;
    struct tm local;
    localtime_r(&seconds, &local);
    // Microseconds are padded to six digits. The stamp ends without a space; the right-aligned
    // level name supplies the gap.
    snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d.%06u", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.microseconds);
}

static void log_to_file(const char* stamp, const char* level_name, const char* message)
{
    // The size is checked before writing, so a file can pass the limit by up to one line before it
    // is started anew.
    if (log_file != NULL && log_file_written >= config_logfile_maxsize)
    {
        log_open_file();
    }
    if (log_file == NULL)
    {
        return;
    }
    // "%10s" right-aligns the level name in ten columns, so WARNING is written as "   WARNING".
    int written = fprintf(log_file, "%s%10s: %s\n", stamp, level_name, message);
    fflush(log_file);
    if (written > 0)
    {
        // Only a positive result is added, because fprintf returns a negative value on error.
        log_file_written += (uint32_t)written;
    }
}

int log_enabled(int level)
{
    // Lower levels are more severe. A line reaches a sink when its level is at or below that
    // sink's threshold: DEBUG (5) reaches a sink set to TRACE (6) but not one set to MESSAGE (3).
    return level <= config_logfile_log_level || level <= config_stderr_log_level ||
           level <= config_stdout_log_level;
}

void log_write(int level, const char* format, va_list args)
{
    if (!log_enabled(level))
    {
        // Returning before formatting skips vsnprintf for lines that no sink would take.
        return;
    }
    char stamp[64];
    log_format_time(stamp, sizeof stamp);
    char message[1024];
    // Messages longer than 1023 characters are cut.
    vsnprintf(message, sizeof message, format, args);
    const char* level_name = enum_name(level, log_level_names);
    if (level_name == NULL)
    {
        // A level with no name in the table is still logged, with a blank level field.
        level_name = "";
    }
    if (level <= config_logfile_log_level)
    {
        log_to_file(stamp, level_name, message);
    }
    if (level <= config_stderr_log_level)
    {
        fprintf(stderr, "%s%10s: %s\n", stamp, level_name, message);
        fflush(stderr);
    }
    if (level <= config_stdout_log_level)
    {
        fprintf(stdout, "%s%10s: %s\n", stamp, level_name, message);
        fflush(stdout);
    }
}

// Defines one variadic wrapper per level, each forwarding its arguments to log_write.
#define LOG_LEVEL_FUNCTION(name, level)                                                                      \
    void name(const char* format, ...)                                                                       \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        log_write(level, format, args);                                                                      \
        va_end(args);                                                                                        \
    }

LOG_LEVEL_FUNCTION(log_error, LOG_LEVEL_ERROR)
LOG_LEVEL_FUNCTION(log_warning, LOG_LEVEL_WARNING)
LOG_LEVEL_FUNCTION(log_message, LOG_LEVEL_MESSAGE)
LOG_LEVEL_FUNCTION(log_verbose, LOG_LEVEL_VERBOSE)
LOG_LEVEL_FUNCTION(log_debug, LOG_LEVEL_DEBUG)
LOG_LEVEL_FUNCTION(log_trace, LOG_LEVEL_TRACE)

void log_fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_write(LOG_LEVEL_ERROR, format, args);
    va_end(args);
    // The message is logged at ERROR level, so it reaches every sink that shows errors; exit(1)
    // then flushes the stdio streams.
    exit(1);
}

void log_trace_enter(const char* function)
{
    // "%*s" with an empty string prints log_trace_depth spaces. The depth rises after the entry
    // line and falls before the return line, so both lines of a call share one indent.
    log_trace("%*s%s()", log_trace_depth, "", function);
    log_trace_depth++;
}

void log_trace_return(const char* function)
{
    // The depth never goes below zero, even for a return traced without its entry.
    if (log_trace_depth > 0)
    {
        log_trace_depth--;
    }
    log_trace("%*s%s() returned", log_trace_depth, "", function);
}

void log_assert_failed(const char* function, const char* condition)
{
    log_error("%*s%s(): ASSERT \"%s\" FAILED", log_trace_depth, "", function, condition);
}
