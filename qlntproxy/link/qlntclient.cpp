// TCP client of the Quillon Control Server's control API (pool 201): connects and reconnects,
// cuts received bytes into CR LF lines and sorts them into notifications and answers.
#include "qlntclient.h"

#include "KXIHev.h"
#include "OSThread.h"
#include "kxlog.h"
#include "qlntcmdnotify.h"
#include "qlntproxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <mutex>
#endif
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

// Bit masks of 64-byte blocks: bit i of a block's word is set when byte i is a CR (o_pu64Cr) or an
// 'N' or a backslash (o_pu64Mark), the bytes that end a line or may start a NOTIFICATION status.
typedef void (*MarkBlocksFn)(const char* i_p, size_t i_uBlocks, UInt64* o_pu64Cr, UInt64* o_pu64Mark);

// Bytewise, also for a last block of fewer than 64 bytes.
void MarkBytes(const char* i_p, size_t i_uBytes, UInt64& o_u64Cr, UInt64& o_u64Mark)
{
    UInt64 u64Cr = 0;
    UInt64 u64Mark = 0;
    for (size_t i = 0; i < i_uBytes; ++i)
    {
        u64Cr |= UInt64(i_p[i] == '\r') << i;
        u64Mark |= UInt64(i_p[i] == 'N' || i_p[i] == '\\') << i;
    }
    o_u64Cr = u64Cr;
    o_u64Mark = u64Mark;
}

void MarkBlocksBytewise(const char* i_p, size_t i_uBlocks, UInt64* o_pu64Cr, UInt64* o_pu64Mark)
{
    for (size_t b = 0; b < i_uBlocks; ++b)
    {
        MarkBytes(i_p + 64 * b, 64, o_pu64Cr[b], o_pu64Mark[b]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
UInt64 Mask16(__m128i i_v)
{
    return UInt64(UInt32(_mm_movemask_epi8(i_v)) & 0xFFFF);
}

void MarkBlocksSse2(const char* i_p, size_t i_uBlocks, UInt64* o_pu64Cr, UInt64* o_pu64Mark)
{
    const __m128i vCr = _mm_set1_epi8('\r');
    const __m128i vN = _mm_set1_epi8('N');
    const __m128i vEsc = _mm_set1_epi8('\\');
    for (size_t b = 0; b < i_uBlocks; ++b)
    {
        UInt64 u64Cr = 0;
        UInt64 u64Mark = 0;
        for (int k = 0; k < 4; ++k)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i_p + 64 * b + 16 * k));
            u64Cr |= Mask16(_mm_cmpeq_epi8(v, vCr)) << (16 * k);
            u64Mark |= Mask16(_mm_or_si128(_mm_cmpeq_epi8(v, vN), _mm_cmpeq_epi8(v, vEsc))) << (16 * k);
        }
        o_pu64Cr[b] = u64Cr;
        o_pu64Mark[b] = u64Mark;
    }
}

__attribute__((target("avx2"))) void MarkBlocksAvx2(const char* i_p, size_t i_uBlocks, UInt64* o_pu64Cr,
                                                    UInt64* o_pu64Mark)
{
    const __m256i vCr = _mm256_set1_epi8('\r');
    const __m256i vN = _mm256_set1_epi8('N');
    const __m256i vEsc = _mm256_set1_epi8('\\');
    for (size_t b = 0; b < i_uBlocks; ++b)
    {
        const __m256i vLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i_p + 64 * b));
        const __m256i vHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i_p + 64 * b + 32));
        o_pu64Cr[b] = UInt64(UInt32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(vLo, vCr)))) |
                      UInt64(UInt32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(vHi, vCr)))) << 32;
        o_pu64Mark[b] = UInt64(UInt32(_mm256_movemask_epi8(
                            _mm256_or_si256(_mm256_cmpeq_epi8(vLo, vN), _mm256_cmpeq_epi8(vLo, vEsc))))) |
                        UInt64(UInt32(_mm256_movemask_epi8(
                            _mm256_or_si256(_mm256_cmpeq_epi8(vHi, vN), _mm256_cmpeq_epi8(vHi, vEsc)))))
                            << 32;
    }
}

MarkBlocksFn ChooseMarkBlocks()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &MarkBlocksAvx2 : &MarkBlocksSse2;
}
#else
MarkBlocksFn ChooseMarkBlocks()
{
    return &MarkBlocksBytewise;
}
#endif

std::atomic<MarkBlocksFn> s_pfnMarkBlocks{ChooseMarkBlocks()};

