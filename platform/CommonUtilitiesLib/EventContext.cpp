// Event contexts and the socket event thread.
#include "EventContext.h"

#include "MyAssert.h"
#include "atomic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

UInt32 EventContext::sUniqueID = 1;

void EventThread::Entry()
{
    for (;;)
    {
        struct eventreq req;
        int err;
        do
        {
            err = select_waitevent(&req);
            if (err < 0)
            {
                err = errno;
            }
        } while (err == EINTR);
        KX_ASSERTV(err == 0, err);

        if (req.er_data != 0)
        {
            StrPtrLen key((char*)&req.er_data, sizeof(req.er_data));
            OSRef* pRef = fRefTable.Resolve(&key);
            if (pRef != nullptr)
            {
                static_cast<EventContext*>(pRef->GetObject())->ProcessEvent(req.er_eventbits);
                fRefTable.Release(pRef);
            }
        }
        ThreadYield();
    }
}

EventContext::EventContext(int i_s32FileDesc, EventThread* i_pThread)
    : fFileDesc(i_s32FileDesc), fTask(nullptr), fUniqueID(0), fEventThread(i_pThread),
      fWatchEventCalled(false)
{
    memset(&fEventReq, 0, sizeof(fEventReq));
}

EventContext::~EventContext()
{
    Cleanup();
}

void EventContext::InitNonBlocking(int i_s32FileDesc)
{
    fFileDesc = i_s32FileDesc;
    int flags = fcntl(fFileDesc, F_GETFL, 0);
    int err = flags < 0 ? -1 : fcntl(fFileDesc, F_SETFL, flags | O_NONBLOCK);
    KX_ASSERTV(err == 0, errno);
}

void EventContext::Cleanup()
{
    if (fFileDesc != kInvalidFileDesc)
    {
        if (fUniqueID != 0)
        {
            // Waits while the event thread is inside this context's ProcessEvent.
            fEventThread->GetRefTable()->UnRegister(&fRef);
            select_removeevent(fFileDesc);
        }
        else
        {
            int err = close(fFileDesc);
            KX_ASSERTV(err == 0, errno);
        }
    }
    fFileDesc = kInvalidFileDesc;
    fUniqueID = 0;
    fWatchEventCalled = false;
}

UInt32 EventContext::NextUniqueID()
{
    for (;;)
    {
        UInt32 u32Old = __atomic_load_n(&sUniqueID, __ATOMIC_SEQ_CST);
        UInt32 u32New = u32Old >= kMaxUniqueID ? 1 : u32Old + 1;
        if (kx_compare_and_store(u32Old, u32New, &sUniqueID))
        {
            return u32New;
        }
    }
}

OS_Error EventContext::RequestEvent(int i_s32Mask)
{
    if (fWatchEventCalled)
    {
        fEventReq.er_eventbits = i_s32Mask;
        int err = select_modwatch(&fEventReq, i_s32Mask);
        KX_ASSERTV(err == 0, err);
        return OS_NoErr;
    }
    if (fFileDesc < 0 || fFileDesc >= FD_SETSIZE)
    {
        fprintf(stderr, "EventContext refused descriptor %d: select() watches only 0 to %d --[%s:%u]\n",
                fFileDesc, FD_SETSIZE - 1, "EventContext.cpp", (unsigned)__LINE__);
        Cleanup();
        return EMFILE;
    }
    KX_ASSERT(fEventThread != nullptr);

    // An id still held by a long-lived context (after the counter wrapped) is skipped.
    do
    {
        fUniqueID = NextUniqueID();
        fRef.Set(StrPtrLen((char*)&fUniqueID, sizeof(fUniqueID)), this);
    } while (fEventThread->GetRefTable()->Register(&fRef) != OS_NoErr);

    memset(&fEventReq, 0, sizeof(fEventReq));
    fEventReq.er_type = EV_FD;
    fEventReq.er_handle = fFileDesc;
    fEventReq.er_eventbits = i_s32Mask;
    fEventReq.er_data = fUniqueID;
    fWatchEventCalled = true;
    int err = select_modwatch(&fEventReq, i_s32Mask);
    KX_ASSERTV(err == 0, err);
    return OS_NoErr;
}

void EventContext::ProcessEvent(int /*i_s32EventBits*/)
{
    if (fTask != nullptr)
    {
        fTask->Signal(Task::kReadEvent);
    }
}
