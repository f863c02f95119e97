// One select() event set: watch sets, wake-up pipe, ids and deferred closes.
#include "SelectEvents.h"

#include "LibWarning.h"
#include "MyAssert.h"
#include "OSThread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Everything empty until Start.
SelectEvents::SelectEvents()
    : fWatchRead(), fWatchWrite(), fReadyRead(), fReadyWrite(), fIdTable(), fCloseList(), fPipeRead(-1),
      fPipeWrite(-1), fMaxFd(0), fScanPos(0), fNumReady(0), fNumHandedOut(0), fScanRead(true),
      fInSelect(false)
{
}

void SelectEvents::Start()
{
    OSMutexLocker locker(&fMutex);
    FD_ZERO(&fWatchRead);
    FD_ZERO(&fWatchWrite);
    FD_ZERO(&fReadyRead);
    FD_ZERO(&fReadyWrite);
    memset(fIdTable, 0, sizeof(fIdTable));
    for (int& fd : fCloseList)
    {
        fd = -1;
    }
    fMaxFd = 0;
    if (fPipeRead == -1 && !OpenPipe())
    {
        LibWarning("select event set: no wake-up pipe (%s); it is tried again on every wait, which lasts "
                   "at most 100 ms meanwhile",
                   strerror(errno));
    }
    if (fPipeRead != -1)
    {
        FD_SET(fPipeRead, &fWatchRead);
        fMaxFd = fPipeRead;
    }
    fScanPos = 0;
    fNumReady = 0;
    fNumHandedOut = 0;
    fScanRead = true;
}

// Under fMutex. False (errno set) when no pipe select() can watch could be made.
bool SelectEvents::OpenPipe()
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        return false;
    }
    if (fds[0] >= FD_SETSIZE || fds[1] >= FD_SETSIZE)
    {
        close(fds[0]);
        close(fds[1]);
        errno = EMFILE;
        return false;
    }
    // Both ends non-blocking: a full pipe already guarantees a wake-up, and a thread that
    // changes a watch (the waiting thread too) must never block on it.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    fPipeRead = fds[0];
    fPipeWrite.store(fds[1]);
    return true;
}

int SelectEvents::ModifyWatch(int i_s32Fd, UInt32 i_u32Id, int i_s32Mask)
{
    if (i_s32Fd < 0 || i_s32Fd >= FD_SETSIZE)
    {
        return EMFILE;
    }
    {
        OSMutexLocker locker(&fMutex);
        if (i_s32Mask & kReadable)
        {
            FD_SET(i_s32Fd, &fWatchRead);
        }
        else
        {
            FD_CLR(i_s32Fd, &fWatchRead);
        }
        if (i_s32Mask & kWritable)
        {
            FD_SET(i_s32Fd, &fWatchWrite);
        }
        else
        {
            FD_CLR(i_s32Fd, &fWatchWrite);
        }
        if (i_s32Fd > fMaxFd)
        {
            fMaxFd = i_s32Fd;
        }
        KX_ASSERT(i_u32Id != 0);
        fIdTable[i_s32Fd] = i_u32Id;
        // Outside select() the waiting thread copies the sets before it waits again: no wake-up needed.
        if (!fInSelect)
        {
            return 0;
        }
    }
    WakeUp();
    return 0;
}

int SelectEvents::RemoveWatch(int i_s32Fd)
{
    if (i_s32Fd < 0 || i_s32Fd >= FD_SETSIZE)
    {
        return EMFILE;
    }
    {
        OSMutexLocker locker(&fMutex);
        FD_CLR(i_s32Fd, &fWatchRead);
        FD_CLR(i_s32Fd, &fWatchWrite);
        FD_CLR(i_s32Fd, &fReadyRead);
        FD_CLR(i_s32Fd, &fReadyWrite);
        fIdTable[i_s32Fd] = 0;
        if (i_s32Fd == fMaxFd)
        {
            while (fMaxFd > 0 && !FD_ISSET(fMaxFd, &fWatchRead) && !FD_ISSET(fMaxFd, &fWatchWrite))
            {
                --fMaxFd;
            }
        }
        int i = 0;
        while (i < FD_SETSIZE && fCloseList[i] != -1)
        {
            ++i;
        }
        KX_ASSERT(i < FD_SETSIZE);
        fCloseList[i] = i_s32Fd;
    }
    WakeUp();
    return 0;
}

