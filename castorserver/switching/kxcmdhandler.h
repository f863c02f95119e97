// Legacy path of the device-family router: kxcmdLegacy carries one command in the legacy device language
// to kxcmdserver over the legacy command channel (UDP 127.0.0.1:7441) and returns its answer. Each call
// has its own context (CKxCmdHandler), which checks the command, records what it switches and, when the
// receivers have reconnected or changed, announces the switching to the legacy devices.
#ifndef KXCMDHANDLER_H
#define KXCMDHANDLER_H

#include "OSHeaders.h"
#include "signalswitchtable.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The task pool of the legacy path.
enum
{
    kLegacyPool = 100,
};

// Runs one command on the legacy path and assigns the answer to o_strReply. Blocks until the final
// answer or 8 s without an answer (restarted by every partial answer).
void kxcmdLegacy(const char* i_pszCmd, std::string& o_strReply);

// Compares the text with the prefix, skipping every blank in both: "c e c on" starts with "cec".
bool StartsWithNoBlanks(const char* i_pszText, const char* i_pszPrefix);

class CUDPClientTask;

// The context of one call; the calling thread owns it, and the call's task writes to it only until it
// ends the exchange (m_bBusy 0, with a wake-up of the waiting caller).
class CKxCmdHandler
{
  public:
    enum
    {
        kMaxCmdLen = 65536,
        kMaxDatagramText = 65507, // the UDP payload limit
        kMaxNames = 1024,
    };
    // Classes of commands for planning.
    enum E_CmdClass
    {
        kClassA, // switches video: planned, also announced to the transmitters
        kClassB, // switches another signal: planned
        kClassV, // video overlay off: names recorded
        kClassD, // sent without planning
    };

    CKxCmdHandler();
    CKxCmdHandler(const CKxCmdHandler&) = delete;
    CKxCmdHandler& operator=(const CKxCmdHandler&) = delete;

    // Opens the shared multicast and broadcast sockets of the switching messages; once, at start-up.
    static void Init();

    // The whole exchange of one command; returns after o_strReply was assigned.
    void Process(const char* i_pszCmd, std::string& o_strReply);

    // The supported-command table; on refusal the reply becomes "got an UNSUPPORT message.\n". The
    // command "vw" alone is sent as "vw get".
    Bool16 IsSupported(const char* i_pszCmd);
    // The class of a command or part; sets m_bPlanned and m_bNotifyTx for classes A and B.
    E_CmdClass Classify(const std::string& i_strPart);
    // Records what the part switches; false when it is malformed.
    Bool16 PlanSwitching(const char* i_pszPart);

    // Switching messages: the five per-signal texts and m_strSwitchBuf to 226.1.0.0:1234 and to the
    // broadcast port 5010; m_strSwitchBuf to the transmitters' group 226.2.0.1:4322 and port 5011.
    void SendSwitchingMessages();
    void SendSwitchMessage(const std::string& i_strText);
    void SendToTxMulticast();
    void SendToTxBroadcast();

    // m_strSwitchBuf texts.
    void AppendRecordedNames();
    void BuildApplyText(const std::string& i_strDatagram);

    static Bool16 IsRQ387Cmd(const std::string& i_strText);
    // eth1's IPv4 address in host order, 0 when it has none.
    static UInt32 GetEth1Address();

    // The network interfaces as this call's switching messages see them: looked at once per call, at
    // the first message that needs them, with eth1's address and each entry's IPv4 broadcast address
    // (the listing of an earlier call while the kernel reported no change of links or addresses).
    struct T_IfEntry
    {
        Bool16 bAsked;     // the broadcast address was asked for (no query socket: skipped)
        int s32Err;        // the request's error, 0 when it answered
        UInt32 u32Address; // host order
    };
    struct T_Interfaces
    {
        Bool16 bListed;
        int s32ListErr; // the listing failed with this error
        UInt32 u32Eth1Addr;
        std::vector<T_IfEntry> vecEntries; // one per listed entry with a name and an address
    };
    const T_Interfaces& ListInterfaces();

    // Read-outs of the call's records.
    const std::map<std::string, std::vector<std::string>>& GetPlan() const { return m_mapPlan; }
    const CSignalSwitchTable& GetSignalTable(size_t i_nIndex) const { return m_aSignalTables[i_nIndex]; }
    const std::vector<std::string>& GetNames() const { return m_vecNames; }
    const std::string& GetSwitchBuf() const { return m_strSwitchBuf; }
    const std::string& GetSendBuf() const { return m_strSendBuf; }
    const std::string& GetRsp() const { return m_strRsp; }
    Bool16 IsPlanned() const { return m_bPlanned; }
    Bool16 IsNotifyTx() const { return m_bNotifyTx; }

  private:
    friend class CUDPClientTask;

    // Checks, classifies and plans; false when the command must not be sent (the reply is set).
    bool PrepareBatch(const std::string& i_strCmd);
    bool PrepareSingle(const std::string& i_strCmd);

    // Plan helpers.
    bool PlanMatrix(const std::string& i_strPart);
    bool PlanReceiverGroups(const std::string& i_strPart, size_t i_nSkip);
    bool PlanTxPairs(const std::string& i_strPart, size_t i_nSkip);
    void PlanUnassigned(const std::string& i_strRx);
    void RemoveFromPlan(const std::string& i_strRx);
    void RecordName(const std::string& i_strName);
    void LogPlan() const;

    // The call's task: the exchange has ended; the context is the caller's again. Called once, after
    // the task's last write to the context.
    void EndBusy();
    // The caller: blocks until the call's task has ended the exchange.
    void WaitWhileBusy();

    std::atomic<SInt32> m_bBusy;
    std::mutex m_mtxBusy; // m_bBusy's changes and the caller's wait on m_condBusy
    std::condition_variable m_condBusy;
    SInt32 m_bSendAfterWait;
    SInt32 m_bHoldAfterApply;
    Bool16 m_bPlanned;
    Bool16 m_bNotifyTx;
    std::string m_strSendBuf;
    std::string m_strSwitchBuf;
    std::vector<std::string> m_vecNames;
    std::string m_strRsp;
    Bool16 m_bDevInfo;
    std::string m_strSeq;
    std::map<std::string, std::vector<std::string>> m_mapPlan;
    std::set<std::string> m_setAcked;
    CSignalSwitchTable m_aSignalTables[5];
    T_Interfaces m_stInterfaces;
};

#endif
