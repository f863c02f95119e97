// The task of one legacy-path call (pool 100): owns the call's UDP socket to the legacy command channel,
// sends the command, parses the tagged reply datagrams and ends the exchange on the final answer, a
// socket error, a channel nobody listens on or 8 s without an answer.
#ifndef UDPTASK_H
#define UDPTASK_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "KXIHUDPSocket.h"
#include "kxcmdhandler.h"

#include <string>

class CUDPClientTask : public KXIHTask<kLegacyPool>
{
  public:
    enum : UInt32
    {
        kSendEvent = 0x20,
    };
    // The legacy command channel.
    static const UInt32 kChannelAddr = 0x7F000001; // 127.0.0.1
    static const UInt16 kChannelPort = 7441;
    static const UInt32 kTimeoutSec = 8;
    static const UInt32 kMaxDatagram = 65536;
    // Receive buffer of the call's socket: the answers of the largest command (1,024 receivers).
    static const int kRecvBufBytes = 4 * 1024 * 1024;
    // After sending, the task first waits on its socket itself this long: most exchanges end within
    // it, without a hand-over through the pool's event thread. Later answers come through the event.
    static const int kDirectWaitMs = 20;

    // Armed at once: the first deadline is 8 s from now.
    explicit CUDPClientTask(CKxCmdHandler* i_pCmdHandler);
    ~CUDPClientTask() override = default;

    SInt64 Run() override;

    static Bool16 IsRQ31Name(const std::string& i_strName);

  private:
    void OnStart();
    void SetRecvBuffer();
    void OnReadable();
    // Takes every datagram waiting, until none is left or the exchange has ended.
    void DrainSocket();
    void OnSend();
    // Waits on the socket and takes the answers, at most kDirectWaitMs or until the exchange ends.
    void WaitForAnswers();
    void WatchSocket();
    void OnTimeout();
    // Ends the exchange with what arrived so far, as 8 s of silence do.
    void EndSilent();
    void HandleDatagram(const std::string& i_strData);
    void HandleFinal(const std::string& i_strText);
    void BuildReconnectMsg();
    // Hands the reply to the caller. After this the context belongs to the caller again and is never
    // touched by this task, which deletes itself when the run ends.
    void EndExchange();

    // Declared in this order so that the time-out registration goes first, then the socket.
    KXIHUDPSocket<kLegacyPool> m_UDPSocket;
    KXIHSecTimeoutTask<kLegacyPool> m_Timeout;
    CKxCmdHandler* m_pCmdHandler;
    Bool16 m_bStarted;
    Bool16 m_bEnded;
    Bool16 m_bWatching; // the readable event was asked for
};

#endif
