// The request controller: runs the API requests of all clients one after the other, sends each reply
// to every client, runs the handler's after-reply step and decides when the system configuration is
// saved.
#ifndef CASTORER_H
#define CASTORER_H

#include "KXIHTask.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "apimsg.h"

#include <list>
#include <string>

class CCastorer : public KXIHTask<2>
{
  public:
    enum : UInt32
    {
        kSaveAfterMs = 9999, // a pending save waits no longer than this under a stream of requests
        kSlowMs = 50,
        // The request queue's high mark: above it the API server stops reading its clients until the
        // queue drains below half of both figures. Nothing is dropped.
        kQueueMaxFrames = 1024,
        kQueueMaxBytes = 32 * 1024 * 1024,
    };

    CCastorer();
    ~CCastorer() override = default;

    // Queues one complete request frame (client threads) and wakes the controller.
    void PushReqMsg(const char* i_pData, UInt32 i_u32Len);
    // True from the moment the queue passes its high mark until it drains below half.
    bool IsQueueFull();
    SInt64 Run() override;

    // Carries out one request and sends its reply.
    void ProcessReqMsg(const T_ReqMsg& i_stReqMsg);

    // The pending save of the system configuration: written now, or dropped (controller thread only).
    void SaveNowIfPending();
    void DropPendingSave();

  private:
    // Takes the oldest frame; false when the queue is empty.
    bool PopReqFrame(std::string& o_strFrame);
    bool IsQueueEmpty();
    void SaveIfDue();

    std::list<std::string> m_lstReqFrames;
    UInt64 m_u64QueuedBytes; // under m_mtxQueue, as is m_bQueueFull
    bool m_bQueueFull;
    OSMutex m_mtxQueue;
    SInt64 m_s64CfgChangedMs;
};

#endif
