// TCP client of the Quillon Control Server's control API (pool 201): connects and reconnects,
// cuts received bytes into CR LF lines and sorts them into notifications and answers.
#include "qlntclient.h"

#include "KXIHev.h"
#include "OSThread.h"
#include "kxlog.h"
#include "qlntcmdnotify.h"
#include "qlntproxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace
{
// The single agent. Callers hold a use count while they work on it, so a replaced agent is deleted
// only after the last call on it has returned.
OSMutex& AgentMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
CQlntClientAgent* s_pAgent = nullptr;

class CAgentUse
{
  public:
    CAgentUse()
    {
        OSMutexLocker locker(&AgentMutex());
        m_pAgent = s_pAgent;
        if (m_pAgent != nullptr)
        {
            m_pAgent->AddUser(1);
        }
    }
    ~CAgentUse()
    {
        if (m_pAgent != nullptr)
        {
            m_pAgent->AddUser(-1);
        }
    }
    CQlntClientAgent* Get() const { return m_pAgent; }

  private:
    CQlntClientAgent* m_pAgent;
};

// Forgets the single agent and has it end on its own thread.
void KillAgentLocked()
{
    if (s_pAgent != nullptr)
    {
        s_pAgent->Signal(KXIHBaseTask::kKillEvent);
        s_pAgent = nullptr;
    }
}

std::atomic<UInt32> s_u32ConnCounter{0};

// A NOTIFICATION status needs its first letter, or a backslash escape to spell it; answers rarely
// hold either, so most lines are never parsed here.
bool MayBeNotification(const char* i_pLine, UInt32 i_u32Len)
{
    const char* p = i_pLine;
    const char* pEnd = i_pLine + i_u32Len;
    if (memchr(p, '\\', i_u32Len) != nullptr)
    {
        return true;
    }
    while ((p = static_cast<const char*>(memchr(p, 'N', size_t(pEnd - p)))) != nullptr)
    {
        if (size_t(pEnd - p) >= 12 && memcmp(p, "NOTIFICATION", 12) == 0)
        {
            return true;
        }
        ++p;
    }
    return false;
}

// The first CR LF in [i_pBegin, i_pEnd), by byte count: a NUL byte hides nothing.
const char* FindCrLf(const char* i_pBegin, const char* i_pEnd)
{
    const char* p = i_pBegin;
    while (p < i_pEnd)
    {
        const char* pCr = static_cast<const char*>(memchr(p, '\r', size_t(i_pEnd - p)));
        if (pCr == nullptr || pCr + 1 >= i_pEnd)
        {
            return nullptr;
        }
        if (pCr[1] == '\n')
        {
            return pCr;
        }
        p = pCr + 1;
    }
    return nullptr;
}
} // namespace

CQlntClientAgent::CQlntClientAgent()
    : m_objTimeout(this, kTimeoutSec), m_pSocket(nullptr), m_s32State(Disconnected), m_bEstablished(false),
      m_u32Conn(0), m_s32Users(0), m_u32ServerAddr(0), m_u16ServerPort(0),
      m_pReadBuf(new char[kReadBufSize + 1]), m_u32ReadLenInBuf(0), m_bSkipLineEnds(false)
{
    SetTaskName("QlntClientAgent");
    m_pReadBuf[0] = '\0';
}

CQlntClientAgent::~CQlntClientAgent()
{
    {
        OSMutexLocker locker(&m_mtxSend);
        delete m_pSocket;
        m_pSocket = nullptr;
    }
    {
        OSMutexLocker locker(&m_mtxRsp);
        ClearRspLocked();
        m_condRsp.Broadcast();
    }
    delete[] m_pReadBuf;
}

int CQlntClientAgent::Init(const std::string& i_strAddr, UInt16 i_u16Port)
{
    struct in_addr stAddr;
    memset(&stAddr, 0, sizeof(stAddr));
    if (inet_aton(i_strAddr.c_str(), &stAddr) == 0)
    {
        LOG_ERROR("CQlntClientAgent Init bad server address <%s>", i_strAddr.c_str());
    }
    m_u32ServerAddr = ntohl(stAddr.s_addr);
    m_u16ServerPort = i_u16Port;
    m_s32State = Disconnected;
    Signal(kStartEvent);
    LOG_INFO("CQlntClientAgent Init ServerIP<%s:%d>", i_strAddr.c_str(), (int)i_u16Port);
    return 1;
}

