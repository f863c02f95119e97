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
#include "TimeoutTask.h"

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CCastorer;
class CCastorCli;

// A client's socket: a read event is taken on the event thread itself when the client's run is free,
// which saves the thread hop to a task thread per request; otherwise the run is signalled as usual.
class CCastorCliSocket : public TCPSocket
{
  public:
    explicit CCastorCliSocket(CCastorCli* i_pClient);
    void ProcessEvent(int i_s32EventBits) override;

  private:
    CCastorCli* m_pClient;
};

enum : UInt32
{
    DYNAMIC_BUFFER_MAX = 0x200000, // content limit of one buffer
    DYNAMIC_BUFFER_STEP = 0x20000, // initial capacity; it doubles as needed
};

// A named growable byte buffer of at most 2 MiB; it grows by doubling and never shrinks.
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

// One reply or event frame, shared by every client it is queued for.
typedef std::shared_ptr<const std::string> T_SharedFrame;

// One API connection: reads request frames into its receive buffer and hands each complete one to the
// server; sends the frames the broadcast queued for it. Runs on the library's task threads and deletes
// itself when the connection closes.
//
// Send path. The broadcast queues a reference to each frame (m_dqSend, under m_mtxSend); the bytes are
// never copied per client. At most 2 MiB of unsent frames wait; a frame past that is lost whole.
// - Who sends: one thread at a time, the one that set m_bSending under m_mtxSend: the client's own run,
//   or the thread that hands out a frame in SendNow, to the client that asked last (which saves a
//   thread hop per reply). A thread that finds m_bSending set leaves the frame to the sender, which
//   clears m_bSending only under m_mtxSend with the queue empty or the socket full: a queued frame is
//   never stranded. Only the sender takes frames off the queue, so it reads them without the lock
//   while others append.
// - When a wake-up is needed: only when a frame lands on an idle client (nothing queued, nobody
//   sending; AppendToSend). Otherwise a sender is at work, or queued bytes wait for a writable watch
//   that the last run asked for, and that run or watch takes the new frame too.
// - A full socket: the rest stays queued (m_u32FrontSent counts what of the first frame has gone) and
//   the sender clears m_bSending; its run (SendNow signals it) asks for the writable event.
// - A peer that does not read: once frames are lost for lack of room and the queue has not gone down
//   to half the limit within kStallMs, the run closes the connection with a log line.
// - Before the connection is attached a run does nothing; Attached() signals the run, which then sends
//   what the broadcast queued meanwhile. m_mtxSocket orders the socket calls of the two senders.
// Read path: the event thread reads a ready socket itself when no run is busy (ReadOnEventThread), so a
// request goes from the event thread straight to the controller; m_mtxRun keeps that work and the
// runs one at a time, and closing stays with the run.
class CCastorCli : public Task
{
  public:
    enum : UInt32
    {
        kSendEvent = 0x20,
        kResumeEvent = 0x40, // the request queue drained: read again
        kReadBlock = 4096,
        kMaxReadsPerRun = 12,
        kMaxSendFrames = 64, // frames handed to one send call
        kStallMs = 10000,    // how long a full queue may stay full
    };

    CCastorCli();
    ~CCastorCli() override;

    SInt64 Run() override;
    // The library has attached the accepted connection to the socket: from now on the client reads,
    // sends and may close. Called by the listener on the event thread.
    void Attached();
    // Queues the frame for sending by the client's own run (any thread).
    void Send(const T_SharedFrame& i_pFrame);
    // Queues the frame and, when the client was idle (nothing queued, nobody sending), sends what the
    // socket takes right away; the client's run sends the rest.
    void SendNow(const T_SharedFrame& i_pFrame);
    // The same for a copy of the bytes.
    void Send(const char* i_pData, UInt32 i_u32Len);
    void SendNow(const char* i_pData, UInt32 i_u32Len);
    // When the client last handed on a request frame, on a count over all clients (0: never; any
    // thread).
    UInt64 LastAsked() const { return m_u64LastAsked.load(std::memory_order_relaxed); }
    TCPSocket* GetSocket() { return &m_objSocket; }
    // Reading stopped because the request queue was full (any thread).
    bool IsReadPaused() const { return m_bReadPaused.load(); }
    // The event thread's read: what a run does for a read event, done at once unless a run is busy
    // (false: the caller signals the run instead). A connection to close is left to the run.
    bool ReadOnEventThread();

