// The chip-family proxy task: batches request lines to the Quillon Control Server, pairs the answers
// with them in order, keeps PROCESSING requests until their completion, runs the one-second tick, and
// runs the chip-family start-up.
#include "qlntproxy.h"

#include "filewritetimer.h"
#include "kx2qlntcmdhandler.h"
#include "cmdhandler.h"
#include "device_json.h"
#include "kxlog.h"
#include "previewstream.h"
#include "qlntcmdget.h"
#include "qlntcmdhandler.h"
#include "qlntcmdmode.h"
#include "qlntcmdrequire.h"
#include "qlntconf.h"
#include "qlntmscene.h"
#include "qlntpreviewfps.h"
#include "qlntregistry.h"
#include "qlnttimedtasks.h"
#include "timeconsume.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <ifaddrs.h>
#include <sstream>
#include <vector>

namespace
{
// The one proxy, set by InitQlntProxy and read by each free function below. While it is null, they
// delete or ignore their input.
std::atomic<CQlntProxy*> s_pProxy{nullptr};
// Set by QlntProxyUseTestTicks before InitQlntProxy. The proxy is then built without real ticks,
// and OnTimer runs only through QlntProxyTick.
std::atomic<bool> s_bTestTicks{false};

const char* const kApiVersion = "2.18.0";

// A base handler carrying just the request text, used for the mode and require lines that have no
// handler class of their own.
CQlntCmdHandler* PlainCmd(const char* i_pszText)
{
    CQlntCmdHandler* pHandler = new CQlntCmdHandler();
    pHandler->Init(i_pszText);
    return pHandler;
}

// The set-up that starts every connection: modules, compact answers, events, and the device list.
std::vector<CQlntCmdHandler*> MakeSetup()
{
    // Answers are paired with requests by position, so these seven lines take the first seven
    // answer slots of a connection, before any queued request.
    return {new CQlntCmdRequireHandler(kApiVersion), PlainCmd("require multiview 1.1.0"),
            new CQlntCmdModeHandler("off"),          PlainCmd("mode async"),
            PlainCmd("mode hdcp_thumbnail on"),      new CQlntCmdGetListHandler(),
            PlainCmd("mode split_hdmi_audio")};
}

std::string ReadWholeFile(const std::string& i_strPath)
{
    // A missing or unreadable file yields an empty string, which InitQlntProxy treats as no saved
    // devices.
    std::ifstream objFile(i_strPath, std::ios::binary);
    std::ostringstream objText;
    objText << objFile.rdbuf();
    return objText.str();
}

void DeleteAll(std::deque<CQlntCmdHandler*>& io_lstHandlers)
{
    // Each handler in the list is owned by it; the list is emptied after deleting so no dangling
    // pointer remains.
    for (CQlntCmdHandler* pHandler : io_lstHandlers)
    {
        delete pHandler;
    }
    io_lstHandlers.clear();
}
} // namespace

// The tick argument is 1 for real ticks and 0 otherwise; Run acts on kTimeoutEvent only when
// m_bRealTicks is set.
CQlntProxy::CQlntProxy(bool i_bRealTicks)
    : m_objTick(this, i_bRealTicks ? 1 : 0), m_bRealTicks(i_bRealTicks), m_u32RunCount(0), m_u32Conn(0),
      m_bSetupSent(false), m_u32TestTicks(0), m_s64UnsavedSinceMs(0), m_bCmdsStopped(false)
{
    SetTaskName("QlntProxy");
}

// The proxy owns every handler still queued, in flight or waiting for a completion.
CQlntProxy::~CQlntProxy()
{
    DeleteAll(m_lstSend);
    DeleteAll(m_lstInFlight);
    for (auto& entry : m_mapPending)
    {
        delete entry.second.pHandler;
    }
}

void CQlntProxy::Init(const std::string& i_strAddr, UInt16 i_u16Port)
{
    // The eth1 address is read before the first connection, so GetEth1Addr has a value early.
    // kStartEvent makes Run process the queues at once.
    RefreshEth1Addr();
    QlntClientInit(i_strAddr, i_u16Port);
    Signal(kStartEvent);
}