SInt64 CQlntClientAgent::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        // Calls still working on this agent finish first (a receive waits at most its time-out).
        {
            OSMutexLocker locker(&m_mtxRsp);
            m_condRsp.Broadcast();
        }
        while (m_s32Users.load() > 0)
        {
            OSThread::Sleep(1);
        }
        return -1;
    }
    OSMutexLocker locker(&m_mtxSocket);
    if (u32Events & kReadEvent)
    {
        ReadSocket();
    }
    if (u32Events & kTimeoutEvent)
    {
        m_objTimeout.RefreshTimeout();
    }
    return StepState();
}

SInt64 CQlntClientAgent::StepState()
{
    switch (m_s32State.load())
    {
    case Disconnected:
        // A refused connect is not tried again at once, or an absent server keeps the pool busy.
        if (m_bRetryLater)
        {
            m_bRetryLater = false;
            return kRetryMs;
        }
        Connect();
        break;
    case Broken:
        Disconnect();
        m_bRetryLater = !m_bLinkUp;
        m_s32State = Disconnected;
        break;
    default:
        break;
    }
    return 0;
}

void CQlntClientAgent::Connect()
{
    Disconnect();
    KXIHTCPSocket<kQlntClientPool>* pSocket =
        new KXIHTCPSocket<kQlntClientPool>(this, KXIHSocket<kQlntClientPool>::kNonBlockingSocketType);
    OS_Error err = pSocket->Open();
    if (err != OS_NoErr)
    {
        LOG_ERROR("Open socket failed: %d", (int)err);
        delete pSocket;
        return;
    }
    err = pSocket->Connect(m_u32ServerAddr, m_u16ServerPort);
    if (err != OS_NoErr && err != EINPROGRESS)
    {
        LOG_ERROR("connect to server failed: %d", (int)err);
        delete pSocket;
        return;
    }
    m_bLinkUp = false;
    m_u32ReadLenInBuf = 0;
    m_pReadBuf[0] = '\0';
    m_bSkipLineEnds = false;
    {
        OSMutexLocker locker(&m_mtxSend);
        m_pSocket = pSocket;
    }
    m_s32State = Connected;
    pSocket->RequestEvent(KXIHev<kQlntClientPool>::kReadable | KXIHev<kQlntClientPool>::kWritable);
    CheckEstablished();
}

void CQlntClientAgent::Disconnect()
{
    m_bEstablished = false;
    OSMutexLocker locker(&m_mtxSend);
    delete m_pSocket;
    m_pSocket = nullptr;
}

// A new connection counts once the connect has come about: it gets the next number, and answers of
// earlier connections are dropped, since nothing in flight there will be answered here.
void CQlntClientAgent::CheckEstablished()
{
    if (m_bEstablished.load() || m_pSocket == nullptr || m_s32State.load() != Connected)
    {
        return;
    }
    int fd = m_pSocket->GetSocketFD();
    int nSoError = 0;
    socklen_t len = sizeof(nSoError);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &nSoError, &len) == 0 && nSoError != 0)
    {
        SetBroken();
        return;
    }
    struct sockaddr_in stPeer;
    len = sizeof(stPeer);
    if (getpeername(fd, (struct sockaddr*)&stPeer, &len) != 0)
    {
        return; // still connecting
    }
    {
        OSMutexLocker locker(&m_mtxRsp);
        ClearRspLocked();
        m_u32Conn = ++s_u32ConnCounter;
        m_bEstablished = true;
    }
    m_bLinkUp = true;
    LOG_INFO("CQlntClientAgent connected to server, connection %u", m_u32Conn.load());
    WakeQlntProxy();
}

void CQlntClientAgent::SetBroken()
{
    m_bEstablished = false;
    m_s32State = Broken;
}

