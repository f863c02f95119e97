// The one event core: id registration, watch requests, deferred close and the event thread's loop.
#include "EventCore.h"

#include "MyAssert.h"
#include "atomic.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void CoreEventThread::Entry()
{
    for (;;)
    {
        SelectEvents::Event stEvent;
        int err;
        do
        {
            // A negative result means the cause is in errno; EINTR waits again, and any other
            // failure aborts through the assertion below.
            err = fEvents().WaitEvent(&stEvent);
            if (err < 0)
            {
                err = errno;
            }
        } while (err == EINTR);
        KX_ASSERTV(err == 0, err);

        // NextId never hands out 0, so an event with id 0 belongs to no context.
        if (stEvent.id != 0)
        {
            // The key is the raw bytes of the id, the same form RequestEvent registers fRef under,
            // so the two must stay alike.
            StrPtrLen key((char*)&stEvent.id, sizeof(stEvent.id));
            OSRef* pRef = fRefTable.Resolve(&key);
            if (pRef != nullptr) // gone meanwhile: ignored
            {
                // Resolve holds a reference until Release, which keeps Cleanup's UnRegister
                // waiting while this call runs.
                static_cast<CoreEventContext*>(pRef->GetObject())->ProcessEvent(stEvent.bits);
                fRefTable.Release(pRef);
            }
        }
    }
}

CoreEventContext::CoreEventContext(int i_s32FileDesc, CoreEventThread* i_pThread, UInt32* i_pIdCounter)
    : fFileDesc(i_s32FileDesc), fId(0), fIdCounter(i_pIdCounter), fEventThread(i_pThread), fWatching(false)
{
}

void CoreEventContext::InitNonBlocking(int i_s32FileDesc)
{
    fFileDesc = i_s32FileDesc;
    int flags = fcntl(fFileDesc, F_GETFL, 0);
    // If F_GETFL fails, the assertion reports its errno.
    int err = flags < 0 ? -1 : fcntl(fFileDesc, F_SETFL, flags | O_NONBLOCK);
    KX_ASSERTV(err == 0, errno);
}

void CoreEventContext::Cleanup()
{
    if (fFileDesc != -1)
    {
        // A non-zero id means the context is registered and watched.
        if (fId != 0)
        {
            // Waits while the event thread is inside this context's ProcessEvent.
            fEventThread->GetRefTable()->UnRegister(&fRef);
            fEventThread->GetEventSet().RemoveWatch(fFileDesc);
        }
        else
        {
            int err = close(fFileDesc);
            KX_ASSERTV(err == 0, errno);
        }
    }
    // The reset makes a second Cleanup do nothing; a later RequestEvent is refused with descriptor
    // -1.
    fFileDesc = -1;
    fId = 0;
    fWatching = false;
}

UInt32 CoreEventContext::NextId()
{
    for (;;)
    {
        UInt32 u32Old = __atomic_load_n(fIdCounter, __ATOMIC_SEQ_CST);
        // For example, a counter at 10000000 gives 1, and a counter at 5 gives 6.
        UInt32 u32New = u32Old >= kMaxId ? 1 : u32Old + 1;
        // If another thread changed the counter since the load, the exchange fails and the loop
        // retries with the fresh value.
        if (kx_compare_and_store(u32Old, u32New, fIdCounter))
        {
            return u32New;
        }
    }
}

OS_Error CoreEventContext::RequestEvent(int i_s32Mask)
{
    if (fWatching)
    {
        // While already watched, only the mask changes, and the id is kept.
        int err = fEventThread->GetEventSet().ModifyWatch(fFileDesc, fId, i_s32Mask);
        KX_ASSERTV(err == 0, err);
        return OS_NoErr;
    }
    // This also catches a context that Cleanup left at -1.
    if (fFileDesc < 0 || fFileDesc >= FD_SETSIZE)
    {
        ReportRefused(fFileDesc);
        Cleanup();
        return EMFILE;
    }
    KX_ASSERT(fEventThread != nullptr);

    // An id that a long-lived context still holds after the counter wrapped is skipped.
    do
    {
        fId = NextId();
        // The key points at the fId member itself, so it stays valid as long as the context does.
        fRef.Set(StrPtrLen((char*)&fId, sizeof(fId)), this);
    } while (fEventThread->GetRefTable()->Register(&fRef) != OS_NoErr);

    fWatching = true;
    int err = fEventThread->GetEventSet().ModifyWatch(fFileDesc, fId, i_s32Mask);
    KX_ASSERTV(err == 0, err);
    return OS_NoErr;
}
