// Listening stream socket of the library.
#include "TCPListenerSocket.h"

#include "LibWarning.h"

#include <cerrno>
#include <sys/select.h>
#include <unistd.h>

OS_Error TCPListenerSocket::Initialize(UInt32 i_u32Addr, UInt16 i_u16Port)
{
    OS_Error err = Open();
    if (err != OS_NoErr)
    {
        return err;
    }
    ReuseAddr(); // a restarted server may bind while old connections linger in TIME_WAIT
    err = Bind(i_u32Addr, i_u16Port);
    if (err != OS_NoErr)
    {
        return err;
    }
    if (listen(fFileDesc, kListenQueueLength) != 0)
    {
        return errno;
    }
    return OS_NoErr;
}

void TCPListenerSocket::ProcessEvent(int /*i_s32EventBits*/)
{
    for (;;)
    {
        struct sockaddr_in addr;
        socklen_t len = sizeof(addr);
        int fd = accept(fFileDesc, (struct sockaddr*)&addr, &len);
        if (fd < 0)
        {
            int err = errno;
            if (err == EINTR || err == ECONNABORTED)
            {
                continue;
            }
            if (err != EAGAIN && err != EWOULDBLOCK)
            {
                // Out of descriptors or memory: the connection stays queued; try again a little later,
                // without holding up the event thread.
                PauseAccepting(err);
                return;
            }
            break;
        }
        if (fPaused)
        {
            fPaused = false;
            LibWarning("TCPListenerSocket accepts again --[%s:%u]", "TCPListenerSocket.cpp",
                       (unsigned)__LINE__);
        }
        if (fd >= FD_SETSIZE)
        {
            LibWarning("TCPListenerSocket refused connection on descriptor %d: select() watches only 0 to %d "
                       "--[%s:%u]",
                       fd, FD_SETSIZE - 1, "TCPListenerSocket.cpp", (unsigned)__LINE__);
            close(fd);
            continue;
        }
        TCPSocket* pSocket = nullptr;
        Task* pTask = GetSessionTask(&pSocket);
        if (pTask == nullptr || pSocket == nullptr || pSocket->GetSocketFD() != kInvalidFileDesc)
        {
            close(fd);
            continue;
        }
        pSocket->Set(fd, &addr);
        pSocket->SetTask(pTask);
        pSocket->RequestEvent(EV_RE);
    }
    RequestEvent(EV_RE);
}

void TCPListenerSocket::PauseAccepting(int i_s32Error)
{
    if (!fPaused)
    {
        // One line per stretch of failures.
        fPaused = true;
        LibWarning("TCPListenerSocket accept failed, errno=%d, accepting paused for %d ms --[%s:%u]",
                   i_s32Error, (int)kAcceptPauseMs, "TCPListenerSocket.cpp", (unsigned)__LINE__);
    }
    if (fResumeTask == nullptr)
    {
        fResumeTask = new ResumeTask(this);
    }
    fResumeTask->Signal(ResumeTask::kPauseEvent);
}

void TCPListenerSocket::Cleanup()
{
    if (fResumeTask != nullptr)
    {
        fResumeTask->Detach();
        fResumeTask = nullptr;
    }
    TCPSocket::Cleanup();
}

SInt64 TCPListenerSocket::ResumeTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    if (u32Events & kPauseEvent)
    {
        return kAcceptPauseMs; // run again when the pause is over
    }
    OSMutexLocker locker(&fMutex);
    if (fListener != nullptr)
    {
        fListener->RequestEvent(EV_RE);
    }
    return 0;
}

void TCPListenerSocket::ResumeTask::Detach()
{
    {
        OSMutexLocker locker(&fMutex);
        fListener = nullptr;
    }
    Signal(kKillEvent);
}