int SelectEvents::WaitEvent(Event* o_pEvent)
{
    if (fNumHandedOut < fNumReady)
    {
        OSMutexLocker locker(&fMutex);
        if (fScanRead)
        {
            while (!FD_ISSET(fScanPos, &fReadyRead) && fScanPos < fMaxFd)
            {
                ++fScanPos;
            }
            if (FD_ISSET(fScanPos, &fReadyRead))
            {
                FD_CLR(fScanPos, &fReadyRead);
                return HandOut(o_pEvent, fScanPos, kReadable);
            }
            fScanRead = false;
            fScanPos = 0;
        }
        while (!FD_ISSET(fScanPos, &fReadyWrite) && fScanPos < fMaxFd)
        {
            ++fScanPos;
        }
        if (FD_ISSET(fScanPos, &fReadyWrite))
        {
            FD_CLR(fScanPos, &fReadyWrite);
            return HandOut(o_pEvent, fScanPos, kWritable);
        }
        // The rest was removed after select() found it.
        KX_ASSERT(fNumReady > 0);
        fNumHandedOut = fNumReady;
    }
    if (fNumHandedOut > 0)
    {
        OSMutexLocker locker(&fMutex);
        fNumReady = 0;
        fNumHandedOut = 0;
        fScanPos = 0;
        fScanRead = true;
    }
    for (;;)
    {
        // select() runs without the mutex, on copies of the watch sets.
        fd_set setRead;
        fd_set setWrite;
        int s32MaxFd;
        bool bPipe = true;
        {
            OSMutexLocker locker(&fMutex);
            if (fPipeRead == -1 && OpenPipe())
            {
                FD_SET(fPipeRead, &fWatchRead);
                fMaxFd = fPipeRead > fMaxFd ? fPipeRead : fMaxFd;
                LibWarning("select event set: wake-up pipe made");
            }
            bPipe = fPipeRead != -1;
            setRead = fWatchRead;
            setWrite = fWatchWrite;
            s32MaxFd = fMaxFd;
            fInSelect = true;
        }
        // Without a pipe nobody can wake select(): it looks at the watches again every 100 ms.
        struct timeval tv = {bPipe ? 15 : 0, bPipe ? 0 : 100000};
        int n = select(s32MaxFd + 1, &setRead, &setWrite, nullptr, &tv);
        {
            OSMutexLocker locker(&fMutex);
            fInSelect = false;
            if (!bPipe)
            {
                CloseLeftDescriptors();
            }
        }
        if (n < 0)
        {
            if (errno == EBADF || errno == EINTR)
            {
                continue;
            }
            return n;
        }
        if (n > 0 && TakeReady(&setRead, &setWrite, s32MaxFd) > 0)
        {
            return EINTR;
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
    ssize_t n = write(fd, "p", 1);
    KX_ASSERTV(n == 1 || errno == EAGAIN, errno);
}

// Under the mutex.
int SelectEvents::HandOut(Event* o_pEvent, int i_s32Fd, int i_s32Bits)
{
    KX_ASSERT(i_s32Fd >= 0 && i_s32Fd < FD_SETSIZE);
    o_pEvent->fd = i_s32Fd;
    o_pEvent->id = fIdTable[i_s32Fd];
    o_pEvent->bits = i_s32Bits;
    ++fScanPos;
    ++fNumHandedOut;
    FD_CLR(i_s32Fd, &fWatchRead);
    FD_CLR(i_s32Fd, &fWatchWrite);
    return 0;
}

// Keeps of select()'s answer what is still watched (a descriptor removed while select() ran gives no
// event), empties the pipe and closes the descriptors left for it. Returns the number of descriptors
// to hand out.
int SelectEvents::TakeReady(fd_set* i_pRead, fd_set* i_pWrite, int i_s32MaxFd)
{
    OSMutexLocker locker(&fMutex);
    FD_ZERO(&fReadyRead);
    FD_ZERO(&fReadyWrite);
    int n = 0;
    for (int fd = 0; fd <= i_s32MaxFd; ++fd)
    {
        if (FD_ISSET(fd, i_pRead) && FD_ISSET(fd, &fWatchRead))
        {
            FD_SET(fd, &fReadyRead);
            ++n;
        }
        if (FD_ISSET(fd, i_pWrite) && FD_ISSET(fd, &fWatchWrite))
        {
            FD_SET(fd, &fReadyWrite);
            ++n;
        }
    }
    if (fPipeRead != -1 && FD_ISSET(fPipeRead, &fReadyRead))
    {
        char buf[4096];
        (void)!read(fPipeRead, buf, sizeof(buf));
        FD_CLR(fPipeRead, &fReadyRead);
        --n;
        CloseLeftDescriptors();
    }
    fNumReady = n > 0 ? n : 0;
    return n;
}

// Under fMutex, after select() returned: the descriptors removed meanwhile.
void SelectEvents::CloseLeftDescriptors()
{
    for (int i = 0; i < FD_SETSIZE && fCloseList[i] != -1; ++i)
    {
        close(fCloseList[i]);
        fCloseList[i] = -1;
    }
}
