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
    };

    CCastorer();
    ~CCastorer() override = default;

    // Queues one complete request frame (client threads) and wakes the controller.
    void PushReqMsg(const char* i_pData, UInt32 i_u32Len);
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
    OSMutex m_mtxQueue;
    SInt64 m_s64CfgChangedMs;
};

#endif