SInt64 CQlntProxy::Run()
{
    // kKillEvent ends the task with -1 before anything else in the pass is done.
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    if ((u32Events & kTimeoutEvent) && m_bRealTicks)
    {
        m_objTick.RefreshTimeout();
        OnTimer();
    }
    if (u32Events & kTestTickEvent)
    {
        // exchange(0) takes all ticks added since the last pass. For example, three
        // QlntProxyTick(1) calls before a pass give three OnTimer calls in it.
        for (UInt32 n = m_u32TestTicks.exchange(0); n > 0; --n)
        {
            OnTimer();
        }
    }
    // Queues are processed after the ticks, so requests OnTimer just queued go out in this same
    // pass.
    ProcessQueues();
    if (u32Events & kPreviewBudgetEvent)
    {
        UpdatePreviewFps(true);
    }
    // The budget update is deferred to a later pass through kPreviewBudgetEvent rather than run
    // here.
    if (IsPreviewFpsDue())
    {
        Signal(kPreviewBudgetEvent);
    }
    return 0;
}

void CQlntProxy::ProcessQueues()
{
    // Any change of connection number, including a drop to 0, discards the old connection's state
    // before anything is sent.
    UInt32 u32Conn = QlntClientConnection();
    if (u32Conn != m_u32Conn)
    {
        OnNewConnection(u32Conn);
    }
    // Nothing is sent while the link is down. bMore set means requests stayed queued, so MatchRsps
    // must not block.
    const bool bMore = u32Conn != 0 && SendCmds(u32Conn);
    MatchRsps(!bMore);
    // At most one API command per pass. SaveCheck runs afterwards, so a change just noted counts
    // in its idle test.
    Kx2QlntCmd();
    SaveCheck();
}

// Requests in flight and request ids belong to a connection: a new one starts from nothing but the
// queued requests, behind a fresh set-up.
void CQlntProxy::OnNewConnection(UInt32 i_u32Conn)
{
    LOG_INFO("QlntProxy connection %u -> %u: dropping %u in flight and the pending requests", m_u32Conn,
             i_u32Conn, (UInt32)m_lstInFlight.size());
    {
        // m_mtxPending is taken before m_mtxQueue. This matches AddAsyncCmd and OnRequestComplete,
        // which reach m_mtxQueue through AddCmd while holding m_mtxPending.
        OSMutexLocker pendingLocker(&m_mtxPending);
        for (auto& entry : m_mapPending)
        {
            delete entry.second.pHandler;
        }
        m_mapPending.clear();
        m_mapEarlyComplete.clear();
        OSMutexLocker queueLocker(&m_mtxQueue);
        // Queued requests in m_lstSend survive and go out on the new connection after its set-up.
        DeleteAll(m_lstInFlight);
    }
    m_u32Conn = i_u32Conn;
    // This forces SendCmds to write the set-up first on the next pass.
    m_bSetupSent = false;
}

// Writes at most 50 lines in one write (the set-up of a new connection counts among them) and moves
// their requests to the in-flight list.
bool CQlntProxy::SendCmds(UInt32 i_u32Conn)
{
    m_strSendText.clear();
    bool bMore = false;
    bool bFull = false;
    {
        OSMutexLocker locker(&m_mtxQueue);
        size_t uCount = 0;
        if (!m_bSetupSent)
        {
            // The set-up goes straight to the in-flight list, not through m_lstSend, so it always
            // precedes queued requests in answer order.
            for (CQlntCmdHandler* pHandler : MakeSetup())
            {
                m_strSendText += pHandler->GetReqMsg();
                m_strSendText += "\r\n";
                m_lstInFlight.push_back(pHandler);
                ++uCount;
            }
            m_bSetupSent = true;
        }
        // uCount carries over from the set-up. With 100 queued on a fresh connection, 43 follow
        // the seven set-up lines and 57 wait.
        for (; uCount < kBatchMax && !m_lstSend.empty(); ++uCount)
        {
            CQlntCmdHandler* pHandler = m_lstSend.front();
            m_lstSend.pop_front();
            m_strSendText += pHandler->GetReqMsg();
            m_strSendText += "\r\n";
            m_lstInFlight.push_back(pHandler);
        }
        // bFull only asks for another pass; bMore tells MatchRsps not to wait.
        bFull = uCount >= kBatchMax;
        bMore = !m_lstSend.empty();
    }
    if (bFull)
    {
        Signal(kStartEvent); // the 50th line: the rest waits for the next pass
    }
    if (m_strSendText.empty())
    {
        return false;
    }
    // On a failed write, the whole in-flight list, earlier batches included, is dropped and false
    // is returned.
    if (!QlntClientSend(m_strSendText, i_u32Conn))
    {
        ClearSentCmds();
        return false;
    }
    return bMore;
}

