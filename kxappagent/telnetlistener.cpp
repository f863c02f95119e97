// The agent's Telnet port.
#include "telnetlistener.h"

#include "OS.h"
#include "SocketUtils.h"
#include "StringUtils.h"
#include "inputbudget.h"
#include "kxlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace
{
// The port is fixed; only the listen address comes from the configuration file.
const UInt16 kTelnetPort = 23023;
const char* const kDefaultAddr = "127.0.0.1";
const char* const kAddrKey = "kxappagent.telnet_address";

// Made before main runs, never freed.
OSMutex* g_pServerMutex = new OSMutex();
// Created by the first StartTelnetServer call and kept; guarded by g_pServerMutex.
CTelnetServer* g_pServer = nullptr;
// Handed to each channel when it is created; set by StartTelnetServer.
RecvCallback g_pfnCallback = nullptr;
OSMutex* g_pChannelMutex = new OSMutex();
// The channels that receive broadcasts and count for admission; guarded by g_pChannelMutex.
std::list<CTelnetChannel*>* g_pChannels = new std::list<CTelnetChannel*>();

std::string Trim(const std::string& i_str)
{
    // Example: " \taddr \r" trims to "addr"; a line of only blanks gives an empty string.
    size_t b = i_str.find_first_not_of(" \t\r");
    if (b == std::string::npos)
    {
        return std::string();
    }
    size_t e = i_str.find_last_not_of(" \t\r");
    return i_str.substr(b, e - b + 1);
}

// The holdings passed the input bound: every other connection over its share is closed, which gives
// the bound back once those channels end.
void EvictOverShare(const CTelnetChannel* i_pSelf, UInt32 i_u32Share)
{
    OSMutexLocker locker(g_pChannelMutex);
    for (auto it = g_pChannels->begin(); it != g_pChannels->end();)
    {
        CTelnetChannel* pChannel = *it;
        // Taking the channel off the list before Evict stops further broadcasts to it and keeps a
        // later pass from evicting it twice.
        if (pChannel != i_pSelf && pChannel->GetHeld() > i_u32Share)
        {
            // Listed channels are alive: a channel leaves the list before it asks to end.
            it = g_pChannels->erase(it);
            pChannel->Evict(i_u32Share);
            continue;
        }
        ++it;
    }
}
} // namespace

std::string ReadTelnetAddress(const char* i_pszConfPath)
{
    std::string strText;
    StringUtils::FileToString(i_pszConfPath, strText);
    std::istringstream in(strText);
    std::string strAddr;
    // Every "key = value" line is checked, so when the key repeats the last value wins.
    for (std::string strLine; std::getline(in, strLine);)
    {
        size_t pos = strLine.find('=');
        if (pos != std::string::npos && Trim(strLine.substr(0, pos)) == kAddrKey)
        {
            strAddr = Trim(strLine.substr(pos + 1));
        }
    }
    if (strAddr.empty())
    {
        return kDefaultAddr;
    }
    struct in_addr addr;
    // Hostnames and IPv6 text fall back to 127.0.0.1.
    if (inet_pton(AF_INET, strAddr.c_str(), &addr) != 1)
    {
        LOG_ERROR("CTelnetServer listen address <%s> of %s is not an IPv4 address, using %s.",
                  strAddr.c_str(), kAddrKey, kDefaultAddr);
        return kDefaultAddr;
    }
    return strAddr;
}

void StartTelnetServer(RecvCallback i_pfnCallback, const char* i_pszIp)
{
    OSMutexLocker locker(g_pServerMutex);
    // A second call reuses the server and runs Init again with the new callback and address.
    if (g_pServer == nullptr)
    {
        g_pServer = new CTelnetServer();
    }
    g_pfnCallback = i_pfnCallback;
    g_pServer->Init(i_pfnCallback, i_pszIp, kTelnetPort);
    LOG_INFO("CTelnetServer Init.");
}

void BroadcastPanelMsg(const std::string& i_strText)
{
    OSMutexLocker locker(g_pServerMutex);
    // Before StartTelnetServer has run, a panel line reaches no client.
    if (g_pServer != nullptr)
    {
        g_pServer->Queue(i_strText);
    }
}

