// Datagram socket of the library: receive with the sender's address, send to an address, multicast.
#ifndef UDPSOCKET_H
#define UDPSOCKET_H

#include "Socket.h"

#include <sys/socket.h>

class UDPSocket : public Socket
{
  public:
    UDPSocket(Task* i_pNotifyTask = nullptr, UInt32 i_u32Flags = kNonBlockingSocketType);
    // Stops the watch (waits for an event being delivered) while the object is still whole: the event
    // thread may be about to call ProcessEvent. A class that overrides ProcessEvent does the same in
    // its own destructor.
    ~UDPSocket() override { Cleanup(); }

    using Socket::Open;
    OS_Error Open() { return Socket::Open(SOCK_DGRAM); }

    // One datagram of at most the size; EAGAIN when none is waiting on a non-blocking socket.
    OS_Error RecvFrom(UInt32* o_pu32RemoteAddr, UInt16* o_pu16RemotePort, void* o_pBuffer, UInt32 i_u32Size,
                      UInt32* o_pu32Length);
    OS_Error SendTo(UInt32 i_u32RemoteAddr, UInt16 i_u16RemotePort, const void* i_pData, UInt32 i_u32Length);

    OS_Error JoinMulticast(UInt32 i_u32Group, UInt32 i_u32InterfaceAddr);
    OS_Error LeaveMulticast(UInt32 i_u32Group, UInt32 i_u32InterfaceAddr);
    OS_Error SetMulticastInterface(UInt32 i_u32InterfaceAddr);

  private:
    struct sockaddr_in fMsgAddr; // sender of the last datagram
};

#endif
