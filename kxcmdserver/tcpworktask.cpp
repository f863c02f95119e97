// Device shell sessions: the script tags, the reply parser and the Telnet session task of each device.
#include "tcpworktask.h"

#include "MyAssert.h"
#include "configopt.h"
#include "kxlog.h"
#include "node.h"
#include "process.h"
#include "udpworktask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <vector>

// ---- Script tags and the reply parser -------------------------------------------------------------

namespace
{
// Classifies each queued shell script by the shape of its first commands into a reply tag, and
// turns the text the device prints for it into reply datagrams for the requester. Each device gets
// one CTCPWorkTask. Run connects, and ProcessRead collects bytes and hands them to the login
// handlers, which look for the prompt. Each prompt after the login ends the reply of the script at
// the head of the queue. ProcessWrite writes that head script only when none is in flight, so
// scripts and prompts pair up in queue order. Kill, a timeout or a socket failure ends the
// session, and AnswerQueuedScripts then answers every script left in the queue.
typedef std::vector<std::string> Words;

// The commands of a script (its text cut at ";" and line ends), each cut into its words at blanks;
// commands without words are left out.
std::vector<Words> ScriptCommands(const std::string& i_strScript)
{
    // Starts with one empty command so a word always has a command to land in; a separator opens a
    // new command only when the current one has words, so "a;;b" gives two commands, not three.
    std::vector<Words> vecCommands(1);
    std::string strWord;
    auto fnEndWord = [&]
    {
        if (!strWord.empty())
        {
            vecCommands.back().push_back(strWord);
            strWord.clear();
        }
    };
    for (char c : i_strScript)
    {
        if (c == ';' || c == '\n' || c == '\r')
        {
            fnEndWord();
            if (!vecCommands.back().empty())
            {
                vecCommands.emplace_back();
            }
        }
        else if (c == ' ' || c == '\t')
        {
            fnEndWord();
        }
        else
        {
            strWord.push_back(c);
        }
    }
    // A word at the very end has no separator after it and is flushed here.
    fnEndWord();
    // A final separator leaves an empty last command; dropping it keeps the rule that no returned
    // command is empty, which ClassifyScript relies on when it reads [0] of each. Example: "rm -rf
    // x;" gives the single command {rm, -rf, x}.
    if (vecCommands.back().empty())
    {
        vecCommands.pop_back();
    }
    return vecCommands;
}

struct T_TagWord
{
    const char* pszWord;
    E_ReplyTag eTag;
};

// Linear search of a tag table for the exact word; a word that matches no row gives REPLY_UNKNOWN.
E_ReplyTag FindTagWord(const T_TagWord* i_pBegin, const T_TagWord* i_pEnd, const std::string& i_strWord)
{
    for (const T_TagWord* p = i_pBegin; p != i_pEnd; ++p)
    {
        if (i_strWord == p->pszWord)
        {
            return p->eTag;
        }
    }
    return REPLY_UNKNOWN;
}

// The file that the first command removes ("rm -rf <tag>") or touches ("touch <tag>").
const T_TagWord s_aFileTags[] = {
    {"matrixget", REPLY_MATRIXGET}, {"vwget", REPLY_VWGET},       {"mvget", REPLY_MVGET},
    {"sourceget", REPLY_SOURCEGET}, {"gettx", REPLY_GETTX},       {"getrx", REPLY_GETRX},
    {"getzv31", REPLY_GETZV31},     {"getsv52", REPLY_GETSV52},   {"gettq74", REPLY_GETTQ74},
    {"getrq387", REPLY_GETRQ387},   {"getrq315", REPLY_GETRQ315}, {"command", REPLY_COMMAND}};
// The BEGIN line that the first command prints.
const T_TagWord s_aBeginTags[] = {{"\"BEGIN==getstatus\"", REPLY_GETSTATUS},
                                  {"\"BEGIN==getrq74s\"", REPLY_GETRQ74S}};
// The command word of the first command.
const T_TagWord s_aCommandTags[] = {{"video_overlay", REPLY_VIDEO_OVERLAY}, {"multiview", REPLY_MULTIVIEW}};

} // namespace