CTelnetChannel* CreateTelnetChannel()
{
    OSMutexLocker locker(g_pChannelMutex);
    // The channel starts unattached; its Run leaves the socket alone until the listener calls
    // Attached.
    CTelnetChannel* pChannel = new CTelnetChannel(g_pfnCallback);
    g_pChannels->push_back(pChannel);
    return pChannel;
}

void RemoveTelnetChannel(CTelnetChannel* i_pChannel)
{
    OSMutexLocker locker(g_pChannelMutex);
    // A channel already taken off the list, for example by EvictOverShare, is simply not found.
    for (auto it = g_pChannels->begin(); it != g_pChannels->end(); ++it)
    {
        if (*it == i_pChannel)
        {
            g_pChannels->erase(it);
            return;
        }
    }
}

bool AdmitTelnetChannel(CTelnetChannel* i_pChannel)
{
    OSMutexLocker locker(g_pChannelMutex);
    const UInt32 u32Addr = i_pChannel->GetSocket()->GetRemoteAddr();
    UInt32 u32Held = 0;
    // Only other attached channels from the same address count. Example: with 64 attached
    // connections from one address, u32Held is 64, which is not below kMaxPerAddress, so the 65th
    // is refused.
    for (CTelnetChannel* pChannel : *g_pChannels)
    {
        if (pChannel != i_pChannel && pChannel->GetSocket()->GetRemoteAddr() == u32Addr &&
            pChannel->IsAttached())
        {
            ++u32Held;
        }
    }
    return u32Held < CTelnetListener::kMaxPerAddress;
}

void CTelnetListener::ProcessEvent(int i_s32EventBits)
{
    // Each connection the base class accepts goes through GetSessionTask, which lists its channel
    // in m_vecAccepted.
    TCPListenerSocket::ProcessEvent(i_s32EventBits);
    // Until now a channel's run leaves the socket alone: the listener was still setting it up. The
    // channels are admitted in the order of their connections.
    for (CTelnetChannel* pChannel : m_vecAccepted)
    {
        if (AdmitTelnetChannel(pChannel))
        {
            pChannel->Attached();
            continue;
        }
        LogRefused(pChannel);
        // A refused channel leaves the list and ends its task through Close.
        pChannel->Close();
    }
    // Cleared for the next event so no channel is handled twice.
    m_vecAccepted.clear();
}

void CTelnetListener::LogRefused(CTelnetChannel* i_pChannel)
{
    UInt32 u32Count = 0;
    if (!m_refusedLine.Occurred(OS::Milliseconds(), &u32Count))
    {
        return;
    }
    const UInt32 u32Addr = i_pChannel->GetSocket()->GetRemoteAddr();
    // The address is in host order: 0x7F000001 prints as 127.0.0.1.
    LOG_WARN("CTelnetListener refused <%u.%u.%u.%u:%u>: its address holds %u connections, the most one "
             "address may hold (refused since the last such line: %u).",
             u32Addr >> 24, (u32Addr >> 16) & 0xFF, (u32Addr >> 8) & 0xFF, u32Addr & 0xFF,
             unsigned(i_pChannel->GetSocket()->GetRemotePort()), unsigned(kMaxPerAddress),
             unsigned(u32Count));
}

Task* CTelnetListener::MakeChannelTask(TCPSocket** o_ppSocket)
{
    CTelnetChannel* pChannel = CreateTelnetChannel();
    m_vecAccepted.push_back(pChannel);
    *o_ppSocket = pChannel->GetSocket();
    return pChannel;
}

CTelnetServer::CTelnetServer()
    : m_u32Addr(0), m_u16Port(0), m_pRebindTimer(nullptr), m_pListener(nullptr), m_pfnCallback(nullptr)
{
    SetTaskName("TelnetServer");
}

CTelnetServer::~CTelnetServer()
{
    delete m_pRebindTimer;
    delete m_pListener;
}

int CTelnetServer::Init(RecvCallback i_pfnCallback, const char* i_pszIp, UInt16 i_u16Port)
{
    m_pfnCallback = i_pfnCallback;
    m_u32Addr = SocketUtils::ConvertStringToAddr(i_pszIp);
    m_u16Port = i_u16Port;
    if (!Bind())
    {
        // The timer is made once and reused. Each failure arms it for kRebindSec (2 s), and Run
        // then retries through Rebind.
        if (m_pRebindTimer == nullptr)
        {
            m_pRebindTimer = new KXIHSecTimeoutTask<1>(this, kRebindSec);
        }
        m_pRebindTimer->RefreshTimeout();
    }
    // Always 1: a failed bind is retried, not reported.
    return 1;
}

