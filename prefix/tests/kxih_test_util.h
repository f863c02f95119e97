// Test helpers for the pool templates: the recording task of a pool, its kill, pool start-up; the
// shared pieces come from the test kit.
#ifndef KXIH_TEST_UTIL_H
#define KXIH_TEST_UTIL_H

#include "KXIHEventContext.h"
#include "KXIHSocket.h"
#include "KXIHTask.h"
#include "tasktest.h"

template <SInt32 N> using RecordingTask = RecordingTaskOf<KXIHTask<N>>;

// Kills the task and waits (bounded) until its pool thread deleted it.
template <SInt32 N> bool KillAndWait(KXIHTask<N>* i_pTask, std::atomic<bool>* i_pDeleted)
{
    i_pTask->Signal(KXIHBaseTask::kKillEvent);
    return WaitUntil([&] { return i_pDeleted->load(); }, 5000);
}

// A pool with threads, its event set and a running event thread.
template <SInt32 N> void StartEventPool(UInt32 i_u32Threads)
{
    KXIHTaskThreadPool<N>::AddThreads(i_u32Threads, 0);
    KXIHev<N>::StartEvents();
    KXIHSocket<N>::Initialize();
    KXIHSocket<N>::StartThread();
}

#endif
