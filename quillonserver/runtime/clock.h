// Time stamps from the wall clock (log lines) and the monotonic clock (timers), and their arithmetic.
#ifndef QUILLON_CLOCK_H
#define QUILLON_CLOCK_H

#include <stdint.h>

struct timestamp
{
    int64_t seconds;
    uint32_t microseconds; // 0-999999
};

void time_now(timestamp* out);
void time_now_monotonic(timestamp* out);
void time_add_ms(timestamp* t, uint32_t ms);
// True when a is at or after b.
int time_is_due(const timestamp* a, const timestamp* b);
// out = a - b, with a microsecond borrow.
void time_difference(timestamp* out, const timestamp* a, const timestamp* b);

// Replaces the monotonic clock (tests drive timers with it); NULL restores the system clock.
void time_set_monotonic_source(void (*source)(timestamp* out));

#endif