int CTelnetServer::Bind()
{
    // Each attempt replaces the listener, so a failed one is not kept.
    delete m_pListener;
    m_pListener = new CTelnetListener();
    OS_Error err = m_pListener->Initialize(m_u32Addr, m_u16Port);
    if (err != OS_NoErr)
    {
        LOG_INFO("CTelnetServer bind <0x%x:%u> fail. errno=%d", m_u32Addr, (unsigned)m_u16Port, err);
        return 0;
    }
    m_pListener->ReuseAddr();
    m_pListener->SetReserve(CTelnetListener::kReserve);
    m_pListener->SetSocketBufSize(kSockBufSize);
    m_pListener->SetSocketRcvBufSize(kSockBufSize);
    // Logged before the listener takes connections: nothing of the bind is left once one is served.
    LOG_INFO("CTelnetServer bind <0x%x:%u> success.", m_u32Addr, (unsigned)m_u16Port);
    m_pListener->RequestEvent(EV_RE);
    return 1;
}

void CTelnetServer::Rebind()
{
    if (Bind())
    {
        // With the bind done, the timeout is set to 0; otherwise the timer is armed for another
        // attempt.
        m_pRebindTimer->SetTimeout(0);
    }
    else
    {
        m_pRebindTimer->RefreshTimeout();
    }
}

void CTelnetServer::Queue(const std::string& i_strText)
{
    {
        OSMutexLocker locker(&m_mtx);
        m_listPending.push_back(i_strText);
    }
    // The server task does the broadcast on its own thread; the caller only takes m_mtx.
    Signal(kWriteEvent, false);
}

void CTelnetServer::SendPending()
{
    std::string strText;
    {
        OSMutexLocker locker(&m_mtx);
        if (!m_listPending.empty())
        {
            // One text per pass; the re-signal at the end brings the next, so texts leave in queue
            // order.
            strText = m_listPending.front();
            m_listPending.pop_front();
        }
    }
    {
        // m_mtx is released first, so Queue is not held up by a broadcast to many channels.
        OSMutexLocker locker(g_pChannelMutex);
        for (CTelnetChannel* pChannel : *g_pChannels)
        {
            // Each channel only appends to its own buffer and signals; the socket write happens in
            // that channel's Run.
            pChannel->Send(strText.data(), (UInt32)strText.size());
        }
    }
    OSMutexLocker locker(&m_mtx);
    if (!m_listPending.empty())
    {
        LOG_DEBUG("Current list len is <%d>!", (int)m_listPending.size());
        Signal(kWriteEvent, false);
    }
}

SInt64 CTelnetServer::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    // Timeouts matter only once a bind has failed and the timer exists.
    if ((u32Events & kTimeoutEvent) && m_pRebindTimer != nullptr)
    {
        Rebind();
    }
    if (u32Events & kWriteEvent)
    {
        SendPending();
    }
    return 0;
}

CTelnetChannel::CTelnetChannel(RecvCallback i_pfnCallback)
    : m_bAttached(false), m_socket(this, Socket::kNonBlockingSocketType),
      m_sendBuf(CDynamicBuffer::kStep, "TelnetChnSendBuf"),
      m_recvBuf(CDynamicBuffer::kStep, "TelnetChnRecvBuf"), m_pfnCallback(i_pfnCallback), m_u32Held(0),
      m_bLogged(false)
{
    memset(m_aReadBuf, 0, sizeof(m_aReadBuf));
    // Each channel is counted in the input budget from construction to destruction.
    CInputBudget::Open();
}

CTelnetChannel::~CTelnetChannel()
{
    // Gives this channel's held bytes back to the budget.
    CInputBudget::Close(m_u32Held.load());
}

void CTelnetChannel::Attached()
{
    {
        OSMutexLocker locker(&m_mtx);
        m_bAttached = true;
    }
    // Panel lines may have been queued meanwhile.
    Signal(kWriteEvent);
}

bool CTelnetChannel::IsAttached()
{
    OSMutexLocker locker(&m_mtx);
    return m_bAttached;
}

