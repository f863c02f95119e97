// Timers on an injected monotonic clock: due runs, late runs skipped ahead, one-shot removal and the
// select() timeout.
#include "server_loop.h"
#include "timer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The one clock every timer reads during these tests, moved only by set_ms.
timestamp fake_now = {0, 0};
// Each callback appends its letter, so the string records which timers ran and in what order.
std::string ran;

void fake_clock(timestamp* out)
{
    *out = fake_now;
}

void set_ms(int64_t ms)
{
    // A base of 1000 seconds keeps the clock clear of zero: set_ms(1250) gives 1001 s and 250000
    // µs.
    fake_now.seconds = 1000 + ms / 1000;
    fake_now.microseconds = (uint32_t)(ms % 1000) * 1000;
}

int64_t ms_of(const timestamp& t)
{
    // Inverse of set_ms, so due times are compared in milliseconds.
    return (t.seconds - 1000) * 1000 + t.microseconds / 1000;
}

void tick_a()
{
    ran += "a";
}

void tick_b()
{
    ran += "b";
}

void tick_c()
{
    ran += "c";
}

class Timers : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The fake clock is installed before the list is cleared and the time set, so every timer
        // a test creates reads it.
        time_set_monotonic_source(fake_clock);
        timer_list_clear();
        set_ms(0);
        ran.clear();
    }
    void TearDown() override
    {
        timer_list_clear();
        // nullptr is passed back so later tests do not read the fake clock.
        time_set_monotonic_source(nullptr);
    }
    timestamp next_timeout()
    {
        timestamp t;
        timer_next_timeout(&t);
        return t;
    }
};
} // namespace

TEST_F(Timers, PeriodicTimerRunsWhenDueAndAdvancesByItsInterval)
{
    // A return of 1 is taken as a successful creation.
    ASSERT_EQ(timer_create_periodic(20, tick_a), 1);
    set_ms(19);
    timer_run_due();
    EXPECT_EQ(ran, "");
    set_ms(20);
    timer_run_due();
    EXPECT_EQ(ran, "a");
    EXPECT_EQ(ms_of(timer_list_first()->due), 40);
    // A run at 45 advances the due time by one interval from 40 to 60, not to 45 + 20.
    set_ms(45); // a little late, not a whole interval: stays on its grid
    timer_run_due();
    EXPECT_EQ(ms_of(timer_list_first()->due), 60);
}

TEST_F(Timers, LateTimerRunsOnceAndIsSkippedAhead)
{
    timer_create_periodic(20, tick_a);
    set_ms(120); // due at 20, the pass was delayed by 100 ms
    timer_run_due();
    EXPECT_EQ(ran, "a");
    // After a 100 ms delay the callback runs once and the due time jumps to the first grid point
    // after now, 140, not 40.
    EXPECT_EQ(ms_of(timer_list_first()->due), 140);
    timer_run_due();
    EXPECT_EQ(ran, "a");
}

TEST_F(Timers, OneShotTimerRunsOnceAndLeavesTheList)
{
    timer_create_periodic(1000, tick_a);
    timer_create_once(10, tick_b);
    set_ms(10);
    timer_run_due();
    EXPECT_EQ(ran, "b");
    set_ms(1000);
    timer_run_due();
    EXPECT_EQ(ran, "ba");
    EXPECT_EQ(timer_list_first()->callback, tick_a);
    // With only the periodic timer left, the list's head and tail are the same node.
    EXPECT_EQ(timer_list.head, timer_list.tail);
}

TEST_F(Timers, TimersRunInCreationOrder)
{
    timer_create_periodic(15, tick_b);
    timer_create_periodic(10, tick_a);
    set_ms(20);
    timer_run_due();
    // At 20 ms both are due; b runs first because the list keeps creation order, though a fell due
    // earlier.
    EXPECT_EQ(ran, "ba");
}

