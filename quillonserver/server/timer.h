// Millisecond timers of the main loop: a list of periodic and one-shot callbacks on the monotonic clock.
#ifndef QUILLON_TIMER_H
#define QUILLON_TIMER_H

#include "clock.h"
#include "obj_list.h"

struct select_args;

typedef void (*timer_callback)(void);

struct timer
{
    obj_header header;
    timer_callback callback;
    timestamp due; // monotonic
    uint32_t interval_ms;
    uint8_t periodic;
    uint8_t armed; // a timer with nothing to do is left out of the loop until armed again
};

extern const obj_class timer_class;
// Every timer, in creation order; owns them.
extern obj_list timer_list;

// Both create a timer due at now plus the interval; 1, or 0 when memory runs out.
int timer_create_periodic(uint32_t interval_ms, timer_callback callback);
int timer_create_once(uint32_t delay_ms, timer_callback callback);
// Runs every due timer; a periodic timer late by a whole interval is rescheduled from now.
void timer_run_due(void);
// Time until the earliest timer: 0 when one is due, 100 ms when there is no timer.
void timer_next_timeout(timestamp* out);
void timer_set_select_timeout(select_args* args);
// Arming keeps the timer on its grid: it next runs at the first multiple of its interval from its last
// due time that is after now, as if it had kept running. Both act on the timer of that callback, if any.
void timer_arm(timer_callback callback);
void timer_disarm(timer_callback callback);
// Whether the timer of that callback exists and is armed.
int timer_is_armed(timer_callback callback);

void timer_list_clear(void);
timer* timer_list_first(void);

#endif
