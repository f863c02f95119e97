// The chip-family proxy: the single pool-200 task through which every request to the Quillon Control
// Server leaves and every answer is paired; the chip-family start-up and the one-second tick.
#ifndef QLNTPROXY_H
#define QLNTPROXY_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "OSMutex.h"
#include "qlntclient.h"
#include "qlntcmd.h"

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

class CQlntCmdHandler;

class CQlntProxy : public KXIHTask<kQlntProxyPool>
{
  public:
    enum : UInt32
    {
        kBatchMax = 50,
        kQueueMax = 1000,
        kPendingMaxAgeMs = 5000,
        kPreviewBudgetEvent = 0x100, // recompute the preview frame-rate budget
        kTestTickEvent = 0x200,
    };

    explicit CQlntProxy(bool i_bRealTicks);
    ~CQlntProxy() override;

    SInt64 Run() override;

    void Init(const std::string& i_strAddr, UInt16 i_u16Port);
    void AddKXCmd(const tKXCmd& i_stCmd);
    void AddCmd(CQlntCmdHandler* i_pHandler);
    void AddAsyncCmd(SInt32 i_s32ReqId, CQlntCmdHandler* i_pHandler);
    void OnRequestComplete(SInt32 i_s32ReqId);
    std::string GetEth1Addr();
    void AddTestTicks(UInt32 i_u32Ticks);
    // Folder (ending in "/") that the record files are saved in.
    void SetWebDir(const std::string& i_strDir) { m_strWebDir = i_strDir; }
    // The record files' unsaved change handed to the writer now; with i_bStopCmds (the end) no further
    // command is taken, so none is answered after the hand-over.
    void SaveNow(bool i_bStopCmds);
    // The unsaved change forgotten (factory reset); with i_bStopCmds (the end) no further command is
    // taken either.
    void DropSave(bool i_bStopCmds);

  private:
    struct T_Pending
    {
        CQlntCmdHandler* pHandler;
        UInt64 u64SinceMs;
    };

    void ProcessQueues();
    void OnNewConnection(UInt32 i_u32Conn);
    // True when requests are left queued for the next pass.
    bool SendCmds(UInt32 i_u32Conn);
    void ClearSentCmds();
    void MatchRsps(bool i_bMayWait);
    void Kx2QlntCmd();
    void OnTimer();
    void SweepPending();
    void RefreshEth1Addr();
    void SaveCheck();
    void SaveQlntFiles();
    // Under m_mtxSave: true when a change was unsaved, which is now forgotten; with i_bStopCmds no
    // further command is taken.
    bool TakeUnsavedLocked(bool i_bStopCmds);

    KXIHSecTimeoutTask<kQlntProxyPool> m_objTick;
    bool m_bRealTicks;
    std::list<tKXCmd> m_lstKXCmds;
    std::deque<CQlntCmdHandler*> m_lstSend;
    std::deque<CQlntCmdHandler*> m_lstInFlight;
    OSMutex m_mtxQueue;
    UInt32 m_u32RunCount;
    std::string m_strEth1Addr;
    std::map<SInt32, T_Pending> m_mapPending;
    std::map<SInt32, UInt64> m_mapEarlyComplete; // completions that came before their PROCESSING answer
    OSMutex m_mtxPending;
    UInt32 m_u32Conn;  // connection the in-flight requests were written on
    bool m_bSetupSent; // the set-up went out on m_u32Conn
    std::atomic<UInt32> m_u32TestTicks;
    // Buffers of the pass, kept with their capacity: the text of a write, the answers taken and the
    // requests they answer.
    std::string m_strSendText;
    std::vector<std::string> m_vecRspLines;
    std::vector<CQlntCmdHandler*> m_vecAnswered;
    std::string m_strWebDir;
    // Held from taking a command until its change is noted (before its reply is posted), and while the
    // record files are handed to the writer: the end's hand-over finds every answered change, and no
    // older text reaches the writer after a newer one. Taken before m_mtxQueue and the registry lock,
    // never while holding the registry or the scene list lock.
    OSMutex m_mtxSave;
    SInt64 m_s64UnsavedSinceMs; // first change not yet saved; 0 when all is saved; under m_mtxSave
    bool m_bCmdsStopped;        // the end has begun: no further command is taken; under m_mtxSave
};

// Start-up of the chip-family side; 1 when it made the proxy, 0 when one existed.
int InitQlntProxy(const std::string& i_strAddr, UInt16 i_u16Port, const std::string& i_strWebRoot);
bool QlntProxyExists();
void AddKXCmd(const tKXCmd& i_stCmd);
// Takes ownership; an empty or unsafe request text is refused (logged and deleted).
void AddCmd(CQlntCmdHandler* i_pHandler);
void AddAsyncCmd(SInt32 i_s32ReqId, CQlntCmdHandler* i_pHandler);
void OnRequestComplete(SInt32 i_s32ReqId);
void WakeQlntProxy();
// The proxy's SaveNow and DropSave; nothing while there is no proxy.
void SaveQlntFilesNow(bool i_bStopCmds);
void DropQlntSave(bool i_bStopCmds);
// Signals the proxy task with the events; nothing while there is no proxy.
void SignalQlntProxy(UInt32 i_u32Events);
// The controller's eth1 address as the proxy last read it; "" while there is no proxy.
std::string GetEth1Addr();
// Dotted IPv4 address of the interface named exactly so (or an alias "name:label"); "0.0.0.0" when it
// has none. False when the interfaces cannot be listed.
bool GetIfAddrExact(const std::string& i_strName, std::string& o_strAddr);

// Test seams: a proxy made after QlntProxyUseTestTicks has no one-second timer, and QlntProxyTick
// runs its tick that many times on the proxy's thread.
void QlntProxyUseTestTicks();
void QlntProxyTick(UInt32 i_u32Ticks);

#endif
