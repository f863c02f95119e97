// Device shell sessions: one Telnet session per legacy device (login, prompt, one script in flight,
// reply timeout), the script tags and the reply parser that turns each output into reply datagrams.
#ifndef KXCMD_TCPWORKTASK_H
#define KXCMD_TCPWORKTASK_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "TCPSocket.h"
#include "Task.h"
#include "TimeoutTask.h"

#include <atomic>
#include <deque>
#include <functional>
#include <string>

// The kind of script a device answers: the rows of the reply parser.
enum E_ReplyTag
{
    REPLY_MATRIXGET = 0,
    REPLY_VWGET,
    REPLY_MVGET,
    REPLY_SOURCEGET,
    REPLY_GETTX,
    REPLY_GETRX,
    REPLY_GETZV31,
    REPLY_GETSV52,
    REPLY_GETTQ74,
    REPLY_GETRQ387,
    REPLY_GETRQ315,
    REPLY_VIDEO_OVERLAY,
    REPLY_SINKPOWER,
    REPLY_VW_TIMEOUT,
    REPLY_MULTIVIEW,
    REPLY_COMMAND,
    REPLY_GETSTATUS,
    REPLY_GETRQ74S,
    REPLY_UNKNOWN
};

// The tag of a script, from the script's own structure: the file its first command removes or touches
// ("rm -rf <tag>", "touch <tag>"), the BEGIN line it prints first, its command word ("video_overlay",
// "multiview"), the sink power help search after the mode word, or a "kxparam s vw_" setting with a
// "timeout" step. Values spliced into the script never decide it.
E_ReplyTag ClassifyScript(const std::string& i_strScript);

// What one reply may change: copies of the requester's count and first-object flag and of the
// session's owed repeat copies, written back by the caller.
struct T_ReplyState
{
    SInt32 s32Count;
    SInt16 s16First;
    UInt32 u32RepeatCount;
};

// Sends one reply datagram to the requester of the script.
typedef std::function<void(const std::string&)> ReplySink;

// The output of a reply text: from five characters after its first ";  " (the echoed script's end
// and "\r\n"); empty when there is none.
std::string GetReplyOutput(const std::string& i_strText);

// Lowers a count by one, never below 0; true when it was above 0.
bool LowerCount(SInt32& io_s32Count);

// Turns one script's reply into the requester's reply datagrams. i_strText is the received text
// without the prompt, i_strScript the script that was answered, i_bEnding true when the session ended
// before the answer came (the text is then empty). Returns a follow-up script to queue on the same
// session with the same requester (empty for none).
std::string ParseCmdReply(E_ReplyTag i_eTag, const std::string& i_strScript, const std::string& i_strText,
                          const std::string& i_strName, bool i_bEnding, T_ReplyState& io_state,
                          const ReplySink& i_fnReply);

// True when the version text ("v1.0.0") marks the newer firmware: "%[v|V]%u.%u.%u" reads all four
// parts and the first number is not 0 or the second is above 8.
bool IsNewVersionText(const std::string& i_strVersion);

// One script queued on a session, with the requester's port and the script's tag.
struct T_CmdItem
{
    T_CmdItem(const std::string& i_strCmd, UInt16 i_u16Port)
        : m_strCmd(i_strCmd), m_u16Port(i_u16Port), m_eTag(ClassifyScript(i_strCmd))
    {
    }
    std::string m_strCmd; // written to the device unchanged
    UInt16 m_u16Port;
    E_ReplyTag m_eTag;
};

enum E_SessionState
{
    SESSION_WAIT_LOGIN = 0, // connected, waiting for "ogin:" (RQ74S: for the first 12 bytes)
    SESSION_LOGIN_SENT,     // the login name is being sent
    SESSION_WAIT_PROMPT,    // waiting for the first prompt
    SESSION_LOGGED_IN,      // first prompt seen; queued scripts are being written
    SESSION_IDLE,           // queue empty, nothing in flight
    SESSION_BUSY            // a script was queued on an idle session
};

// The Telnet shell session of one device (port 24). Scripts are written one at a time; each output up
// to the prompt "/ # " goes to the reply parser. Any failure ends the session, which takes the device
// out of the map; scripts still queued then are answered as if the device printed nothing.
class CTCPWorkTask : public Task
{
  public:
    enum : UInt32
    {
        kBufSize = 4096,
        kWriteEvent = 0x20,
    };
    static const SInt64 kReplyTimeoutMs = 8000;
    // Scripts one session holds queued at most; more are refused.
    static const UInt32 kMaxQueuedScripts = 4096;
    // Scripts all sessions together hold queued at most (command datagrams past it are refused whole).
    static const UInt32 kMaxQueuedTotal = 16384;
    // Scripts queued on all sessions now.
    static UInt32 QueuedTotal();

    CTCPWorkTask(const std::string& i_strName, UInt32 i_u32Ip);
    ~CTCPWorkTask() override;
    SInt64 Run() override;

    // Queues a script (copied); false for a script of kBufSize bytes or more, or when the queue holds
    // kMaxQueuedScripts already: the script is then not queued.
    Bool16 SendMsg(const T_CmdItem& i_item);
    // True when i_u32Count more scripts fit in the queue.
    Bool16 HasRoom(UInt32 i_u32Count);
    void SetVersion(const std::string& i_strVersion);
    Bool16 IsNewVersion() const { return m_bNewVersion; }
    void ResetRepeatCount();
    void AddRepeatCount();
    Bool16 IsSoipInitPending() const { return m_bSoipInitPending; }
    void ClearSoipInitPending() { m_bSoipInitPending = false; }
    void RestoreSoipInitPending() { m_bSoipInitPending = true; } // its script was not queued after all
    Bool16 IsNoAuthDevice() const;
    // Parses the reply in the first i_u32Len bytes of the receive buffer (prompt included).
    void ProcessCmdReply(UInt32 i_u32Len);

  private:
    Bool16 Init(); // false (the session ends) when no socket can be had
    Bool16 Connect();
    void ProcessRead();
    void ProcessLogin();
    void ProcessLoginNoAuth();
    Bool16 ProcessPrompt();
    void ProcessWrite();
    Bool16 SendRaw(const std::string& i_strData);
    void DropThrough(const char* i_pszText);
    void DropBytes(UInt32 i_u32Count);
    void RequestEvents();
    void Kill(const char* i_pszWhy);
    void AnswerQueuedScripts();
    // Runs the reply parser for the item's requester (none: nothing is answered) and writes its counts
    // back; returns the follow-up script ("" for none). The caller holds the channel's, the reply and
    // the command locks.
    std::string AnswerItem(const T_CmdItem& i_item, const std::string& i_strText, bool i_bEnding);

    UInt32 m_u32Ip;
    std::string m_strName;
    char m_aRevBuf[kBufSize];
    UInt32 m_u32RevBufLen;
    char m_aSendBuf[kBufSize];
    UInt32 m_u32SendLen;
    Bool16 m_bSendPending;
    UInt32 m_u32EventMask;
    TCPSocket* m_pSocket;
    TimeoutTask m_timeoutTask;
    std::atomic<int> m_eState;
    std::deque<T_CmdItem> m_dequeCmd;
    OSMutex m_mtxCmd;
    UInt32 m_u32RepeatCount;
    OSMutex m_mtxReply;
    Bool16 m_bSoipInitPending;
    std::string m_strVersion;
    Bool16 m_bNewVersion;
    Bool16 m_bPasswordSent;
    Bool16 m_bEnding;
    Bool16 m_bInFlight; // a script was written and its prompt has not come yet
};

#endif
