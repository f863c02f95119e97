// Listening stream socket of the library.
#include "TCPListenerSocket.h"

#include "LibWarning.h"
#include "OS.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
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

void TCPListenerSocket::SetLineEveryMs(SInt64 i_s64Ms)
{
    fFailedLine.SetEveryMs(i_s64Ms);
    fReserveLine.SetEveryMs(i_s64Ms);
    fRefusedLine.SetEveryMs(i_s64Ms);
}

int TCPListenerSocket::NextDescriptor()
{
    // Descriptors are handed out lowest first: a copy of the listener's takes the number an accept
    // would take now.
    int fd = fcntl(fFileDesc, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
    {
        close(fd);
    }
    return fd;
}

bool TCPListenerSocket::WithinReserve(int* o_ps32Next, int* o_ps32Ceiling)
{
    if (fReserve == 0)
    {
        return false;
    }
    SInt64 s64Ceiling = FD_SETSIZE;
    struct rlimit stLimit;
    if (getrlimit(RLIMIT_NOFILE, &stLimit) == 0 && stLimit.rlim_cur != RLIM_INFINITY &&
        stLimit.rlim_cur < (rlim_t)s64Ceiling)
    {
        s64Ceiling = (SInt64)stLimit.rlim_cur;
    }
    int fd = NextDescriptor();
    *o_ps32Next = fd;
    *o_ps32Ceiling = (int)s64Ceiling;
    return fd < 0 || fd >= s64Ceiling - (SInt64)fReserve;
}

void TCPListenerSocket::ProcessEvent(int /*i_s32EventBits*/)
{
    for (;;)
    {
        int s32Next = 0, s32Ceiling = 0;
        if (WithinReserve(&s32Next, &s32Ceiling))
        {
            PauseAccepting(kReserve, s32Next, s32Ceiling);
            return;
        }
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
                PauseAccepting(kFailed, err, 0);
                return;
            }
            break;
        }
        if (fReserve > 0 && s32Ceiling - fd <= (int)fReserve)
        {
            // Another thread took the descriptor meant for this connection in the meantime.
            close(fd);
            PauseAccepting(kReserve, fd, s32Ceiling);
            return;
        }
        if (fPaused)
        {
            fPaused = false;
            if (fTold)
            {
                LibWarning("TCPListenerSocket accepts again --[%s:%u]", "TCPListenerSocket.cpp",
                           (unsigned)__LINE__);
            }
        }
        if (fd >= FD_SETSIZE)
        {
            Refuse(fd);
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

void TCPListenerSocket::Refuse(int i_s32Fd)
{
    close(i_s32Fd);
    UInt32 u32Count = 0;
    if (fRefusedLine.Occurred(OS::Milliseconds(), &u32Count))
    {
        LibWarning("TCPListenerSocket refused connection on descriptor %d: select() watches only 0 to %d "
                   "(refused since the last such line: %u) --[%s:%u]",
                   i_s32Fd, FD_SETSIZE - 1, (unsigned)u32Count, "TCPListenerSocket.cpp", (unsigned)__LINE__);
    }
}

void TCPListenerSocket::PauseAccepting(PauseKind i_eKind, int i_s32Value, int i_s32Ceiling)
{
    LimitedLine& objLine = i_eKind == kReserve ? fReserveLine : fFailedLine;
    if (!fPaused)
    {
        // A new stretch of pauses: counted once, however many retries it takes.
        fPaused = true;
        fTold = false;
        objLine.Count();
    }
    UInt32 u32Count = 0;
    if (!fTold && objLine.Due(OS::Milliseconds(), &u32Count))
    {
        // A stretch whose line was held back is told once it has lasted past the minute.
        fTold = true;
        WritePauseLine(i_eKind, i_s32Value, i_s32Ceiling, u32Count);
    }
    if (fResumeTask == nullptr)
    {
        fResumeTask = new ResumeTask(this);
    }
    fResumeTask->Signal(ResumeTask::kPauseEvent);
}

void TCPListenerSocket::WritePauseLine(PauseKind i_eKind, int i_s32Value, int i_s32Ceiling, UInt32 i_u32Count)
{
    if (i_eKind == kFailed)
    {
        LibWarning(
            "TCPListenerSocket accept failed, errno=%d, accepting paused for %d ms (pauses since the last "
            "such line: %u) --[%s:%u]",
            i_s32Value, (int)kAcceptPauseMs, (unsigned)i_u32Count, "TCPListenerSocket.cpp",
            (unsigned)__LINE__);
        return;
    }
    // The probe for the next descriptor fails when the process has none left.
    char szNext[48] = "no descriptor is left";
    if (i_s32Value >= 0)
    {
        snprintf(szNext, sizeof(szNext), "the next would be %d", i_s32Value);
    }
    LibWarning("TCPListenerSocket keeps the last %u descriptors below %d for the program's own work: %s, "
               "accepting paused for %d ms (pauses since the last such line: %u) --[%s:%u]",
               (unsigned)fReserve, i_s32Ceiling, szNext, (int)kAcceptPauseMs, (unsigned)i_u32Count,
               "TCPListenerSocket.cpp", (unsigned)__LINE__);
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