// Cuts the complete CR LF lines of [i_pBegin, i_pEnd) in one pass over the bytes: for each line
// i_fnLine(start, end, may be a notification), the CR/LF run after a line skipped. A line may be a
// notification when its status is spelled out, or written with a \u escape (the only escape that
// gives letters); answers rarely hold either, so most lines are never parsed for it. Returns where the
// incomplete rest begins.
template <typename F> const char* CutLines(const char* i_pBegin, const char* i_pEnd, F&& i_fnLine)
{
    enum : size_t
    {
        kWindowBlocks = 64
    };
    UInt64 au64Cr[kWindowBlocks];
    UInt64 au64Mark[kWindowBlocks];
    const char* pLine = i_pBegin;
    bool bMayBeNotification = false;
    for (const char* pWindow = i_pBegin; pWindow < i_pEnd; pWindow += 64 * kWindowBlocks)
    {
        const size_t uBytes = std::min(size_t(i_pEnd - pWindow), size_t(64 * kWindowBlocks));
        const size_t uFull = uBytes / 64;
        s_pfnMarkBlocks.load(std::memory_order_relaxed)(pWindow, uFull, au64Cr, au64Mark);
        const size_t uBlocks = uFull + (uBytes % 64 != 0 ? 1 : 0);
        if (uBlocks > uFull)
        {
            MarkBytes(pWindow + 64 * uFull, uBytes % 64, au64Cr[uFull], au64Mark[uFull]);
        }
        for (size_t b = 0; b < uBlocks; ++b)
        {
            const char* const pBlock = pWindow + 64 * b;
            for (UInt64 u64Hits = au64Cr[b] | au64Mark[b]; u64Hits != 0; u64Hits &= u64Hits - 1)
            {
                const char* const p = pBlock + __builtin_ctzll(u64Hits);
                if (p < pLine)
                {
                    continue; // within the CR/LF run after the line before
                }
                if (*p == '\r')
                {
                    if (i_pEnd - p < 2)
                    {
                        return pLine;
                    }
                    if (p[1] == '\n')
                    {
                        i_fnLine(pLine, p, bMayBeNotification);
                        pLine = p + 2;
                        while (pLine < i_pEnd && (*pLine == '\r' || *pLine == '\n'))
                        {
                            ++pLine;
                        }
                        bMayBeNotification = false;
                    }
                }
                else if (!bMayBeNotification)
                {
                    // Letters hold no CR, so a match lies within this line.
                    bMayBeNotification = *p == 'N' ? i_pEnd - p >= 12 && memcmp(p, "NOTIFICATION", 12) == 0
                                                   : i_pEnd - p >= 2 && p[1] == 'u';
                }
            }
        }
    }
    return pLine;
}
} // namespace

CQlntClientAgent::CQlntClientAgent()
    : m_objTimeout(this, kTimeoutSec), m_pSocket(nullptr), m_s32State(Disconnected), m_bEstablished(false),
      m_u32Conn(0), m_s32Users(0), m_u32ServerAddr(0), m_u16ServerPort(0), m_pSpareReadBuf(nullptr),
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
        delete[] m_pSpareReadBuf;
        m_pSpareReadBuf = nullptr;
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
            UInt32 u32Wait = m_u32RetryMs;
            m_u32RetryMs = u32Wait * 2 < kRetryMaxMs ? u32Wait * 2 : kRetryMaxMs;
            return u32Wait;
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
    m_u32RetryMs = kRetryMs;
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

void CQlntClientAgent::UseScanForTest(int i_nWidth)
{
    MarkBlocksFn pfn = i_nWidth == 1 ? &MarkBlocksBytewise : ChooseMarkBlocks();
#if defined(__x86_64__) || defined(__i386__)
    if (i_nWidth == 16)
    {
        pfn = &MarkBlocksSse2;
    }
#endif
    s_pfnMarkBlocks = pfn;
}

bool CQlntClientAgent::FeedForTest(const char* i_pData, UInt32 i_u32Len, bool i_bCut)
{
    OSMutexLocker locker(&m_mtxSocket);
    if (i_u32Len > kReadBufSize - m_u32ReadLenInBuf)
    {
        return false;
    }
    memcpy(m_pReadBuf + m_u32ReadLenInBuf, i_pData, i_u32Len);
    m_u32ReadLenInBuf += i_u32Len;
    m_pReadBuf[m_u32ReadLenInBuf] = '\0';
    if (i_bCut)
    {
        ParseMsgInBuf();
    }
    return true;
}

void CQlntClientAgent::ClearRspLocked()
{
    for (T_RspChunk& stChunk : m_lstRsp)
    {
        RecycleLocked(stChunk);
    }
    m_lstRsp.clear();
}

