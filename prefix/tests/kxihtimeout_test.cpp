// Second timeouts and idle wake-ups of a pool.
#include "KXIHIdleTask.h"
#include "KXIHSecTimeoutTask.h"
#include "kxih_test_util.h"

#include <gtest/gtest.h>

namespace
{
// Keeps, in log order, the times of only those runs whose event bits include the timeout event.
// Runs woken for other reasons are left out, so the gap checks below measure timeout signals
// alone.
std::vector<SInt64> TimeoutRunTimes(RunLog& io_Log)
{
    std::vector<SInt64> vecTimes;
    for (const RunRecord& run : io_Log.Runs())
    {
        if (run.u32Events & KXIHBaseTask::kTimeoutEvent)
        {
            vecTimes.push_back(run.s64Ms);
        }
    }
    return vecTimes;
}

// A recording task that the pool's idle thread can wake.
template <SInt32 N> using IdleRecordingTask = RecordingTaskOf<KXIHIdleTask<N>>;
} // namespace

TEST(KXIHSecTimeoutTask, OverdueRegistrationFiresAtItsTimeThenAboutOnceASecond)
{
    // Each test uses its own template argument (21, 22, 24, 23), so the static state of these
    // class templates is separate for every test.
    KXIHTaskThreadPool<21>::AddThreads(2, 0);
    KXIHSecTimeoutTask<21>::Initialize();
    RunLog log;
    std::atomic<bool> bDeleted{false};
    auto* pTask = new RecordingTask<21>(&log, &bDeleted);
    SInt64 s64Start = OS::Milliseconds();
    {
        // The registration ends with this block, before KillAndWait removes the task it signals.
        KXIHSecTimeoutTask<21> timeout(pTask, 2);
        ASSERT_TRUE(log.WaitForRuns(3, 8000));
    }
    std::vector<SInt64> vecTimes = TimeoutRunTimes(log);
    ASSERT_GE(vecTimes.size(), 3u);
    // With a 2 s timeout, the first timeout run must come between 1999 and 3600 ms after the
    // start.
    EXPECT_GE(vecTimes[0] - s64Start, 1999);
    EXPECT_LE(vecTimes[0] - s64Start, 3600);
    for (size_t i = 1; i < 3; ++i)
    {
        // Each of the first two gaps between timeout runs must lie between 600 and 1800 ms.
        EXPECT_GE(vecTimes[i] - vecTimes[i - 1], 600) << i;
        EXPECT_LE(vecTimes[i] - vecTimes[i - 1], 1800) << i;
    }
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHSecTimeoutTask, SetTimeoutZeroStopsTheSignalsUntilArmedAgain)
{
    KXIHTaskThreadPool<22>::AddThreads(1, 0);
    KXIHSecTimeoutTask<22>::Initialize();
    RunLog log;
    std::atomic<bool> bDeleted{false};
    auto* pTask = new RecordingTask<22>(&log, &bDeleted);
    {
        KXIHSecTimeoutTask<22> timeout(pTask, 1);
        ASSERT_TRUE(log.WaitForRuns(1, 5000));
        // Once disarmed, the count taken now must stay unchanged for 2.5 s, which is more than two
        // 1 s periods.
        timeout.SetTimeout(0);
        size_t uCount = log.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(uCount, log.Count());

        timeout.SetTimeout(1);
        EXPECT_TRUE(log.WaitForRuns(uCount + 1, 5000));
        // This leaves the registration disarmed again before its scope ends.
        timeout.SetTimeout(0);
    }
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHSecTimeoutTask, RefreshedRegistrationDoesNotFire)
{
    KXIHTaskThreadPool<24>::AddThreads(1, 0);
    KXIHSecTimeoutTask<24>::Initialize();
    RunLog log;
    std::atomic<bool> bDeleted{false};
    auto* pTask = new RecordingTask<24>(&log, &bDeleted);
    {
        KXIHSecTimeoutTask<24> timeout(pTask, 1);
        // Ten refreshes 250 ms apart keep each quiet stretch under the 1 s timeout, so no run may
        // be logged during these 2.5 s.
        for (int i = 0; i < 10; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            timeout.RefreshTimeout();
        }
        EXPECT_EQ(0u, log.Count());
        EXPECT_TRUE(log.WaitForRuns(1, 5000)); // silence: it fires
    }
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHIdleTask, WakesItsTaskWithTheIdleEventAfterTheDelay)
{
    KXIHTaskThreadPool<23>::AddThreads(1, 0);
    KXIHIdleTask<23>::Initialize();
    RunLog log;
    std::atomic<bool> bDeleted{false};
    auto* pTask = new IdleRecordingTask<23>(&log, &bDeleted);
    char szName[48];
    // The task must report the name "live_IdleTask".
    pTask->GetTaskName(szName, sizeof(szName));
    EXPECT_STREQ("live_IdleTask", szName);

    SInt64 s64Start = OS::Milliseconds();
    // For a 200 ms idle timer, the first run must carry exactly the idle event, 199 to 1500 ms
    // after the start.
    pTask->SetIdleTimer(200);
    ASSERT_TRUE(log.WaitForRuns(1, 5000));
    std::vector<RunRecord> runs = log.Runs();
    EXPECT_EQ(KXIHBaseTask::kIdleEvent, runs[0].u32Events);
    EXPECT_GE(runs[0].s64Ms - s64Start, 199);
    EXPECT_LE(runs[0].s64Ms - s64Start, 1500);

    // A cancelled wake-up never comes; a pending one goes with the task.
    pTask->SetIdleTimer(100);
    pTask->CancelTimeout();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(1u, log.Count());
    // The timer is armed again, then the task is killed. The 300 ms sleep outlasts the 100 ms
    // delay, so a wake-up that outlived the task would show as a second run.
    pTask->SetIdleTimer(100);
    ASSERT_TRUE(KillAndWait(static_cast<KXIHTask<23>*>(pTask), &bDeleted));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1u, log.Count());
}
