// Stream socket of the library: connects out, or carries a connection a listener accepted.
#ifndef TCPSOCKET_H
#define TCPSOCKET_H

#include "Socket.h"

#include <sys/socket.h>

class TCPSocket : public Socket
{
  public:
    TCPSocket(Task* i_pNotifyTask = nullptr, UInt32 i_u32Flags = kNonBlockingSocketType);
    // Stops the watch (waits for an event being delivered) while the object is still whole: the event
    // thread may be about to call ProcessEvent. A class that overrides ProcessEvent does the same in
    // its own destructor.
    ~TCPSocket() override { Cleanup(); }

    using Socket::Open;
    OS_Error Open() { return Socket::Open(SOCK_STREAM); }

    // Marks the socket connected whatever the outcome (EINPROGRESS, 115, while it is being made);
    // Send and Read tell later whether it came about.
    OS_Error Connect(UInt32 i_u32RemoteAddr, UInt16 i_u16RemotePort);

    // Takes an accepted connection: non-blocking, connected, with its addresses.
    void Set(int i_s32FileDesc, const struct sockaddr_in* i_pRemoteAddr);

    UInt32 GetRemoteAddr() const { return ntohl(fRemoteAddr.sin_addr.s_addr); }
    UInt16 GetRemotePort() const { return ntohs(fRemoteAddr.sin_port); }

  protected:
    struct sockaddr_in fRemoteAddr;
};

#endif
