// IPv4 socket bound to a task and to the library's event loop: when the socket is ready, its task
// is signalled with Task::kReadEvent. Addresses and ports are in host order; errors are errno values.
#ifndef SOCKET_H
#define SOCKET_H

#include "EventContext.h"
#include "OSHeaders.h"
#include "Task.h"

#include <netinet/in.h>
#include <sys/uio.h>

class Socket : public EventContext
{
  public:
    enum : UInt32
    {
        kNonBlockingSocketType = 0x1,
    };

    // Creates the socket event thread, once; StartThread starts it, once.
    static void Initialize();
    static void StartThread();
    static EventThread* GetEventThread() { return sEventThread; }
    static EventThread* sEventThread;

    Socket(Task* i_pNotifyTask, UInt32 i_u32Flags);
    ~Socket() override = default;

    // Creates an AF_INET socket of the type; refused (EMFILE) when select() could not watch it.
    OS_Error Open(int i_s32Type);
    OS_Error Bind(UInt32 i_u32Addr, UInt16 i_u16Port);

    void ReuseAddr();
    void NoDelay();
    // Keep-alive probes: idle seconds before the first, seconds between probes, probes before giving up.
    void KeepAlive(SInt32 i_s32IdleSec, SInt32 i_s32IntervalSec, SInt32 i_s32Count);
    void SetSocketBufSize(UInt32 i_u32Size);
    OS_Error SetSocketRcvBufSize(UInt32 i_u32Size);

    // ENOTCONN (107) when not connected; a peer that closed gives ENOTCONN from then on. EAGAIN
    // keeps the connection, any other error ends it. Sending never raises SIGPIPE.
    OS_Error Send(const char* i_pData, UInt32 i_u32Length, UInt32* o_pu32Sent);
    // The same for several blocks in one call, taken in order.
    OS_Error SendV(const struct iovec* i_pVec, UInt32 i_u32Count, UInt32* o_pu32Sent);
    OS_Error Read(void* o_pBuffer, UInt32 i_u32Size, UInt32* o_pu32Received);

    Bool16 IsConnected() const { return (fState & kConnected) != 0; }
    Bool16 IsBound() const { return (fState & kBound) != 0; }
    UInt32 GetLocalAddr() const { return ntohl(fLocalAddr.sin_addr.s_addr); }
    UInt16 GetLocalPort() const { return ntohs(fLocalAddr.sin_port); }

  protected:
    enum : UInt32
    {
        kBound = 0x4,
        kConnected = 0x8,
    };

    UInt32 fState;
    struct sockaddr_in fLocalAddr;

  private:
    // A failed send or receive: any error but EAGAIN ends the connection; returns the error.
    OS_Error EndOnError(int i_nErr);
};

#endif
