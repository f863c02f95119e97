// Idle tasks of pool N: a task that the pool's idle thread wakes with the idle event 0x2 once a
// wake-up time it asked for has come.
#ifndef KXIHIDLETASK_H
#define KXIHIDLETASK_H

#include "KXIHTask.h"
#include "OSCond.h"

template <SInt32 N> class KXIHIdleTask;

// The idle thread of pool N: a heap of wake-up times; every due entry signals its task.
template <SInt32 N> class KXIHIdleTaskThread : public OSThread
{
  public:
    KXIHIdleTaskThread() : m_IdleHeap(1024) {}
    ~KXIHIdleTaskThread() override
    {
        SendStopRequest();
        {
            OSMutexLocker locker(&m_mtxHeap);
            m_condHeap.Signal();
        }
        StopAndWaitForThread();
    }

  private:
    friend class KXIHIdleTask<N>;

    void Entry() override
    {
        OSMutexLocker locker(&m_mtxHeap);
        while (!IsStopRequested())
        {
            if (m_IdleHeap.CurrentHeapSize() == 0)
            {
                m_condHeap.Wait(&m_mtxHeap);
                continue;
            }
            SInt64 s64Now = OS::Milliseconds();
            while (m_IdleHeap.CurrentHeapSize() > 0 && m_IdleHeap.PeekMin()->GetValue() <= s64Now)
            {
                KXIHIdleTask<N>* pTask =
                    static_cast<KXIHIdleTask<N>*>(m_IdleHeap.ExtractMin()->GetEnclosingObject());
                KX_ASSERT(pTask != nullptr);
                pTask->Signal(KXIHBaseTask::kIdleEvent);
            }
            if (m_IdleHeap.CurrentHeapSize() > 0)
            {
                SInt64 s64Wait = m_IdleHeap.PeekMin()->GetValue() - s64Now;
                KX_ASSERT(s64Wait > 0);
                m_condHeap.TimedWait(&m_mtxHeap, (SInt32)s64Wait);
            }
        }
    }

    OSHeap m_IdleHeap;
    OSMutex m_mtxHeap;
    OSCond m_condHeap;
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

    KXIHIdleTask() : m_IdleElem(this) { this->SetTaskName("IdleTask"); }

    // Takes a pending wake-up off the idle thread's heap. The pool must have an idle thread.
    ~KXIHIdleTask() override
    {
        KXIHIdleTaskThread<N>* pThread = s_pIdleThread.load();
        KX_ASSERT(pThread != nullptr);
        OSMutexLocker locker(&pThread->m_mtxHeap);
        pThread->m_IdleHeap.Remove(&m_IdleElem);
    }

    // Wakes this task with the idle event once the milliseconds have passed; replaces an earlier
    // wake-up. The pool's idle thread must exist (Initialize).
    void SetIdleTimer(SInt64 i_s64Milliseconds)
    {
        KXIHIdleTaskThread<N>* pThread = s_pIdleThread.load();
        KX_ASSERT(pThread != nullptr);
        OSMutexLocker locker(&pThread->m_mtxHeap);
        pThread->m_IdleHeap.Remove(&m_IdleElem);
        m_IdleElem.SetValue(OS::Milliseconds() + i_s64Milliseconds);
        pThread->m_IdleHeap.Insert(&m_IdleElem);
        pThread->m_condHeap.Signal();
    }

    // Drops a pending wake-up.
    void CancelTimeout()
    {
        KXIHIdleTaskThread<N>* pThread = s_pIdleThread.load();
        if (pThread == nullptr)
        {
            return;
        }
        OSMutexLocker locker(&pThread->m_mtxHeap);
        pThread->m_IdleHeap.Remove(&m_IdleElem);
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
