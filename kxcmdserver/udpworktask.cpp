// Local command channel: receiving, acknowledging and dispatching commands, and sending replies.
#include "udpworktask.h"

#include "SocketUtils.h"
#include "StringUtils.h"
#include "kxlog.h"
#include "process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

CUDPWorkTask* g_pUDPWorkTask = nullptr;

namespace
{
const UInt32 kLoopback = 0x7f000001;
// Largest datagram read at once; the receive buffer is one byte larger so the text can always be
// NUL-terminated.
const UInt32 kMaxDatagram = 65536;
// Commands one datagram may carry (";" parts); a datagram with more is refused whole.
const UInt32 kMaxCmdParts = 1024;

// Counts runs of characters between ';' separators, so empty parts are not counted: "a;;b;" gives
// 2. Blanks do count, so " ; " gives 2.
UInt32 CountParts(const char* i_pszText)
{
    UInt32 u32Parts = 0;
    bool bInPart = false;
    for (const char* p = i_pszText; *p != '\0'; ++p)
    {
        if (*p == ';')
        {
            bInPart = false;
        }
        else if (!bInPart)
        {
            bInPart = true;
            ++u32Parts;
        }
    }
    return u32Parts;
}
// Delay before the socket is opened again after a failure.
const SInt64 kRetryMs = 1000;

// Adaptors that give the other handlers the dispatcher's signature (that of the counted ones).
template <void (*Fn)(char*, UInt16)> int Plain(char* i_pszArgs, UInt16 i_u16Port)
{
    // The wrapped handlers give no result, so the command always counts as handled.
    Fn(i_pszArgs, i_u16Port);
    return 1;
}
template <void (*Fn)(UInt16)> int NoText(char*, UInt16 i_u16Port)
{
    Fn(i_u16Port);
    return 1;
}
// The template argument is passed to do_matrix_set as its third argument, one value per table row.
template <SInt32 Kind> int MatrixSet(char* i_pszArgs, UInt16 i_u16Port)
{
    return do_matrix_set(i_pszArgs, i_u16Port, Kind);
}

// Tested in this order; the first keyword the command begins with wins.
const T_CmdRow s_aCmdRows[] = {
    {"config get devicelist", -1, false, NoText<do_config_get_devicelist>},
    {"config get device info", 23, false, Plain<do_config_get_device_info>},
    {"config set device reboot", 25, false, Plain<do_config_set_device_reboot>},
    {"config set device restorefactory", 33, false, Plain<do_config_set_device_restorefactory>},
    {"config set device ip", 21, false, Plain<do_config_set_device_ip>},
    {"config set device cec notify", 0, false, Plain<do_config_set_device_cecinfo_notify>},
    {"config set device cec", 22, false, Plain<do_config_set_device_cec>},
    {"config set device info", 23, false, Plain<do_config_set_device_info>},
    {"config set device sinkpower", 28, false, Plain<do_config_set_device_sinkpower>},
    {"matrix get", -1, false, NoText<do_matrix_get>},
    {"matrix set", 11, true, MatrixSet<0>},
    {"matrix video set ", 17, true, MatrixSet<1>},
    {"matrix audio set ", 17, true, MatrixSet<2>},
    {"matrix usb set ", 15, true, MatrixSet<3>},
    {"matrix infrared set ", 20, true, MatrixSet<5>},
    {"matrix serial set ", 18, true, MatrixSet<6>},
    {"mv get", -1, false, NoText<do_mv_get>},
    {"mv set", 7, true, do_mv_set},
    {"vw get", -1, false, NoText<do_vw_get>},
    {"vw change", 10, true, do_vw_change},
    {"vw canvas", 10, true, do_vw_canvas},
    {"vw bezelgap", 12, true, do_vw_bezelgap},
    {"vw pictureparam", 16, false, Plain<do_vw_pictureparam>},
    {"vw stretch", 11, false, Plain<do_vw_stretch>},
    {"vw", 3, true, do_vw},
    {"source set", 11, false, Plain<do_source_set>},
    {"source get", 11, false, Plain<do_source_get>},
    {"serial", 7, false, Plain<do_serial>},
    {"command", 8, false, Plain<do_command>},
    {"video_overlay set", 18, true, do_video_overlay_set},
    {"video_overlay apply", 14, true, do_video_overlay_apply},
    {"video_overlay clear", 14, true, do_video_overlay_clear},
    {"multiview set", 14, true, do_multiview_set},
    {"config set device audio input type", 35, true, do_config_set_audio_input},
    {"config get device status", 25, true, do_config_get_device_status},
    {"config set device audio volume", 31, true, do_config_set_audio_volume},
    {"config set device engineering", 30, false, Plain<do_config_set_device_engineering>},
    {"cec", 4, false, Plain<do_cec>},
    {"infrared", 9, false, Plain<do_infrared>},
    {nullptr, -1, false, nullptr},
};

// Skips spaces and tabs only.
const char* SkipBlanks(const char* i_psz)
{
    while (*i_psz == ' ' || *i_psz == '\t')
    {
        ++i_psz;
    }
    return i_psz;
}
} // namespace

