// Start-up of the task library's default pool.
#include "tasklibrary.h"

#include "EventContext.h"
#include "OS.h"
#include "OSThread.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"

// main calls this before the numbered pools start: the default pool gets four threads, then its
// timeout task, event set and socket event thread.
void StartTaskLibrary()
{
    OS::Initialize();
    OSThread::Initialize(0x200000);
    SocketUtils::Initialize(0);
    TaskThreadPool::AddThreads(4);
    TimeoutTask::Initialize();
    select_startevents();
    Socket::Initialize();
    Socket::StartThread();
}