void CQlntClientAgent::RecycleLocked(T_RspChunk& io_stChunk)
{
    if (io_stChunk.bReadBuf && m_pSpareReadBuf == nullptr)
    {
        m_pSpareReadBuf = io_stChunk.pBytes;
    }
    else
    {
        delete[] io_stChunk.pBytes;
    }
    io_stChunk.pBytes = nullptr;
    const size_t uCapacity = io_stChunk.vecSpans.capacity();
    if (uCapacity <= kSpareSpansMax && uCapacity > m_vecSpareSpans.capacity())
    {
        io_stChunk.vecSpans.clear();
        m_vecSpareSpans.swap(io_stChunk.vecSpans);
    }
}

// Lines are searched over the byte count (a NUL byte never hides the rest). All complete lines of the
// buffer are cut first; the answers among them join the answer list at once as one chunk (a large
// chunk takes the read buffer itself), and the remainder is moved to the front once.
void CQlntClientAgent::ParseMsgInBuf()
{
    m_vecCutSpans.clear();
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
    const bool bDebug = kxlog::IsEnabled(log4cpp::Priority::DEBUG);
    bool bCut = false;
    const char* pRest =
        CutLines(m_pReadBuf + u32Pos, pBufEnd,
                 [&](const char* i_pStart, const char* i_pEnd, bool i_bMayBeNotification)
                 {
                     bCut = true;
                     const UInt32 u32Len = UInt32(i_pEnd - i_pStart);
                     if (u32Len == 0)
                     {
                         return;
                     }
                     if (bDebug)
                     {
                         LOG_DEBUG("parse msg [%s] from read buffer", std::string(i_pStart, u32Len).c_str());
                     }
                     if (i_bMayBeNotification && IsQlntNotification(std::string(i_pStart, u32Len)))
                     {
                         DispatchQlntNotification(std::string(i_pStart, u32Len));
                     }
                     else
                     {
                         m_vecCutSpans.emplace_back(UInt32(i_pStart - m_pReadBuf), u32Len);
                     }
                 });
    if (bCut)
    {
        u32Pos = UInt32(pRest - m_pReadBuf);
        m_bSkipLineEnds = u32Pos >= m_u32ReadLenInBuf;
    }
    if (u32Pos == 0)
    {
        return;
    }
    const UInt32 u32Rest = m_u32ReadLenInBuf - u32Pos;
    if (m_vecCutSpans.empty())
    {
        memmove(m_pReadBuf, m_pReadBuf + u32Pos, u32Rest);
    }
    else
    {
        T_RspChunk stChunk;
        stChunk.u32Conn = m_u32Conn.load();
        if (u32Pos < kSwapMin)
        {
            stChunk.pBytes = new char[u32Pos];
            memcpy(stChunk.pBytes, m_pReadBuf, u32Pos);
            memmove(m_pReadBuf, m_pReadBuf + u32Pos, u32Rest);
        }
        OSMutexLocker locker(&m_mtxRsp);
        if (u32Pos >= kSwapMin)
        {
            // The answers keep the read buffer; reading goes on in a spare one, the rest moved there
            // before the answers can be taken (and their buffer freed).
            stChunk.pBytes = m_pReadBuf;
            stChunk.bReadBuf = true;
            m_pReadBuf = m_pSpareReadBuf != nullptr ? m_pSpareReadBuf : new char[kReadBufSize + 1];
            m_pSpareReadBuf = nullptr;
            memcpy(m_pReadBuf, stChunk.pBytes + u32Pos, u32Rest);
        }
        // The line list goes with the answers; the next cut fills the spare one.
        stChunk.vecSpans.swap(m_vecCutSpans);
        m_vecCutSpans.swap(m_vecSpareSpans);
        m_lstRsp.push_back(std::move(stChunk));
        m_condRsp.Broadcast();
        WakeQlntProxy();
    }
    m_u32ReadLenInBuf = u32Rest;
    m_pReadBuf[m_u32ReadLenInBuf] = '\0';
}

