// Listening stream socket of the library.
#include "TCPListenerSocket.h"

#include "OSThread.h"

#include <cerrno>
#include <cstdio>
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
                // Out of descriptors: the connection stays queued; try again a little later.
                fprintf(stderr, "TCPListenerSocket accept failed, errno=%d --[%s:%u]\n", err,
                        "TCPListenerSocket.cpp", (unsigned)__LINE__);
                OSThread::Sleep(100);
            }
            break;
        }
        if (fd >= FD_SETSIZE)
        {
            fprintf(stderr,
                    "TCPListenerSocket refused connection on descriptor %d: select() watches only 0 to %d "
                    "--[%s:%u]\n",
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