void CQlntProxy::ClearSentCmds()
{
    OSMutexLocker locker(&m_mtxQueue);
    LOG_ERROR("QlntProxy write failed: dropping %u requests in flight", (UInt32)m_lstInFlight.size());
    DeleteAll(m_lstInFlight);
}

// Pairs up to 50 answers with the oldest requests in flight. A pass that left requests queued takes
// only the answers already there and goes on at once; otherwise it waits at most 1 ms for the first.
void CQlntProxy::MatchRsps(bool i_bMayWait)
{
    // The receive blocks only when an answer is expected: not with nothing in flight, nor while
    // requests remain queued.
    bool bWait = false;
    if (i_bMayWait)
    {
        OSMutexLocker locker(&m_mtxQueue);
        bWait = !m_lstInFlight.empty();
    }
    UInt32 u32LineConn = 0;
    // Fills m_vecRspLines with up to kBatchMax lines and reports the connection they came from in
    // u32LineConn.
    const size_t uCount = QlntClientRecvLines(m_vecRspLines, kBatchMax, bWait ? 1 : 0, &u32LineConn);
    if (uCount == 0)
    {
        return;
    }
    m_vecAnswered.clear();
    if (u32LineConn == m_u32Conn) // else answers of an earlier connection: their requests are gone
    {
        // Only this task adds to the in-flight list, so the requests answered can be taken at once.
        OSMutexLocker locker(&m_mtxQueue);
        // The i-th line answers the i-th oldest request. With 5 lines and 3 in flight, the first 3
        // are matched and the last 2 are consumed without a handler.
        while (m_vecAnswered.size() < uCount && !m_lstInFlight.empty())
        {
            m_vecAnswered.push_back(m_lstInFlight.front());
            m_lstInFlight.pop_front();
        }
    }
    std::string strReply;
    for (size_t i = 0; i < m_vecAnswered.size(); ++i)
    {
        CQlntCmdHandler* pHandler = m_vecAnswered[i];
        LOG_DEBUG("@@@@@@Match Req [%s] to Rsp [%s]", pHandler->GetReqMsg().c_str(),
                  m_vecRspLines[i].c_str());
        strReply.clear();
        // The return value and reply are ignored; each answered handler is deleted right after its
        // ProcessRsp.
        pHandler->ProcessRsp(m_vecRspLines[i], strReply);
        delete pHandler;
    }
    // A full batch may leave more lines unread, so another pass is requested.
    if (uCount >= kBatchMax)
    {
        Signal(kStartEvent);
    }
}

