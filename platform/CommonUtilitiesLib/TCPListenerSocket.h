// Listening stream socket: accepts every waiting connection when readable and hands each one to
// the task and socket that GetSessionTask supplies; that socket then signals its task when readable.
#ifndef TCPLISTENERSOCKET_H
#define TCPLISTENERSOCKET_H

#include "TCPSocket.h"

class TCPListenerSocket : public TCPSocket
{
  public:
    TCPListenerSocket() : TCPSocket(nullptr, kNonBlockingSocketType) {}
    // Stops the accept loop (waits for one in progress). A derived class should call Cleanup() in
    // its own destructor too, so that no accept calls its GetSessionTask while it is being destroyed.
    ~TCPListenerSocket() override { Cleanup(); }

    // Opens, sets address reuse, binds and listens. Ask for EV_RE afterwards to start accepting.
    OS_Error Initialize(UInt32 i_u32Addr, UInt16 i_u16Port);

    // Supplies the task for an accepted connection and, in o_ppSocket, the socket that takes it
    // (a TCPSocket without descriptor). Returning null refuses the connection (it is closed).
    virtual Task* GetSessionTask(TCPSocket** o_ppSocket) = 0;

    // Accepts on the event thread, then asks for the next readable event.
    void ProcessEvent(int i_s32EventBits) override;

  private:
    enum
    {
        kListenQueueLength = 128,
    };
};

#endif