E_ReplyTag ClassifyScript(const std::string& i_strScript)
{
    // The tag sits where the script builders put it: in the first command (or, for the sink power
    // script, in the fixed help search after the mode word). Values spliced into a script (names,
    // identifiers, settings, a user's command words) never decide the tag, whatever they spell.
    std::vector<Words> vecCommands = ScriptCommands(i_strScript);
    // A script of only separators and blanks has no commands and no tag.
    if (vecCommands.empty())
    {
        return REPLY_UNKNOWN;
    }
    const Words& vecHead = vecCommands[0];
    // Only the exact shapes "rm -rf <word>" and "touch <word>" read the file table; in both the
    // last word is the file.
    if ((vecHead.size() == 3 && vecHead[0] == "rm" && vecHead[1] == "-rf") ||
        (vecHead.size() == 2 && vecHead[0] == "touch"))
    {
        return FindTagWord(std::begin(s_aFileTags), std::end(s_aFileTags), vecHead.back());
    }
    // The BEGIN word keeps its double quotes, since quotes are not separators: echo
    // "BEGIN==getstatus" matches, echo BEGIN==getstatus does not.
    if (vecHead.size() == 2 && vecHead[0] == "echo")
    {
        return FindTagWord(std::begin(s_aBeginTags), std::end(s_aBeginTags), vecHead[1]);
    }
    // Only the first word is compared, so any arguments after video_overlay or multiview do not
    // affect the tag.
    E_ReplyTag eTag = FindTagWord(std::begin(s_aCommandTags), std::end(s_aCommandTags), vecHead[0]);
    if (eTag != REPLY_UNKNOWN)
    {
        return eTag;
    }
    // The sink power script is exactly a single-word mode command followed by this fixed help
    // search, e.g. "on;kxconfig --help | grep sinkpower-mode"; a third command makes it unknown.
    if (vecHead.size() == 1 && vecCommands.size() == 2 &&
        vecCommands[1] == Words{"kxconfig", "--help", "|", "grep", "sinkpower-mode"})
    {
        return REPLY_SINKPOWER;
    }
    // A video-wall setting ("kxparam s vw_...") followed by a bounded "timeout" step.
    if (vecHead.size() >= 3 && vecHead[0] == "kxparam" && vecHead[1] == "s" &&
        vecHead[2].compare(0, 3, "vw_") == 0)
    {
        // Looks from the second command on; reading [0] of each is valid because ScriptCommands
        // returns no command without words.
        for (size_t i = 1; i < vecCommands.size(); ++i)
        {
            if (vecCommands[i][0] == "timeout")
            {
                return REPLY_VW_TIMEOUT;
            }
        }
    }
    return REPLY_UNKNOWN;
}

std::string GetReplyOutput(const std::string& i_strText)
{
    // Example: in "ls;  \r\nabc" the ";  " is found at 2, so the output starts at 7 and is "abc".
    // A text that ends before those five characters has no output.
    size_t pos = i_strText.find(";  ");
    if (pos == std::string::npos || i_strText.size() < pos + 5)
    {
        return "";
    }
    return i_strText.substr(pos + 5);
}

// Example: 1 becomes 0 and gives true; 0 stays 0 and gives false; a negative count is reset to 0
// and also gives false.
bool LowerCount(SInt32& io_s32Count)
{
    if (io_s32Count <= 0)
    {
        io_s32Count = 0;
        return false;
    }
    --io_s32Count;
    return true;
}

namespace
{
// "null" unless the output ends in a run of at least 12 letters and digits (a transmitter name).
std::string MatrixGetValue(const std::string& i_strOutput)
{
    // run counts the current stretch of ASCII letters and digits and restarts at any other byte,
    // so only the stretch that ends the output counts, and a trailing newline gives "null". When
    // the test passes, the whole output is returned, not just that stretch.
    size_t run = 0;
    for (unsigned char c : i_strOutput)
    {
        bool bAlnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        run = bAlnum ? run + 1 : 0;
    }
    return run < 12 ? "null" : i_strOutput;
}

// The sink power step that follows the device's help output: the option itself when the tool lists
// it, else the CEC event of the requested mode (the mode is the script's first word).
std::string SinkPowerFollowUp(const std::string& i_strScript, const std::string& i_strText)
{
    // The mode is everything before the first ';', or the whole script when it has none.
    std::string strMode = i_strScript.substr(0, i_strScript.find(';'));
    size_t nl = i_strText.find('\n');
    // The first line is the device echoing the script, which itself contains the word
    // sinkpower-mode, so the search starts after it; a text without a newline counts as not
    // listing the option.
    std::string strAfterEcho = nl == std::string::npos ? "" : i_strText.substr(nl + 1);
    if (strAfterEcho.find("sinkpower-mode") != std::string::npos)
    {
        // Here any mode other than "on" is switched off, while below only "off" gets standby and
        // every other mode gets one touch play.
        return strMode == "on" ? "sinkpower on\n" : "sinkpower off\n";
    }
    return strMode == "off" ? "e e_cec_system_standby\n" : "e e_cec_one_touch_play\n";
}

// Rows that lower the count and send their final text once the last awaited reply came.
void CountDown(T_ReplyState& io_state, const char* i_pszFinal, const ReplySink& i_fnReply)
{
    // The final text goes out whenever the count is 0 after lowering, which includes a count that
    // was already 0.
    LowerCount(io_state.s32Count);
    if (io_state.s32Count == 0)
    {
        i_fnReply(i_pszFinal);
    }
}

void ReplyUnknown(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                  const ReplySink& i_fnReply)
{
    LOG_INFO("get unknow aTempBuf <%s> len<%d>", i_strText.c_str(), int(i_strText.size()));
    // Capped at 26 characters: "zuk" plus at most the first 23 characters of the device name.
    i_fnReply(("zuk" + i_strName).substr(0, 26));
    CountDown(io_state, "0bcreconnect", i_fnReply);
}

// Rows that answer one counted device with "Nbc"; a reply nobody waits for is only logged.
bool TakeCountedReply(const std::string& i_strName, T_ReplyState& io_state)
{
    // True means a waiting requester's count was lowered; the caller prints the lowered value
    // before "bc", e.g. 3 awaited replies give "2bc...".
    if (LowerCount(io_state.s32Count))
    {
        return true;
    }
    LOG_WARN("reply of <%s> comes when no answer is awaited; dropped", i_strName.c_str());
    return false;
}
} // namespace

