// Listening stream socket: accepts every waiting connection when readable and hands each one to
// the task and socket that GetSessionTask supplies; that socket then signals its task when readable.
#ifndef TCPLISTENERSOCKET_H
#define TCPLISTENERSOCKET_H

#include "LimitedLine.h"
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

    // Keeps that many descriptors for the program's own work (0, the default: none): no connection is
    // accepted while the next descriptor would be among the last ones below the descriptor limit or
    // FD_SETSIZE, whichever is lower. The connections wait in the listen queue meanwhile, which costs
    // the program nothing and lets them in, oldest first, as places come free; closing each at once
    // would take a descriptor of the reserve for every refusal and answer a host that reconnects in a
    // loop as fast as it asks. Call before asking for EV_RE.
    void SetReserve(UInt32 i_u32Descriptors) { fReserve = i_u32Descriptors; }

    // Test seam: the least time between two warnings of a kind (LimitedLine::kEveryMs unless set). Call
    // before asking for EV_RE.
    void SetLineEveryMs(SInt64 i_s64Ms);

    // Supplies the task for an accepted connection and, in o_ppSocket, the socket that takes it
    // (a TCPSocket without descriptor). Returning null refuses the connection (it is closed).
    virtual Task* GetSessionTask(TCPSocket** o_ppSocket) = 0;

    // Accepts on the event thread, then asks for the next readable event.
    void ProcessEvent(int i_s32EventBits) override;

    enum : SInt64
    {
        kAcceptPauseMs = 100, // after an accept failed for want of descriptors or memory
    };

  private:
    enum
    {
        kListenQueueLength = 128,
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

    enum PauseKind
    {
        kFailed,  // accept failed (out of descriptors or memory)
        kReserve, // the next descriptor is one of those kept for the program
    };

    // The next descriptor the process would get; -1 when it has none left.
    int NextDescriptor();
    // True when the next descriptor is one of the reserve (never with no reserve): accepting pauses.
    bool WithinReserve(int* o_ps32Next, int* o_ps32Ceiling);
    // Accepting stops for kAcceptPauseMs; the connections wait in the listen queue meanwhile.
    void PauseAccepting(PauseKind i_eKind, int i_s32Value, int i_s32Ceiling);
    void WritePauseLine(PauseKind i_eKind, int i_s32Value, int i_s32Ceiling, UInt32 i_u32Count);
    void Refuse(int i_s32Fd);

    UInt32 fReserve = 0;
    ResumeTask* fResumeTask = nullptr; // made by the first pause (event thread)
    // The rest is the event thread's.
    bool fPaused = false; // accepting is paused; cleared by the next accept
    bool fTold = false;   // the pause has been told in the log, so its end is told too
    // Each kind of warning at most once a minute.
    LimitedLine fFailedLine;
    LimitedLine fReserveLine;
    LimitedLine fRefusedLine;
};

#endif
