// One event set: one-shot epoll watches, ids, a wake-up pipe for closes, and deferred closes.
#include "SelectEvents.h"

#include "LibWarning.h"
#include "MyAssert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace
{
// What the epoll set keeps for a watch: the id and the mask it was armed for, and the descriptor.
// The pipe's entry has id 0.
UInt64 Pack(int i_s32Fd, UInt32 i_u32Id, int i_s32Mask)
{
    return ((UInt64)i_u32Id << 32) | ((UInt64)(i_s32Mask & 0xff) << 16) | (UInt64)(i_s32Fd & 0xffff);
}

const UInt32 kReadyForRead = EPOLLIN | EPOLLPRI | EPOLLHUP | EPOLLERR;
const UInt32 kReadyForWrite = EPOLLOUT | EPOLLHUP | EPOLLERR;
} // namespace

// Everything empty until Start.
SelectEvents::SelectEvents()
    : fIdTable(), fMask(), fInSet(), fPlain(), fCloseList(), fNumClose(0), fNumPlainArmed(0), fEpoll(-1),
      fPipeRead(-1), fPipeWrite(-1), fWakeUps(0), fReady(), fNumReady(0), fNextReady(0), fInWait(false)
{
}

void SelectEvents::Start()
{
    OSMutexLocker locker(&fMutex);
    for (int fd = 0; fd < FD_SETSIZE; ++fd)
    {
        if (fInSet[fd] && fEpoll != -1)
        {
            epoll_ctl(fEpoll, EPOLL_CTL_DEL, fd, nullptr);
        }
    }
    memset(fIdTable, 0, sizeof(fIdTable));
    memset(fMask, 0, sizeof(fMask));
    memset(fInSet, 0, sizeof(fInSet));
    memset(fPlain, 0, sizeof(fPlain));
    fNumClose = 0;
    fNumPlainArmed = 0;
    fNumReady = 0;
    fNextReady = 0;
    if (fEpoll == -1 && !OpenSet())
    {
        LibWarning("select event set: no wake-up pipe or epoll set (%s); it is tried again every 100 ms, "
                   "nothing is watched meanwhile",
                   strerror(errno));
    }
}

// Under fMutex. False (errno set) when the epoll set and the pipe could not both be made. Like every
// descriptor of the loop they stay below FD_SETSIZE.
bool SelectEvents::OpenSet()
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) != 0)
    {
        return false;
    }
    int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0 || ep >= FD_SETSIZE || fds[0] >= FD_SETSIZE || fds[1] >= FD_SETSIZE)
    {
        int err = ep < 0 ? errno : EMFILE;
        if (ep >= 0)
        {
            close(ep);
        }
        close(fds[0]);
        close(fds[1]);
        errno = err;
        return false;
    }
    epoll_event stEvent{};
    stEvent.events = EPOLLIN;
    stEvent.data.u64 = Pack(fds[0], 0, 0);
    if (epoll_ctl(ep, EPOLL_CTL_ADD, fds[0], &stEvent) != 0)
    {
        int err = errno;
        close(ep);
        close(fds[0]);
        close(fds[1]);
        errno = err;
        return false;
    }
    fEpoll = ep;
    fPipeRead = fds[0];
    fPipeWrite.store(fds[1]);
    // Watches asked for while there was no set.
    for (int fd = 0; fd < FD_SETSIZE; ++fd)
    {
        if (fIdTable[fd] != 0 && fMask[fd] != 0)
        {
            Arm(fd);
        }
    }
    return true;
}