std::string ParseCmdReply(E_ReplyTag i_eTag, const std::string& i_strScript, const std::string& i_strText,
                          const std::string& i_strName, bool i_bEnding, T_ReplyState& io_state,
                          const ReplySink& i_fnReply)
{
    // Computed once for every tag; rows that use only the raw text, or nothing, ignore it.
    std::string strOutput = GetReplyOutput(i_strText);
    switch (i_eTag)
    {
    case REPLY_MATRIXGET:
        if (TakeCountedReply(i_strName, io_state))
        {
            i_fnReply(std::to_string(io_state.s32Count) + "bc" + MatrixGetValue(strOutput) + " " + i_strName +
                      "\n");
        }
        return "";
    case REPLY_VWGET:
    case REPLY_MVGET:
        if (TakeCountedReply(i_strName, io_state))
        {
            i_fnReply(std::to_string(io_state.s32Count) + "bc" + i_strName + " " + strOutput + "\n");
        }
        return "";
    case REPLY_SOURCEGET:
        // Cuts the output at its first ':'; with no colon the whole output is sent. This row
        // leaves the count unchanged.
        i_fnReply("0bcsource info: " + i_strName + " " + strOutput.substr(0, strOutput.find(':')));
        return "";
    case REPLY_GETTX:
    case REPLY_GETRX:
    case REPLY_GETZV31:
    case REPLY_GETSV52:
    case REPLY_GETTQ74:
    case REPLY_GETRQ387:
    case REPLY_GETRQ315:
        // These rows go to ReplyInfoObject, which gets both the full text and the output, together
        // with the shared state.
        ReplyInfoObject(i_eTag, i_strText, strOutput, i_strName, io_state, i_fnReply);
        return "";
    case REPLY_VIDEO_OVERLAY:
        CountDown(io_state, "0bcchange ", i_fnReply);
        return "";
    case REPLY_SINKPOWER:
        if (i_bEnding)
        {
            // The switching step can no longer run: the device answers as its follow-up would have.
            ReplyUnknown(i_strText, i_strName, io_state, i_fnReply);
            return "";
        }
        // This is the only row that returns a follow-up; ProcessCmdReply queues it under the same
        // requester port. A follow-up such as "sinkpower on\n" matches no tag, so its own reply
        // takes the unknown row, which counts the requester down.
        return SinkPowerFollowUp(i_strScript, i_strText);
    case REPLY_VW_TIMEOUT:
        // Sends nothing and leaves the count as it is.
        return "";
    case REPLY_MULTIVIEW:
        CountDown(io_state, "0multiview ", i_fnReply);
        return "";
    case REPLY_COMMAND:
    {
        std::string strReply = "0bc" + strOutput;
        if (!i_strText.empty() && strReply.size() > i_strText.size() + 4 - 1)
        {
            strReply.resize(i_strText.size() + 4 - 1);
        }
        i_fnReply(strReply);
        return "";
    }
    case REPLY_GETSTATUS:
        ReplyStatusObject(i_strText, i_strName, io_state, i_fnReply);
        return "";
    case REPLY_GETRQ74S:
        ReplyRq74sObject(i_strText, i_strName, io_state, i_fnReply);
        return "";
    // Leaves the switch, so REPLY_UNKNOWN and any value outside the enum both reach the shared
    // unknown answer below.
    case REPLY_UNKNOWN:
        break;
    }
    ReplyUnknown(i_strText, i_strName, io_state, i_fnReply);
    return "";
}