// Matches by prefix in table order, so a keyword must come after every keyword it starts with:
// "config set device cec notify" comes before "config set device cec", and "vw" after the longer
// "vw" rows. A command such as "vwx" still matches "vw". When nothing matches, the result is the
// closing row with a null keyword, never a null pointer.
const T_CmdRow* FindCmdRow(const char* i_pszCommand)
{
    const char* pszCommand = SkipBlanks(i_pszCommand);
    const T_CmdRow* pRow = s_aCmdRows;
    for (; pRow->pszKeyword != nullptr; ++pRow)
    {
        if (std::strncmp(pszCommand, pRow->pszKeyword, std::strlen(pRow->pszKeyword)) == 0)
        {
            break;
        }
    }
    return pRow;
}

// m_bStarted starts false, so a failed first open ends the process instead of retrying.
CUDPWorkTask::CUDPWorkTask() : m_pSocket(nullptr), m_timeoutTask(this), m_bStarted(false) {}

CUDPWorkTask::~CUDPWorkTask()
{
    ReleaseSocket();
}

// A kill event releases the socket under the lock and returns -1. A start or timeout event clears
// the pending retry, resets the sequence counter and opens the socket if there is none. A read
// event then handles one datagram.
SInt64 CUDPWorkTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        OSMutexLocker locker(&m_mtxAddr);
        ReleaseSocket();
        return -1;
    }
    if (u32Events & (kStartEvent | kTimeoutEvent))
    {
        m_timeoutTask.SetTimeout(0);
        OSMutexLocker locker(&m_mtxAddr);
        m_seq.Reset();
        if (m_pSocket == nullptr && !OpenSocket())
        {
            // At start-up the channel is the program's purpose: without it the watchdog tries again.
            if (!m_bStarted)
            {
                // _exit does not flush stdio buffers, so pending output is flushed first.
                std::fflush(nullptr);
                _exit(1);
            }
            // After start-up, a failed open only re-arms the timeout, whose event comes back
            // through this same branch to try again.
            m_timeoutTask.SetTimeout(kRetryMs);
        }
        m_bStarted = true;
    }
    if (u32Events & kReadEvent)
    {
        ProcessRead();
    }
    return 0;
}

// On any failure the socket is released, so m_pSocket is null again and Run's retry path can tell.
Bool16 CUDPWorkTask::OpenSocket()
{
    m_pSocket = new UDPSocket(this, Socket::kNonBlockingSocketType);
    if (m_pSocket->Open() != OS_NoErr)
    {
        LOG_ERROR("Open UDP error.");
        ReleaseSocket();
        return false;
    }
    // No address reuse: a second server must not share the channel.
    if (m_pSocket->Bind(SocketUtils::ConvertStringToAddr(KXCMD_CHANNEL_ADDR), KXCMD_CHANNEL_PORT) != OS_NoErr)
    {
        LOG_ERROR("Bind UDP error.");
        ReleaseSocket();
        return false;
    }
    // Read events must be requested again after each datagram; ProcessRead does this on every path
    // that keeps the socket.
    m_pSocket->RequestEvent(EV_RE);
    return true;
}

void CUDPWorkTask::ReleaseSocket()
{
    delete m_pSocket;
    m_pSocket = nullptr;
}

// The pointer points into the map and goes stale once SendReply erases that entry.
T_Requester* CUDPWorkTask::FindRequester(UInt16 i_u16Port)
{
    auto it = m_mapAddr.find(i_u16Port);
    return it == m_mapAddr.end() ? nullptr : &it->second;
}

