// Listening stream socket: accepts every waiting connection when readable and hands each one to
// the task and socket that GetSessionTask supplies; that socket then signals its task when readable.
#ifndef TCPLISTENERSOCKET_H
#define TCPLISTENERSOCKET_H

#include "OSMutex.h"
#include "TCPSocket.h"

class TCPListenerSocket : public TCPSocket
{
  public:
    TCPListenerSocket() : TCPSocket(nullptr, kNonBlockingSocketType) {}
    // Stops the accept loop (waits for one in progress). A derived class should call Cleanup() in
    // its own destructor too, so that no accept calls its GetSessionTask while it is being destroyed.
    ~TCPListenerSocket() override { Cleanup(); }
    // Stops a pause's timer (waits for its resume in progress), then the socket as the event core does.
    void Cleanup();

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
        kAcceptPauseMs = 100, // after an accept failed for want of descriptors or memory
    };

    // Asks for the listener's next readable event once a pause has passed, on a pool thread.
    class ResumeTask : public Task
    {
      public:
        explicit ResumeTask(TCPListenerSocket* i_pListener) : fListener(i_pListener) {}
        SInt64 Run() override;
        // The listener is going away: no resume touches it any more, and the task ends.
        void Detach();
        enum : UInt32
        {
            kPauseEvent = 0x100,
        };

      private:
        OSMutex fMutex;
        TCPListenerSocket* fListener; // under fMutex
    };

    // Accepting stops for kAcceptPauseMs; the connections wait in the listen queue meanwhile.
    void PauseAccepting(int i_s32Error);

    ResumeTask* fResumeTask = nullptr; // made by the first pause (event thread)
    bool fPaused = false;              // a failure was logged; cleared by the next accept (event thread)
};

#endif
