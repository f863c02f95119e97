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

#include <atomic>
#include <list>
#include <string>
#include <vector>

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
    // Exchanges the content (bytes, capacity, length) with another buffer; the names stay.
    void Swap(CDynamicBuffer& io_objOther);

  private:
    char m_szName[128];
    char* m_pData;
    UInt32 m_u32Capacity;
    UInt32 m_u32Length;
};

// One API connection: reads request frames into its receive buffer and hands each complete one to the
// server; sends what the broadcast put in its send buffer. Runs on the library's task threads and
// deletes itself when the connection closes.
//
// Send path. Three buffers: the receive buffer (the client's own run only), the send buffer (frames
// queued by the broadcast, under m_mtxSend) and the sending buffer m_objOutBuf (bytes taken out of the
// send buffer, owned by whichever thread holds m_bSending, so frames can be queued while send() runs).
// - Who sends: one thread at a time, the one that set m_bSending under m_mtxSend: the client's own run,
//   or the server task in SendNow (with two clients or fewer, which saves a thread hop per reply). A
//   thread that finds m_bSending set leaves its bytes to the sender, whose loop takes the send buffer
//   again before it clears m_bSending (TakeQueued, under m_mtxSend): a queued frame is never stranded.
// - When a wake-up is needed: only when a frame lands on an idle client (nothing queued, nothing unsent,
//   nobody sending; AppendToSend). Otherwise a sender is at work, or m_u32Unsent bytes wait for a
//   writable watch that the last run asked for, and that run or watch takes the new frame too.
// - A full socket: the sender keeps the rest in m_objOutBuf (m_u32Unsent counts it against the 2 MiB
//   limit) and clears m_bSending; its run (SendNow signals it) asks for the writable event.
// - Before the connection is attached a run does nothing; Attached() signals the run, which then sends
//   what the broadcast queued meanwhile. m_mtxSocket orders the socket calls of the two senders.
class CCastorCli : public Task
{
  public:
    enum : UInt32
    {
        kSendEvent = 0x20,
        kResumeEvent = 0x40, // the request queue drained: read again
        kReadBlock = 4096,
        kMaxReadsPerRun = 12,
    };

    CCastorCli();
    ~CCastorCli() override;

    SInt64 Run() override;
    // The library has attached the accepted connection to the socket: from now on the client reads,
    // sends and may close. Called by the listener on the event thread.
    void Attached();
    // Queues bytes for sending by the client's own run (any thread).
    void Send(const char* i_pData, UInt32 i_u32Len);
    // Queues bytes and sends what the socket takes right away; the client's run sends the rest.
    void SendNow(const char* i_pData, UInt32 i_u32Len);
    TCPSocket* GetSocket() { return &m_objSocket; }
    // Reading stopped because the request queue was full (any thread).
    bool IsReadPaused() const { return m_bReadPaused.load(); }

  private:
    // False (and reading pauses) while the request queue is full. A client that pauses checks again
    // after it says so, and the controller resumes the paused clients after the queue drained, so no
    // client stays paused on an empty queue.
    bool MayHandOn();
    void ReadFrames();
    // Cuts the complete frames off the front of the receive buffer and hands them on.
    void CutFrames();
    void AppendReceived(const char* i_pData, UInt32 i_u32Len);
    // Under m_mtxSend; true when nobody will send the bytes unless the run is signalled.
    bool AppendToSend(const char* i_pData, UInt32 i_u32Len);
    // False until the connection is attached.
    bool IsConnected();
    // Sends what is queued until nothing is left or the socket is full; true when bytes wait for room.
    // One thread sends at a time; a thread that finds another sending leaves the bytes to it.
    bool Flush();
    // Under m_mtxSend: moves the queued bytes to the sending buffer; false (and sending ends) when
    // there are none.
    bool TakeQueued();

    OSMutex m_mtxSend;   // the send buffer, m_u32Unsent and m_bSending
    OSMutex m_mtxSocket; // the socket's calls: the sending thread may not be the client's own run
    bool m_bAttached;    // under m_mtxSocket
    TCPSocket m_objSocket;
    CDynamicBuffer m_objSendBuf;
    CDynamicBuffer m_objRecvBuf;
    // Bytes taken out of the send buffer for sending: owned by the thread that is sending, so that
    // frames can be appended to the send buffer while send() runs.
    CDynamicBuffer m_objOutBuf;
    UInt32 m_u32Unsent; // what the sending buffer still holds; counts against the 2 MiB limit
    bool m_bSending;
    char m_achReadBlock[kReadBlock];
    bool m_bSendDropping;
    int m_s32Watching; // the events asked for and not yet delivered (0: none); the listener asks first
    std::atomic<bool> m_bReadPaused;
};

// The listening socket: asks the server for a client task per accepted connection.
class CCastorSrvListener : public TCPListenerSocket
{
  public:
    ~CCastorSrvListener() override { Cleanup(); }
    // Accepts, then tells the new clients that their connections are attached.
    void ProcessEvent(int i_s32EventBits) override;
    Task* GetSessionTask(TCPSocket** o_ppSocket) override { return NewClientTask(o_ppSocket); }
    // A new client task and its socket; null (the connection is closed) when the cap is reached.
    Task* NewClientTask(TCPSocket** o_ppSocket);

  private:
    // Made by the accepts of the current event (event thread only). A new client is in the client
    // list before the library attaches its connection, so a broadcast may reach it first.
    std::vector<CCastorCli*> m_vecAccepted;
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
    // The request queue is above its high mark: clients are not read (any thread).
    static bool IsReqQueueFull();
    // The request queue drained: every paused client reads again (the controller's thread).
    static void ResumeReading();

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
    // Takes the oldest queued frame and hands it to every client, in list order.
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
