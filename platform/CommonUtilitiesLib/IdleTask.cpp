// The library's idle thread: one idle thread of the shared scheduler.
#include "IdleTask.h"

#include "MyAssert.h"

#include <atomic>

namespace
{
// Set once the idle thread runs.
std::atomic<IdleTaskThread*> s_pIdleThread{nullptr};

OSMutex& InitMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
} // namespace

void IdleTask::Initialize()
{
    OSMutexLocker locker(&InitMutex());
    if (s_pIdleThread.load() != nullptr)
    {
        return;
    }
    IdleTaskThread* pThread = new IdleTaskThread();
    pThread->Start();
    s_pIdleThread.store(pThread);
}

IdleTask::~IdleTask()
{
    CancelTimeout();
}

void IdleTask::SetIdleTimer(SInt64 i_s64Milliseconds)
{
    IdleTaskThread* pThread = s_pIdleThread.load();
    KX_ASSERT(pThread != nullptr);
    pThread->SetIdleTimer(&fIdleElem, i_s64Milliseconds);
}

void IdleTask::CancelTimeout()
{
    IdleTaskThread* pThread = s_pIdleThread.load();
    if (pThread != nullptr)
    {
        pThread->CancelTimeout(&fIdleElem);
    }
}
