// The library's task pool: one pool of the shared scheduler.
#include "Task.h"

namespace
{
CoreTaskThread* NewTaskThread()
{
    return new TaskThread();
}
} // namespace

Task::Task() : CoreTask(&TaskThreadPool::Core()) {}

CoreTaskPool& TaskThreadPool::Core()
{
    // Made on first use and never deleted, so the pool stays valid through static destruction.
    static CoreTaskPool* s_pPool = new CoreTaskPool(&NewTaskThread);
    return *s_pPool;
}

Bool16 TaskThreadPool::AddThreads(UInt32 i_u32NumThreads)
{
    // A priority of 0 leaves the threads' priority alone; once the core pool has threads, the call
    // changes nothing and this still returns true.
    Core().AddThreads(i_u32NumThreads, 0);
    return true;
}

void TaskThreadPool::RemoveThreads()
{
    Core().RemoveThreads();
}

TaskThread* TaskThreadPool::GetThread(UInt32 i_u32Index)
{
    return static_cast<TaskThread*>(Core().GetThread(i_u32Index));
}
