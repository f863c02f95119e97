// Pool-bound tasks: a task of pool N runs on one of the pool's threads whenever it has been signalled
// or when the delay it asked for has passed. Every static of these templates exists once per pool.
// Run's result: negative deletes the task, 0 waits for the next Signal, positive runs it again after
// that many milliseconds (with the idle event 0x2). The scheduler itself is TaskCore's, shared with the
// library's own pool.
#ifndef KXIHTASK_H
#define KXIHTASK_H

#include "MyAssert.h"
#include "OS.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSMutexRW.h"
#include "TaskCore.h"
#include "atomic.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// Common root of the tasks of every pool, so a task of any pool can be held and deleted through it.
// The event bits and the scheduler are TaskCore's; 0x20 and 0x100 are defined by the task classes
// that use them.
class KXIHBaseTask : public CoreTask
{
  public:
    ~KXIHBaseTask() override {}
    SInt64 Run() override = 0;

  protected:
    explicit KXIHBaseTask(CoreTaskPool* i_pPool) : CoreTask(i_pPool), m_s64Reserved(0), m_s16Reserved(1) {}

    // Reserved fields; nothing here uses them.
    SInt64 m_s64Reserved;
    SInt16 m_s16Reserved;
};

template <SInt32 N> class KXIHTaskThreadPool;

template <SInt32 N> class KXIHTask : public KXIHBaseTask
{
  public:
    KXIHTask() : KXIHBaseTask(&KXIHTaskThreadPool<N>::Core()) { SetTaskName("unknown"); }
    // Deleted by its pool thread after a negative Run; code that deletes a task itself must make
    // sure it is neither queued, running nor on a timer heap.
    ~KXIHTask() override {}

    // Adds the events and makes sure the task will run; any thread may call it.
    void Signal(UInt32 i_u32Events) { SignalTask(i_u32Events, true); }

    // With i_bToLast false and three or more threads in the pool, the pool's last thread is never
    // chosen; otherwise the same as Signal(events).
    void Signal(UInt32 i_u32Events, Bool16 i_bToLast) { SignalTask(i_u32Events, i_bToLast); }

    // The pending event bits (cleared); call it in Run, normally first.
    UInt32 GetEvents() { return TakeEvents(); }

    // The name field: "live_" and the name.
    void GetTaskName(char* o_pszName, UInt32 i_u32Size)
    {
        OSMutexLocker locker(GetEventMutex());
        snprintf(o_pszName, i_u32Size, "%s", m_szTaskName);
    }

  protected:
    void SetTaskName(const char* i_pszName)
    {
        OSMutexLocker locker(GetEventMutex());
        snprintf(m_szTaskName, sizeof(m_szTaskName), "live_%s", i_pszName);
    }

  private:
    char m_szTaskName[48];
};

// One thread of pool N; every Run holds the pool's lock in shared mode.
template <SInt32 N> class KXIHTaskThread : public CoreTaskThread
{
  public:
    KXIHTaskThread() : CoreTaskThread(&KXIHTaskThreadPool<N>::GetPoolLock()) {}

    SInt32 GetTemplateID() override { return N; }
};

// The threads of pool N and the pool's reader/writer lock; the pool itself exists once per N.
template <SInt32 N> class KXIHTaskThreadPool
{
  public:
    // Creates and starts the pool's threads, once; a later call changes nothing. A priority of 0
    // leaves the threads' priority alone (otherwise it is their nice value). Returns true.
    static Bool16 AddThreads(UInt32 i_u32Count, SInt32 i_s32Priority = 0)
    {
        Core().AddThreads(i_u32Count, i_s32Priority);
        return true;
    }

    // Stops and deletes every thread of the pool (shutdown only).
    static void RemoveThreads() { Core().RemoveThreads(); }

    static UInt32 GetNumThreads() { return Core().GetNumThreads(); }
    static KXIHTaskThread<N>* GetThread(UInt32 i_u32Index)
    {
        return static_cast<KXIHTaskThread<N>*>(Core().GetThread(i_u32Index));
    }

    // Every Run of a task of this pool holds it in shared mode.
    static OSMutexRW& GetPoolLock()
    {
        static OSMutexRW* s_pLock = new OSMutexRW();
        return *s_pLock;
    }

  private:
    friend class KXIHTask<N>;

    static CoreTaskThread* NewThread() { return new KXIHTaskThread<N>(); }

    static CoreTaskPool& Core()
    {
        static CoreTaskPool* s_pPool = new CoreTaskPool(&NewThread);
        return *s_pPool;
    }
};

#endif
