// Pool-bound tasks: a task of pool N runs on one of the pool's threads whenever it has been signalled
// or when the delay it asked for has passed. Every static of these templates exists once per pool.
// Run's result: negative deletes the task, 0 waits for the next Signal, positive runs it again after
// that many milliseconds (with the idle event 0x2).
#ifndef KXIHTASK_H
#define KXIHTASK_H

#include "MyAssert.h"
#include "OS.h"
#include "OSHeap.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSMutexRW.h"
#include "OSQueue.h"
#include "OSThread.h"
#include "atomic.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// Common root of the tasks of every pool, so a task of any pool can be held and deleted through it.
class KXIHBaseTask
{
  public:
    // Event bits; 0x20 and 0x100 are defined by the task classes that use them.
    enum : UInt32
    {
        kKillEvent = 0x1,
        kIdleEvent = 0x2,
        kStartEvent = 0x4,
        kTimeoutEvent = 0x8,
        kReadEvent = 0x10,
        kAliveBit = 0x80000000,
    };

    KXIHBaseTask() : m_s64Reserved(0), m_s16Reserved(1) {}
    virtual ~KXIHBaseTask() {}
    virtual SInt64 Run() = 0;

  protected:
    // Reserved fields; nothing here uses them.
    SInt64 m_s64Reserved;
    SInt16 m_s16Reserved;
};

template <SInt32 N> class KXIHTaskThread;
template <SInt32 N> class KXIHTaskThreadPool;

template <SInt32 N> class KXIHTask : public KXIHBaseTask
{
  public:
    KXIHTask() : m_u32Events(0), m_TimerHeapElem(this), m_TaskQueueElem(this) { SetTaskName("unknown"); }
    // Deleted by its pool thread after a negative Run; code that deletes a task itself must make
    // sure it is neither queued, running nor on a timer heap.
    ~KXIHTask() override {}
    KXIHTask(const KXIHTask&) = delete;
    KXIHTask& operator=(const KXIHTask&) = delete;

    // Adds the events and makes sure the task will run; any thread may call it.
    void Signal(UInt32 i_u32Events) { Signal(i_u32Events, true); }

    // With i_bToLast false and three or more threads in the pool, the pool's last thread is never
    // chosen; otherwise the same as Signal(events).
    void Signal(UInt32 i_u32Events, Bool16 i_bToLast)
    {
        {
            OSMutexLocker locker(&m_mtxEvents);
            if (!IsAliveLocked())
            {
                return;
            }
            UInt32 u32Old = m_u32Events;
            m_u32Events |= i_u32Events | kAliveBit;
            if (u32Old & kAliveBit)
            {
                return; // queued, running or waiting: it sees the new bits
            }
        }
        KXIHTaskThread<N>* pThread = KXIHTaskThreadPool<N>::PickThread(i_bToLast);
        if (pThread != nullptr)
        {
            pThread->m_TaskQueue.EnQueue(&m_TaskQueueElem);
        }
    }

    // The pending event bits (cleared); call it in Run, normally first.
    UInt32 GetEvents()
    {
        OSMutexLocker locker(&m_mtxEvents);
        UInt32 u32Events = m_u32Events & ~kAliveBit;
        m_u32Events &= kAliveBit;
        return u32Events;
    }

    // The name field: "live_" and the name while the task is alive.
    void GetTaskName(char* o_pszName, UInt32 i_u32Size)
    {
        OSMutexLocker locker(&m_mtxEvents);
        snprintf(o_pszName, i_u32Size, "%s", m_szTaskName);
    }

  protected:
    void SetTaskName(const char* i_pszName)
    {
        OSMutexLocker locker(&m_mtxEvents);
        snprintf(m_szTaskName, sizeof(m_szTaskName), "live_%s", i_pszName);
    }

  private:
    friend class KXIHTaskThread<N>;

    Bool16 IsAliveLocked() const { return strncmp(m_szTaskName, "live_", 5) == 0; }

    char m_szTaskName[48];
    UInt32 m_u32Events;
    OSHeapElem m_TimerHeapElem;
    OSQueueElem m_TaskQueueElem;
    OSMutex m_mtxEvents;
};