// Under fMutex, with a set: hands the descriptor's watch to the epoll set. A descriptor epoll refuses
// (a plain file) is ready at once, as select() sees it: the wait hands it out without blocking.
bool SelectEvents::Arm(int i_s32Fd)
{
    if (fPlain[i_s32Fd])
    {
        return true;
    }
    int s32Mask = fMask[i_s32Fd];
    epoll_event stEvent{};
    stEvent.events = UInt32(EPOLLONESHOT) | ((s32Mask & kReadable) ? UInt32(EPOLLIN) : 0u) |
                     ((s32Mask & kWritable) ? UInt32(EPOLLOUT) : 0u);
    stEvent.data.u64 = Pack(i_s32Fd, fIdTable[i_s32Fd], s32Mask);
    int op = fInSet[i_s32Fd] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int err = epoll_ctl(fEpoll, op, i_s32Fd, &stEvent);
    if (err != 0 && (errno == ENOENT || errno == EEXIST))
    {
        // Closed and opened again behind the set's back, or still there from an earlier owner.
        op = errno == ENOENT ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        err = epoll_ctl(fEpoll, op, i_s32Fd, &stEvent);
    }
    if (err != 0 && errno == EPERM)
    {
        fPlain[i_s32Fd] = true;
        fNumPlainArmed += s32Mask != 0 ? 1 : 0;
        return true;
    }
    if (err != 0)
    {
        LibWarning("select event set: cannot watch descriptor %d (%s)", i_s32Fd, strerror(errno));
        return false;
    }
    fInSet[i_s32Fd] = true;
    return true;
}

int SelectEvents::ModifyWatch(int i_s32Fd, UInt32 i_u32Id, int i_s32Mask)
{
    if (i_s32Fd < 0 || i_s32Fd >= FD_SETSIZE)
    {
        return EMFILE;
    }
    KX_ASSERT(i_u32Id != 0);
    bool bWake = false;
    {
        OSMutexLocker locker(&fMutex);
        if (fPlain[i_s32Fd])
        {
            fNumPlainArmed -= fMask[i_s32Fd] != 0 ? 1 : 0;
            // Another context on the number: epoll is asked again.
            fPlain[i_s32Fd] = fIdTable[i_s32Fd] == i_u32Id;
            fNumPlainArmed += (fPlain[i_s32Fd] && i_s32Mask != 0) ? 1 : 0;
        }
        fIdTable[i_s32Fd] = i_u32Id;
        fMask[i_s32Fd] = (UInt8)(i_s32Mask & (kReadable | kWritable));
        if (fEpoll != -1)
        {
            Arm(i_s32Fd);
        }
        // The epoll set wakes a waiting thread by itself; only a plain file needs a wait that does not block.
        bWake = fInWait && fPlain[i_s32Fd] && fMask[i_s32Fd] != 0;
    }
    if (bWake)
    {
        WakeUp();
    }
    return 0;
}

int SelectEvents::RemoveWatch(int i_s32Fd)
{
    if (i_s32Fd < 0 || i_s32Fd >= FD_SETSIZE)
    {
        return EMFILE;
    }
    bool bWake = false;
    {
        OSMutexLocker locker(&fMutex);
        if (fInSet[i_s32Fd] && fEpoll != -1)
        {
            epoll_ctl(fEpoll, EPOLL_CTL_DEL, i_s32Fd, nullptr);
        }
        if (fPlain[i_s32Fd] && fMask[i_s32Fd] != 0)
        {
            --fNumPlainArmed;
        }
        fInSet[i_s32Fd] = false;
        fPlain[i_s32Fd] = false;
        fMask[i_s32Fd] = 0;
        fIdTable[i_s32Fd] = 0; // drops an event already found for it
        KX_ASSERT(fNumClose < FD_SETSIZE);
        fCloseList[fNumClose++] = i_s32Fd;
        // Outside the wait the waiting thread closes it before it waits again.
        bWake = fInWait;
    }
    if (bWake)
    {
        WakeUp();
    }
    return 0;
}

int SelectEvents::WaitEvent(Event* o_pEvent)
{
    {
        OSMutexLocker locker(&fMutex);
        if (NextReady(o_pEvent))
        {
            return 0;
        }
    }
    for (;;)
    {
        int s32Epoll;
        int s32Timeout;
        {
            OSMutexLocker locker(&fMutex);
            if (fEpoll == -1 && OpenSet())
            {
                LibWarning("select event set: wake-up pipe made, with the epoll set");
            }
            CloseLeftDescriptors();
            s32Epoll = fEpoll;
            s32Timeout = fNumPlainArmed > 0 ? 0 : 15000;
            fInWait = s32Epoll != -1;
        }
        if (s32Epoll == -1)
        {
            usleep(100000);
            continue;
        }
        epoll_event aEvents[kMaxBatch];
        int n = epoll_wait(s32Epoll, aEvents, kMaxBatch, s32Timeout);
        int err = errno;
        OSMutexLocker locker(&fMutex);
        fInWait = false;
        if (n < 0)
        {
            if (err == EINTR)
            {
                continue;
            }
            errno = err;
            return n;
        }
        CloseLeftDescriptors(); // their events carry an id no longer stored: dropped below
        TakeReady(aEvents, n);
        if (NextReady(o_pEvent))
        {
            return 0;
        }
    }
}

