// Logging: time-stamped lines to the log file, standard error and standard output, each with its own
// level threshold; function entry/return trace lines and assertion lines.
#ifndef QUILLON_LOG_H
#define QUILLON_LOG_H

#include "enum_table.h"

#include <stdarg.h>
#include <stdlib.h>

#define LOG_LEVEL_NONE 0
#define LOG_LEVEL_ERROR 1
#define LOG_LEVEL_WARNING 2
#define LOG_LEVEL_MESSAGE 3
#define LOG_LEVEL_VERBOSE 4
#define LOG_LEVEL_DEBUG 5
#define LOG_LEVEL_TRACE 6

#define QUILLON_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Parses and writes log level names; writing uses the first name of a value.
extern const enum_entry log_level_names[];
// Indentation of trace lines: raised on function entry, lowered on return.
extern int log_trace_depth;

void log_write(int level, const char* format, va_list args) QUILLON_PRINTF(2, 0);
// True when a line of the level would reach any of the three sinks.
int log_enabled(int level);
void log_error(const char* format, ...) QUILLON_PRINTF(1, 2);
void log_warning(const char* format, ...) QUILLON_PRINTF(1, 2);
void log_message(const char* format, ...) QUILLON_PRINTF(1, 2);
void log_verbose(const char* format, ...) QUILLON_PRINTF(1, 2);
void log_debug(const char* format, ...) QUILLON_PRINTF(1, 2);
void log_trace(const char* format, ...) QUILLON_PRINTF(1, 2);
[[noreturn]] void log_fatal(const char* format, ...) QUILLON_PRINTF(1, 2);
// (Re)opens the log file named by the configuration, truncating it.
void log_open_file(void);
// Closes the log file (tests).
void log_close_file(void);

void log_trace_enter(const char* function);
void log_trace_return(const char* function);
void log_assert_failed(const char* function, const char* condition);

#define TRACE_ENTER() log_trace_enter(__func__)
#define TRACE_RETURN() log_trace_return(__func__)
// A soft assertion logs, closes the function's trace and returns the given value.
#define ASSERT_SOFT(cond, ...)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
        {                                                                                                    \
            log_assert_failed(__func__, #cond);                                                              \
            log_trace_return(__func__);                                                                      \
            return __VA_ARGS__;                                                                              \
        }                                                                                                    \
    } while (0)
// A hard assertion logs and ends the process with status 1.
#define ASSERT_HARD(cond)                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
        {                                                                                                    \
            log_assert_failed(__func__, #cond);                                                              \
            exit(1);                                                                                         \
        }                                                                                                    \
    } while (0)

#endif