  private:
    // The work of a run for the events (under m_mtxRun): reads, sends, asks for the next event. False
    // when the connection is to be closed.
    bool Step(UInt32 i_u32Events);
    // False (and reading pauses) while the request queue is full and this client has its share queued.
    // A client that pauses checks again after it says so, and the controller resumes the paused clients
    // when the queue or a share drained, so no client stays paused on an empty queue.
    bool MayHandOn();
    void ReadFrames();
    // Cuts the complete frames off the front of the receive buffer and hands them on.
    void CutFrames();
    void AppendReceived(const char* i_pData, UInt32 i_u32Len);
    // Under m_mtxSend; true when nobody will send the frame unless the run is signalled.
    bool AppendToSend(const T_SharedFrame& i_pFrame);
    // False until the connection is attached.
    bool IsConnected();
    // Sends what is queued until nothing is left or the socket is full; true when bytes wait for room.
    // One thread sends at a time; a thread that finds another sending leaves the frames to it.
    bool Flush();
    // Under m_mtxSend: drops the bytes the socket took from the front of the queue.
    void ConsumeSent(UInt32 i_u32Sent);
    // True (after a log line) when the queue has been full without progress for kStallMs.
    bool Stalled();

    OSMutex m_mtxRun;    // the run's work: a task thread's run or the event thread's read
    bool m_bClosing;     // under m_mtxRun: Step found the connection ended
    OSMutex m_mtxSend;   // m_dqSend, m_u32FrontSent, m_u32Queued, m_bSending, m_bSendDropping, m_s64FullSince
    OSMutex m_mtxSocket; // the socket's calls: the sending thread may not be the client's own run
    bool m_bAttached;    // under m_mtxSocket
    CCastorCliSocket m_objSocket;
    CDynamicBuffer m_objRecvBuf;
    std::deque<T_SharedFrame> m_dqSend;
    UInt32 m_u32FrontSent; // bytes of the first queued frame already sent
    UInt32 m_u32Queued;    // unsent bytes of the queue; at most DYNAMIC_BUFFER_MAX
    bool m_bSending;
    bool m_bSendDropping;
    SInt64 m_s64FullSince;       // steady milliseconds of the first frame lost while full; 0: not full
    TimeoutTask m_objStallTimer; // armed while m_s64FullSince is set
    char m_achReadBlock[kReadBlock];
    int m_s32Watching; // the events asked for and not yet delivered (0: none); the listener asks first
    std::atomic<bool> m_bReadPaused;
    std::atomic<UInt64> m_u64LastAsked;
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

// The API server task (pool 1): binds and retries a failed bind every 2 seconds. Each outgoing frame
// is queued for every client, in order, by one thread at a time (m_bDistributing): the thread that
// posts it when nobody is at it, for up to kInlineFrames, then the server task, one frame per run. The
// distributing thread sends it at once to the client that asked last; the other clients' runs send it.
class CCastorServer : public KXIHTask<1>
{
  public:
    enum : UInt32
    {
        kSendEvent = 0x20,
        kRetrySec = 2,
        kMaxClients = 256, // keeps descriptors far below what select() can watch
        kInlineFrames = 8, // frames a posting thread hands out before it leaves the rest to the task
    };

    // Creates the server, binds 127.0.0.1:37000 and initialises the system manager.
    static void Init();
    // Queues a copy of an encoded frame for every client; dropped when there is no server.
    static void PostRspMsg(const char* i_pData, UInt32 i_u32Len);
    // Hands a complete request frame of the client to the request controller, made on the first frame.
    static void OnReqMsg(const void* i_pSource, const char* i_pData, UInt32 i_u32Len);
    // Client list; NewClient refuses (false) when kMaxClients are connected.
    static bool NewClient(CCastorCli* i_pClient);
    static void RemoveClient(CCastorCli* i_pClient);
    static UInt32 GetClientCount();
    // Under the client-list mutex: the client that handed on the latest request frame; null when none
    // has.
    static CCastorCli* LastAsker();
    // Whether the client's next request frame is taken now: false while the request queue is full and
    // the client has its share of it queued (any thread).
    static bool MayReadFrom(const void* i_pSource);
    // The request queue drained, or shares grew: every paused client checks again (the controller's
    // thread).
    static void ResumeReading();

    SInt64 Run() override;
    bool Bind(const std::string& i_strAddr, UInt16 i_u16Port);

  private:
    CCastorServer();
    ~CCastorServer() override;
    bool Listen();
    // With m_bDistributing set by the caller: takes queued frames, oldest first, up to the number, and
    // queues a reference to each for every client, in list order; then clears the flag.
    void SendToClients(UInt32 i_u32MaxFrames);

    UInt32 m_u32Addr;
    UInt16 m_u16Port;
    OSMutex m_mtxQueue;
    KXIHSecTimeoutTask<1>* m_pRetryTimer;
    std::list<T_SharedFrame> m_lstOutFrames; // under m_mtxQueue, as is m_bDistributing
    bool m_bDistributing;
    CCastorer* m_pCastorer;
    CCastorSrvListener* m_pListener;
};

#endif