// One datagram is read per call, under m_mtxAddr. Each accepted datagram first gets a sequence
// reply, then one or more dispatched commands, and a "0bc" reply ends the exchange with that port.
void CUDPWorkTask::ProcessRead()
{
    OSMutexLocker locker(&m_mtxAddr);
    if (m_pSocket == nullptr)
    {
        return;
    }
    std::vector<char> vecBuf(kMaxDatagram + 1, 0);
    UInt32 u32Addr = 0, u32Len = 0;
    UInt16 u16Port = 0;
    OS_Error err = m_pSocket->RecvFrom(&u32Addr, &u16Port, vecBuf.data(), kMaxDatagram, &u32Len);
    // A remote sender is not registered, so it gets no reply. The read event is signalled again so
    // further queued datagrams are still read.
    if (err == OS_NoErr && u32Addr != kLoopback)
    {
        LOG_WARN("command datagram from %s:%u refused: only local senders are served",
                 StringUtils::Inet_ntoa(u32Addr).c_str(), u16Port);
        Signal(kReadEvent);
        m_pSocket->RequestEvent(EV_RE);
        return;
    }
    // The first datagram from a port registers the requester by port alone. SendReply answers only
    // registered ports.
    if (err == OS_NoErr && u32Addr != 0 && u16Port != 0 && m_mapAddr.count(u16Port) == 0)
    {
        m_mapAddr[u16Port] = T_Requester{u32Addr, 0, 1};
    }
    // A hard receive error drops the socket and lets the timeout path reopen it after kRetryMs.
    if (err != OS_NoErr && err != EAGAIN)
    {
        LOG_DEBUG("UDP receive a message failed.");
        ReleaseSocket();
        m_timeoutTask.SetTimeout(kRetryMs);
        return;
    }
    // No data waiting: re-arm and return without any reply.
    if (err == EAGAIN)
    {
        LOG_DEBUG("UDP no message to receive.");
        m_pSocket->RequestEvent(EV_RE);
        return;
    }
    vecBuf[u32Len] = '\0';
    char* pszText = vecBuf.data();
    // memchr looks only within the received length, so the terminator written just above is not
    // counted.
    if (std::memchr(pszText, '\0', u32Len) != nullptr)
    {
        // A command cut at a NUL would run a part of what was sent: the datagram is refused whole.
        LOG_WARN("command datagram of %u bytes holds a NUL byte; refused", u32Len);
        // The refusal still sends a sequence reply first; its "0bc" reply then removes the
        // requester.
        SendSeq(u16Port);
        SendReply("0bcbad arguments.\n", u16Port);
        Signal(kReadEvent);
        if (m_pSocket != nullptr)
        {
            m_pSocket->RequestEvent(EV_RE);
        }
        return;
    }
    bool bHandled = false;
    if (u32Len > 0)
    {
        LOG_INFO("receive from kxcmd <%s>.", pszText);
        SendSeq(u16Port);
        // Scripts queued by the handlers of this datagram are gathered between Begin and Commit,
        // so they are kept or refused together.
        BeginDatagramScripts();
        // The text goes to one ProcessCmd, unsplit, when it has no ';' or mentions "serial" or
        // "command" anywhere, so a ';' inside such a payload is not taken as a separator.
        if (std::strchr(pszText, ';') == nullptr || std::strstr(pszText, "serial") != nullptr ||
            std::strstr(pszText, "command") != nullptr)
        {
            bHandled = ProcessCmd(pszText, u16Port) == 1;
        }
        else if (CountParts(pszText) > kMaxCmdParts)
        {
            LOG_WARN("command datagram of %u parts refused: at most %u", CountParts(pszText),
                     unsigned(kMaxCmdParts));
            SendReply("0bcbad arguments.\n", u16Port);
            bHandled = true;
        }
        else
        {
            // strtok skips empty parts, matching CountParts, and the loop stops as soon as the
            // queued scripts are refused.
            for (char* pszPart = std::strtok(pszText, ";"); pszPart != nullptr && !DatagramScriptsRefused();
                 pszPart = std::strtok(nullptr, ";"))
            {
                // Each part gets a buffer of its own, so a handler may cut it in place.
                std::vector<char> vecPart(pszPart, pszPart + std::strlen(pszPart) + 1);
                // ProcessCmd is evaluated before the ||, so every part runs even after one has
                // been handled.
                bHandled = (ProcessCmd(vecPart.data(), u16Port) == 1) || bHandled;
            }
        }
        if (!CommitDatagramScripts())
        {
            // Past the bound of queued scripts nothing of the datagram is queued.
            SendReply("0bcbad arguments.\n", u16Port);
            bHandled = true;
        }
        // The read event is signalled again so a further queued datagram is read. The socket is
        // re-armed only if no failed send in SendReply released it.
        Signal(kReadEvent);
        if (m_pSocket != nullptr)
        {
            m_pSocket->RequestEvent(EV_RE);
        }
    }
    // A datagram with no handled command gets "0bcno such device". For an empty datagram this is
    // the only reply, with no sequence sent, and the re-arm happens here because the branch above
    // was skipped.
    if (!bHandled)
    {
        LOG_INFO("need to send return no such device");
        SendReply("0bcno such device\n", u16Port);
        if (u32Len == 0 && m_pSocket != nullptr)
        {
            m_pSocket->RequestEvent(EV_RE);
        }
    }
}