void CQlntClientAgent::ReadSocket()
{
    if (m_pSocket == nullptr)
    {
        return;
    }
    CheckEstablished();
    for (;;)
    {
        if (m_u32ReadLenInBuf >= kReadBufSize)
        {
            LOG_ERROR("CQlntClientAgent read buffer full (%u bytes) without a line end, reconnecting",
                      m_u32ReadLenInBuf);
            SetBroken();
            break;
        }
        UInt32 u32Got = 0;
        OS_Error err =
            m_pSocket->Read(m_pReadBuf + m_u32ReadLenInBuf, kReadBufSize - m_u32ReadLenInBuf, &u32Got);
        if (err != OS_NoErr)
        {
            break;
        }
        m_u32ReadLenInBuf += u32Got;
        m_pReadBuf[m_u32ReadLenInBuf] = '\0';
        ParseMsgInBuf();
    }
    if (!m_pSocket->IsConnected())
    {
        SetBroken();
    }
    if (m_s32State.load() == Broken)
    {
        Signal(kStartEvent);
        return;
    }
    m_pSocket->RequestEvent(KXIHev<kQlntClientPool>::kReadable);
}

bool CQlntClientAgent::FeedForTest(const char* i_pData, UInt32 i_u32Len)
{
    OSMutexLocker locker(&m_mtxSocket);
    if (i_u32Len > kReadBufSize - m_u32ReadLenInBuf)
    {
        return false;
    }
    memcpy(m_pReadBuf + m_u32ReadLenInBuf, i_pData, i_u32Len);
    m_u32ReadLenInBuf += i_u32Len;
    m_pReadBuf[m_u32ReadLenInBuf] = '\0';
    ParseMsgInBuf();
    return true;
}

void CQlntClientAgent::ClearRspLocked()
{
    for (T_RspChunk& stChunk : m_lstRsp)
    {
        delete[] stChunk.pBytes;
    }
    m_lstRsp.clear();
}

// Lines are searched over the byte count (a NUL byte never hides the rest). All complete lines of the
// buffer are cut first; the answers among them join the answer list at once as one chunk (a large
// chunk takes the read buffer itself), and the remainder is moved to the front once.
void CQlntClientAgent::ParseMsgInBuf()
{
    T_RspChunk stChunk;
    stChunk.u32Conn = m_u32Conn.load();
    UInt32 u32Pos = 0;
    const char* const pBufEnd = m_pReadBuf + m_u32ReadLenInBuf;
    // The line ends after a line run on into this read: however the bytes were split, no line starts
    // with a CR or LF that directly follows the end of the line before.
    while (m_bSkipLineEnds && u32Pos < m_u32ReadLenInBuf &&
           (m_pReadBuf[u32Pos] == '\r' || m_pReadBuf[u32Pos] == '\n'))
    {
        ++u32Pos;
    }
    if (u32Pos < m_u32ReadLenInBuf)
    {
        m_bSkipLineEnds = false;
    }
    for (;;)
    {
        const char* pStart = m_pReadBuf + u32Pos;
        const char* pEnd = FindCrLf(pStart, pBufEnd);
        if (pEnd == nullptr)
        {
            break;
        }
        UInt32 u32Len = UInt32(pEnd - pStart);
        if (u32Len > 0)
        {
            if (kxlog::IsEnabled(log4cpp::Priority::DEBUG))
            {
                LOG_DEBUG("parse msg [%s] from read buffer", std::string(pStart, u32Len).c_str());
            }
            if (MayBeNotification(pStart, u32Len) && IsQlntNotification(std::string(pStart, u32Len)))
            {
                DispatchQlntNotification(std::string(pStart, u32Len));
            }
            else
            {
                stChunk.vecSpans.emplace_back(u32Pos, u32Len);
            }
        }
        u32Pos += u32Len + 2;
        while (u32Pos < m_u32ReadLenInBuf && (m_pReadBuf[u32Pos] == '\r' || m_pReadBuf[u32Pos] == '\n'))
        {
            ++u32Pos;
        }
        m_bSkipLineEnds = u32Pos >= m_u32ReadLenInBuf;
    }
    if (u32Pos == 0)
    {
        return;
    }
    const UInt32 u32Rest = m_u32ReadLenInBuf - u32Pos;
    if (!stChunk.vecSpans.empty() && u32Pos >= kSwapMin)
    {
        stChunk.pBytes = m_pReadBuf;
        m_pReadBuf = new char[kReadBufSize + 1];
        memcpy(m_pReadBuf, stChunk.pBytes + u32Pos, u32Rest);
    }
    else
    {
        if (!stChunk.vecSpans.empty())
        {
            stChunk.pBytes = new char[u32Pos];
            memcpy(stChunk.pBytes, m_pReadBuf, u32Pos);
        }
        memmove(m_pReadBuf, m_pReadBuf + u32Pos, u32Rest);
    }
    m_u32ReadLenInBuf = u32Rest;
    m_pReadBuf[m_u32ReadLenInBuf] = '\0';
    if (!stChunk.vecSpans.empty())
    {
        OSMutexLocker locker(&m_mtxRsp);
        m_lstRsp.push_back(std::move(stChunk));
        m_condRsp.Broadcast();
        WakeQlntProxy();
    }
}

