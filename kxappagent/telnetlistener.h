// The agent's Telnet port: every client is a second panel. Its lines are parsed like the serial
// line's, and every line sent to the panel goes to every client as well. No greeting, no login.
#ifndef TELNETLISTENER_H
#define TELNETLISTENER_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "LimitedLine.h"
#include "OSMutex.h"
#include "TCPListenerSocket.h"
#include "TCPSocket.h"
#include "Task.h"
#include "dynamicbuffer.h"
#include "msghandler.h"

#include <atomic>
#include <list>
#include <string>
#include <vector>

class CTelnetChannel;

class CTelnetListener : public TCPListenerSocket
{
  public:
    enum : UInt32
    {
        // The connections one address may hold. A client standing in for the panel needs one; the bound
        // keeps one host from taking every descriptor that select() can watch, so others still get in.
        kMaxPerAddress = 64,

        // Descriptors kept for the agent's own work (the front-end link, a new listener, the log's
        // roll-over): the port takes no connection that would leave fewer free below the descriptor
        // limit or what select() watches, so the link can always reconnect.
        kReserve = 8,
    };

    CTelnetListener() = default;
    ~CTelnetListener() override { Cleanup(); }
    // Accepts, then hands the new channels their connections, or closes those whose address already
    // holds kMaxPerAddress.
    void ProcessEvent(int i_s32EventBits) override;
    Task* MakeChannelTask(TCPSocket** o_ppSocket);
    Task* GetSessionTask(TCPSocket** o_ppSocket) override { return MakeChannelTask(o_ppSocket); }

  private:
    void LogRefused(CTelnetChannel* i_pChannel);

    std::vector<CTelnetChannel*> m_vecAccepted; // made by the current event (event thread only)
    LimitedLine m_refusedLine;                  // at most one refusal line a minute (event thread only)
};

class CTelnetServer : public KXIHTask<1>
{
  public:
    enum : UInt32
    {
        kWriteEvent = 0x20,
        kSockBufSize = 4194304,
        kRebindSec = 2,
    };

    CTelnetServer();
    ~CTelnetServer() override;

    int Init(RecvCallback i_pfnCallback, const char* i_pszIp, UInt16 i_u16Port);
    int Bind();
    void Rebind();
    void Queue(const std::string& i_strText);
    void SendPending();
    SInt64 Run() override;

  private:
    UInt32 m_u32Addr;
    UInt16 m_u16Port;
    OSMutex m_mtx; // the pending texts
    KXIHSecTimeoutTask<1>* m_pRebindTimer;
    std::list<std::string> m_listPending;
    CTelnetListener* m_pListener;
    RecvCallback m_pfnCallback;
};

class CTelnetChannel : public Task
{
  public:
    enum : UInt32
    {
        kWriteEvent = 0x20,
        kReadSize = 4096,
        kMaxReads = 12,
    };

    explicit CTelnetChannel(RecvCallback i_pfnCallback);
    ~CTelnetChannel() override;

    TCPSocket* GetSocket() { return &m_socket; }
    // The listener has set up the connection: from now on the channel reads, sends and may close.
    // Called on the event thread once the accept is complete.
    void Attached();
    bool IsAttached();
    void Send(const char* i_pData, UInt32 i_u32Length);
    void Close();
    SInt64 Run() override;
    // The bytes held without a line end, as counted against the input bound.
    UInt32 GetHeld() const { return m_u32Held.load(); }
    // The holdings of all connections passed the bound while this one held more than its share: the
    // channel, already off the list, closes. Called under the channel-list mutex.
    void Evict(UInt32 i_u32Share);

  private:
    // Counts the receive buffer against the input bound after its lines were delivered; false when
    // the connection was closed for passing its share.
    bool HoldInput();
    // One log line for the connection, whoever closes it first.
    void LogClosed(UInt32 i_u32Held, UInt32 i_u32Share);

    OSMutex m_mtx; // the send buffer and m_bAttached
    bool m_bAttached;
    TCPSocket m_socket;
    CDynamicBuffer m_sendBuf;
    CDynamicBuffer m_recvBuf;
    char m_aReadBuf[kReadSize];
    RecvCallback m_pfnCallback;
    std::atomic<UInt32> m_u32Held;
    std::atomic<bool> m_bLogged;
};

// The listen address of the port: the key "kxappagent.telnet_address" of the file when it holds a
// dotted IPv4 address, else 127.0.0.1 (only local clients may stand in for the panel).
std::string ReadTelnetAddress(const char* i_pszConfPath);

void StartTelnetServer(RecvCallback i_pfnCallback, const char* i_pszIp);
void BroadcastPanelMsg(const std::string& i_strText);
CTelnetChannel* CreateTelnetChannel();
void RemoveTelnetChannel(CTelnetChannel* i_pChannel);
// True when the channel's address holds fewer than CTelnetListener::kMaxPerAddress other attached
// connections.
bool AdmitTelnetChannel(CTelnetChannel* i_pChannel);

#endif