bool IsNewVersionText(const std::string& i_strVersion)
{
    char szPrefix[64] = {0};
    unsigned int u1 = 0, u2 = 0, u3 = 0;
    // Example: "v1.0.0" reads prefix "v" and 1, 0, 0, so it is new; "v0.9.3" is new by its 9;
    // "v0.8.1" is not; "1.0.0" fails, because the %[ conversion needs at least one of 'v', '|' or
    // 'V' first.
    if (std::sscanf(i_strVersion.c_str(), "%63[v|V]%u.%u.%u", szPrefix, &u1, &u2, &u3) != 4)
    {
        return false;
    }
    return u1 != 0 || u2 > 8;
}

// ---- The session task -----------------------------------------------------------------------------

namespace
{
const UInt16 kShellPort = 24;
const char kPrompt[] = "/ # ";
// Must equal the length of kPrompt, since ProcessPrompt adds it and ProcessCmdReply subtracts it
// to move between the reply text and its prompt.
const UInt32 kPromptLen = 4;
const UInt32 kNoAuthSkip = 12; // bytes an RQ74S device sends before its first prompt
// Bound on each wait in SendRaw for the socket to take more login bytes.
const SInt64 kLoginWriteWaitMs = 2000;
} // namespace

CTCPWorkTask::CTCPWorkTask(const std::string& i_strName, UInt32 i_u32Ip)
    : m_u32Ip(i_u32Ip), m_strName(i_strName), m_u32RevBufLen(0), m_u32SendLen(0), m_bSendPending(false),
      m_u32EventMask(0), m_pSocket(nullptr), m_timeoutTask(this), m_eState(SESSION_WAIT_LOGIN),
      m_u32RepeatCount(0), m_bSoipInitPending(true), m_bNewVersion(false), m_bPasswordSent(false),
      m_bEnding(false), m_bInFlight(false)
{
    // Makes the buffer an empty C string, so the strstr searches of the login handlers are valid
    // before any byte arrives.
    m_aRevBuf[0] = '\0';
}

namespace
{
// Scripts queued on all sessions: SendMsg adds one per queued script, each answered or drained
// script takes one off, and a destructor takes off whatever its own queue still holds.
std::atomic<UInt32> s_u32QueuedTotal{0};
} // namespace

UInt32 CTCPWorkTask::QueuedTotal()
{
    return s_u32QueuedTotal.load();
}

CTCPWorkTask::~CTCPWorkTask()
{
    // Cancels the reply timeout before the socket is deleted, then removes this queue's remaining
    // scripts from the shared total under the command lock.
    m_timeoutTask.SetTimeout(0);
    delete m_pSocket;
    OSMutexLocker locker(&m_mtxCmd);
    s_u32QueuedTotal -= UInt32(m_dequeCmd.size());
}

SInt64 CTCPWorkTask::Run()
{
    UInt32 u32Events = GetEvents();
    // A missed reply or login is turned into the kill path below, so it ends the session the same
    // way.
    if (u32Events & kTimeoutEvent)
    {
        LOG_ERROR("<%s> did not answer within %lld ms; session ended", m_strName.c_str(),
                  (long long)kReplyTimeoutMs);
        u32Events |= kKillEvent;
    }
    if (u32Events & kKillEvent)
    {
        // The order is: stop the timeout, take the device out of the map, then answer what is
        // still queued. Only this path returns -1 instead of 0.
        m_timeoutTask.SetTimeout(0);
        RemoveDevice(m_strName, this);
        AnswerQueuedScripts();
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        // Init and Connect signal kKillEvent themselves on failure, so returning 0 leaves the
        // cleanup to the next Run.
        if (!Init() || !Connect())
        {
            return 0;
        }
    }
    if ((u32Events & kReadEvent) && !m_bEnding)
    {
        ProcessRead();
        // A send left partial by an earlier attempt is retried in the same pass, before the socket
        // events are requested again.
        if (!m_bEnding && m_bSendPending && m_u32SendLen > 0 && m_pSocket != nullptr)
        {
            ProcessWrite();
        }
        RequestEvents();
    }
    if ((u32Events & kWriteEvent) && !m_bEnding)
    {
        ProcessWrite();
        RequestEvents();
    }
    return 0;
}