TEST_F(Timers, NextTimeoutIsIdleWithoutTimersZeroWhenDueElseTimeToEarliest)
{
    timestamp t = next_timeout();
    EXPECT_EQ(t.seconds, 0);
    // Without timers the time-out is the idle 100 ms.
    EXPECT_EQ(t.microseconds, 100000u);

    timer_create_periodic(1000, tick_a);
    timer_create_periodic(2000, tick_b);
    timer_create_periodic(15, tick_a);
    set_ms(4);
    t = next_timeout();
    EXPECT_EQ(t.seconds, 0);
    // The earliest due time is 15 ms and now is 4 ms, so the wait is 11 ms.
    EXPECT_EQ(t.microseconds, 11000u);

    set_ms(15);
    t = next_timeout();
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.microseconds, 0u);

    set_ms(3000); // every timer overdue
    select_args args;
    timer_set_select_timeout(&args);
    EXPECT_EQ(args.timeout.tv_sec, 0);
    EXPECT_EQ(args.timeout.tv_usec, 0);
}

TEST_F(Timers, SelectTimeoutCarriesWholeSeconds)
{
    timer_create_periodic(2500, tick_a);
    set_ms(250);
    select_args args;
    timer_set_select_timeout(&args);
    EXPECT_EQ(args.timeout.tv_sec, 2);
    // Due at 2500 with now at 250 leaves 2250 ms, split into 2 s and 250000 µs.
    EXPECT_EQ(args.timeout.tv_usec, 250000);
}

TEST_F(Timers, DisarmedTimerIsLeftOutAndComesBackOnItsGrid)
{
    timer_create_periodic(1000, tick_a);
    timer_create_periodic(20, tick_b);
    set_ms(20);
    timer_run_due();
    EXPECT_EQ(ran, "b");
    timer_disarm(tick_b);
    EXPECT_FALSE(timer_is_armed(tick_b));
    // The 1000-ms timer is due at 1000 and now is 20, so the wait is 980 ms.
    EXPECT_EQ(next_timeout().microseconds, 980000u); // only the 1000-ms timer counts
    set_ms(95);
    timer_run_due();
    EXPECT_EQ(ran, "b");
    timer_arm(tick_b); // as if it had kept running at 40, 60, 80: next at 100
    EXPECT_TRUE(timer_is_armed(tick_b));
    EXPECT_EQ(ms_of(((timer*)timer_list.tail->item)->due), 100);
    // From 95 to the re-armed due time 100 is 5 ms.
    EXPECT_EQ(next_timeout().microseconds, 5000u);
    timer_arm(tick_b); // armed already: unchanged
    set_ms(100);
    timer_run_due();
    EXPECT_EQ(ran, "bb");

    timer_disarm(tick_b);
    set_ms(110);
    // The due time 120 is still ahead at 110, so arming keeps it and the run at 120 fires.
    timer_arm(tick_b); // its due time is still ahead
    set_ms(120);
    timer_run_due();
    EXPECT_EQ(ran, "bbb");

    timer_disarm(tick_a);
    timer_disarm(tick_b);
    EXPECT_EQ(next_timeout().microseconds, 100000u); // nothing armed: the idle time-out
    timer_arm(tick_c);                               // no timer of that callback: nothing
    EXPECT_FALSE(timer_is_armed(tick_c));
}

TEST(Clock, ArithmeticCarriesAndBorrows)
{
    timestamp t = {5, 999000};
    // 5 s 999000 µs plus 2 ms carries into the seconds: 6 s 1000 µs.
    time_add_ms(&t, 2);
    EXPECT_EQ(t.seconds, 6);
    EXPECT_EQ(t.microseconds, 1000u);
    timestamp a = {10, 100};
    timestamp b = {9, 200};
    timestamp d;
    // 10 s 100 µs minus 9 s 200 µs borrows a second: 0 s 999900 µs.
    time_difference(&d, &a, &b);
    EXPECT_EQ(d.seconds, 0);
    EXPECT_EQ(d.microseconds, 999900u);
    // The first time is due against the second when it is equal or later, so a time is due against
    // itself.
    EXPECT_TRUE(time_is_due(&a, &b));
    EXPECT_FALSE(time_is_due(&b, &a));
    EXPECT_TRUE(time_is_due(&a, &a));
    timestamp m1, m2;
    // No fixture runs here; the test checks only that a later reading is due against an earlier
    // one.
    time_now_monotonic(&m1);
    time_now_monotonic(&m2);
    EXPECT_TRUE(time_is_due(&m2, &m1));
}