// One thread of pool N: a heap of tasks waiting for their due time and a queue of signalled tasks.
template <SInt32 N> class KXIHTaskThread : public OSThread
{
  public:
    KXIHTaskThread() : m_TimerHeap(1024), m_s64LastCheck(0), m_u32CheckCount(0) {}
    ~KXIHTaskThread() override
    {
        StopAndWaitForThread();
        // Tasks still waiting here are abandoned with the thread (shutdown).
        while (m_TimerHeap.ExtractMin() != nullptr)
        {
        }
        while (m_TaskQueue.DeQueue() != nullptr)
        {
        }
    }

    void Entry() override
    {
        for (;;)
        {
            KXIHTask<N>* pTask = WaitForTask();
            if (pTask == nullptr || !IsAlive(pTask))
            {
                return;
            }
            RunTask(pTask);
            ThreadYield();
        }
    }

    SInt32 GetTemplateID() override { return N; }

  private:
    friend class KXIHTask<N>;
    friend class KXIHTaskThreadPool<N>;

    static Bool16 IsAlive(KXIHTask<N>* i_pTask)
    {
        OSMutexLocker locker(&i_pTask->m_mtxEvents);
        return i_pTask->IsAliveLocked();
    }

    // Runs the task until it is deleted, idle or waiting on this thread's heap.
    void RunTask(KXIHTask<N>* i_pTask)
    {
        OSMutexRW& poolLock = KXIHTaskThreadPool<N>::GetPoolLock();
        for (;;)
        {
            poolLock.LockRead();
            JobBeginMonitor(0);
            SInt64 s64Result = i_pTask->Run();
            JobEndMonitor();
            poolLock.Unlock();

            if (s64Result < 0)
            {
                {
                    OSMutexLocker locker(&i_pTask->m_mtxEvents);
                    i_pTask->m_szTaskName[0] = 'D'; // later signals are ignored
                }
                delete i_pTask;
                return;
            }
            if (s64Result == 0)
            {
                OSMutexLocker locker(&i_pTask->m_mtxEvents);
                if (i_pTask->m_u32Events == KXIHBaseTask::kAliveBit)
                {
                    i_pTask->m_u32Events = 0;
                    return;
                }
                continue; // events came while it ran: run it again on this thread
            }
            i_pTask->m_TimerHeapElem.SetValue(OS::Milliseconds() + s64Result);
            m_TimerHeap.Insert(&i_pTask->m_TimerHeapElem);
            OSMutexLocker locker(&i_pTask->m_mtxEvents);
            i_pTask->m_u32Events |= KXIHBaseTask::kIdleEvent;
            return;
        }
    }

    static KXIHTask<N>* TaskOf(OSQueueElem* i_pElem)
    {
        return static_cast<KXIHTask<N>*>(i_pElem->GetEnclosingObject());
    }

    // Due timers first; but after 2 s without waiting on the queue, queued tasks go first for up to
    // 11 picks. Waits at most until the next due time and at least 10 ms.
    KXIHTask<N>* WaitForTask()
    {
        for (;;)
        {
            SInt64 s64Now = OS::Milliseconds();
            if (s64Now - m_s64LastCheck > 1999)
            {
                if (++m_u32CheckCount > 10)
                {
                    m_s64LastCheck = s64Now;
                    m_u32CheckCount = 0;
                }
                OSQueueElem* pElem = m_TaskQueue.DeQueue();
                if (pElem != nullptr)
                {
                    return TaskOf(pElem);
                }
                m_s64LastCheck = s64Now;
                m_u32CheckCount = 0;
            }
            else if (m_TimerHeap.CurrentHeapSize() > 0 && m_TimerHeap.PeekMin()->GetValue() <= s64Now)
            {
                return static_cast<KXIHTask<N>*>(m_TimerHeap.ExtractMin()->GetEnclosingObject());
            }
            else
            {
                SInt64 s64Wait =
                    m_TimerHeap.CurrentHeapSize() > 0 ? m_TimerHeap.PeekMin()->GetValue() - s64Now : 0;
                KX_ASSERT(s64Wait >= 0);
                if (s64Wait < 10)
                {
                    s64Wait = 10;
                }
                m_s64LastCheck = s64Now;
                OSQueueElem* pElem = m_TaskQueue.DeQueueBlocking(this, (SInt32)s64Wait);
                if (pElem != nullptr)
                {
                    return TaskOf(pElem);
                }
            }
            if (IsStopRequested())
            {
                return nullptr;
            }
        }
    }

    OSHeap m_TimerHeap;
    OSQueue_Blocking m_TaskQueue;
    SInt64 m_s64LastCheck;
    UInt32 m_u32CheckCount;
};

