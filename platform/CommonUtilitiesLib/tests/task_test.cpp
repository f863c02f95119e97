// The library's own tasks: run again, delays, merged signals, time-outs and idle wake-ups.
#include "cul_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Exercises the library's task machinery through ScopedTask, whose log records each run's event
// word, pool thread and time in milliseconds so that tests can wait for a number of runs and then
// check them. Each test calls StartLibrary first. The lambda passed to ScopedTask gets the
// signalled events and the run index and returns a value that the tests treat as the delay before
// the next run. TimeoutTask and IdleTask are driven from the test thread while the pool threads
// run the task. The closing checks are timed so that an unexpected extra run would still show up
// in the log.
const UInt32 kWork = 0x20;
const UInt32 kMoreWork = 0x100;
} // namespace

// The first run blocks until the test thread has signalled kWork. That signal must cause exactly
// one more run, carrying kWork alone, on the same pool thread. The 200 ms pause before the count
// gives an unwanted third run time to appear.
TEST(Task, SignalDuringRunRunsItOnceMoreOnTheSameThread)
{
    StartLibrary();
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bSignalled{false};
    ScopedTask<> task(
        [&](UInt32, size_t i_uRun) -> SInt64
        {
            if (i_uRun == 0)
            {
                bRunning = true;
                WaitUntil([&] { return bSignalled.load(); }, 5000);
            }
            return 0;
        });
    task.pTask->Signal(Task::kStartEvent);
    ASSERT_TRUE(WaitUntil([&] { return bRunning.load(); }, 5000));
    task.pTask->Signal(kWork);
    bSignalled = true;
    ASSERT_TRUE(task.log.WaitForRuns(2, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<RunRecord> runs = task.log.Runs();
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ(kWork, runs[1].u32Events);
    EXPECT_EQ(runs[0].pThread, runs[1].pThread);
    EXPECT_EQ(-1, runs[0].pThread->GetTemplateID());
}

TEST(Task, DelayedTaskSignalledMeanwhileRunsOnceAtItsDueTime)
{
    StartLibrary();
    // The first run returns 300 and every later run returns 0. Both signals that arrive during the
    // 300 ms wait must merge into the single run at the due time, rather than bringing it forward
    // or adding runs of their own.
    ScopedTask<> task([](UInt32, size_t i_uRun) -> SInt64 { return i_uRun == 0 ? 300 : 0; });
    task.pTask->Signal(Task::kStartEvent);
    ASSERT_TRUE(task.log.WaitForRuns(1, 5000));
    task.pTask->Signal(kWork);
    task.pTask->Signal(kMoreWork);
    ASSERT_TRUE(task.log.WaitForRuns(2, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<RunRecord> runs = task.log.Runs();
    ASSERT_EQ(2u, runs.size());
    // The delayed run carries the idle event OR-ed with both signalled bits, so one event word
    // reports everything that happened during the wait.
    EXPECT_EQ(Task::kIdleEvent | kWork | kMoreWork, runs[1].u32Events);
    EXPECT_GE(runs[1].s64Ms - runs[0].s64Ms, 299);
}

TEST(Task, ConsecutiveSignalsUseAllFourThreads)
{
    StartLibrary();
    // StartLibrary is expected to leave four pool threads, and a repeated AddThreads must not grow
    // the pool.
    EXPECT_EQ(4u, TaskThreadPool::GetNumThreads());
    TaskThreadPool::AddThreads(4); // a second call changes nothing
    EXPECT_EQ(4u, TaskThreadPool::GetNumThreads());
    std::vector<std::unique_ptr<ScopedTask<>>> tasks;
    for (int i = 0; i < 4; ++i)
    {
        tasks.emplace_back(new ScopedTask<>());
    }
    for (auto& t : tasks)
    {
        t->pTask->Signal(kWork);
    }
    // The set holds each distinct thread that ran a first run. Four tasks signalled back to back
    // must land on four different threads.
    std::set<OSThread*> threads;
    for (auto& t : tasks)
    {
        ASSERT_TRUE(t->log.WaitForRuns(1, 5000));
        threads.insert(t->log.Runs()[0].pThread);
    }
    EXPECT_EQ(4u, threads.size());
}

TEST(TimeoutTask, FiresAfterItsMillisecondsAndAgainWhileOverdue)
{
    StartLibrary();
    ScopedTask<> task;
    SInt64 s64Start = OS::Milliseconds();
    {
        // The task is armed for 300 ms and must fire at least twice. The second firing comes
        // within 2500 ms of the first because the time-out stays overdue until it is refreshed.
        // SetTimeout(0) disarms it before the object leaves scope.
        TimeoutTask timeout(task.pTask, 300);
        ASSERT_TRUE(task.log.WaitForRuns(2, 5000));
        timeout.SetTimeout(0);
    }
    std::vector<RunRecord> runs = task.log.Runs();
    EXPECT_EQ(Task::kTimeoutEvent, runs[0].u32Events);
    EXPECT_GE(runs[0].s64Ms - s64Start, 299);
    // The upper bounds of 2500 ms leave room for a coarse time-out period while still catching a
    // time-out that never fires.
    EXPECT_LE(runs[0].s64Ms - s64Start, 2500);
    EXPECT_LE(runs[1].s64Ms - runs[0].s64Ms, 2500);
}

TEST(TimeoutTask, DisarmedOrRefreshedRegistrationDoesNotFire)
{
    StartLibrary();
    ScopedTask<> task;
    {
        // A TimeoutTask built without milliseconds stays unarmed. The other is refreshed every 150
        // ms, well inside its 400 ms limit, so neither may ever run the task.
        TimeoutTask unarmed(task.pTask);
        TimeoutTask refreshed(task.pTask, 400);
        for (int i = 0; i < 8; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            refreshed.RefreshTimeout();
        }
        refreshed.SetTimeout(0);
        // After disarming, the 1200 ms pause, three times the old limit, lets any stray firing
        // reach the log before the count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    EXPECT_EQ(0u, task.log.Count());
}

TEST(TimeoutTask, ArmedAfterALongIdleStretchFiresOnTime)
{
    StartLibrary();
    ScopedTask<> task;
    {
        // Nothing armed for a while: the time-out task waits for the arming, which must wake it.
        TimeoutTask timeout(task.pTask);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The start time is taken just before arming, so the measured delay excludes the 1500 ms
        // idle stretch.
        SInt64 s64Start = OS::Milliseconds();
        timeout.SetTimeout(200);
        ASSERT_TRUE(task.log.WaitForRuns(1, 5000));
        timeout.SetTimeout(0);
        SInt64 s64Fired = task.log.Runs()[0].s64Ms - s64Start;
        EXPECT_GE(s64Fired, 199);
        EXPECT_LE(s64Fired, 1500);
    }
}

TEST(IdleTask, WakesItsTaskWithTheIdleEvent)
{
    StartLibrary();
    ScopedTask<IdleTask> task;
    SInt64 s64Start = OS::Milliseconds();
    // The idle timer of 150 ms must wake the task once, with only the idle event, no earlier than
    // about 150 ms later.
    task.pTask->SetIdleTimer(150);
    ASSERT_TRUE(task.log.WaitForRuns(1, 5000));
    EXPECT_EQ(Task::kIdleEvent, task.log.Runs()[0].u32Events);
    EXPECT_GE(task.log.Runs()[0].s64Ms - s64Start, 149);

    // The timer is re-armed and then cancelled at once. The count still being 1 after 300 ms,
    // three times the period, shows that CancelTimeout stopped it.
    task.pTask->SetIdleTimer(100);
    task.pTask->CancelTimeout();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1u, task.log.Count());
    task.pTask->SetIdleTimer(100); // goes with the task when it is killed below
}