// An unknown command returns 1, so it counts as handled and produces no "no such device" reply.
// Rows without a result flag also always count as handled; the others pass on the handler's own
// result.
int CUDPWorkTask::ProcessCmd(char* i_pszCommand, UInt16 i_u16Port)
{
    char* pszCommand = const_cast<char*>(SkipBlanks(i_pszCommand));
    const T_CmdRow* pRow = FindCmdRow(pszCommand);
    if (pRow->pszKeyword == nullptr)
    {
        LOG_DEBUG("Command is not correct.");
        return 1;
    }
    char* pszArgs = nullptr;
    // An offset of -1 gives the handler null. The offset counts from the first non-blank character
    // and is clamped to the terminating NUL: "matrix set" (10 characters) with offset 11 gives "".
    if (pRow->s32ArgOffset >= 0)
    {
        size_t len = std::strlen(pszCommand);
        pszArgs = size_t(pRow->s32ArgOffset) <= len ? pszCommand + pRow->s32ArgOffset : pszCommand + len;
    }
    int nResult = pRow->pfnHandler(pszArgs, i_u16Port);
    return pRow->bResult ? nResult : 1;
}

// Formats "seq", then the digit count, then the number: 7 gives "seq17", 42 gives "seq242". The
// wrap keeps numbers at nine digits or fewer, so the count is one character and the text fits the
// 16-byte buffer.
std::string CSeqCounter::Take()
{
    int nDigits = 1;
    for (UInt32 u = m_u32Next; u >= 10; u /= 10)
    {
        ++nDigits;
    }
    char szSeq[16];
    std::snprintf(szSeq, sizeof(szSeq), "seq%d%u", nDigits, m_u32Next);
    // The value 999999998 is still issued; the counter then goes back to 1.
    if (++m_u32Next >= 999999999)
    {
        m_u32Next = 1;
    }
    return szSeq;
}

void CUDPWorkTask::SendSeq(UInt16 i_u16Port)
{
    SendReply(m_seq.Take(), i_u16Port);
}

// A reply to an unregistered port is dropped. A failed send releases the socket and signals a
// start event so Run opens it again. Any text starting "0bc" ends the exchange and erases the
// requester even when the send failed, so later replies to that port are dropped until it sends
// again.
void CUDPWorkTask::SendReply(const std::string& i_strText, UInt16 i_u16Port)
{
    OSMutexLocker locker(&m_mtxAddr);
    auto it = m_mapAddr.find(i_u16Port);
    if (it == m_mapAddr.end())
    {
        return;
    }
    if (m_pSocket != nullptr && m_pSocket->SendTo(it->second.m_u32Ip, i_u16Port, i_strText.data(),
                                                  UInt32(i_strText.size())) != OS_NoErr)
    {
        LOG_INFO("Udp SendTo kxcmd.sh error.");
        ReleaseSocket();
        Signal(kStartEvent);
    }
    if (i_strText.compare(0, 3, "0bc") == 0)
    {
        m_mapAddr.erase(it);
    }
}