// The threads of pool N (statics only) and the pool's reader/writer lock.
template <SInt32 N> class KXIHTaskThreadPool
{
  public:
    // Creates and starts the pool's threads, once; a later call changes nothing. A priority of 0
    // leaves the threads' priority alone (otherwise it is their nice value). Returns true.
    static Bool16 AddThreads(UInt32 i_u32Count, SInt32 i_s32Priority = 0)
    {
        OSMutexLocker locker(&InitMutex());
        if (s_ppThreads != nullptr || i_u32Count == 0)
        {
            return true;
        }
        KXIHTaskThread<N>** ppThreads = new KXIHTaskThread<N>*[i_u32Count];
        for (UInt32 i = 0; i < i_u32Count; ++i)
        {
            ppThreads[i] = new KXIHTaskThread<N>();
            if (i_s32Priority != 0)
            {
                ppThreads[i]->SetPriority(i_s32Priority);
            }
            ppThreads[i]->Start();
        }
        s_ppThreads = ppThreads;
        s_u32NumThreads.store(i_u32Count);
        return true;
    }

    // Stops and deletes every thread of the pool (shutdown only).
    static void RemoveThreads()
    {
        OSMutexLocker locker(&InitMutex());
        UInt32 u32Count = s_u32NumThreads.exchange(0);
        for (UInt32 i = 0; i < u32Count; ++i)
        {
            KXIHTaskThread<N>* pThread = s_ppThreads[i];
            pThread->SendStopRequest();
            OSMutexLocker queueLocker(pThread->m_TaskQueue.GetMutex());
            pThread->m_TaskQueue.GetCond()->Signal();
        }
        for (UInt32 i = 0; i < u32Count; ++i)
        {
            delete s_ppThreads[i];
        }
        delete[] s_ppThreads;
        s_ppThreads = nullptr;
    }

    static UInt32 GetNumThreads() { return s_u32NumThreads.load(); }
    static KXIHTaskThread<N>* GetThread(UInt32 i_u32Index)
    {
        return i_u32Index < s_u32NumThreads.load() ? s_ppThreads[i_u32Index] : nullptr;
    }

    // Every Run of a task of this pool holds it in shared mode.
    static OSMutexRW& GetPoolLock()
    {
        static OSMutexRW* s_pLock = new OSMutexRW();
        return *s_pLock;
    }

  private:
    friend class KXIHTask<N>;

    static OSMutex& InitMutex()
    {
        static OSMutex* s_pMutex = new OSMutex();
        return *s_pMutex;
    }

    // Round robin over the pool's threads with one counter for all tasks of the pool.
    static KXIHTaskThread<N>* PickThread(Bool16 i_bToLast)
    {
        UInt32 u32Count = s_u32NumThreads.load();
        if (u32Count == 0)
        {
            return nullptr;
        }
        UInt32 u32Counter = kx_atomic_add(&s_u32ThreadPicker, 1);
        UInt32 u32Index = (!i_bToLast && u32Count >= 3) ? u32Counter % (u32Count - 1) : u32Counter % u32Count;
        return s_ppThreads[u32Index];
    }

    static inline KXIHTaskThread<N>** s_ppThreads = nullptr;
    static inline std::atomic<UInt32> s_u32NumThreads{0};
    static inline UInt32 s_u32ThreadPicker = 0;
};

#endif