void CTelnetChannel::Send(const char* i_pData, UInt32 i_u32Length)
{
    {
        OSMutexLocker locker(&m_mtx);
        m_sendBuf.Append(i_pData, i_u32Length);
    }
    Signal(kWriteEvent);
}

void CTelnetChannel::Close()
{
    RemoveTelnetChannel(this);
    Signal(kKillEvent);
}

void CTelnetChannel::Evict(UInt32 i_u32Share)
{
    LogClosed(m_u32Held.load(), i_u32Share);
    Signal(kKillEvent);
}

void CTelnetChannel::LogClosed(UInt32 i_u32Held, UInt32 i_u32Share)
{
    // The first caller logs; later calls from Evict or HoldInput stay quiet.
    if (m_bLogged.exchange(true))
    {
        return;
    }
    UInt32 u32Addr = m_socket.GetRemoteAddr();
    LOG_WARN("CTelnetChannel <%u.%u.%u.%u:%u> closed: %u bytes without a line end pass its share of %u "
             "bytes (%u connections share %u bytes).",
             u32Addr >> 24, (u32Addr >> 16) & 0xFF, (u32Addr >> 8) & 0xFF, u32Addr & 0xFF,
             unsigned(m_socket.GetRemotePort()), i_u32Held, i_u32Share, CInputBudget::Connections(),
             unsigned(CInputBudget::kBound));
}

bool CTelnetChannel::HoldInput()
{
    UInt32 u32Held = m_recvBuf.GetLength();
    bool bOverBound = false;
    // Hold counts u32Held for this channel. A false result closes this channel; a true one with
    // bOverBound set closes the others over their share.
    if (CInputBudget::Hold(m_u32Held, u32Held, bOverBound))
    {
        if (bOverBound)
        {
            EvictOverShare(this, CInputBudget::Share());
        }
        return true;
    }
    LogClosed(u32Held, CInputBudget::Share());
    // The buffer is cleared and counted back to 0 before closing, so the budget is freed now
    // rather than only when the channel is destroyed.
    m_recvBuf.Clear();
    CInputBudget::Hold(m_u32Held, 0, bOverBound);
    Close();
    return false;
}

SInt64 CTelnetChannel::Run()
{
    if (GetEvents() & kKillEvent)
    {
        return -1;
    }
    {
        OSMutexLocker locker(&m_mtx);
        if (!m_bAttached)
        {
            return 0; // listed, but the listener is still setting up the connection: Attached() runs it
        }
    }
    if (m_socket.IsConnected())
    {
        // At most kMaxReads (12) reads of 4096 bytes, 48 KiB per run, so one busy client cannot
        // keep the task thread to itself.
        for (UInt32 i = 0; i < kMaxReads; ++i)
        {
            UInt32 u32Read = 0;
            if (m_socket.Read(m_aReadBuf, sizeof(m_aReadBuf), &u32Read) != OS_NoErr || u32Read == 0)
            {
                break;
            }
            // Lines go on chunk by chunk, so what stays held is only a line not yet ended.
            m_recvBuf.Append(m_aReadBuf, u32Read);
            m_recvBuf.Deliver(m_pfnCallback);
            if (!HoldInput())
            {
                // The channel is closed and its kill event ends the task.
                return 0;
            }
        }
    }
    bool bPending = false;
    if (m_socket.IsConnected())
    {
        OSMutexLocker locker(&m_mtx);
        // The buffer is consumed under m_mtx, so Send from the server thread cannot append during
        // the write.
        while (m_sendBuf.GetLength() > 0)
        {
            UInt32 u32Sent = 0;
            if (m_socket.Send(m_sendBuf.GetBuffer(), m_sendBuf.GetLength(), &u32Sent) != OS_NoErr ||
                u32Sent == 0)
            {
                break;
            }
            m_sendBuf.Consume(u32Sent);
        }
        bPending = m_sendBuf.GetLength() > 0;
    }
    if (m_socket.IsConnected())
    {
        // Bytes a full socket took no more of leave when it can take them again.
        m_socket.RequestEvent(bPending ? (EV_RE | EV_WR) : EV_RE);
    }
    else
    {
        // A dropped connection leaves the list and ends its task through the kill event.
        Close();
    }
    return 0;
}