// One API command per pass: its handler runs against the device records, the change sets it filled
// queue their requests, and the reply goes back to the waiting caller once the change is noted.
void CQlntProxy::Kx2QlntCmd()
{
    tKXCmd stCmd;
    CKX2QlntCmdHandler* pHandler = nullptr;
    {
        // m_mtxSave is held for the whole command, so SaveNow and DropSave cannot interleave with
        // it. Once commands are stopped, queued ones are left untaken.
        OSMutexLocker saveLocker(&m_mtxSave);
        if (m_bCmdsStopped)
        {
            return;
        }
        {
            OSMutexLocker locker(&m_mtxQueue);
            if (m_lstKXCmds.empty())
            {
                return;
            }
            stCmd = m_lstKXCmds.front();
            m_lstKXCmds.pop_front();
        }
        pHandler = CreateKX2QlntCmdHandler(stCmd.strReqMsg, nullptr);
        // The request text is masked by MaskCmdPassword before it reaches any log.
        CTimeConsume objTime(MaskCmdPassword(stCmd.strReqMsg), 50, kxlog::BaseName(__FILE__), __LINE__);
        try
        {
            // An exception in any of these four steps replaces the reply with "unknown command";
            // the steps after the catch still run.
            pHandler->SplitWords();
            pHandler->Preprocess();
            stCmd.strRspMsg.clear();
            pHandler->process(stCmd.strRspMsg);
            pHandler->postprocess();
        }
        catch (const std::exception& e)
        {
            LOG_ERROR("Kx2QlntCmd: Seq:[%u] Req:[%s] failed: %s", stCmd.u32CmdSeq,
                      MaskCmdPassword(stCmd.strReqMsg).c_str(), e.what());
            stCmd.strRspMsg = "unknown command";
        }
        catch (...)
        {
            LOG_ERROR("Kx2QlntCmd: Seq:[%u] Req:[%s] failed", stCmd.u32CmdSeq,
                      MaskCmdPassword(stCmd.strReqMsg).c_str());
            stCmd.strRspMsg = "unknown command";
        }
        // Runs even after an exception, so change sets filled before the failure still queue their
        // requests.
        FlushQlntDeviceActions();
        // Only the first unsaved change sets the time, so the 10 s limit in SaveCheck counts from
        // the oldest change.
        if (pHandler->IsChanged() && m_s64UnsavedSinceMs <= 0)
        {
            m_s64UnsavedSinceMs = SInt64(QlntNowMs());
        }
    }
    // The reply is posted after m_mtxSave is released.
    CQlntCmd::PostRsp(stCmd);
    LOG_INFO("Kx2QlntCmd: Seq:[%u] Req:[%s] Rsp:[%s]", stCmd.u32CmdSeq,
             MaskCmdPassword(stCmd.strReqMsg).c_str(), MaskCmdPassword(stCmd.strRspMsg).c_str());
    delete pHandler;
    // Re-signals so the next queued command gets its own pass.
    Signal(kStartEvent);
}

// The record files are saved once the queues are idle, or 10 s after the first unsaved change.
void CQlntProxy::SaveCheck()
{
    OSMutexLocker saveLocker(&m_mtxSave);
    if (m_s64UnsavedSinceMs <= 0)
    {
        return;
    }
    bool bIdle;
    {
        OSMutexLocker locker(&m_mtxQueue);
        bIdle = m_lstKXCmds.empty() && m_lstSend.empty();
    }
    // With busy queues, a save still happens once the oldest change is over 9999 ms old. A change
    // noted at 1000 ms is saved by the first pass at 11000 ms or later.
    if (!bIdle && SInt64(QlntNowMs()) - m_s64UnsavedSinceMs <= 9999)
    {
        return;
    }
    m_s64UnsavedSinceMs = 0;
    SaveQlntFiles();
}

void CQlntProxy::SaveNow(bool i_bStopCmds)
{
    OSMutexLocker saveLocker(&m_mtxSave);
    // The unsaved mark is taken under m_mtxSave, so a save and a drop cannot both act on the same
    // change.
    if (TakeUnsavedLocked(i_bStopCmds))
    {
        SaveQlntFiles();
    }
}

void CQlntProxy::DropSave(bool i_bStopCmds)
{
    OSMutexLocker saveLocker(&m_mtxSave);
    // Discards the unsaved mark without writing; the record files keep their last saved content.
    TakeUnsavedLocked(i_bStopCmds);
}

bool CQlntProxy::TakeUnsavedLocked(bool i_bStopCmds)
{
    if (i_bStopCmds)
    {
        // No code here clears m_bCmdsStopped, so once it is set, Kx2QlntCmd takes no further API
        // command.
        m_bCmdsStopped = true;
    }
    const bool bUnsaved = m_s64UnsavedSinceMs > 0;
    m_s64UnsavedSinceMs = 0;
    return bUnsaved;
}

