// Requests held until their due time, and the delayed re-read of a device after SETTINGS_CHANGED.
#include "qlnttimedtasks.h"

#include "kxlog.h"
#include "qlntcmdget.h"
#include "qlntcmdhandler.h"
#include "qlntcmdnotify.h"
#include "qlntproxy.h"

#include <atomic>

namespace
{
// Both tasks stay null until StartQlntTimedTasks creates them. Until then AddTimerCmd deletes what
// it is given, and OnQlntSettingChanged ignores the event.
std::atomic<CTimerCmdHandler*> s_pTimer{nullptr};
std::atomic<CQlntSettingChangeHandler*> s_pSettings{nullptr};
} // namespace

CTimerCmdHandler::CTimerCmdHandler()
{
    SetTaskName("TimerCmdHandler");
}

CTimerCmdHandler::~CTimerCmdHandler()
{
    // The task owns every handler still waiting, so any not yet handed on are deleted with it.
    for (CQlntCmdHandler* pHandler : m_lstWaiting)
    {
        delete pHandler;
    }
}

// The kill event ends the task with -1. Otherwise one pass runs, and returning kPassMs polls again
// 50 ms later, so due times are checked even without a signal.
SInt64 CTimerCmdHandler::Run()
{
    if (GetEvents() & kKillEvent)
    {
        return -1;
    }
    ProcessCmds();
    return kPassMs;
}

void CTimerCmdHandler::ProcessCmds()
{
    // Each round rescans from the front under m_mtxList for the first due request, removes it, and
    // calls the global ::AddCmd only after the lock is released. The unqualified member AddCmd
    // would put it straight back on this list. Up to kPassMax (50) requests go out per pass.
    for (UInt32 n = 0; n < kPassMax; ++n)
    {
        CQlntCmdHandler* pDue = nullptr;
        {
            OSMutexLocker locker(&m_mtxList);
            for (auto it = m_lstWaiting.begin(); it != m_lstWaiting.end(); ++it)
            {
                if ((*it)->IsDue())
                {
                    pDue = *it;
                    m_lstWaiting.erase(it);
                    break;
                }
            }
        }
        if (pDue == nullptr)
        {
            return;
        }
        ::AddCmd(pDue);
    }
    // This is reached only when all 50 rounds found a due request, so the task is signalled to
    // take the rest without waiting 50 ms. An earlier return means nothing more was due.
    Signal(kStartEvent);
}

void CTimerCmdHandler::AddCmd(CQlntCmdHandler* i_pHandler)
{
    {
        OSMutexLocker locker(&m_mtxList);
        m_lstWaiting.push_back(i_pHandler);
    }
    // The signal runs a pass at once, so a request that is already due does not wait for the next
    // 50 ms poll.
    Signal(kStartEvent);
}

CQlntSettingChangeHandler::CQlntSettingChangeHandler()
{
    SetTaskName("QlntSettingChangeHandler");
}

CQlntSettingChangeHandler::~CQlntSettingChangeHandler()
{
    for (auto& entry : m_mapWaiting)
    {
        delete entry.second;
    }
}

SInt64 CQlntSettingChangeHandler::Run()
{
    // The map is emptied here under m_mtxMap, so the destructor later finds nothing left to
    // delete.
    if (GetEvents() & kKillEvent)
    {
        OSMutexLocker locker(&m_mtxMap);
        for (auto& entry : m_mapWaiting)
        {
            delete entry.second;
        }
        m_mapWaiting.clear();
        return -1;
    }
    ReleaseDue();
    return kQuietMs;
}

void CQlntSettingChangeHandler::ReleaseDue()
{
    // Due re-reads are collected under m_mtxMap and handed on after the lock is released. Example:
    // an entry created at 1000 ms is due at 1300; another event at 1200 resets it, moving it to
    // 1500.
    std::list<CQlntCmdHandler*> lstDue;
    {
        OSMutexLocker locker(&m_mtxMap);
        const UInt64 u64Now = QlntNowMs();
        for (auto it = m_mapWaiting.begin(); it != m_mapWaiting.end();)
        {
            if (u64Now >= it->second->GetCreateTime() + kQuietMs)
            {
                lstDue.push_back(it->second);
                it = m_mapWaiting.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (CQlntCmdHandler* pHandler : lstDue)
    {
        AddCmd(pHandler);
    }
}

void CQlntSettingChangeHandler::OnSettingsChanged(const T_QlntEvent& i_stEvent)
{
    // An empty id is dropped silently, while an id that fails IsQlntDeviceId is logged.
    if (i_stEvent.strDeviceID.empty())
    {
        return;
    }
    if (!IsQlntDeviceId(i_stEvent.strDeviceID))
    {
        LOG_ERROR("SETTINGS_CHANGED for device id [%s] ignored", i_stEvent.strDeviceID.c_str());
        return;
    }
    {
        OSMutexLocker locker(&m_mtxMap);
        // Each device has at most one waiting re-read. A repeated event only restarts its quiet
        // time.
        auto it = m_mapWaiting.find(i_stEvent.strDeviceID);
        if (it != m_mapWaiting.end())
        {
            it->second->ResetCreateTime();
        }
        else
        {
            m_mapWaiting[i_stEvent.strDeviceID] = new CQlntCmdGetDevHandler(i_stEvent.strDeviceID);
        }
    }
    Signal(kStartEvent);
}

// Each task is created only while its pointer is null, so a second call changes nothing.
void StartQlntTimedTasks()
{
    if (s_pSettings.load() == nullptr)
    {
        s_pSettings = new CQlntSettingChangeHandler();
    }
    if (s_pTimer.load() == nullptr)
    {
        s_pTimer = new CTimerCmdHandler();
    }
}

void AddTimerCmd(CQlntCmdHandler* i_pHandler)
{
    CTimerCmdHandler* pTimer = s_pTimer.load();
    if (pTimer == nullptr)
    {
        // A null handler is allowed and only skips the log line; the handler is deleted either
        // way.
        if (i_pHandler != nullptr)
        {
            LOG_ERROR("QlntTimer not started: dropping request [%s]", i_pHandler->GetReqMsg().c_str());
        }
        delete i_pHandler;
        return;
    }
    pTimer->AddCmd(i_pHandler);
}

void OnQlntSettingChanged(const T_QlntEvent& i_stEvent)
{
    CQlntSettingChangeHandler* pSettings = s_pSettings.load();
    if (pSettings != nullptr)
    {
        pSettings->OnSettingsChanged(i_stEvent);
    }
}

void QlntTimedTasksPass()
{
    CTimerCmdHandler* pTimer = s_pTimer.load();
    if (pTimer != nullptr)
    {
        pTimer->ProcessCmds();
    }
    CQlntSettingChangeHandler* pSettings = s_pSettings.load();
    if (pSettings != nullptr)
    {
        pSettings->ReleaseDue();
    }
}