Bool16 CTCPWorkTask::Init()
{
    if (m_pSocket == nullptr)
    {
        // The socket object is made once and kept; a later Init reuses it for Open.
        m_pSocket = new TCPSocket(this, Socket::kNonBlockingSocketType);
    }
    OS_Error tErr = m_pSocket->Open();
    if (OS_NoErr != tErr)
    {
        // Out of descriptors: the device leaves the map and comes back with a later search reply.
        LOG_ERROR("<%s> session not available (%s); device dropped until its next search reply",
                  m_strName.c_str(), strerror(tErr));
        Kill(nullptr);
        return false;
    }
    m_pSocket->ReuseAddr();
    m_pSocket->KeepAlive(5, 5, 2);
    return true;
}

Bool16 CTCPWorkTask::Connect()
{
    // EINPROGRESS is accepted as a started connect, since the socket is non-blocking.
    OS_Error err = m_pSocket->Connect(m_u32Ip, kShellPort);
    if (err != OS_NoErr && err != EINPROGRESS)
    {
        LOG_ERROR("Connect %s fail %d\n", m_strName.c_str(), err);
        Kill(nullptr);
        return false;
    }
    // The login has as long as a script to come through.
    m_timeoutTask.SetTimeout(kReplyTimeoutMs);
    // The login text arrives as readable data, so reading is requested first; EV_RE is never
    // cleared from the mask afterwards.
    m_u32EventMask |= EV_RE;
    m_pSocket->RequestEvent(EV_RE);
    return true;
}

void CTCPWorkTask::Kill(const char* i_pszWhy)
{
    if (i_pszWhy != nullptr)
    {
        LOG_ERROR("<%s> %s; session ended", m_strName.c_str(), i_pszWhy);
    }
    // m_bEnding stops the read loop, the login handlers, further reads and writes from Run, and
    // event requests, even before Run handles the kill event.
    m_bEnding = true;
    Signal(kKillEvent);
}

void CTCPWorkTask::RequestEvents()
{
    if (!m_bEnding && m_pSocket != nullptr && m_u32EventMask != 0)
    {
        m_pSocket->RequestEvent(int(m_u32EventMask));
    }
}

void CTCPWorkTask::ProcessRead()
{
    while (!m_bEnding)
    {
        // The last byte of m_aRevBuf is kept for the terminating NUL, so the buffer is full at
        // kBufSize - 1 = 4095 bytes; reaching that without a consumed prompt ends the session.
        if (m_u32RevBufLen >= kBufSize - 1)
        {
            Kill("sent 4095 bytes without a prompt");
            return;
        }
        UInt32 u32Read = 0;
        OS_Error err = m_pSocket->Read(m_aRevBuf + m_u32RevBufLen, kBufSize - 1 - m_u32RevBufLen, &u32Read);
        // EAGAIN means everything available was read; the loop ends and reading is requested
        // again.
        if (err == EAGAIN)
        {
            m_u32EventMask |= EV_RE;
            return;
        }
        // A read of 0 bytes is the device closing the connection.
        if (err != OS_NoErr || u32Read == 0)
        {
            LOG_DEBUG("receive failed %d.", err);
            Kill(nullptr);
            return;
        }
        m_u32RevBufLen += u32Read;
        // Keeps the buffer a C string after every read, for the strstr searches.
        m_aRevBuf[m_u32RevBufLen] = '\0';
        LOG_DEBUG("m_aRevBuf[%s]: %s  len: %u", m_strName.c_str(), m_aRevBuf, m_u32RevBufLen);
        // Each read goes to a login handler, which both finishes the login and consumes every
        // reply that ends in a prompt, shrinking the buffer before the next read.
        if (IsNoAuthDevice())
        {
            ProcessLoginNoAuth();
        }
        else
        {
            ProcessLogin();
        }
    }
}

void CTCPWorkTask::DropBytes(UInt32 i_u32Count)
{
    // Clamped, so dropping more than is held empties the buffer. Example: with 10 bytes held,
    // dropping 4 moves the last 6 to the front and the length becomes 6.
    i_u32Count = std::min(i_u32Count, m_u32RevBufLen);
    std::memmove(m_aRevBuf, m_aRevBuf + i_u32Count, m_u32RevBufLen - i_u32Count);
    m_u32RevBufLen -= i_u32Count;
    m_aRevBuf[m_u32RevBufLen] = '\0';
}

