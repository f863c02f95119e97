// Idle tasks of pool N: a task that the pool's idle thread wakes with the idle event 0x2 once a
// wake-up time it asked for has come.
#ifndef KXIHIDLETASK_H
#define KXIHIDLETASK_H

#include "KXIHTask.h"

// The idle thread of pool N: the shared scheduler's idle thread, one per pool.
template <SInt32 N> class KXIHIdleTaskThread : public CoreIdleThread
{
};

template <SInt32 N> class KXIHIdleTask : public KXIHTask<N>
{
  public:
    // Creates and starts the pool's idle thread, once.
    static void Initialize()
    {
        OSMutexLocker locker(&InitMutex());
        if (s_pIdleThread.load() != nullptr)
        {
            return;
        }
        KXIHIdleTaskThread<N>* pThread = new KXIHIdleTaskThread<N>();
        pThread->Start();
        s_pIdleThread.store(pThread);
    }

    KXIHIdleTask() : m_IdleElem(static_cast<CoreTask*>(this)) { this->SetTaskName("IdleTask"); }

    // Takes a pending wake-up off the idle thread's heap. The pool must have an idle thread.
    ~KXIHIdleTask() override
    {
        KXIHIdleTaskThread<N>* pThread = s_pIdleThread.load();
        KX_ASSERT(pThread != nullptr);
        pThread->CancelTimeout(&m_IdleElem);
    }

    // Wakes this task with the idle event once the milliseconds have passed; replaces an earlier
    // wake-up. The pool's idle thread must exist (Initialize).
    void SetIdleTimer(SInt64 i_s64Milliseconds)
    {
        KXIHIdleTaskThread<N>* pThread = s_pIdleThread.load();
        KX_ASSERT(pThread != nullptr);
        pThread->SetIdleTimer(&m_IdleElem, i_s64Milliseconds);
    }

    // Drops a pending wake-up.
    void CancelTimeout()
    {
        KXIHIdleTaskThread<N>* pThread = s_pIdleThread.load();
        if (pThread != nullptr)
        {
            pThread->CancelTimeout(&m_IdleElem);
        }
    }

  private:
    static OSMutex& InitMutex()
    {
        static OSMutex* s_pMutex = new OSMutex();
        return *s_pMutex;
    }

    OSHeapElem m_IdleElem;
    static inline std::atomic<KXIHIdleTaskThread<N>*> s_pIdleThread{nullptr};
};

#endif