void CQlntProxy::SaveQlntFiles()
{
    const std::string strDevices = QlntDevicesToJsonText();
    // Empty JSON text leaves the existing file untouched.
    if (!strDevices.empty())
    {
        const std::string strPath = m_strWebDir + "QlntDevice.json";
        CFileWriteTimer::WriteFile(strPath, strDevices, 3000);
        LOG_INFO("QlntDevice WriteToFile %s", strPath.c_str());
    }
    const std::string strScenes = GetQlntMScenesJson();
    if (!strScenes.empty())
    {
        const std::string strPath = m_strWebDir + "QlntLayout.json";
        CFileWriteTimer::WriteFile(strPath, strScenes, 3000);
        LOG_INFO("QlntDevice WriteToFile %s", strPath.c_str());
    }
}

void CQlntProxy::OnTimer()
{
    // The modulo tests below run on this count.
    ++m_u32RunCount;
    const bool bLinkUp = QlntClientConnection() != 0; // nothing is queued for a link that is down
    if (m_u32RunCount % 30 == 0)
    {
        // The eth1 address is refreshed every 30 ticks even while the link is down.
        RefreshEth1Addr();
        if (bLinkUp)
        {
            AddCmd(new CQlntCmdGetTemperatureHandler());
        }
    }
    if (m_u32RunCount % 60 == 0 && bLinkUp)
    {
        // Every 60 ticks the module and mode lines of the set-up are repeated. Since 60 is also a
        // multiple of 30, the list request follows them on those ticks.
        AddCmd(new CQlntCmdRequireHandler(kApiVersion));
        AddCmd(PlainCmd("mode async"));
        AddCmd(PlainCmd("require multiview 1.1.0"));
        AddCmd(PlainCmd("mode split_hdmi_audio"));
        AddCmd(PlainCmd("mode hdcp_thumbnail on"));
    }
    if (m_u32RunCount % 30 == 0 && bLinkUp)
    {
        AddCmd(new CQlntCmdGetListHandler());
    }
    // Runs on every tick, whether the link is up or down.
    SweepPending();
}