void CTCPWorkTask::DropThrough(const char* i_pszText)
{
    // strstr stops at the first NUL byte, so only text before any NUL read from the device is
    // searched; with no match nothing is dropped.
    const char* p = std::strstr(m_aRevBuf, i_pszText);
    if (p != nullptr)
    {
        DropBytes(UInt32(p - m_aRevBuf + std::strlen(i_pszText)));
    }
}

Bool16 CTCPWorkTask::SendRaw(const std::string& i_strData)
{
    UInt32 u32Off = 0;
    while (u32Off < i_strData.size())
    {
        UInt32 u32Sent = 0;
        OS_Error err =
            m_pSocket->Send(i_strData.data() + u32Off, UInt32(i_strData.size()) - u32Off, &u32Sent);
        if (err == EAGAIN)
        {
            // The login is a few bytes: wait, bounded, until the socket takes more.
            pollfd pfd{m_pSocket->GetSocketFD(), POLLOUT, 0};
            // Each stall waits at most kLoginWriteWaitMs (2000 ms); a timeout or poll error gives
            // false, and the caller then kills the session.
            if (::poll(&pfd, 1, int(kLoginWriteWaitMs)) <= 0)
            {
                LOG_ERROR("<%s> takes no login bytes within %lld ms", m_strName.c_str(),
                          (long long)kLoginWriteWaitMs);
                return false;
            }
            continue;
        }
        if (err != OS_NoErr)
        {
            LOG_DEBUG("login fail %d.", err);
            return false;
        }
        u32Off += u32Sent;
    }
    return true;
}

void CTCPWorkTask::ProcessLogin()
{
    if (m_eState == SESSION_WAIT_LOGIN)
    {
        // Matches any text containing "ogin:", e.g. both "login:" and "Login:".
        if (std::strstr(m_aRevBuf, "ogin:") == nullptr)
        {
            return;
        }
        m_eState = SESSION_LOGIN_SENT;
        if (!SendRaw(g_strLoginUser + "\n"))
        {
            Kill(nullptr);
            return;
        }
        // Removing the text through "ogin:", together with leaving SESSION_WAIT_LOGIN, keeps the
        // same login request from being answered twice.
        DropThrough("ogin:");
        m_eState = SESSION_WAIT_PROMPT;
        return;
    }
    // m_bPasswordSent lets the password go only once per session, even if "assword:" shows up
    // again.
    if (m_eState == SESSION_WAIT_PROMPT && !m_bPasswordSent && std::strstr(m_aRevBuf, "assword:") != nullptr)
    {
        // The password goes to the device only; it is never logged.
        m_bPasswordSent = true;
        DropThrough("assword:");
        if (!SendRaw(g_strLoginPassword + "\n"))
        {
            Kill(nullptr);
            return;
        }
    }
    // Consumes every complete prompt already buffered, since one read may carry several replies.
    while (!m_bEnding && ProcessPrompt())
    {
    }
}

void CTCPWorkTask::ProcessLoginNoAuth()
{
    for (;;)
    {
        if (m_bEnding)
        {
            return;
        }
        if (m_eState == SESSION_WAIT_LOGIN)
        {
            // Waits until at least 12 bytes have arrived, discards exactly 12 and goes straight to
            // prompt matching; no name or password is sent.
            if (m_u32RevBufLen < kNoAuthSkip)
            {
                return;
            }
            DropBytes(kNoAuthSkip);
            m_eState = SESSION_WAIT_PROMPT;
            continue;
        }
        if (!ProcessPrompt())
        {
            return;
        }
    }
}

// One prompt in the buffer: the login's first prompt, or the end of a script's reply. False when the
// buffer holds no prompt.
Bool16 CTCPWorkTask::ProcessPrompt()
{
    const char* pPrompt = std::strstr(m_aRevBuf, kPrompt);
    if (pPrompt == nullptr)
    {
        return false;
    }
    int eState = m_eState;
    // The first prompt after the login ends the login; any later prompt ends the reply of the
    // script in flight.
    if (eState == SESSION_LOGIN_SENT || eState == SESSION_WAIT_PROMPT)
    {
        // Cancels the login timeout armed in Connect.
        m_timeoutTask.SetTimeout(0);
        m_eState = SESSION_LOGGED_IN;
        DropThrough(kPrompt);
        LOG_INFO("<%s> login OK. Got <%s>", m_strName.c_str(), m_aRevBuf);
    }
    else
    {
        // Cancels the reply timeout armed by ProcessWrite.
        m_timeoutTask.SetTimeout(0);
        // Passes the length through the end of the prompt; ProcessCmdReply takes the prompt off
        // again, so the parsed text is everything before it.
        ProcessCmdReply(UInt32(pPrompt - m_aRevBuf) + kPromptLen);
        // Drops the reply together with its prompt, so the next search starts at the next reply.
        DropThrough(kPrompt);
    }
    OSMutexLocker locker(&m_mtxCmd);
    // Checked after the answered script was popped and any follow-up queued. An empty queue makes
    // the session idle, so the next SendMsg signals a write; otherwise the write event writes the
    // next script.
    if (m_dequeCmd.empty())
    {
        m_eState = SESSION_IDLE;
    }
    else
    {
        Signal(kWriteEvent);
    }
    return true;
}