bool CQlntClientAgent::SendMsg(const std::string& i_strText, UInt32 i_u32Conn)
{
    OSMutexLocker locker(&m_mtxSend);
    if (m_pSocket == nullptr || !m_bEstablished.load() || (i_u32Conn != 0 && i_u32Conn != m_u32Conn.load()))
    {
        return false;
    }
    std::string strLine = i_strText;
    if (strLine.size() < 2 || strLine.compare(strLine.size() - 2, 2, "\r\n") != 0)
    {
        strLine += "\r\n";
    }
    LOG_INFO("send msg [%s] to server", i_strText.c_str());
    int fd = m_pSocket->GetSocketFD();
    size_t uRemaining = strLine.size();
    size_t uOffset = 0;
    UInt32 u32Tries = 0;
    while (uRemaining > 0)
    {
        ssize_t n = send(fd, strLine.data() + uOffset, uRemaining, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
        {
            if (size_t(n) > uRemaining)
            {
                break;
            }
            uRemaining -= size_t(n);
            uOffset += size_t(n);
            continue;
        }
        int err = errno;
        if (err == EINTR)
        {
            continue;
        }
        if (err == EAGAIN)
        {
            OSThread::Sleep(10);
            if (u32Tries > 100)
            {
                break;
            }
            ++u32Tries;
            continue;
        }
        LOG_ERROR("send data get error: %d", err);
        break;
    }
    if (uRemaining == 0)
    {
        return true;
    }
    SetBroken();
    Signal(kStartEvent);
    return false;
}

bool CQlntClientAgent::RecvRsp(std::string& o_strLine, SInt32 i_s32TimeoutMs, UInt32* o_pu32Conn)
{
    OSMutexLocker locker(&m_mtxRsp);
    if (m_lstRsp.empty() && i_s32TimeoutMs > 0)
    {
        m_condRsp.TimedWait(&m_mtxRsp, i_s32TimeoutMs);
    }
    if (m_lstRsp.empty())
    {
        return false;
    }
    T_RspChunk& stChunk = m_lstRsp.front();
    const std::pair<UInt32, UInt32>& span = stChunk.vecSpans[stChunk.uNext++];
    o_strLine.assign(stChunk.pBytes + span.first, span.second);
    if (o_pu32Conn != nullptr)
    {
        *o_pu32Conn = stChunk.u32Conn;
    }
    if (stChunk.uNext >= stChunk.vecSpans.size())
    {
        delete[] stChunk.pBytes;
        m_lstRsp.pop_front();
    }
    LOG_DEBUG("CQlntClientAgent RecvRsp %s", o_strLine.c_str());
    return true;
}

int QlntClientInit(const std::string& i_strAddr, UInt16 i_u16Port)
{
    CQlntClientAgent* pAgent = new CQlntClientAgent();
    {
        OSMutexLocker locker(&AgentMutex());
        KillAgentLocked();
        s_pAgent = pAgent;
    }
    return pAgent->Init(i_strAddr, i_u16Port);
}

void QlntClientExit()
{
    OSMutexLocker locker(&AgentMutex());
    KillAgentLocked();
}

bool QlntClientSend(const std::string& i_strText, UInt32 i_u32Conn)
{
    CAgentUse objUse;
    return objUse.Get() != nullptr && objUse.Get()->SendMsg(i_strText, i_u32Conn);
}

bool QlntClientRecv(std::string& o_strLine, SInt32 i_s32TimeoutMs, UInt32* o_pu32Conn)
{
    CAgentUse objUse;
    return objUse.Get() != nullptr && objUse.Get()->RecvRsp(o_strLine, i_s32TimeoutMs, o_pu32Conn);
}

UInt32 QlntClientConnection()
{
    CAgentUse objUse;
    return objUse.Get() != nullptr ? objUse.Get()->GetConnection() : 0;
}
