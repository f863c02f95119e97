// Test helpers for the task/socket library: start-up once per process and a recording task that the
// test kills when it goes out of scope; the shared pieces come from the test kit.
#ifndef CUL_TEST_UTIL_H
#define CUL_TEST_UTIL_H

#include "EventContext.h"
#include "IdleTask.h"
#include "OS.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "tasktest.h"

using RecordingTask = RecordingTaskOf<Task>;

// A recording task that the test kills (and waits for) when it goes out of scope.
template <class BaseT = Task> struct ScopedTask
{
    explicit ScopedTask(typename RecordingTaskOf<BaseT>::Behaviour i_fnBehaviour = {})
        : pTask(new RecordingTaskOf<BaseT>(&log, &bDeleted, std::move(i_fnBehaviour)))
    {
    }
    ~ScopedTask()
    {
        pTask->Signal(Task::kKillEvent);
        WaitUntil([&] { return bDeleted.load(); }, 5000);
    }
    RunLog log;
    std::atomic<bool> bDeleted{false};
    RecordingTaskOf<BaseT>* pTask;
};

#endif