bool CQlntClientAgent::SendMsg(const std::string& i_strText, UInt32 i_u32Conn)
{
    OSMutexLocker locker(&m_mtxSend);
    if (m_pSocket == nullptr || !m_bEstablished.load() || (i_u32Conn != 0 && i_u32Conn != m_u32Conn.load()))
    {
        return false;
    }
    // A text that already ends its line goes out as it stands; only a bare one is copied to end it.
    std::string strLine;
    const std::string* pLine = &i_strText;
    if (i_strText.size() < 2 || i_strText.compare(i_strText.size() - 2, 2, "\r\n") != 0)
    {
        strLine.reserve(i_strText.size() + 2);
        strLine = i_strText;
        strLine += "\r\n";
        pLine = &strLine;
    }
    LOG_INFO("send msg [%s] to server", i_strText.c_str());
    int fd = m_pSocket->GetSocketFD();
    size_t uRemaining = pLine->size();
    size_t uOffset = 0;
    UInt32 u32Tries = 0;
    while (uRemaining > 0)
    {
        ssize_t n = send(fd, pLine->data() + uOffset, uRemaining, MSG_NOSIGNAL | MSG_DONTWAIT);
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
        RecycleLocked(stChunk);
        m_lstRsp.pop_front();
    }
    LOG_DEBUG("CQlntClientAgent RecvRsp %s", o_strLine.c_str());
    return true;
}

size_t CQlntClientAgent::RecvRsps(std::vector<std::string>& io_vecLines, size_t i_uMax, SInt32 i_s32TimeoutMs,
                                  UInt32* o_pu32Conn)
{
    OSMutexLocker locker(&m_mtxRsp);
    if (m_lstRsp.empty() && i_s32TimeoutMs > 0)
    {
        m_condRsp.TimedWait(&m_mtxRsp, i_s32TimeoutMs);
    }
    size_t uCount = 0;
    while (uCount < i_uMax && !m_lstRsp.empty())
    {
        T_RspChunk& stChunk = m_lstRsp.front();
        if (uCount > 0 && stChunk.u32Conn != *o_pu32Conn)
        {
            break; // the next connection's answers go to the next call
        }
        *o_pu32Conn = stChunk.u32Conn;
        while (uCount < i_uMax && stChunk.uNext < stChunk.vecSpans.size())
        {
            const std::pair<UInt32, UInt32>& span = stChunk.vecSpans[stChunk.uNext++];
            if (io_vecLines.size() <= uCount)
            {
                io_vecLines.emplace_back();
            }
            io_vecLines[uCount++].assign(stChunk.pBytes + span.first, span.second);
        }
        if (stChunk.uNext >= stChunk.vecSpans.size())
        {
            RecycleLocked(stChunk);
            m_lstRsp.pop_front();
        }
    }
    if (uCount > 0 && kxlog::IsEnabled(log4cpp::Priority::DEBUG))
    {
        for (size_t i = 0; i < uCount; ++i)
        {
            LOG_DEBUG("CQlntClientAgent RecvRsp %s", io_vecLines[i].c_str());
        }
    }
    return uCount;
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

namespace
{
std::atomic<bool> s_bSendHook{false};

struct T_SendHook
{
    std::mutex mtx;
    T_QlntSendHook fn;
};

T_SendHook& SendHook()
{
    static T_SendHook* s_pHook = new T_SendHook();
    return *s_pHook;
}
} // namespace

void SetQlntSendHook(const T_QlntSendHook& i_fnHook)
{
    T_SendHook& stHook = SendHook();
    std::lock_guard<std::mutex> objGuard(stHook.mtx);
    stHook.fn = i_fnHook;
    s_bSendHook = bool(i_fnHook);
}

bool QlntClientSend(const std::string& i_strText, UInt32 i_u32Conn)
{
    if (s_bSendHook.load())
    {
        T_QlntSendHook fnHook;
        {
            T_SendHook& stHook = SendHook();
            std::lock_guard<std::mutex> objGuard(stHook.mtx);
            fnHook = stHook.fn;
        }
        if (fnHook)
        {
            return fnHook(i_strText);
        }
    }
    CAgentUse objUse;
    return objUse.Get() != nullptr && objUse.Get()->SendMsg(i_strText, i_u32Conn);
}

bool QlntClientRecv(std::string& o_strLine, SInt32 i_s32TimeoutMs, UInt32* o_pu32Conn)
{
    CAgentUse objUse;
    return objUse.Get() != nullptr && objUse.Get()->RecvRsp(o_strLine, i_s32TimeoutMs, o_pu32Conn);
}

size_t QlntClientRecvLines(std::vector<std::string>& io_vecLines, size_t i_uMax, SInt32 i_s32TimeoutMs,
                           UInt32* o_pu32Conn)
{
    if (s_bSendHook.load())
    {
        return 0;
    }
    CAgentUse objUse;
    return objUse.Get() != nullptr ? objUse.Get()->RecvRsps(io_vecLines, i_uMax, i_s32TimeoutMs, o_pu32Conn)
                                   : 0;
}

UInt32 QlntClientConnection()
{
    if (s_bSendHook.load())
    {
        return kQlntHookConnection;
    }
    CAgentUse objUse;
    return objUse.Get() != nullptr ? objUse.Get()->GetConnection() : 0;
}
