// Event contexts of pool N: one watched descriptor each, turned into the read event 0x10 for the
// context's task; and the pool's event thread, which waits in select() and hands out one ready
// descriptor at a time to the context registered under the descriptor's id.
#ifndef KXIHEVENTCONTEXT_H
#define KXIHEVENTCONTEXT_H

#include "KXIHTask.h"
#include "KXIHev.h"
#include "OSRef.h"
#include "kxlog.h"

template <SInt32 N> class KXIHEventThread : public OSThread
{
  public:
    KXIHEventThread() : m_RefTable(1193) {}
    // Never deleted in practice: its Entry runs for the life of the process.
    ~KXIHEventThread() override = default;

    OSRefTable* GetRefTable() { return &m_RefTable; }

    void Entry() override;

  private:
    OSRefTable m_RefTable;
};

template <SInt32 N> class KXIHEventContext
{
  public:
    // Ids run from 1 up to this value and then start again at 1.
    static const UInt32 kMaxId = 10000000;
    // The pool's id counter (1 at program start); the next id is the counter plus one.
    static inline UInt32 s_u32IdCounter = 1;

    KXIHEventContext(int i_s32FileDesc, KXIHEventThread<N>* i_pThread)
        : m_s32FileDesc(i_s32FileDesc), m_u32Id(0), m_pEventThread(i_pThread), m_bWatching(false),
          m_bAutoCleanup(true), m_pTask(nullptr)
    {
        memset(&m_stEventReq, 0, sizeof(m_stEventReq));
    }

    virtual ~KXIHEventContext()
    {
        if (m_bAutoCleanup)
        {
            Cleanup();
        }
    }

    KXIHEventContext(const KXIHEventContext&) = delete;
    KXIHEventContext& operator=(const KXIHEventContext&) = delete;

    // Asks for the next event of the descriptor: bit 1 readable, bit 2 writable. One-shot: ask again
    // after every event handled. A descriptor select() cannot watch (negative, or FD_SETSIZE and
    // above) is refused: logged, closed, and EMFILE returned; the context then has no descriptor.
    OS_Error RequestEvent(int i_s32Mask)
    {
        if (m_bWatching)
        {
            m_stEventReq.s32EventBits = i_s32Mask;
            int err = KXIHev<N>::ModifyWatch(&m_stEventReq, i_s32Mask);
            KX_ASSERTV(err == 0, err);
            return OS_NoErr;
        }
        if (m_s32FileDesc < 0 || m_s32FileDesc >= FD_SETSIZE)
        {
            LOG_ERROR("pool %d refuses descriptor %d: select() watches only 0 to %d", (int)N, m_s32FileDesc,
                      FD_SETSIZE - 1);
            Cleanup();
            return EMFILE;
        }
        KX_ASSERT(m_pEventThread != nullptr);

        // An id that a long-lived context still holds after the counter wrapped is skipped.
        do
        {
            m_u32Id = NextId();
            m_Ref.Set(StrPtrLen((char*)&m_u32Id, sizeof(m_u32Id)), this);
        } while (m_pEventThread->GetRefTable()->Register(&m_Ref) != OS_NoErr);

        memset(&m_stEventReq, 0, sizeof(m_stEventReq));
        m_stEventReq.s32Type = KXIHev<N>::kEventTypeFd;
        m_stEventReq.s32Handle = m_s32FileDesc;
        m_stEventReq.s32EventBits = i_s32Mask;
        m_stEventReq.u32Data = m_u32Id;
        m_bWatching = true;
        int err = KXIHev<N>::ModifyWatch(&m_stEventReq, i_s32Mask);
        KX_ASSERTV(err == 0, err);
        return OS_NoErr;
    }

    // Called on the event thread: signals the task with the read event, whatever the bits.
    virtual void ProcessEvent(int /*i_s32EventBits*/)
    {
        if (m_pTask != nullptr)
        {
            m_pTask->Signal(KXIHBaseTask::kReadEvent);
        }
    }

    // Stops watching and closes the descriptor: a watched one is closed by the event thread after
    // its select() returned, any other one at once. Afterwards the context is only destroyed.
    void Cleanup()
    {
        if (m_s32FileDesc != -1)
        {
            if (m_u32Id != 0)
            {
                // Waits while the event thread is inside this context's ProcessEvent.
                m_pEventThread->GetRefTable()->UnRegister(&m_Ref);
                KXIHev<N>::RemoveWatch(m_s32FileDesc);
            }
            else
            {
                int err = close(m_s32FileDesc);
                KX_ASSERTV(err == 0, errno);
            }
        }
        m_s32FileDesc = -1;
        m_u32Id = 0;
        m_bWatching = false;
    }

    // Takes the descriptor and switches it to non-blocking mode.
    void InitNonBlocking(int i_s32FileDesc)
    {
        m_s32FileDesc = i_s32FileDesc;
        int flags = fcntl(m_s32FileDesc, F_GETFL, 0);
        int err = flags < 0 ? -1 : fcntl(m_s32FileDesc, F_SETFL, flags | O_NONBLOCK);
        KX_ASSERTV(err == 0, errno);
    }

    int GetSocketFD() const { return m_s32FileDesc; }
    UInt32 GetId() const { return m_u32Id; }
    void SetTask(KXIHTask<N>* i_pTask) { m_pTask = i_pTask; }
    void SetAutoCleanup(Bool16 i_bAutoCleanup) { m_bAutoCleanup = i_bAutoCleanup; }

  protected:
    int m_s32FileDesc;

  private:
    // "When the counter has reached the maximum, start again at 1, else add one", done atomically
    // so that two threads can never carry the counter past the maximum.
    static UInt32 NextId()
    {
        for (;;)
        {
            UInt32 u32Old = __atomic_load_n(&s_u32IdCounter, __ATOMIC_SEQ_CST);
            UInt32 u32New = u32Old >= kMaxId ? 1 : u32Old + 1;
            if (kx_compare_and_store(u32Old, u32New, &s_u32IdCounter))
            {
                return u32New;
            }
        }
    }

    KXIHEventReq m_stEventReq;
    OSRef m_Ref;
    UInt32 m_u32Id;
    KXIHEventThread<N>* m_pEventThread;
    Bool16 m_bWatching;
    Bool16 m_bAutoCleanup;
    KXIHTask<N>* m_pTask;
};

template <SInt32 N> void KXIHEventThread<N>::Entry()
{
    for (;;)
    {
        KXIHEventReq stReq;
        int err;
        do
        {
            err = KXIHev<N>::WaitEvent(&stReq);
            if (err < 0)
            {
                err = errno;
            }
        } while (err == EINTR);
        KX_ASSERTV(err == 0, err);

        if (stReq.u32Data != 0)
        {
            StrPtrLen key((char*)&stReq.u32Data, sizeof(stReq.u32Data));
            OSRef* pRef = m_RefTable.Resolve(&key);
            if (pRef != nullptr) // gone meanwhile: ignored
            {
                static_cast<KXIHEventContext<N>*>(pRef->GetObject())->ProcessEvent(stReq.s32EventBits);
                m_RefTable.Release(pRef);
            }
        }
        ThreadYield();
    }
}

#endif
