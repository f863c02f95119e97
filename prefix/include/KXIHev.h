// The select() event set of pool N: the descriptors the pool's contexts watch, a wake-up pipe, the
// id of the context behind each descriptor, and descriptors waiting to be closed by the event
// thread once its select() has returned (so select() never watches a number already reused).
#ifndef KXIHEV_H
#define KXIHEV_H

#include "MyAssert.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSThread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

// One event: filled by KXIHev::WaitEvent, and kept by each context for its watch.
struct KXIHEventReq
{
    SInt32 s32Type;      // 1: a descriptor
    SInt32 s32Handle;    // the descriptor
    UInt32 u32Data;      // id of the watching context
    SInt32 s32ReadCount; // the three counters stay 0
    SInt32 s32WriteCount;
    SInt32 s32ExceptCount;
    SInt32 s32EventBits; // 1 readable, 2 writable
};

template <SInt32 N> class KXIHev
{
  public:
    enum
    {
        kEventTypeFd = 1,
        kReadable = 1,
        kWritable = 2,
    };

    // Clears the sets, the id table and the close list and creates the wake-up pipe; once per pool.
    static void StartEvents()
    {
        OSMutexLocker locker(&Mutex());
        FD_ZERO(&s_fdsWatchRead);
        FD_ZERO(&s_fdsWatchWrite);
        FD_ZERO(&s_fdsReadyRead);
        FD_ZERO(&s_fdsReadyWrite);
        if (s_pu32IdTable == nullptr)
        {
            s_pu32IdTable = new UInt32[FD_SETSIZE];
            s_ps32CloseList = new SInt32[FD_SETSIZE];
        }
        memset(s_pu32IdTable, 0, sizeof(UInt32) * FD_SETSIZE);
        for (int i = 0; i < FD_SETSIZE; ++i)
        {
            s_ps32CloseList[i] = -1;
        }
        int fds[2];
        int err = pipe(fds);
        KX_ASSERTV(err == 0, errno);
        KX_ASSERT(fds[0] < FD_SETSIZE);
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        s_s32PipeRead = fds[0];
        s_s32PipeWrite = fds[1];
        FD_SET(s_s32PipeRead, &s_fdsWatchRead);
        s_s32MaxFd = s_s32PipeRead;
        s_s32ScanPos = 0;
        s_s32NumReady = 0;
        s_s32NumHandedOut = 0;
        s_bScanRead = true;
    }

    // Watches the record's descriptor for the mask (1 readable, 2 writable) and stores the record's
    // id for it. Returns 0, or EMFILE when select() cannot watch the descriptor (negative or at
    // least FD_SETSIZE): such a descriptor never goes into a set.
    static int ModifyWatch(KXIHEventReq* i_pReq, int i_s32Mask)
    {
        int fd = i_pReq->s32Handle;
        if (fd < 0 || fd >= FD_SETSIZE)
        {
            return EMFILE;
        }
        {
            OSMutexLocker locker(&Mutex());
            if (i_s32Mask & kReadable)
            {
                FD_SET(fd, &s_fdsWatchRead);
            }
            else
            {
                FD_CLR(fd, &s_fdsWatchRead);
            }
            if (i_s32Mask & kWritable)
            {
                FD_SET(fd, &s_fdsWatchWrite);
            }
            else
            {
                FD_CLR(fd, &s_fdsWatchWrite);
            }
            if (fd > s_s32MaxFd)
            {
                s_s32MaxFd = fd;
            }
            KX_ASSERT(i_pReq->u32Data != 0);
            s_pu32IdTable[fd] = i_pReq->u32Data;
        }
        WakeUp();
        return 0;
    }

    // Stops watching the descriptor (an event already found for it is dropped) and leaves it to the
    // event thread to close.
    static int RemoveWatch(int i_s32Fd)
    {
        if (i_s32Fd < 0 || i_s32Fd >= FD_SETSIZE)
        {
            return EMFILE;
        }
        {
            OSMutexLocker locker(&Mutex());
            FD_CLR(i_s32Fd, &s_fdsWatchRead);
            FD_CLR(i_s32Fd, &s_fdsWatchWrite);
            FD_CLR(i_s32Fd, &s_fdsReadyRead);
            FD_CLR(i_s32Fd, &s_fdsReadyWrite);
            s_pu32IdTable[i_s32Fd] = 0;
            if (i_s32Fd == s_s32MaxFd)
            {
                while (s_s32MaxFd > 0 && !FD_ISSET(s_s32MaxFd, &s_fdsWatchRead) &&
                       !FD_ISSET(s_s32MaxFd, &s_fdsWatchWrite))
                {
                    --s_s32MaxFd;
                }
            }
            int i = 0;
            while (i < FD_SETSIZE && s_ps32CloseList[i] != -1)
            {
                ++i;
            }
            KX_ASSERT(i < FD_SETSIZE);
            s_ps32CloseList[i] = i_s32Fd;
        }
        WakeUp();
        return 0;
    }

    // Event thread only. Returns 0 with one ready descriptor in the record, EINTR (4) when the
    // caller should call again, or a negative value (errno set) when select() failed. Readable
    // descriptors are handed out first in ascending order, then writable ones, before the next
    // select(); a handed-out descriptor is not watched again until its context asks.
    static int WaitEvent(KXIHEventReq* o_pReq)
    {
        if (s_s32NumHandedOut < s_s32NumReady)
        {
            OSMutexLocker locker(&Mutex());
            if (s_bScanRead)
            {
                while (!FD_ISSET(s_s32ScanPos, &s_fdsReadyRead) && s_s32ScanPos < s_s32MaxFd)
                {
                    ++s_s32ScanPos;
                }
                if (FD_ISSET(s_s32ScanPos, &s_fdsReadyRead))
                {
                    FD_CLR(s_s32ScanPos, &s_fdsReadyRead);
                    return HandOut(o_pReq, s_s32ScanPos, kReadable);
                }
                s_bScanRead = false;
                s_s32ScanPos = 0;
            }
            while (!FD_ISSET(s_s32ScanPos, &s_fdsReadyWrite) && s_s32ScanPos < s_s32MaxFd)
            {
                ++s_s32ScanPos;
            }
            if (FD_ISSET(s_s32ScanPos, &s_fdsReadyWrite))
            {
                FD_CLR(s_s32ScanPos, &s_fdsReadyWrite);
                return HandOut(o_pReq, s_s32ScanPos, kWritable);
            }
            // The rest was removed after select() found it.
            KX_ASSERT(s_s32NumReady > 0);
            s_s32NumHandedOut = s_s32NumReady;
        }
        if (s_s32NumHandedOut > 0)
        {
            OSMutexLocker locker(&Mutex());
            s_s32NumReady = 0;
            s_s32NumHandedOut = 0;
            s_s32ScanPos = 0;
            s_bScanRead = true;
        }
        for (;;)
        {
            // select() runs without the mutex, on copies of the watch sets.
            fd_set fdsRead;
            fd_set fdsWrite;
            int s32MaxFd;
            {
                OSMutexLocker locker(&Mutex());
                fdsRead = s_fdsWatchRead;
                fdsWrite = s_fdsWatchWrite;
                s32MaxFd = s_s32MaxFd;
            }
            OSThread::ThreadYield();
            struct timeval tv = {15, 0};
            int n = select(s32MaxFd + 1, &fdsRead, &fdsWrite, nullptr, &tv);
            if (n < 0)
            {
                if (errno == EBADF || errno == EINTR)
                {
                    continue;
                }
                return n;
            }
            if (n > 0 && TakeReady(&fdsRead, &fdsWrite, s32MaxFd) > 0)
            {
                return EINTR;
            }
        }
    }

    // The id stored for a descriptor (0: none).
    static UInt32 GetId(int i_s32Fd)
    {
        OSMutexLocker locker(&Mutex());
        return (i_s32Fd >= 0 && i_s32Fd < FD_SETSIZE && s_pu32IdTable) ? s_pu32IdTable[i_s32Fd] : 0;
    }

  private:
    static OSMutex& Mutex()
    {
        static OSMutex* s_pMutex = new OSMutex();
        return *s_pMutex;
    }

    static void WakeUp()
    {
        ssize_t n = write(s_s32PipeWrite, "p", 1);
        KX_ASSERTV(n == 1, errno);
    }

    // Under the mutex.
    static int HandOut(KXIHEventReq* o_pReq, int i_s32Fd, int i_s32Bits)
    {
        KX_ASSERT(i_s32Fd >= 0 && i_s32Fd < FD_SETSIZE);
        memset(o_pReq, 0, sizeof(*o_pReq));
        o_pReq->s32Type = kEventTypeFd;
        o_pReq->s32Handle = i_s32Fd;
        o_pReq->s32EventBits = i_s32Bits;
        o_pReq->u32Data = s_pu32IdTable[i_s32Fd];
        ++s_s32ScanPos;
        ++s_s32NumHandedOut;
        FD_CLR(i_s32Fd, &s_fdsWatchRead);
        FD_CLR(i_s32Fd, &s_fdsWatchWrite);
        return 0;
    }

    // Keeps of select()'s answer what is still watched (a descriptor removed while select() ran
    // gives no event), empties the pipe and closes the descriptors left for it. Returns the number
    // of descriptors to hand out.
    static int TakeReady(fd_set* i_pRead, fd_set* i_pWrite, int i_s32MaxFd)
    {
        OSMutexLocker locker(&Mutex());
        FD_ZERO(&s_fdsReadyRead);
        FD_ZERO(&s_fdsReadyWrite);
        int n = 0;
        for (int fd = 0; fd <= i_s32MaxFd; ++fd)
        {
            if (FD_ISSET(fd, i_pRead) && FD_ISSET(fd, &s_fdsWatchRead))
            {
                FD_SET(fd, &s_fdsReadyRead);
                ++n;
            }
            if (FD_ISSET(fd, i_pWrite) && FD_ISSET(fd, &s_fdsWatchWrite))
            {
                FD_SET(fd, &s_fdsReadyWrite);
                ++n;
            }
        }
        if (FD_ISSET(s_s32PipeRead, &s_fdsReadyRead))
        {
            char buf[4096];
            (void)!read(s_s32PipeRead, buf, sizeof(buf));
            FD_CLR(s_s32PipeRead, &s_fdsReadyRead);
            --n;
            for (int i = 0; i < FD_SETSIZE && s_ps32CloseList[i] != -1; ++i)
            {
                close(s_ps32CloseList[i]);
                s_ps32CloseList[i] = -1;
            }
        }
        s_s32NumReady = n > 0 ? n : 0;
        return n;
    }

    static inline fd_set s_fdsWatchRead;
    static inline fd_set s_fdsWatchWrite;
    static inline fd_set s_fdsReadyRead; // what select() found, still to hand out
    static inline fd_set s_fdsReadyWrite;
    static inline UInt32* s_pu32IdTable = nullptr;
    static inline SInt32* s_ps32CloseList = nullptr;
    static inline int s_s32PipeRead = -1;
    static inline int s_s32PipeWrite = -1;
    static inline int s_s32MaxFd = 0;
    static inline int s_s32ScanPos = 0;
    static inline int s_s32NumReady = 0;
    static inline int s_s32NumHandedOut = 0;
    static inline bool s_bScanRead = true;
};

#endif
