// The control API server on 127.0.0.1:37000: the server task with its listener, one client task per
// connection cutting its byte stream into frames, and the broadcast of every outgoing frame (reply or
// event) to every connected client.
#ifndef CASTORSERVER_H
#define CASTORSERVER_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "TCPListenerSocket.h"
#include "TCPSocket.h"
#include "Task.h"

#include <list>
#include <string>

class CCastorer;

enum : UInt32
{
    DYNAMIC_BUFFER_MAX = 0x200000, // content limit of one buffer
    DYNAMIC_BUFFER_STEP = 0x20000, // initial capacity and growth step
};

// A named growable byte buffer of at most 2 MiB; it never shrinks.
class CDynamicBuffer
{
  public:
    CDynamicBuffer(UInt32 i_u32Capacity, const char* i_pszName);
    ~CDynamicBuffer();
    CDynamicBuffer(const CDynamicBuffer&) = delete;
    CDynamicBuffer& operator=(const CDynamicBuffer&) = delete;

    // False, appending nothing, when the content would pass 2 MiB.
    bool Append(const char* i_pData, UInt32 i_u32Len);
    const char* GetBuffer() const { return m_pData; }
    UInt32 GetLength() const { return m_u32Length; }
    UInt32 GetCapacity() const { return m_u32Capacity; }
    UInt32 GetFree() const { return DYNAMIC_BUFFER_MAX - m_u32Length; }
    // Drops the first bytes.
    void Consume(UInt32 i_u32Len);
    void Clear() { m_u32Length = 0; }

  private:
    char m_szName[128];
    char* m_pData;
    UInt32 m_u32Capacity;
    UInt32 m_u32Length;
};

// One API connection: reads request frames into its receive buffer and hands each complete one to the
// server; sends what the broadcast put in its send buffer. Runs on the library's task threads and
// deletes itself when the connection closes.
class CCastorCli : public Task
{
  public:
    enum : UInt32
    {
        kSendEvent = 0x20,
        kReadBlock = 4096,
        kMaxReadsPerRun = 12,
    };

    CCastorCli();
    ~CCastorCli() override;

    SInt64 Run() override;
    // Queues bytes for sending by the client's own run (any thread).
    void Send(const char* i_pData, UInt32 i_u32Len);
    // Queues bytes and sends what the socket takes right away; the client's run sends the rest.
    void SendNow(const char* i_pData, UInt32 i_u32Len);
    TCPSocket* GetSocket() { return &m_objSocket; }

  private:
    void ReadFrames();
    // Cuts the complete frames off the front of the receive buffer and hands them on.
    void CutFrames();
    void AppendReceived(const char* i_pData, UInt32 i_u32Len);
    void AppendToSend(const char* i_pData, UInt32 i_u32Len);
    // Socket state and I/O are taken under m_mtxSend: the server thread may send at the same time.
    bool IsConnected();
    // Sends what the socket takes; true when bytes are left.
    bool Flush();
    bool FlushLocked();

    OSMutex m_mtxSend;
    TCPSocket m_objSocket;
    CDynamicBuffer m_objSendBuf;
    CDynamicBuffer m_objRecvBuf;
    char m_achReadBlock[kReadBlock];
    bool m_bSendDropping;
    int m_s32Watching; // the events asked for and not yet delivered (0: none)
};

// The listening socket: asks the server for a client task per accepted connection.
class CCastorSrvListener : public TCPListenerSocket
{
  public:
    ~CCastorSrvListener() override = default;
    Task* GetSessionTask(TCPSocket** o_ppSocket) override { return NewClientTask(o_ppSocket); }
    // A new client task and its socket; null (the connection is closed) when the cap is reached.
    Task* NewClientTask(TCPSocket** o_ppSocket);
};

// The API server task (pool 1): binds, retries a failed bind every 2 seconds, and sends queued frames
// to every client, one frame per run.
class CCastorServer : public KXIHTask<1>
{
  public:
    enum : UInt32
    {
        kSendEvent = 0x20,
        kRetrySec = 2,
        kMaxClients = 256, // keeps descriptors far below what select() can watch
        kSendNowClients = 2,
    };

    // Creates the server, binds 127.0.0.1:37000 and initialises the system manager.
    static void Init();
    // Queues a copy of an encoded frame for every client; dropped when there is no server.
    static void PostRspMsg(const char* i_pData, UInt32 i_u32Len);
    // Hands a complete request frame to the request controller, made on the first frame.
    static void OnReqMsg(const char* i_pData, UInt32 i_u32Len);
    // Client list; NewClient refuses (false) when kMaxClients are connected.
    static bool NewClient(CCastorCli* i_pClient);
    static void RemoveClient(CCastorCli* i_pClient);
    static UInt32 GetClientCount();

    SInt64 Run() override;
    bool Bind(const std::string& i_strAddr, UInt16 i_u16Port);

  private:
    struct T_OutFrame
    {
        std::string strData;
    };

    CCastorServer();
    ~CCastorServer() override;
    bool Listen();
    void SendToClients();

    UInt32 m_u32Addr;
    UInt16 m_u16Port;
    OSMutex m_mtxQueue;
    KXIHSecTimeoutTask<1>* m_pRetryTimer;
    std::list<T_OutFrame> m_lstOutFrames;
    CCastorer* m_pCastorer;
    CCastorSrvListener* m_pListener;
};

#endif