void CTCPWorkTask::ProcessWrite()
{
    LOG_DEBUG("ProcessWrite");
    // A new script is taken only when nothing is left of the previous send.
    if (!m_bSendPending)
    {
        OSMutexLocker locker(&m_mtxCmd);
        if (m_dequeCmd.empty() || m_bInFlight)
        {
            return; // one script at a time: the next is written once the prompt answered this one
        }
        // The script stays at the front of the queue until its prompt arrives, and only a copy
        // goes to m_aSendBuf. The copy is capped at kBufSize - 1 bytes, so the NUL written after a
        // full send fits.
        m_bInFlight = true;
        const std::string& strCmd = m_dequeCmd.front().m_strCmd;
        m_u32SendLen = UInt32(std::min<size_t>(strCmd.size(), kBufSize - 1));
        std::memcpy(m_aSendBuf, strCmd.data(), m_u32SendLen);
    }
    if (m_pSocket == nullptr || m_u32SendLen == 0)
    {
        return;
    }
    // Each send attempt restarts the 8000 ms reply timeout.
    m_timeoutTask.SetTimeout(kReplyTimeoutMs);
    UInt32 u32Sent = 0;
    OS_Error err = m_pSocket->Send(m_aSendBuf, m_u32SendLen, &u32Sent);
    if (err == EAGAIN)
    {
        m_bSendPending = true;
        m_u32EventMask |= EV_WR;
        return;
    }
    if (err != OS_NoErr)
    {
        LOG_ERROR("######sent failed %d", err);
        Kill(nullptr);
        return;
    }
    // The unsent tail is moved to the front and EV_WR requested; m_bSendPending makes the next
    // call continue this send instead of taking a new script.
    if (u32Sent < m_u32SendLen)
    {
        m_bSendPending = true;
        std::memmove(m_aSendBuf, m_aSendBuf + u32Sent, m_u32SendLen - u32Sent);
        m_u32SendLen -= u32Sent;
        m_u32EventMask |= EV_WR;
        return;
    }
    m_aSendBuf[m_u32SendLen] = '\0';
    LOG_INFO("sent %s to %s.", m_aSendBuf, m_strName.c_str());
    m_bSendPending = false;
    m_u32SendLen = 0;
    // The send is done, and only reading stays requested.
    m_u32EventMask &= ~UInt32(EV_WR);
}

Bool16 CTCPWorkTask::SendMsg(const T_CmdItem& i_item)
{
    // Checked before locking: a script of 4096 bytes or more would not fit the send buffer
    // together with its terminator.
    if (i_item.m_strCmd.size() >= kBufSize)
    {
        LOG_WARN("[%s] script of %u bytes refused: longer than the send buffer", m_strName.c_str(),
                 unsigned(i_item.m_strCmd.size()));
        return false;
    }
    OSMutexLocker locker(&m_mtxCmd);
    if (m_dequeCmd.size() >= kMaxQueuedScripts)
    {
        LOG_WARN("[%s] script refused: %u scripts queued already", m_strName.c_str(),
                 unsigned(m_dequeCmd.size()));
        return false;
    }
    m_dequeCmd.push_back(i_item);
    ++s_u32QueuedTotal;
    // Only an idle session needs a wake-up. During the login, or while a script is in flight,
    // ProcessPrompt signals the write once the prompt comes.
    if (m_eState == SESSION_IDLE)
    {
        m_eState = SESSION_BUSY;
        Signal(kWriteEvent);
    }
    LOG_DEBUG("[%s] Send Msg: %s", m_strName.c_str(), i_item.m_strCmd.c_str());
    return true;
}

Bool16 CTCPWorkTask::HasRoom(UInt32 i_u32Count)
{
    OSMutexLocker locker(&m_mtxCmd);
    // Example: with 4090 queued, 6 more give 4096, which still fits; 7 do not.
    return m_dequeCmd.size() + i_u32Count <= kMaxQueuedScripts;
}

