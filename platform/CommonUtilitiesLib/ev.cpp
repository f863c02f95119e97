// The library's select() event loop. Ready descriptors are handed out one per call, all readable
// ones in ascending order first, then the writable ones, before the next select(); a handed-out
// descriptor is not watched again until its context asks for its next event.
#include "ev.h"

#include "MyAssert.h"
#include "OSMutex.h"
#include "OSThread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

namespace
{
struct SelectState
{
    OSMutex mutex;
    fd_set watchRead;
    fd_set watchWrite;
    fd_set readyRead; // what select() found, still to hand out
    fd_set readyWrite;
    UInt32 idTable[FD_SETSIZE];
    int closeList[FD_SETSIZE];
    int pipeRead = -1;
    int pipeWrite = -1;
    int maxFd = 0;
    int scanPos = 0;
    int numReady = 0;
    int numHandedOut = 0;
    bool scanRead = true;
};

SelectState* s_pState = nullptr;

SelectState& State()
{
    KX_ASSERT(s_pState != nullptr);
    return *s_pState;
}

void WakeUp()
{
    // A full pipe already guarantees a wake-up.
    ssize_t n = write(State().pipeWrite, "p", 1);
    KX_ASSERTV(n == 1 || errno == EAGAIN, errno);
}

int HandOut(SelectState& s, struct eventreq* o_pReq, int i_s32Fd, int i_s32Bits)
{
    KX_ASSERT(i_s32Fd >= 0 && i_s32Fd < FD_SETSIZE);
    memset(o_pReq, 0, sizeof(*o_pReq));
    o_pReq->er_type = EV_FD;
    o_pReq->er_handle = i_s32Fd;
    o_pReq->er_eventbits = i_s32Bits;
    o_pReq->er_data = s.idTable[i_s32Fd];
    ++s.scanPos;
    ++s.numHandedOut;
    FD_CLR(i_s32Fd, &s.watchRead);
    FD_CLR(i_s32Fd, &s.watchWrite);
    return 0;
}

// Keeps of select()'s answer what is still watched (a descriptor removed meanwhile gives no event),
// empties the pipe and closes the descriptors waiting for it. Returns the number left to hand out.
int TakeReady(SelectState& s, fd_set* i_pRead, fd_set* i_pWrite, int i_s32MaxFd)
{
    OSMutexLocker locker(&s.mutex);
    FD_ZERO(&s.readyRead);
    FD_ZERO(&s.readyWrite);
    int n = 0;
    for (int fd = 0; fd <= i_s32MaxFd; ++fd)
    {
        if (FD_ISSET(fd, i_pRead) && FD_ISSET(fd, &s.watchRead))
        {
            FD_SET(fd, &s.readyRead);
            ++n;
        }
        if (FD_ISSET(fd, i_pWrite) && FD_ISSET(fd, &s.watchWrite))
        {
            FD_SET(fd, &s.readyWrite);
            ++n;
        }
    }
    if (FD_ISSET(s.pipeRead, &s.readyRead))
    {
        char buf[4096];
        (void)!read(s.pipeRead, buf, sizeof(buf));
        FD_CLR(s.pipeRead, &s.readyRead);
        --n;
        for (int i = 0; i < FD_SETSIZE && s.closeList[i] != -1; ++i)
        {
            close(s.closeList[i]);
            s.closeList[i] = -1;
        }
    }
    s.numReady = n > 0 ? n : 0;
    return n;
}
} // namespace

void select_startevents()
{
    KX_ASSERT(s_pState == nullptr);
    SelectState* pState = new SelectState();
    FD_ZERO(&pState->watchRead);
    FD_ZERO(&pState->watchWrite);
    FD_ZERO(&pState->readyRead);
    FD_ZERO(&pState->readyWrite);
    memset(pState->idTable, 0, sizeof(pState->idTable));
    for (int& fd : pState->closeList)
    {
        fd = -1;
    }
    int fds[2];
    int rc = pipe(fds);
    KX_ASSERTV(rc == 0, errno);
    KX_ASSERT(fds[0] < FD_SETSIZE);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    pState->pipeRead = fds[0];
    pState->pipeWrite = fds[1];
    FD_SET(fds[0], &pState->watchRead);
    pState->maxFd = fds[0];
    s_pState = pState;
}

