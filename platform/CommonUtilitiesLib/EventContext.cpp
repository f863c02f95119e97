// Event contexts and the socket event thread of the library's event loop.
#include "EventContext.h"

#include "LibWarning.h"

#include <cstdio>
#include <sys/select.h>

// Shared by every EventContext; NextId returns the counter plus one, so the first id handed out is
// 2.
UInt32 EventContext::sUniqueID = 1;

EventThread::EventThread() : CoreEventThread(&select_events) {}

EventContext::EventContext(int i_s32FileDesc, EventThread* i_pThread)
    : CoreEventContext(i_s32FileDesc, i_pThread, &sUniqueID), fTask(nullptr)
{
}

EventContext::~EventContext()
{
    // Runs here, while the object is still an EventContext, because the event thread may be
    // calling the virtual ProcessEvent until UnRegister returns.
    Cleanup();
}

void EventContext::ReportRefused(int i_s32FileDesc)
{
    // The logged range is 0 to FD_SETSIZE - 1.
    LibWarning("EventContext refused descriptor %d: select() watches only 0 to %d --[%s:%u]", i_s32FileDesc,
               FD_SETSIZE - 1, "EventContext.cpp", (unsigned)__LINE__);
}

void EventContext::ProcessEvent(int /*i_s32EventBits*/)
{
    // Without a task, the event is dropped.
    if (fTask != nullptr)
    {
        fTask->Signal(Task::kReadEvent);
    }
}