UInt32 SelectEvents::GetId(int i_s32Fd)
{
    OSMutexLocker locker(&fMutex);
    return (i_s32Fd >= 0 && i_s32Fd < FD_SETSIZE) ? fIdTable[i_s32Fd] : 0;
}

void SelectEvents::WakeUp()
{
    int fd = fPipeWrite.load();
    if (fd == -1)
    {
        return; // the waiting thread looks again within 100 ms
    }
    fWakeUps.fetch_add(1);
    ssize_t n = write(fd, "p", 1);
    KX_ASSERTV(n == 1 || errno == EAGAIN, errno);
}

// Under fMutex: the next found event whose descriptor is still watched under the same id.
bool SelectEvents::NextReady(Event* o_pEvent)
{
    while (fNextReady < fNumReady)
    {
        const Event& stReady = fReady[fNextReady++];
        if (fIdTable[stReady.fd] == stReady.id)
        {
            *o_pEvent = stReady;
            return true;
        }
    }
    fNumReady = 0;
    fNextReady = 0;
    return false;
}

// Under fMutex: keeps of the wait's answer what is still watched under the same id (a descriptor
// removed meanwhile gives no event), readable ones first, each part in ascending order; empties the
// pipe.
void SelectEvents::TakeReady(const epoll_event* i_pEvents, int i_s32Count)
{
    fNumReady = 0;
    fNextReady = 0;
    for (int s32Bit : {(int)kReadable, (int)kWritable})
    {
        UInt32 u32Ready = s32Bit == kReadable ? kReadyForRead : kReadyForWrite;
        int s32First = fNumReady;
        for (int i = 0; i < i_s32Count; ++i)
        {
            UInt64 u64Data = i_pEvents[i].data.u64;
            int fd = (int)(u64Data & 0xffff);
            UInt32 u32Id = (UInt32)(u64Data >> 32);
            int s32Mask = (int)((u64Data >> 16) & 0xff);
            if (u32Id == 0)
            {
                if (s32Bit == kReadable && fd == fPipeRead)
                {
                    char buf[4096];
                    (void)!read(fPipeRead, buf, sizeof(buf));
                }
                continue;
            }
            if (fIdTable[fd] == u32Id && (s32Mask & s32Bit) && (i_pEvents[i].events & u32Ready))
            {
                fReady[fNumReady++] = {fd, u32Id, s32Bit};
            }
        }
        for (int fd = 0; fNumPlainArmed > 0 && fd < FD_SETSIZE; ++fd)
        {
            if (fPlain[fd] && (fMask[fd] & s32Bit))
            {
                fReady[fNumReady++] = {fd, fIdTable[fd], s32Bit};
            }
        }
        std::sort(fReady + s32First, fReady + fNumReady,
                  [](const Event& a, const Event& b) { return a.fd < b.fd; });
    }
    // One-shot: what was reported is no longer armed.
    for (int i = 0; i < i_s32Count; ++i)
    {
        UInt64 u64Data = i_pEvents[i].data.u64;
        int fd = (int)(u64Data & 0xffff);
        if ((UInt32)(u64Data >> 32) != 0 && fIdTable[fd] == (UInt32)(u64Data >> 32))
        {
            fMask[fd] = 0;
        }
    }
    for (int fd = 0; fNumPlainArmed > 0 && fd < FD_SETSIZE; ++fd)
    {
        if (fPlain[fd] && fMask[fd] != 0)
        {
            fMask[fd] = 0;
            --fNumPlainArmed;
        }
    }
}

// Under fMutex, outside the wait: the descriptors removed meanwhile.
void SelectEvents::CloseLeftDescriptors()
{
    for (int i = 0; i < fNumClose; ++i)
    {
        close(fCloseList[i]);
    }
    fNumClose = 0;
}
