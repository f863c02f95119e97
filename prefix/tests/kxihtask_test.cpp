// Scheduling of pool-bound tasks: run again, delays, merged signals, thread selection, deletion.
#include "KXIHTask.h"
#include "kxih_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The tests' own event bits. They differ from each other, so a merged run shows both.
const UInt32 kWork = 0x20;
const UInt32 kMoreWork = 0x100;
} // namespace

TEST(KXIHTask, NewTaskIsAliveUnderItsDefaultName)
{
    KXIHTaskThreadPool<10>::AddThreads(1, 0);
    RunLog log;
    std::atomic<bool> bDeleted{false};
    auto* pTask = new RecordingTask<10>(&log, &bDeleted);
    char szName[48];
    pTask->GetTaskName(szName, sizeof(szName));
    // The constructor names every task "unknown", and the name field carries the "live_" prefix.
    EXPECT_STREQ("live_unknown", szName);
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHTask, SignalDuringRunRunsItOnceMoreOnTheSameThread)
{
    KXIHTaskThreadPool<11>::AddThreads(4, 0);
    RunLog log;
    Gate running;
    Gate signalled;
    std::atomic<bool> bDeleted{false};
    auto* pTask = new RecordingTask<11>(&log, &bDeleted,
                                        [&](UInt32, size_t i_uRun) -> SInt64
                                        {
                                            if (i_uRun == 0)
                                            {
                                                running.Open();
                                                // The first run holds its thread until the test has
                                                // signalled kWork, so that signal lands while the
                                                // task is running.
                                                signalled.Wait(5000);
                                            }
                                            return 0;
                                        });
    pTask->Signal(KXIHBaseTask::kStartEvent);
    ASSERT_TRUE(running.Wait(5000));
    pTask->Signal(kWork);
    signalled.Open();

    ASSERT_TRUE(log.WaitForRuns(2, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<RunRecord> runs = log.Runs();
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ(KXIHBaseTask::kStartEvent, runs[0].u32Events);
    // The signal made during the first run is not merged into it. It gives a second run with kWork
    // alone, on the same thread.
    EXPECT_EQ(kWork, runs[1].u32Events);
    EXPECT_EQ(runs[0].pThread, runs[1].pThread);
    EXPECT_EQ(11, runs[1].pThread->GetTemplateID());
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHTask, DelayedTaskSignalledMeanwhileRunsOnceAtItsDueTimeWithBothBits)
{
    KXIHTaskThreadPool<12>::AddThreads(1, 0);
    RunLog log;
    std::atomic<bool> bDeleted{false};
    // The first run asks to run again after 500 ms. Every later run returns 0 and waits for a
    // signal.
    auto* pTask = new RecordingTask<12>(
        &log, &bDeleted, [](UInt32, size_t i_uRun) -> SInt64 { return i_uRun == 0 ? 500 : 0; });
    pTask->Signal(KXIHBaseTask::kStartEvent);
    ASSERT_TRUE(log.WaitForRuns(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The signal comes about 100 ms into the 500 ms delay. The task must not run early, and the
    // bit is delivered at the due time together with the idle event.
    pTask->Signal(kWork);

    ASSERT_TRUE(log.WaitForRuns(2, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<RunRecord> runs = log.Runs();
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ(KXIHBaseTask::kIdleEvent | kWork, runs[1].u32Events);
    SInt64 s64Gap = runs[1].s64Ms - runs[0].s64Ms;
    // Example: the first run is at t and the signal at about t+100. The second run must come no
    // earlier than t+499 and no later than t+2000.
    EXPECT_GE(s64Gap, 499);
    EXPECT_LE(s64Gap, 2000);
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHTask, PositiveResultRunsAgainWithoutSignal)
{
    KXIHTaskThreadPool<18>::AddThreads(1, 0);
    RunLog log;
    std::atomic<bool> bDeleted{false};
    // Runs 0 and 1 return 50, so runs 1 and 2 come with no signal, each with only the idle event,
    // at least 49 ms apart. Run 2 returns 0.
    auto* pTask = new RecordingTask<18>(&log, &bDeleted,
                                        [](UInt32, size_t i_uRun) -> SInt64 { return i_uRun < 2 ? 50 : 0; });
    pTask->Signal(KXIHBaseTask::kStartEvent);
    ASSERT_TRUE(log.WaitForRuns(3, 5000));
    std::vector<RunRecord> runs = log.Runs();
    EXPECT_EQ(KXIHBaseTask::kIdleEvent, runs[1].u32Events);
    EXPECT_EQ(KXIHBaseTask::kIdleEvent, runs[2].u32Events);
    EXPECT_GE(runs[2].s64Ms - runs[1].s64Ms, 49);
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
}

TEST(KXIHTask, TwoSignalsBeforeItRunsGiveOneRunWithBothBits)
{
    KXIHTaskThreadPool<13>::AddThreads(1, 0);
    RunLog blockerLog;
    RunLog log;
    Gate blocking;
    Gate release;
    std::atomic<bool> bBlockerDeleted{false};
    std::atomic<bool> bDeleted{false};
    auto* pBlocker = new RecordingTask<13>(&blockerLog, &bBlockerDeleted,
                                           [&](UInt32, size_t) -> SInt64
                                           {
                                               blocking.Open();
                                               release.Wait(5000);
                                               return 0;
                                           });
    auto* pTask = new RecordingTask<13>(&log, &bDeleted);

    pBlocker->Signal(KXIHBaseTask::kStartEvent);
    ASSERT_TRUE(blocking.Wait(5000)); // the pool's one thread is busy
    // The pool's single thread is held by the blocker, so both signals reach the task before it
    // can run. They merge into one run with kWork | kMoreWork.
    pTask->Signal(kWork);
    pTask->Signal(kMoreWork);
    release.Open();

    ASSERT_TRUE(log.WaitForRuns(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<RunRecord> runs = log.Runs();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(kWork | kMoreWork, runs[0].u32Events);
    ASSERT_TRUE(KillAndWait(pTask, &bDeleted));
    // After its release the blocker returned 0 and now waits for a signal; the kill is that
    // signal.
    ASSERT_TRUE(KillAndWait(pBlocker, &bBlockerDeleted));
}

// Signals of idle tasks go to the pool's threads in turn, whichever task is signalled.
TEST(KXIHTask, SignalsGoRoundRobinOverThePoolsThreads)
{
    KXIHTaskThreadPool<14>::AddThreads(4, 0);
    const int kTasks = 8;
    RunLog logs[kTasks];
    std::atomic<bool> deleted[kTasks];
    RecordingTask<14>* tasks[kTasks];
    for (int i = 0; i < kTasks; ++i)
    {
        deleted[i] = false;
        tasks[i] = new RecordingTask<14>(&logs[i], &deleted[i]);
    }
    for (int i = 0; i < kTasks; ++i)
    {
        // Eight idle tasks are signalled in turn over four threads. Tasks i and i+4 must share a
        // thread, and the first four must use four different threads.
        tasks[i]->Signal(kWork);
    }
    std::set<OSThread*> firstRound;
    for (int i = 0; i < kTasks; ++i)
    {
        ASSERT_TRUE(logs[i].WaitForRuns(1, 5000));
    }
    for (int i = 0; i < 4; ++i)
    {
        firstRound.insert(logs[i].Runs()[0].pThread);
        EXPECT_EQ(logs[i].Runs()[0].pThread, logs[i + 4].Runs()[0].pThread) << "task " << i;
    }
    EXPECT_EQ(4u, firstRound.size());
    for (int i = 0; i < kTasks; ++i)
    {
        ASSERT_TRUE(KillAndWait(tasks[i], &deleted[i]));
    }
}

// The toLast form never picks the last of three or more threads.
TEST(KXIHTask, SignalNotToLastSkipsTheLastThread)
{
    KXIHTaskThreadPool<15>::AddThreads(4, 0);
    const int kTasks = 6;
    RunLog logs[kTasks];
    std::atomic<bool> deleted[kTasks];
    RecordingTask<15>* tasks[kTasks];
    for (int i = 0; i < kTasks; ++i)
    {
        deleted[i] = false;
        tasks[i] = new RecordingTask<15>(&logs[i], &deleted[i]);
    }
    for (int i = 0; i < kTasks; ++i)
    {
        // With four threads and i_bToLast false, thread 3 is never chosen. So six tasks spread
        // over threads 0 to 2, and tasks i and i+3 share a thread.
        tasks[i]->Signal(kWork, false);
    }
    std::set<OSThread*> used;
    for (int i = 0; i < kTasks; ++i)
    {
        ASSERT_TRUE(logs[i].WaitForRuns(1, 5000));
        used.insert(logs[i].Runs()[0].pThread);
    }
    EXPECT_EQ(3u, used.size());
    EXPECT_EQ(0u, used.count(KXIHTaskThreadPool<15>::GetThread(3)));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(logs[i].Runs()[0].pThread, logs[i + 3].Runs()[0].pThread);
    }
    for (int i = 0; i < kTasks; ++i)
    {
        ASSERT_TRUE(KillAndWait(tasks[i], &deleted[i]));
    }
}

TEST(KXIHTask, SignalNotToLastWithTwoThreadsUsesBoth)
{
    KXIHTaskThreadPool<16>::AddThreads(2, 0);
    RunLog logs[2];
    std::atomic<bool> deleted[2] = {{false}, {false}};
    RecordingTask<16>* tasks[2] = {new RecordingTask<16>(&logs[0], &deleted[0]),
                                   new RecordingTask<16>(&logs[1], &deleted[1])};
    tasks[0]->Signal(kWork, false);
    tasks[1]->Signal(kWork, false);
    ASSERT_TRUE(logs[0].WaitForRuns(1, 5000));
    ASSERT_TRUE(logs[1].WaitForRuns(1, 5000));
    // With only two threads the last one is not skipped, so the two tasks run on different
    // threads.
    EXPECT_NE(logs[0].Runs()[0].pThread, logs[1].Runs()[0].pThread);
    ASSERT_TRUE(KillAndWait(tasks[0], &deleted[0]));
    ASSERT_TRUE(KillAndWait(tasks[1], &deleted[1]));
}

TEST(KXIHTaskThreadPool, AddThreadsTwiceLeavesTheFirstThreads)
{
    EXPECT_TRUE(KXIHTaskThreadPool<17>::AddThreads(4, 0));
    KXIHTaskThread<17>* pFirst = KXIHTaskThreadPool<17>::GetThread(0);
    // The second call keeps the four threads already started. GetThread past the last index gives
    // nullptr.
    EXPECT_TRUE(KXIHTaskThreadPool<17>::AddThreads(4, 0));
    EXPECT_EQ(4u, KXIHTaskThreadPool<17>::GetNumThreads());
    EXPECT_EQ(pFirst, KXIHTaskThreadPool<17>::GetThread(0));
    EXPECT_EQ(nullptr, KXIHTaskThreadPool<17>::GetThread(4));
}

TEST(KXIHTaskThreadPool, RemoveThreadsStopsThemEvenWithATaskWaitingLong)
{
    KXIHTaskThreadPool<19>::AddThreads(2, 0);
    RunLog log;
    // Returning 60000 leaves the task waiting on a timer for a minute. The test deletes the task
    // itself below, so it passes no deletion flag.
    auto* pTask = new RecordingTask<19>(&log, nullptr, [](UInt32, size_t) -> SInt64 { return 60000; });
    pTask->Signal(KXIHBaseTask::kStartEvent);
    ASSERT_TRUE(log.WaitForRuns(1, 5000));
    SInt64 s64Start = OS::Milliseconds();
    KXIHTaskThreadPool<19>::RemoveThreads();
    // RemoveThreads must not wait out the pending delay: it has to return within 5 seconds and
    // leave the pool with no threads.
    EXPECT_LT(OS::Milliseconds() - s64Start, 5000);
    EXPECT_EQ(0u, KXIHTaskThreadPool<19>::GetNumThreads());
    delete pTask; // abandoned on the thread's heap, no longer referenced
}

TEST(KXIHTask, NegativeResultDeletesTheTask)
{
    KXIHTaskThreadPool<20>::AddThreads(1, 0);
    RunLog log;
    std::atomic<bool> bDeleted{false};
    // A negative result makes the pool thread delete the task after its one run, and the test sees
    // that through bDeleted.
    auto* pTask = new RecordingTask<20>(&log, &bDeleted, [](UInt32, size_t) -> SInt64 { return -1; });
    pTask->Signal(kWork);
    EXPECT_TRUE(WaitUntil([&] { return bDeleted.load(); }, 5000));
    EXPECT_EQ(1u, log.Count());
}
