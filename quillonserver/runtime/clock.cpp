// Wall and monotonic clocks; the monotonic clock falls back on the wall clock when it cannot be read.
#include "clock.h"

#include "log.h"

#include <errno.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

// When this is set, it replaces the system monotonic clock completely, including the fallback
// path.
static void (*time_monotonic_source)(timestamp* out) = NULL;
// Set on the first clock_gettime failure, so the error is logged once and every later call goes
// straight to the wall clock.
static int time_monotonic_failed = 0;

void time_set_monotonic_source(void (*source)(timestamp* out))
{
    time_monotonic_source = source;
}

void time_now(timestamp* out)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    out->seconds = (int64_t)tv.tv_sec;
    out->microseconds = (uint32_t)tv.tv_usec;
}

void time_now_monotonic(timestamp* out)
{
    if (time_monotonic_source != NULL)
    {
        time_monotonic_source(out);
        return;
    }
    struct timespec ts;
    if (!time_monotonic_failed && clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
    {
        out->seconds = (int64_t)ts.tv_sec;
        // Nanoseconds are truncated to microseconds: 999999999 ns becomes 999999.
        out->microseconds = (uint32_t)(ts.tv_nsec / 1000);
        return;
    }
    if (!time_monotonic_failed)
    {
        // errno is copied before any logging, so the second message reports the error
        // clock_gettime left.
        int error = errno;
        time_monotonic_failed = 1;
        log_error("Cannot get monotonic clock. Falling back on gettimeofday().");
        log_error("clock_gettime(CLOCK_MONOTONIC, ...): %s", strerror(error));
    }
    time_now(out);
}

void time_add_ms(timestamp* t, uint32_t ms)
{
    // The sum is done in 64 bits so that ms up to UINT32_MAX cannot overflow. For example, 900000
    // microseconds plus 250 ms gives 1150000, which adds 1 second and leaves 150000 microseconds.
    uint64_t micro = (uint64_t)t->microseconds + (uint64_t)ms * 1000u;
    t->seconds += (int64_t)(micro / 1000000u);
    t->microseconds = (uint32_t)(micro % 1000000u);
}

// Seconds are compared first; equal time stamps count as due.
int time_is_due(const timestamp* a, const timestamp* b)
{
    if (a->seconds != b->seconds)
    {
        return a->seconds > b->seconds;
    }
    return a->microseconds >= b->microseconds;
}

void time_difference(timestamp* out, const timestamp* a, const timestamp* b)
{
    int64_t seconds = a->seconds - b->seconds;
    int64_t micro = (int64_t)a->microseconds - (int64_t)b->microseconds;
    // The microseconds borrow from the seconds. For example, 5.200000 minus 3.700000 gives micro
    // -500000, which becomes 500000 with seconds 1, so the result is 1.500000.
    if (micro < 0)
    {
        micro += 1000000;
        seconds -= 1;
    }
    out->seconds = seconds;
    out->microseconds = (uint32_t)micro;
}