void CQlntProxy::SweepPending()
{
    const UInt64 u64Now = QlntNowMs();
    OSMutexLocker locker(&m_mtxPending);
    for (auto it = m_mapPending.begin(); it != m_mapPending.end();)
    {
        // Entries at least kPendingMaxAgeMs old are deleted together with their handler.
        if (u64Now - it->second.u64SinceMs >= kPendingMaxAgeMs)
        {
            LOG_INFO("QlntProxy drops request %d: no completion within %u ms", (int)it->first,
                     (UInt32)kPendingMaxAgeMs);
            delete it->second.pHandler;
            it = m_mapPending.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = m_mapEarlyComplete.begin(); it != m_mapEarlyComplete.end();)
    {
        // Early completions whose PROCESSING answer never registered are forgotten after the same
        // age.
        it = u64Now - it->second >= kPendingMaxAgeMs ? m_mapEarlyComplete.erase(it) : std::next(it);
    }
}

void CQlntProxy::RefreshEth1Addr()
{
    std::string strAddr;
    if (!GetIfAddrExact("eth1", strAddr))
    {
        return;
    }
    OSMutexLocker locker(&m_mtxQueue);
    m_strEth1Addr = strAddr;
}

std::string CQlntProxy::GetEth1Addr()
{
    OSMutexLocker locker(&m_mtxQueue);
    return m_strEth1Addr;
}

void CQlntProxy::AddKXCmd(const tKXCmd& i_stCmd)
{
    {
        OSMutexLocker locker(&m_mtxQueue);
        m_lstKXCmds.push_back(i_stCmd);
    }
    Signal(kStartEvent);
}

void CQlntProxy::AddCmd(CQlntCmdHandler* i_pHandler)
{
    // While the link is down requests wait, up to a cap; while it is up this task drains them.
    {
        OSMutexLocker locker(&m_mtxQueue);
        // The oldest request is dropped only when the queue is at kQueueMax and the link is down;
        // while the link is up, the queue may grow past the cap.
        if (m_lstSend.size() >= kQueueMax && QlntClientConnection() == 0)
        {
            CQlntCmdHandler* pOldest = m_lstSend.front();
            m_lstSend.pop_front();
            LOG_ERROR("QlntProxy send queue full (%u): dropping request [%s]", (UInt32)kQueueMax,
                      pOldest->GetReqMsg().c_str());
            delete pOldest;
        }
        m_lstSend.push_back(i_pHandler);
    }
    Signal(kStartEvent);
}

void CQlntProxy::AddAsyncCmd(SInt32 i_s32ReqId, CQlntCmdHandler* i_pHandler)
{
    OSMutexLocker locker(&m_mtxPending);
    // The completion arrived before this registration, so the handler goes straight to the send
    // queue.
    auto itEarly = m_mapEarlyComplete.find(i_s32ReqId);
    if (itEarly != m_mapEarlyComplete.end())
    {
        m_mapEarlyComplete.erase(itEarly);
        AddCmd(i_pHandler);
        return;
    }
    auto it = m_mapPending.find(i_s32ReqId);
    // A second registration under the same id deletes and replaces the earlier handler.
    if (it != m_mapPending.end())
    {
        delete it->second.pHandler;
        m_mapPending.erase(it);
    }
    // The stored time lets SweepPending drop the entry if no completion arrives.
    m_mapPending[i_s32ReqId] = T_Pending{i_pHandler, QlntNowMs()};
}

void CQlntProxy::OnRequestComplete(SInt32 i_s32ReqId)
{
    OSMutexLocker locker(&m_mtxPending);
    auto it = m_mapPending.find(i_s32ReqId);
    if (it == m_mapPending.end())
    {
        // The completion can overtake its PROCESSING answer, which waits for this task.
        m_mapEarlyComplete[i_s32ReqId] = QlntNowMs();
        return;
    }
    CQlntCmdHandler* pHandler = it->second.pHandler;
    m_mapPending.erase(it);
    // The handler moves from pending to the send queue; ownership passes with it.
    AddCmd(pHandler);
}

void CQlntProxy::AddTestTicks(UInt32 i_u32Ticks)
{
    // Added atomically, so ticks from several callers accumulate until Run takes them.
    m_u32TestTicks += i_u32Ticks;
    Signal(kTestTickEvent);
}

namespace
{
SInt32 CurrentPreviewFps()
{
    return GetQlntConf().preview_fps;
}

// The device web form reads the frame rate of qlntconf.json (and of "config set") at each call, and
// the transmitters' stream addresses from the preview stream manager.
void InstallDevicePreviewSource()
{
    SetDevicePreviewSource(
        {&CurrentPreviewFps, &CPreviewStreamMgr::GetEth1Address, &CPreviewStreamMgr::GetPreviewUrl});
}
} // namespace

int InitQlntProxy(const std::string& i_strAddr, UInt16 i_u16Port, const std::string& i_strWebRoot)
{
    std::string strDir = i_strWebRoot;
    // Adds a trailing slash so file names can be appended. An empty root stays empty, making paths
    // such as "qlntconf.json" relative.
    if (!strDir.empty() && strDir.back() != '/')
    {
        strDir += "/";
    }
    // The configuration, stream settings and saved devices are loaded on every call, even when the
    // proxy already exists.
    QlntConfLoad(strDir + "qlntconf.json");
    SetPreviewFpsTotal(GetQlntConf().preview_fps);
    InstallDevicePreviewSource();
    CVid::Init("/usr/local/etc/qlntvid.conf");
    CPreviewStreamMgr::Init("/usr/local/etc/qlnt_preview.conf");
    std::string strDevices = ReadWholeFile(strDir + "QlntDevice.json");
    if (!strDevices.empty())
    {
        LoadQlntDevicesFromJsonText(strDevices);
    }
    StartQlntTimedTasks();
    // A later call returns 0 and keeps the first proxy with its address and port.
    if (s_pProxy.load() != nullptr)
    {
        return 0;
    }
    // The test-tick flag is read only here, so it must be set before the first call.
    CQlntProxy* pProxy = new CQlntProxy(!s_bTestTicks.load());
    pProxy->SetWebDir(strDir);
    // Published before Init, so the free functions already reach the proxy when its start event
    // runs.
    s_pProxy = pProxy;
    pProxy->Init(i_strAddr, i_u16Port);
    return 1;
}

bool QlntProxyExists()
{
    return s_pProxy.load() != nullptr;
}

void AddKXCmd(const tKXCmd& i_stCmd)
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->AddKXCmd(i_stCmd);
    }
}

