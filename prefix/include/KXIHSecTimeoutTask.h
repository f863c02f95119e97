// Second timeouts of pool N: a registration bound to one task; the pool's timeout task walks the
// registrations about once a second and signals every overdue task with the timeout event 0x8, on
// every pass until the owner refreshes or disarms the registration. With nothing armed it waits for the
// next arming instead of passing.
#ifndef KXIHSECTIMEOUTTASK_H
#define KXIHSECTIMEOUTTASK_H

#include "KXIHIdleTask.h"
#include "KXIHTask.h"

template <SInt32 N> class KXIHSecTimeoutTask;

// The timeout task of pool N; it runs for the life of the process.
template <SInt32 N> class KXIHSecTimeoutTaskThread : public KXIHIdleTask<N>
{
  public:
    KXIHSecTimeoutTaskThread() { this->SetTaskName("TimeoutTask"); }

    SInt64 Run() override
    {
        OSMutexLocker locker(&m_mtxQueue);
        SInt64 s64Now = OS::Milliseconds();
        SInt64 s64Next = 1000;
        bool bArmed = false;
        for (OSQueueIter iter(&m_queueTimeouts); !iter.IsDone(); iter.Next())
        {
            KXIHSecTimeoutTask<N>* pReg =
                static_cast<KXIHSecTimeoutTask<N>*>(iter.GetCurrent()->GetEnclosingObject());
            bArmed = bArmed || pReg->m_s64DueTime > 0;
            if (pReg->m_s64DueTime > 0 && s64Now >= pReg->m_s64DueTime)
            {
                pReg->m_pTask->Signal(KXIHBaseTask::kTimeoutEvent); // stays armed until refreshed
                continue;
            }
            SInt64 s64Left = pReg->m_s64DueTime - s64Now;
            if (s64Left > 0 && pReg->m_s64Interval > 0 && s64Left < s64Next)
            {
                s64Next = s64Left + 100;
            }
        }
        this->GetEvents();
        // Nothing armed: the next arming signals this task (a run in progress sees that signal too).
        m_bWaitsForArming = !bArmed;
        return bArmed ? s64Next : 0;
    }

  private:
    friend class KXIHSecTimeoutTask<N>;

    // Under m_mtxQueue, after a registration's due time was set.
    void Armed(SInt64 i_s64DueTime)
    {
        if (i_s64DueTime > 0 && m_bWaitsForArming)
        {
            m_bWaitsForArming = false;
            this->Signal(KXIHBaseTask::kIdleEvent);
        }
    }

    OSMutex m_mtxQueue;
    OSQueue m_queueTimeouts;
    bool m_bWaitsForArming = false;
};

template <SInt32 N> class KXIHSecTimeoutTask
{
  public:
    // Creates the pool's timeout task and starts it, once (after the pool's threads exist).
    static void Initialize() { GetTimeoutTask(); }

    KXIHSecTimeoutTask(KXIHTask<N>* i_pTask, UInt64 i_u64TimeoutSec)
        : m_pTask(i_pTask), m_QueueElem(this), m_s64DueTime(0), m_s64Interval(0)
    {
        KXIHSecTimeoutTaskThread<N>* pThread = GetTimeoutTask();
        OSMutexLocker locker(&pThread->m_mtxQueue);
        Arm(i_u64TimeoutSec);
        pThread->m_queueTimeouts.EnQueue(&m_QueueElem);
    }

    ~KXIHSecTimeoutTask()
    {
        OSMutexLocker locker(&s_pTimeoutTask.load()->m_mtxQueue);
        s_pTimeoutTask.load()->m_queueTimeouts.Remove(&m_QueueElem);
    }

    KXIHSecTimeoutTask(const KXIHSecTimeoutTask&) = delete;
    KXIHSecTimeoutTask& operator=(const KXIHSecTimeoutTask&) = delete;

    // Interval of the seconds, due that long from now; 0 disarms.
    void SetTimeout(UInt64 i_u64TimeoutSec)
    {
        OSMutexLocker locker(&s_pTimeoutTask.load()->m_mtxQueue);
        Arm(i_u64TimeoutSec);
    }

    // Due one interval from now; call it whenever the awaited activity happened.
    void RefreshTimeout()
    {
        OSMutexLocker locker(&s_pTimeoutTask.load()->m_mtxQueue);
        m_s64DueTime = OS::Milliseconds() + m_s64Interval;
        KX_ASSERT(m_s64DueTime > 0);
        s_pTimeoutTask.load()->Armed(m_s64DueTime);
    }

  private:
    friend class KXIHSecTimeoutTaskThread<N>;

    void Arm(UInt64 i_u64TimeoutSec)
    {
        m_s64Interval = (SInt64)i_u64TimeoutSec * 1000;
        m_s64DueTime = i_u64TimeoutSec == 0 ? 0 : OS::Milliseconds() + m_s64Interval;
        s_pTimeoutTask.load()->Armed(m_s64DueTime);
    }

    static KXIHSecTimeoutTaskThread<N>* GetTimeoutTask()
    {
        KXIHSecTimeoutTaskThread<N>* pTask = s_pTimeoutTask.load();
        if (pTask != nullptr)
        {
            return pTask;
        }
        OSMutexLocker locker(&InitMutex());
        pTask = s_pTimeoutTask.load();
        if (pTask == nullptr)
        {
            pTask = new KXIHSecTimeoutTaskThread<N>();
            s_pTimeoutTask.store(pTask);
            pTask->Signal(KXIHBaseTask::kStartEvent);
        }
        return pTask;
    }

    static OSMutex& InitMutex()
    {
        static OSMutex* s_pMutex = new OSMutex();
        return *s_pMutex;
    }

    KXIHTask<N>* m_pTask;
    OSQueueElem m_QueueElem;
    SInt64 m_s64DueTime;
    SInt64 m_s64Interval;

    static inline std::atomic<KXIHSecTimeoutTaskThread<N>*> s_pTimeoutTask{nullptr};
};

#endif