int select_modwatch(struct eventreq* io_pReq, int i_s32Mask)
{
    SelectState& s = State();
    int fd = io_pReq->er_handle;
    if (fd < 0 || fd >= FD_SETSIZE)
    {
        return EMFILE;
    }
    {
        OSMutexLocker locker(&s.mutex);
        if (i_s32Mask & EV_RE)
        {
            FD_SET(fd, &s.watchRead);
        }
        else
        {
            FD_CLR(fd, &s.watchRead);
        }
        if (i_s32Mask & EV_WR)
        {
            FD_SET(fd, &s.watchWrite);
        }
        else
        {
            FD_CLR(fd, &s.watchWrite);
        }
        if (fd > s.maxFd)
        {
            s.maxFd = fd;
        }
        KX_ASSERT(io_pReq->er_data != 0);
        s.idTable[fd] = io_pReq->er_data;
    }
    WakeUp();
    return 0;
}

int select_removeevent(int i_s32FileDesc)
{
    SelectState& s = State();
    int fd = i_s32FileDesc;
    if (fd < 0 || fd >= FD_SETSIZE)
    {
        return EMFILE;
    }
    {
        OSMutexLocker locker(&s.mutex);
        FD_CLR(fd, &s.watchRead);
        FD_CLR(fd, &s.watchWrite);
        FD_CLR(fd, &s.readyRead);
        FD_CLR(fd, &s.readyWrite);
        s.idTable[fd] = 0;
        if (fd == s.maxFd)
        {
            while (s.maxFd > 0 && !FD_ISSET(s.maxFd, &s.watchRead) && !FD_ISSET(s.maxFd, &s.watchWrite))
            {
                --s.maxFd;
            }
        }
        int i = 0;
        while (i < FD_SETSIZE && s.closeList[i] != -1)
        {
            ++i;
        }
        KX_ASSERT(i < FD_SETSIZE);
        s.closeList[i] = fd;
    }
    WakeUp();
    return 0;
}

int select_waitevent(struct eventreq* o_pReq)
{
    SelectState& s = State();
    if (s.numHandedOut < s.numReady)
    {
        OSMutexLocker locker(&s.mutex);
        if (s.scanRead)
        {
            while (!FD_ISSET(s.scanPos, &s.readyRead) && s.scanPos < s.maxFd)
            {
                ++s.scanPos;
            }
            if (FD_ISSET(s.scanPos, &s.readyRead))
            {
                FD_CLR(s.scanPos, &s.readyRead);
                return HandOut(s, o_pReq, s.scanPos, EV_RE);
            }
            s.scanRead = false;
            s.scanPos = 0;
        }
        while (!FD_ISSET(s.scanPos, &s.readyWrite) && s.scanPos < s.maxFd)
        {
            ++s.scanPos;
        }
        if (FD_ISSET(s.scanPos, &s.readyWrite))
        {
            FD_CLR(s.scanPos, &s.readyWrite);
            return HandOut(s, o_pReq, s.scanPos, EV_WR);
        }
        // The rest was removed after select() found it.
        KX_ASSERT(s.numReady > 0);
        s.numHandedOut = s.numReady;
    }
    if (s.numHandedOut > 0)
    {
        OSMutexLocker locker(&s.mutex);
        s.numReady = 0;
        s.numHandedOut = 0;
        s.scanPos = 0;
        s.scanRead = true;
    }
    for (;;)
    {
        fd_set setRead;
        fd_set setWrite;
        int s32MaxFd;
        {
            OSMutexLocker locker(&s.mutex);
            setRead = s.watchRead;
            setWrite = s.watchWrite;
            s32MaxFd = s.maxFd;
        }
        OSThread::ThreadYield();
        struct timeval tv = {15, 0};
        int n = select(s32MaxFd + 1, &setRead, &setWrite, nullptr, &tv);
        if (n < 0)
        {
            if (errno == EBADF || errno == EINTR)
            {
                continue;
            }
            return n;
        }
        if (n == 0)
        {
            continue;
        }
        if (TakeReady(s, &setRead, &setWrite, s32MaxFd) > 0)
        {
            return EINTR;
        }
    }
}
