// Tasks of the library's own thread pool: a task runs whenever it has been signalled with events or
// when a delay it asked for has passed. Run's result: negative deletes the task, 0 waits for the next
// Signal, positive runs it again after that many milliseconds. The scheduler itself is TaskCore's.
#ifndef TASK_H
#define TASK_H

#include "OSHeaders.h"
#include "TaskCore.h"

class Task : public CoreTask
{
  public:
    Task();

    // Adds the events and makes sure the task will run; callable from any thread.
    void Signal(UInt32 i_u32Events) { SignalTask(i_u32Events, true); }
    // The pending events (cleared); call it in Run, normally first.
    UInt32 GetEvents() { return TakeEvents(); }
};

class TaskThread : public CoreTaskThread
{
  public:
    TaskThread() = default;
};

class TaskThreadPool
{
  public:
    // Creates and starts the threads, once; later calls change nothing. Returns true.
    static Bool16 AddThreads(UInt32 i_u32NumThreads);
    // Stops and deletes every thread (shutdown only).
    static void RemoveThreads();
    static UInt32 GetNumThreads() { return Core().GetNumThreads(); }
    static TaskThread* GetThread(UInt32 i_u32Index);

  private:
    friend class Task;

    static CoreTaskPool& Core();
};

#endif
