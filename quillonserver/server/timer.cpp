// Timer list of the main loop.
#include "timer.h"

#include "server_loop.h"

// The select() timeout used while no timer is armed, which keeps the loop waking every 100 ms.
#define TIMER_IDLE_TIMEOUT_US 100000u

const obj_class timer_class = {sizeof(timer), NULL};
obj_list timer_list = OBJ_LIST_STATIC_INIT;

static int timer_create(uint32_t interval_ms, timer_callback callback, uint8_t periodic)
{
    timer* t = (timer*)obj_create(&timer_class);
    if (t == NULL)
    {
        return 0;
    }
    t->callback = callback;
    t->interval_ms = interval_ms;
    t->periodic = periodic;
    t->armed = 1;
    // The first run is due one interval after creation, measured on the monotonic clock.
    time_now_monotonic(&t->due);
    time_add_ms(&t->due, interval_ms);
    if (!obj_list_append(&timer_list, t))
    {
        // If the timer cannot be appended to the list, it is released and 0 is returned.
        obj_unref(t);
        return 0;
    }
    return 1;
}

int timer_create_periodic(uint32_t interval_ms, timer_callback callback)
{
    return timer_create(interval_ms, callback, 1);
}

int timer_create_once(uint32_t delay_ms, timer_callback callback)
{
    return timer_create(delay_ms, callback, 0);
}

void timer_run_due(void)
{
    timestamp now;
    time_now_monotonic(&now);
    obj_list_iter iter;
    timer* t = (timer*)obj_list_iter_begin(&timer_list, &iter);
    while (t != NULL)
    {
        // Timers that are disarmed or not yet due are skipped without being changed.
        if (!t->armed || !time_is_due(&now, &t->due))
        {
            t = (timer*)obj_list_iter_next(&iter);
            continue;
        }
        if (t->callback != NULL)
        {
            t->callback();
        }
        if (!t->periodic)
        {
            // A one-shot timer is removed from the list after its single run.
            t = (timer*)obj_list_iter_remove(&iter);
            continue;
        }
        // Periodic timers keep their phase: with a 100 ms interval, due 1.000 s and now 1.050 s,
        // the next run is due at 1.100 s.
        time_add_ms(&t->due, t->interval_ms);
        if (time_is_due(&now, &t->due))
        {
            // Late by a whole interval or more: skip the missed runs.
            t->due = now;
            // For example, with due 1.000 s and now 1.350 s, 1.100 s is still past, so the next
            // run moves to 1.450 s.
            time_add_ms(&t->due, t->interval_ms);
        }
        t = (timer*)obj_list_iter_next(&iter);
    }
}

void timer_next_timeout(timestamp* out)
{
    const timestamp* earliest = NULL;
    for (obj_list_node* node = timer_list.head; node != NULL; node = node->next)
    {
        const timer* t = (const timer*)node->item;
        // time_is_due(earliest, &t->due) holds when t is due no later than the current pick, so
        // the earliest armed timer wins; among equal due times the later one in the list is taken.
        if (t->armed && (earliest == NULL || time_is_due(earliest, &t->due)))
        {
            earliest = &t->due;
        }
    }
    if (earliest == NULL)
    {
        out->seconds = 0;
        out->microseconds = TIMER_IDLE_TIMEOUT_US;
        return;
    }
    timestamp now;
    time_now_monotonic(&now);
    // An overdue timer gives a zero timeout, so select() returns at once.
    if (time_is_due(&now, earliest))
    {
        out->seconds = 0;
        out->microseconds = 0;
        return;
    }
    time_difference(out, earliest, &now);
}

void timer_set_select_timeout(select_args* args)
{
    timestamp timeout;
    timer_next_timeout(&timeout);
    args->timeout.tv_sec = (time_t)timeout.seconds;
    args->timeout.tv_usec = (suseconds_t)timeout.microseconds;
}

static timer* timer_find(timer_callback callback)
{
    for (obj_list_node* node = timer_list.head; node != NULL; node = node->next)
    {
        timer* t = (timer*)node->item;
        // This matches on the callback pointer and returns the first such timer, so arm, disarm
        // and the armed check act only on that one.
        if (t->callback == callback)
        {
            return t;
        }
    }
    return NULL;
}

static int64_t timer_us(const timestamp* t)
{
    return t->seconds * 1000000 + (int64_t)t->microseconds;
}

void timer_arm(timer_callback callback)
{
    timer* t = timer_find(callback);
    if (t == NULL || t->armed)
    {
        return;
    }
    t->armed = 1;
    timestamp now;
    time_now_monotonic(&now);
    // If the old due time is still in the future, or the interval is zero, the due time is kept as
    // it is.
    if (!time_is_due(&now, &t->due) || t->interval_ms == 0)
    {
        return;
    }
    int64_t interval_us = (int64_t)t->interval_ms * 1000;
    // This moves the due time forward by whole intervals until it lies past now. For example, with
    // interval 100 ms, due 1.000 s and now 1.250 s: 250000 / 100000 = 2, plus 1 gives 3 steps, so
    // the next run is due at 1.300 s.
    int64_t steps = (timer_us(&now) - timer_us(&t->due)) / interval_us + 1;
    int64_t due_us = timer_us(&t->due) + steps * interval_us;
    t->due.seconds = due_us / 1000000;
    t->due.microseconds = (uint32_t)(due_us % 1000000);
}

void timer_disarm(timer_callback callback)
{
    timer* t = timer_find(callback);
    if (t != NULL)
    {
        // A disarmed timer stays in the list with its due time, so timer_arm can later restore it
        // in phase.
        t->armed = 0;
    }
}

int timer_is_armed(timer_callback callback)
{
    const timer* t = timer_find(callback);
    return t != NULL && t->armed;
}

void timer_list_clear(void)
{
    obj_list_clear(&timer_list);
}

timer* timer_list_first(void)
{
    return (timer*)obj_list_first(&timer_list);
}