void AddCmd(CQlntCmdHandler* i_pHandler)
{
    if (i_pHandler == nullptr)
    {
        return;
    }
    // Refused or undeliverable requests are deleted here, so the caller gives up ownership in
    // every case.
    if (!IsQlntRequestText(i_pHandler->GetReqMsg()))
    {
        LOG_ERROR("QlntProxy refuses request [%s]: empty or holding a control byte",
                  i_pHandler->GetReqMsg().c_str());
        delete i_pHandler;
        return;
    }
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy == nullptr)
    {
        LOG_ERROR("QlntProxy not started: dropping request [%s]", i_pHandler->GetReqMsg().c_str());
        delete i_pHandler;
        return;
    }
    pProxy->AddCmd(i_pHandler);
}

void AddAsyncCmd(SInt32 i_s32ReqId, CQlntCmdHandler* i_pHandler)
{
    CQlntProxy* pProxy = s_pProxy.load();
    // With no proxy the handler is deleted; a null handler makes the delete a no-op.
    if (pProxy == nullptr || i_pHandler == nullptr)
    {
        delete i_pHandler;
        return;
    }
    pProxy->AddAsyncCmd(i_s32ReqId, i_pHandler);
}

void OnRequestComplete(SInt32 i_s32ReqId)
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->OnRequestComplete(i_s32ReqId);
    }
}

void WakeQlntProxy()
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->Signal(KXIHBaseTask::kStartEvent);
    }
}

void SaveQlntFilesNow(bool i_bStopCmds)
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->SaveNow(i_bStopCmds);
    }
}

void DropQlntSave(bool i_bStopCmds)
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->DropSave(i_bStopCmds);
    }
}

void SignalQlntProxy(UInt32 i_u32Events)
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->Signal(i_u32Events);
    }
}

std::string GetEth1Addr()
{
    CQlntProxy* pProxy = s_pProxy.load();
    return pProxy != nullptr ? pProxy->GetEth1Addr() : std::string();
}

// Matches the exact name or an alias after a colon: "eth1" and "eth1:0" match, "eth10" does not.
// The first IPv4 entry wins.
bool GetIfAddrExact(const std::string& i_strName, std::string& o_strAddr)
{
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        perror("getifaddrs");
        return false;
    }
    o_strAddr = "0.0.0.0";
    const std::string strAlias = i_strName + ":";
    for (struct ifaddrs* p = pList; p != nullptr; p = p->ifa_next)
    {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || p->ifa_name == nullptr)
        {
            continue;
        }
        std::string strIf = p->ifa_name;
        if (strIf != i_strName && strIf.compare(0, strAlias.size(), strAlias) != 0)
        {
            continue;
        }
        char szAddr[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &((struct sockaddr_in*)p->ifa_addr)->sin_addr, szAddr, sizeof(szAddr));
        o_strAddr = szAddr;
        break;
    }
    freeifaddrs(pList);
    return true;
}

void QlntProxyUseTestTicks()
{
    s_bTestTicks = true;
}

// Each call adds ticks only when the proxy exists; otherwise they are lost.
void QlntProxyTick(UInt32 i_u32Ticks)
{
    CQlntProxy* pProxy = s_pProxy.load();
    if (pProxy != nullptr)
    {
        pProxy->AddTestTicks(i_u32Ticks);
    }
}
