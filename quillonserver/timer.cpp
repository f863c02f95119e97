// Timer list of the main loop.
#include "timer.h"

#include "server_loop.h"

// Wait used when the list is empty. It goes into the microseconds field, so select waits at most a
// tenth of a second before the loop checks again.
#define TIMER_IDLE_TIMEOUT_US 100000u

const obj_class timer_class = {sizeof(timer), NULL};
obj_list timer_list = OBJ_LIST_STATIC_INIT;

// Returns 1 once the timer is in the list and 0 otherwise. The first run is due interval_ms after
// now, not at once. When appending fails, the reference from obj_create is dropped and nothing
// stays in the list.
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
    time_now_monotonic(&t->due);
    time_add_ms(&t->due, interval_ms);
    if (!obj_list_append(&timer_list, t))
    {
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

// Every timer is compared with one 'now' read before the walk. A timer that is not yet due is
// skipped. A one-shot timer is removed after its callback, and a periodic one is rescheduled.
void timer_run_due(void)
{
    timestamp now;
    time_now_monotonic(&now);
    obj_list_iter iter;
    timer* t = (timer*)obj_list_iter_begin(&timer_list, &iter);
    while (t != NULL)
    {
        if (!time_is_due(&now, &t->due))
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
            t = (timer*)obj_list_iter_remove(&iter);
            continue;
        }
        // Advancing from the old due time, not from now, keeps a steady cadence. For example, due
        // 1000 ms, interval 100 and now 1050 gives a next due time of 1100.
        time_add_ms(&t->due, t->interval_ms);
        if (time_is_due(&now, &t->due))
        {
            // Late by a whole interval or more: skip the missed runs.
            t->due = now;
            time_add_ms(&t->due, t->interval_ms);
        }
        t = (timer*)obj_list_iter_next(&iter);
    }
}

// Returns the wait until the earliest due timer. The wait is 0 when that timer is already due, and
// TIMER_IDLE_TIMEOUT_US when there are no timers.
void timer_next_timeout(timestamp* out)
{
    timer* first = (timer*)obj_list_first(&timer_list);
    if (first == NULL)
    {
        out->seconds = 0;
        out->microseconds = TIMER_IDLE_TIMEOUT_US;
        return;
    }
    const timestamp* earliest = &first->due;
    // Starts at the second node because the first one seeded 'earliest'. A timer becomes the new
    // earliest when its due time is not later than the current one.
    for (obj_list_node* node = timer_list.head->next; node != NULL; node = node->next)
    {
        const timer* t = (const timer*)node->item;
        if (time_is_due(earliest, &t->due))
        {
            earliest = &t->due;
        }
    }
    timestamp now;
    time_now_monotonic(&now);
    // An overdue timer gives a zero wait, so select returns at once and timer_run_due runs it.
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

void timer_list_clear(void)
{
    obj_list_clear(&timer_list);
}

timer* timer_list_first(void)
{
    return (timer*)obj_list_first(&timer_list);
}
