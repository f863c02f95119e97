// Event contexts of pool N: one watched descriptor each, turned into the read event 0x10 for the
// context's task; and the pool's event thread, which waits in select() and hands out one ready
// descriptor at a time to the context registered under the descriptor's id. Both are the event
// core's, bound to the pool's own event set and id counter.
#ifndef KXIHEVENTCONTEXT_H
#define KXIHEVENTCONTEXT_H

#include "EventCore.h"
#include "KXIHTask.h"
#include "KXIHev.h"
#include "kxlog.h"

template <SInt32 N> class KXIHEventThread : public CoreEventThread
{
  public:
    KXIHEventThread() : CoreEventThread(&KXIHev<N>::EventSet) {}
};

template <SInt32 N> class KXIHEventContext : public CoreEventContext
{
  public:
    // Ids run from 1 up to kMaxId and then start again at 1.
    // The pool's id counter (1 at program start); the next id is the counter plus one.
    static inline UInt32 s_u32IdCounter = 1;

    KXIHEventContext(int i_s32FileDesc, KXIHEventThread<N>* i_pThread)
        : CoreEventContext(i_s32FileDesc, i_pThread, &s_u32IdCounter), m_s32FileDesc(fFileDesc),
          m_bAutoCleanup(true), m_pTask(nullptr)
    {
    }

    ~KXIHEventContext() override
    {
        if (m_bAutoCleanup)
        {
            Cleanup();
        }
    }

    // Called on the event thread: signals the task with the read event, whatever the bits.
    void ProcessEvent(int /*i_s32EventBits*/) override
    {
        if (m_pTask != nullptr)
        {
            m_pTask->Signal(KXIHBaseTask::kReadEvent);
        }
    }

    void SetTask(KXIHTask<N>* i_pTask) { m_pTask = i_pTask; }
    void SetAutoCleanup(Bool16 i_bAutoCleanup) { m_bAutoCleanup = i_bAutoCleanup; }

  protected:
    // Each socket class's destructor stops the watch first, while the object is still whole: the
    // event thread may be inside ProcessEvent until Cleanup returns.
    void CleanupWhenAuto()
    {
        if (m_bAutoCleanup)
        {
            Cleanup();
        }
    }

    void ReportRefused(int i_s32FileDesc) override
    {
        LOG_ERROR("pool %d refuses descriptor %d: select() watches only 0 to %d", (int)N, i_s32FileDesc,
                  FD_SETSIZE - 1);
    }

    // The core's descriptor under the name the pool's socket classes use.
    int& m_s32FileDesc;

  private:
    Bool16 m_bAutoCleanup;
    KXIHTask<N>* m_pTask;
};

#endif
