// Two small tasks beside the chip-family proxy: requests held until their due time, and the re-read of
// a device 300 ms after the last of a burst of its SETTINGS_CHANGED events.
#ifndef QLNTTIMEDTASKS_H
#define QLNTTIMEDTASKS_H

#include "KXIHTask.h"
#include "OSMutex.h"
#include "qlntclient.h"

#include <list>
#include <map>
#include <string>

class CQlntCmdHandler;
struct T_QlntEvent;

class CTimerCmdHandler : public KXIHTask<kQlntProxyPool>
{
  public:
    enum : UInt32
    {
        kPassMs = 50,
        kPassMax = 50,
    };
    CTimerCmdHandler();
    ~CTimerCmdHandler() override;
    SInt64 Run() override;
    void AddCmd(CQlntCmdHandler* i_pHandler);
    // One pass: up to 50 due requests, each the first due one in list order, to the proxy.
    void ProcessCmds();

  private:
    OSMutex m_mtxList;
    std::list<CQlntCmdHandler*> m_lstWaiting;
};

class CQlntSettingChangeHandler : public KXIHTask<kQlntProxyPool>
{
  public:
    enum : UInt32
    {
        kQuietMs = 300,
    };
    CQlntSettingChangeHandler();
    ~CQlntSettingChangeHandler() override;
    SInt64 Run() override;
    void OnSettingsChanged(const T_QlntEvent& i_stEvent);
    // One pass: every re-read whose quiet time has passed, in device id order, to the proxy.
    void ReleaseDue();

  private:
    OSMutex m_mtxMap;
    std::map<std::string, CQlntCmdHandler*> m_mapWaiting;
};

// Creates the two tasks, once.
void StartQlntTimedTasks();
// Takes ownership; the handler carries its due time (SetDueTime).
void AddTimerCmd(CQlntCmdHandler* i_pHandler);
void OnQlntSettingChanged(const T_QlntEvent& i_stEvent);
// Test seam: one pass of each task on the calling thread (for tests whose pools never run them).
void QlntTimedTasksPass();

#endif