void CTCPWorkTask::SetVersion(const std::string& i_strVersion)
{
    m_strVersion = i_strVersion;
    // An empty version replaces the stored text but keeps the previous new-firmware flag.
    if (!i_strVersion.empty())
    {
        m_bNewVersion = IsNewVersionText(i_strVersion);
    }
    LOG_INFO("Device <%s> SetVersion <%s> <%d>", m_strName.c_str(), i_strVersion.c_str(), int(m_bNewVersion));
}

void CTCPWorkTask::ResetRepeatCount()
{
    OSMutexLocker locker(&m_mtxCmd);
    m_u32RepeatCount = 0;
}

void CTCPWorkTask::AddRepeatCount()
{
    OSMutexLocker locker(&m_mtxCmd);
    ++m_u32RepeatCount;
}

Bool16 CTCPWorkTask::IsNoAuthDevice() const
{
    // Names starting with "RQ74S-" skip the name and password exchange and go through
    // ProcessLoginNoAuth.
    return m_strName.compare(0, 6, "RQ74S-") == 0;
}

void CTCPWorkTask::ProcessCmdReply(UInt32 i_u32Len)
{
    // i_u32Len includes the prompt. Taking kPromptLen off gives the length of the reply text; it
    // is 0 when i_u32Len is shorter than the prompt and at most 4095.
    UInt32 u32TextLen = std::min<UInt32>(i_u32Len >= kPromptLen ? i_u32Len - kPromptLen : 0, kBufSize - 1);
    std::string strText(m_aRevBuf, u32TextLen);
    LOG_INFO("recv: <%s>", strText.c_str());
    // Takes the channel's address mutex, then the reply mutex, then the command mutex, the same
    // order AnswerQueuedScripts uses.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockReply(&m_mtxReply);
    OSMutexLocker lockCmd(&m_mtxCmd);
    // A prompt with no script written, or after the queue was drained, consumes nothing.
    if (!m_bInFlight || m_dequeCmd.empty())
    {
        LOG_WARN("<%s> printed a prompt with no script in flight; ignored", m_strName.c_str());
        return;
    }
    m_bInFlight = false;
    // A copy, since the front is popped below, after the parser has run.
    T_CmdItem item = m_dequeCmd.front();
    std::string strFollowUp = AnswerItem(item, strText, false);
    if (!strFollowUp.empty())
    {
        // Queued while the answered script is still at the front, so SendMsg finds no idle session
        // and does not signal; ProcessPrompt signals the write after this returns.
        SendMsg(T_CmdItem(strFollowUp, item.m_u16Port));
    }
    m_dequeCmd.pop_front();
    --s_u32QueuedTotal;
}

std::string CTCPWorkTask::AnswerItem(const T_CmdItem& i_item, const std::string& i_strText, bool i_bEnding)
{
    // When the requester is gone, nothing is answered and no follow-up is returned.
    T_Requester* pRequester = g_pUDPWorkTask->FindRequester(i_item.m_u16Port);
    if (pRequester == nullptr)
    {
        return "";
    }
    // The parser works on copies. The session's repeat count is written back every time, the
    // requester's values only when the requester still exists afterwards.
    T_ReplyState state{pRequester->m_s32Count, pRequester->m_s16First, m_u32RepeatCount};
    UInt16 u16Port = i_item.m_u16Port;
    std::string strFollowUp =
        ParseCmdReply(i_item.m_eTag, i_item.m_strCmd, i_strText, m_strName, i_bEnding, state,
                      [u16Port](const std::string& s) { g_pUDPWorkTask->SendReply(s, u16Port); });
    m_u32RepeatCount = state.u32RepeatCount;
    // A final reply erases the requester.
    pRequester = g_pUDPWorkTask->FindRequester(u16Port);
    if (pRequester != nullptr)
    {
        pRequester->m_s32Count = state.s32Count;
        pRequester->m_s16First = state.s16First;
    }
    return strFollowUp;
}

// The session ended: every script still queued is answered as if the device printed nothing, so each
// requester still gets its final reply and no count is left behind.
void CTCPWorkTask::AnswerQueuedScripts()
{
    // Same lock order as ProcessCmdReply.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockReply(&m_mtxReply);
    OSMutexLocker lockCmd(&m_mtxCmd);
    while (!m_dequeCmd.empty())
    {
        T_CmdItem item = m_dequeCmd.front();
        m_dequeCmd.pop_front();
        --s_u32QueuedTotal;
        // An empty text with ending set; with ending set no row returns a follow-up, and the
        // return value is not used.
        AnswerItem(item, "", true);
    }
}
