// NOTIFICATION lines of the Quillon Control Server: their events, and what each event type leads to
// (result requests, device list requests, settings re-reads, completion of PROCESSING requests).
#ifndef QLNTCMDNOTIFY_H
#define QLNTCMDNOTIFY_H

#include "qlntcmdhandler.h"

#include <functional>
#include <list>

struct T_QlntEvent
{
    std::string strDeviceID;
    SInt32 s32EventID = 0;
    std::string strEventType;
    SInt32 s32Timestamp = 0;
    SInt32 s32ReqID = 0;
};

bool IsQlntNotification(const std::string& i_strLine);
// Handles one NOTIFICATION line on the calling thread (the client's).
void DispatchQlntNotification(const std::string& i_strLine);

class CQlntCmdNotifyHandler : public CQlntCmdHandler
{
  public:
    ~CQlntCmdNotifyHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
    bool ParseEvents(const std::string& i_strLine);
    void ProcessEvent(const T_QlntEvent& i_stEvent);
    const std::list<T_QlntEvent>& GetEvents() const { return m_lstEvents; }

  private:
    std::list<T_QlntEvent> m_lstEvents;
};

// Test seam: called with every NOTIFICATION line before it is handled.
void SetQlntNotificationHook(const std::function<void(const std::string&)>& i_fnHook);

#endif
