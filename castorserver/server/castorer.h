// The request controller: runs the API requests of all clients one after the other, sends each reply
// to every client, runs the handler's after-reply step and decides when the system configuration is
// saved.
#ifndef CASTORER_H
#define CASTORER_H

#include "KXIHTask.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "apimsg.h"

#include <atomic>
#include <deque>
#include <string>
#include <unordered_map>

// The client a request frame came from: a key that tells clients apart, never dereferenced.
typedef const void* T_ReqSource;

class CCastorer : public KXIHTask<2>
{
  public:
    enum : UInt32
    {
        kSaveAfterMs = 9999, // a pending save waits no longer than this (checked after every request)
        kSlowMs = 50,
        // The request queue's high mark: above it the API server stops reading its clients until the
        // queue drains below half of both figures. Nothing is dropped. While it is full the bound is
        // shared: a client whose queued requests stay below its share (the bound over the clients with
        // queued requests, never under kMinShareFrames) is still read.
        kQueueMaxFrames = 1024,
        kQueueMaxBytes = 32 * 1024 * 1024,
        kMinShareFrames = 4,
        kShareFrameBytes = 64 * 1024, // a typical large request, for the byte figure of the least share
    };

    CCastorer();
    ~CCastorer() override = default;

    // Queues one complete request frame of the client (client threads) and wakes the controller.
    void PushReqMsg(T_ReqSource i_pSource, const char* i_pData, UInt32 i_u32Len);
    // Whether the client's next frame is taken now: always while the queue is not full, else while the
    // client's queued requests are below its share. A client refused once is taken again when it has
    // drained below half its share, or the queue below half its bound.
    bool MayTakeFrom(T_ReqSource i_pSource);
    SInt64 Run() override;

    // Carries out one request and sends its reply.
    void ProcessReqMsg(const T_ReqMsg& i_stReqMsg);

    // The pending save of the system configuration: handed to the writer now, or dropped. The save may
    // come from another thread (the end by SIGTERM): a request under way finishes its changes first.
    void SaveNowIfPending();
    void DropPendingSave();

  private:
    // One client's queued frames, oldest first.
    struct T_SourceQueue
    {
        std::deque<std::string> dqFrames;
        UInt64 u64Bytes = 0;
        bool bHeld = false; // refused while the queue was full
    };

    // Takes the oldest frame of the client whose turn it is (round-robin over the clients with queued
    // frames); false when the queue is empty.
    bool PopReqFrame(std::string& o_strFrame);
    bool IsQueueEmpty();
    // The save rule, after every request and when the queue is drained: a pending save is handed to the
    // writer once the queue is empty or its first change is more than kSaveAfterMs old.
    void SaveIfDue();
    // Under m_mtxQueue: the share of one client, counting the asker when it has nothing queued.
    bool IsWithinShare(const T_SourceQueue& i_stQueue, bool i_bCountAsker) const;

    std::unordered_map<T_ReqSource, T_SourceQueue> m_mapQueues; // clients with queued frames
    std::deque<T_ReqSource> m_dqTurns;                          // the same clients, in turn order
    UInt32 m_u32QueuedFrames; // under m_mtxQueue, as are m_u64QueuedBytes and m_bQueueFull
    UInt64 m_u64QueuedBytes;
    bool m_bQueueFull;
    OSMutex m_mtxQueue;
    // The first unsaved change, 0 when none; set, and handed to the writer, under the configuration's
    // build lock.
    std::atomic<SInt64> m_s64CfgChangedMs;
};

#endif
