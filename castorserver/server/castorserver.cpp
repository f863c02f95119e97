// The control API server: listener, client connections, frame cutting and the broadcast of replies
// and events to every client.
#include "castorserver.h"

#include "SocketUtils.h"
#include "apiframe.h"
#include "byteorder.h"
#include "castorer.h"
#include "kxlog.h"
#include "systemmanager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <utility>
#include <sys/uio.h>

namespace
{
const char* const kApiAddr = "127.0.0.1";
const UInt16 kApiPort = 37000;
const UInt32 kListenerBufSize = 0x400000;

// Lock order: server mutex, then the server's queue mutex or the controller's queue mutex; client-list
// mutex, then a client's send or socket mutex (never both at once), then its task's. A client's run
// mutex comes before all of these but the client-list mutex, which is never taken under it.
OSMutex& ServerMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

OSMutex& ClientListMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

std::list<CCastorCli*>& ClientList()
{
    static std::list<CCastorCli*>* s_pList = new std::list<CCastorCli*>();
    return *s_pList;
}

CCastorServer* s_pServer = nullptr;

// Request frames handed on by all clients so far: a client's stamp tells which client asked last.
std::atomic<UInt64> s_u64Requests{0};

SInt64 SteadyMs()
{
    return SInt64(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}
} // namespace

// ---- CDynamicBuffer --------------------------------------------------------------------------------

CDynamicBuffer::CDynamicBuffer(UInt32 i_u32Capacity, const char* i_pszName)
    : m_pData(new char[i_u32Capacity]), m_u32Capacity(i_u32Capacity), m_u32Length(0)
{
    snprintf(m_szName, sizeof(m_szName), "%s", i_pszName);
}

CDynamicBuffer::~CDynamicBuffer()
{
    delete[] m_pData;
}

bool CDynamicBuffer::Append(const char* i_pData, UInt32 i_u32Len)
{
    if (UInt64(m_u32Length) + i_u32Len > DYNAMIC_BUFFER_MAX)
    {
        return false;
    }
    UInt32 u32Needed = m_u32Length + i_u32Len;
    if (u32Needed > m_u32Capacity)
    {
        // Doubling keeps the copies of a growing buffer to a few, whatever its final size.
        UInt32 u32NewCapacity = std::max(m_u32Capacity, UInt32(DYNAMIC_BUFFER_STEP));
        while (u32NewCapacity < u32Needed)
        {
            u32NewCapacity = std::min(u32NewCapacity * 2, UInt32(DYNAMIC_BUFFER_MAX));
        }
        printf("Dynamic Buffer[%s] adjust buffer len from[%u] to [%u]\n", m_szName, m_u32Capacity,
               u32NewCapacity);
        char* pNew = new char[u32NewCapacity];
        memcpy(pNew, m_pData, m_u32Length);
        delete[] m_pData;
        m_pData = pNew;
        m_u32Capacity = u32NewCapacity;
    }
    memcpy(m_pData + m_u32Length, i_pData, i_u32Len);
    m_u32Length = u32Needed;
    return true;
}

void CDynamicBuffer::Consume(UInt32 i_u32Len)
{
    if (i_u32Len >= m_u32Length)
    {
        m_u32Length = 0;
        return;
    }
    memmove(m_pData, m_pData + i_u32Len, m_u32Length - i_u32Len);
    m_u32Length -= i_u32Len;
}

void CDynamicBuffer::Swap(CDynamicBuffer& io_objOther)
{
    std::swap(m_pData, io_objOther.m_pData);
    std::swap(m_u32Capacity, io_objOther.m_u32Capacity);
    std::swap(m_u32Length, io_objOther.m_u32Length);
}

// ---- CCastorCli ------------------------------------------------------------------------------------

CCastorCliSocket::CCastorCliSocket(CCastorCli* i_pClient)
    : TCPSocket(nullptr, Socket::kNonBlockingSocketType), m_pClient(i_pClient)
{
}

void CCastorCliSocket::ProcessEvent(int i_s32EventBits)
{
    if (!m_pClient->ReadOnEventThread())
    {
        TCPSocket::ProcessEvent(i_s32EventBits);
    }
}

CCastorCli::CCastorCli()
    : m_bClosing(false), m_bAttached(false), m_objSocket(this),
      m_objRecvBuf(DYNAMIC_BUFFER_STEP, "CastorCliRecvBuf"), m_u32FrontSent(0), m_u32Queued(0),
      m_bSending(false), m_bSendDropping(false), m_s64FullSince(0), m_objStallTimer(this),
      m_s32Watching(EV_RE), m_bReadPaused(false), m_u64LastAsked(0)
{
}

CCastorCli::~CCastorCli() {}

SInt64 CCastorCli::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    {
        OSMutexLocker locker(&m_mtxRun);
        if (Step(u32Events))
        {
            return 0;
        }
    }
    CCastorServer::RemoveClient(this);
    {
        // No event may reach the task once it is gone, yet a watch may still be in place: stop it
        // now (this waits for an event being delivered); the event thread closes the descriptor.
        OSMutexLocker locker(&m_mtxSocket);
        m_objSocket.Cleanup();
    }
    Signal(kKillEvent);
    return 0;
}

bool CCastorCli::ReadOnEventThread()
{
    if (!m_mtxRun.TryLock())
    {
        return false;
    }
    if (m_bClosing)
    {
        // The run is closing: it may hold the socket mutex while it waits for this event to end.
        m_mtxRun.Unlock();
        return true;
    }
    {
        // Before the connection is attached the run handles everything.
        OSMutexLocker locker(&m_mtxSocket);
        if (!m_bAttached)
        {
            m_mtxRun.Unlock();
            return false;
        }
    }
    bool bGoesOn = Step(kReadEvent);
    m_mtxRun.Unlock();
    if (!bGoesOn)
    {
        Signal(kSendEvent); // the run closes the connection
    }
    return true;
}

bool CCastorCli::Step(UInt32 i_u32Events)
{
    if (m_bClosing)
    {
        return false;
    }
    {
        // A broadcast may come before the connection: Attached() runs the client again.
        OSMutexLocker locker(&m_mtxSocket);
        if (!m_bAttached)
        {
            return true;
        }
    }
    // A run for sending only has nothing to read: bytes that arrive fire the watch.
    if (i_u32Events & kReadEvent)
    {
        m_s32Watching = 0; // the event loop's watch is one-shot
    }
    if ((i_u32Events & (kReadEvent | kResumeEvent)) && IsConnected())
    {
        m_bReadPaused = false;
        ReadFrames();
    }
    bool bPending = false;
    if (IsConnected())
    {
        bPending = Flush();
    }
    if (IsConnected() && !(bPending && Stalled()))
    {
        // Bytes the socket did not take wait for it to become writable, not for the next frame. A run
        // for sending only leaves a watch that is still in place alone.
        // A client paused by a full request queue is not watched for reading: the drained queue
        // resumes it.
        int s32Mask = (bPending ? EV_WR : 0) | (m_bReadPaused ? 0 : EV_RE);
        if (s32Mask != 0 && m_s32Watching != s32Mask)
        {
            m_s32Watching = s32Mask;
            m_objSocket.RequestEvent(s32Mask);
        }
        return true;
    }
    m_bClosing = true;
    return false;
}

void CCastorCli::Attached()
{
    {
        OSMutexLocker locker(&m_mtxSocket);
        m_bAttached = true;
    }
    // Frames broadcast before now are waiting.
    Signal(kSendEvent);
}

bool CCastorCli::IsConnected()
{
    OSMutexLocker locker(&m_mtxSocket);
    return m_bAttached && m_objSocket.IsConnected();
}

bool CCastorCli::Stalled()
{
    UInt32 u32Queued;
    {
        OSMutexLocker locker(&m_mtxSend);
        if (m_s64FullSince == 0 || SteadyMs() - m_s64FullSince < SInt64(kStallMs))
        {
            return false;
        }
        u32Queued = m_u32Queued;
    }
    LOG_WARN("CCastorCli client has read nothing for %u s with its send buffer full [%u], disconnected",
             UInt32(kStallMs / 1000), u32Queued);
    return true;
}

bool CCastorCli::AppendToSend(const T_SharedFrame& i_pFrame)
{
    bool bIdle = m_dqSend.empty() && !m_bSending;
    if (UInt64(m_u32Queued) + i_pFrame->size() <= DYNAMIC_BUFFER_MAX)
    {
        m_dqSend.push_back(i_pFrame);
        m_u32Queued += UInt32(i_pFrame->size());
        m_bSendDropping = false;
        return bIdle;
    }
    if (m_s64FullSince == 0 && m_u32Queued > DYNAMIC_BUFFER_MAX / 2)
    {
        // Full, not merely offered one frame too large: the run looks at the queue when the bound has
        // passed, and about once a second after.
        m_s64FullSince = SteadyMs();
        m_objStallTimer.SetTimeout(kStallMs);
    }
    if (!m_bSendDropping)
    {
        // One line per stretch of losses: a stalled client must not flood the log.
        m_bSendDropping = true;
        LOG_WARN("CCastorCli send buffer full [%u], frames dropped until the client reads", m_u32Queued);
    }
    return false;
}

void CCastorCli::Send(const T_SharedFrame& i_pFrame)
{
    bool bSignal;
    {
        OSMutexLocker locker(&m_mtxSend);
        bSignal = AppendToSend(i_pFrame);
    }
    // Bytes already waiting mean a run (or a writable watch) is on its way and takes these too.
    if (bSignal)
    {
        Signal(kSendEvent);
    }
}

void CCastorCli::SendNow(const T_SharedFrame& i_pFrame)
{
    {
        OSMutexLocker locker(&m_mtxSend);
        if (!AppendToSend(i_pFrame))
        {
            return;
        }
    }
    if (IsConnected() && !Flush())
    {
        return;
    }
    // What is left, or a connection that broke, is the client's own run's business.
    Signal(kSendEvent);
}

void CCastorCli::Send(const char* i_pData, UInt32 i_u32Len)
{
    Send(std::make_shared<const std::string>(i_pData, i_u32Len));
}

void CCastorCli::SendNow(const char* i_pData, UInt32 i_u32Len)
{
    SendNow(std::make_shared<const std::string>(i_pData, i_u32Len));
}

void CCastorCli::ConsumeSent(UInt32 i_u32Sent)
{
    m_u32Queued -= std::min(i_u32Sent, m_u32Queued);
    while (i_u32Sent > 0 && !m_dqSend.empty())
    {
        UInt32 u32Rest = UInt32(m_dqSend.front()->size()) - m_u32FrontSent;
        if (i_u32Sent < u32Rest)
        {
            m_u32FrontSent += i_u32Sent;
            return;
        }
        i_u32Sent -= u32Rest;
        m_dqSend.pop_front();
        m_u32FrontSent = 0;
    }
}

bool CCastorCli::Flush()
{
    {
        OSMutexLocker locker(&m_mtxSend);
        if (m_bSending || m_dqSend.empty())
        {
            return false;
        }
        m_bSending = true;
    }
    for (;;)
    {
        // Only this thread takes frames off the queue: the blocks stay valid after the lock is left.
        struct iovec astVec[kMaxSendFrames];
        UInt32 u32Count = 0;
        {
            OSMutexLocker locker(&m_mtxSend);
            UInt32 u32Skip = m_u32FrontSent;
            for (auto it = m_dqSend.begin(); it != m_dqSend.end() && u32Count < kMaxSendFrames; ++it)
            {
                astVec[u32Count].iov_base = const_cast<char*>((*it)->data()) + u32Skip;
                astVec[u32Count].iov_len = (*it)->size() - u32Skip;
                u32Skip = 0;
                ++u32Count;
            }
        }
        UInt32 u32Sent = 0;
        OS_Error err;
        {
            OSMutexLocker locker(&m_mtxSocket);
            err = m_objSocket.SendV(astVec, u32Count, &u32Sent);
        }
        OSMutexLocker locker(&m_mtxSend);
        if (err == OS_NoErr && u32Sent > 0)
        {
            ConsumeSent(u32Sent);
            if (m_u32Queued <= DYNAMIC_BUFFER_MAX / 2)
            {
                // The peer reads: the loss was a burst, not a stall.
                if (m_s64FullSince != 0)
                {
                    m_s64FullSince = 0;
                    m_objStallTimer.SetTimeout(0);
                }
            }
        }
        if (m_dqSend.empty())
        {
            m_bSending = false;
            return false;
        }
        if (err != OS_NoErr || u32Sent == 0)
        {
            // The socket is full (or broke): the rest waits for the next run.
            m_bSending = false;
            return true;
        }
    }
}

bool CCastorCli::MayHandOn()
{
    if (CCastorServer::MayReadFrom(this))
    {
        return true;
    }
    m_bReadPaused = true;
    if (!CCastorServer::MayReadFrom(this))
    {
        return false;
    }
    m_bReadPaused = false;
    return true;
}

void CCastorCli::ReadFrames()
{
    // Frames a pause left in the receive buffer go first.
    CutFrames();
    for (UInt32 i = 0; i < kMaxReadsPerRun && !m_bReadPaused; ++i)
    {
        // While the request queue is full the frames stay in the buffer, so never read more than it
        // has room for: a paused client loses no byte.
        UInt32 u32Room = m_objRecvBuf.GetFree();
        if (u32Room == 0)
        {
            CutFrames();
            if (m_bReadPaused)
            {
                break;
            }
            u32Room = m_objRecvBuf.GetFree();
        }
        UInt32 u32Want = u32Room == 0 ? UInt32(kReadBlock) : std::min(UInt32(kReadBlock), u32Room);
        UInt32 u32Read = 0;
        OS_Error err;
        {
            OSMutexLocker locker(&m_mtxSocket); // another thread may be sending on the socket right now
            err = m_objSocket.Read(m_achReadBlock, u32Want, &u32Read);
        }
        if (err != OS_NoErr || u32Read == 0)
        {
            break;
        }
        AppendReceived(m_achReadBlock, u32Read);
        if (u32Read < u32Want)
        {
            break; // the socket had no more; what comes later fires the watch again
        }
    }
    CutFrames();
}

void CCastorCli::AppendReceived(const char* i_pData, UInt32 i_u32Len)
{
    // A frame is at most as long as the buffer, so taking whole frames out whenever it fills always
    // makes room: no byte of a frame is ever dropped.
    while (i_u32Len > 0)
    {
        if (m_objRecvBuf.GetFree() == 0)
        {
            CutFrames();
        }
        if (m_objRecvBuf.GetFree() == 0)
        {
            LOG_WARN("CCastorCli receive buffer full without a whole frame, [%u] bytes dropped",
                     m_objRecvBuf.GetLength());
            m_objRecvBuf.Clear();
        }
        UInt32 u32Fit = std::min(i_u32Len, m_objRecvBuf.GetFree());
        m_objRecvBuf.Append(i_pData, u32Fit);
        i_pData += u32Fit;
        i_u32Len -= u32Fit;
    }
}

void CCastorCli::CutFrames()
{
    const char* pData = m_objRecvBuf.GetBuffer();
    UInt32 u32Length = m_objRecvBuf.GetLength();
    UInt32 u32Offset = 0;
    while (u32Offset < u32Length)
    {
        UInt32 u32FrameLen = GetMsgFrameLen(pData + u32Offset, u32Length - u32Offset);
        if (u32FrameLen == 0)
        {
            break;
        }
        if (u32FrameLen == API_FRAME_BAD)
        {
            UInt32 u32Type = GetBE32(pData + u32Offset);
            if (u32Type == API_FRAME_TYPE || u32Type == API_FRAME_TYPE_ALT)
            {
                LOG_WARN("CCastorCli frame of [%u] bytes refused (limit [%u]), [%u] buffered bytes dropped",
                         GetBE32(pData + u32Offset + 4), (UInt32)API_FRAME_MAX_LEN, u32Length - u32Offset);
            }
            else
            {
                LOG_WARN("CCastorCli bad frame start [0x%08x], [%u] buffered bytes dropped", u32Type,
                         u32Length - u32Offset);
            }
            m_objRecvBuf.Clear();
            return;
        }
        if (!MayHandOn())
        {
            break; // the rest waits until the queue drained
        }
        m_u64LastAsked.store(++s_u64Requests, std::memory_order_relaxed);
        CCastorServer::OnReqMsg(this, pData + u32Offset, u32FrameLen);
        u32Offset += u32FrameLen;
    }
    m_objRecvBuf.Consume(u32Offset);
}

// ---- CCastorSrvListener ----------------------------------------------------------------------------

void CCastorSrvListener::ProcessEvent(int i_s32EventBits)
{
    TCPListenerSocket::ProcessEvent(i_s32EventBits);
    // No client can have ended yet: before Attached() its runs do nothing.
    for (CCastorCli* pClient : m_vecAccepted)
    {
        pClient->Attached();
    }
    m_vecAccepted.clear();
}

Task* CCastorSrvListener::NewClientTask(TCPSocket** o_ppSocket)
{
    CCastorCli* pClient = new CCastorCli();
    if (!CCastorServer::NewClient(pClient))
    {
        LOG_WARN("CCastorServer refuse client: already [%u] clients connected",
                 (UInt32)CCastorServer::kMaxClients);
        delete pClient;
        return nullptr;
    }
    m_vecAccepted.push_back(pClient);
    *o_ppSocket = pClient->GetSocket();
    return pClient;
}

// ---- CCastorServer ---------------------------------------------------------------------------------

CCastorServer::CCastorServer()
    : m_u32Addr(0), m_u16Port(0), m_pRetryTimer(nullptr), m_bDistributing(false), m_pCastorer(nullptr),
      m_pListener(nullptr)
{
    SetTaskName("CCastorServer");
}

CCastorServer::~CCastorServer()
{
    delete m_pRetryTimer;
    delete m_pListener;
}

void CCastorServer::Init()
{
    OSMutexLocker locker(&ServerMutex());
    if (s_pServer == nullptr)
    {
        s_pServer = new CCastorServer();
    }
    s_pServer->Bind(kApiAddr, kApiPort);
    if (!CSystemManager::Init())
    {
        LOG_ERROR("CSystemManager Init failed.");
    }
    LOG_INFO("CCastorServer Init.");
}

void CCastorServer::PostRspMsg(const char* i_pData, UInt32 i_u32Len)
{
    CCastorServer* pServer;
    {
        // Made once and never deleted.
        OSMutexLocker locker(&ServerMutex());
        pServer = s_pServer;
    }
    if (pServer == nullptr)
    {
        return;
    }
    // The one copy of the frame: every client gets a reference to it.
    T_SharedFrame pFrame = std::make_shared<const std::string>(i_pData, i_u32Len);
    {
        OSMutexLocker queueLocker(&pServer->m_mtxQueue);
        pServer->m_lstOutFrames.push_back(std::move(pFrame));
        if (pServer->m_bDistributing)
        {
            return; // the thread at it takes this frame too, in order
        }
        pServer->m_bDistributing = true;
    }
    // Handed to the clients from this thread (the controller's, for a reply): no hop through the
    // server task.
    pServer->SendToClients(kInlineFrames);
}

void CCastorServer::OnReqMsg(const void* i_pSource, const char* i_pData, UInt32 i_u32Len)
{
    OSMutexLocker locker(&ServerMutex());
    if (s_pServer == nullptr || i_u32Len == 0)
    {
        return;
    }
    if (s_pServer->m_pCastorer == nullptr)
    {
        s_pServer->m_pCastorer = new CCastorer();
    }
    s_pServer->m_pCastorer->PushReqMsg(i_pSource, i_pData, i_u32Len);
}

bool CCastorServer::NewClient(CCastorCli* i_pClient)
{
    OSMutexLocker locker(&ClientListMutex());
    if (ClientList().size() >= kMaxClients)
    {
        return false;
    }
    ClientList().push_back(i_pClient);
    return true;
}

void CCastorServer::RemoveClient(CCastorCli* i_pClient)
{
    OSMutexLocker locker(&ClientListMutex());
    auto it = std::find(ClientList().begin(), ClientList().end(), i_pClient);
    if (it != ClientList().end())
    {
        ClientList().erase(it);
    }
}

CCastorCli* CCastorServer::LastAsker()
{
    CCastorCli* pAsker = nullptr;
    UInt64 u64Last = 0;
    for (CCastorCli* pClient : ClientList())
    {
        UInt64 u64Asked = pClient->LastAsked();
        if (u64Asked > u64Last)
        {
            u64Last = u64Asked;
            pAsker = pClient;
        }
    }
    return pAsker;
}

UInt32 CCastorServer::GetClientCount()
{
    OSMutexLocker locker(&ClientListMutex());
    return UInt32(ClientList().size());
}

bool CCastorServer::MayReadFrom(const void* i_pSource)
{
    OSMutexLocker locker(&ServerMutex());
    return s_pServer == nullptr || s_pServer->m_pCastorer == nullptr ||
           s_pServer->m_pCastorer->MayTakeFrom(i_pSource);
}

void CCastorServer::ResumeReading()
{
    OSMutexLocker locker(&ClientListMutex());
    for (CCastorCli* pClient : ClientList())
    {
        if (pClient->IsReadPaused())
        {
            pClient->Signal(CCastorCli::kResumeEvent);
        }
    }
}

bool CCastorServer::Bind(const std::string& i_strAddr, UInt16 i_u16Port)
{
    m_u32Addr = SocketUtils::ConvertStringToAddr(i_strAddr.c_str());
    m_u16Port = i_u16Port;
    if (Listen())
    {
        return true;
    }
    if (m_pRetryTimer == nullptr)
    {
        // Armed only once the pointer is stored: Run() reads it on the pool thread when the timer fires.
        m_pRetryTimer = new KXIHSecTimeoutTask<1>(this, 0);
    }
    m_pRetryTimer->SetTimeout(kRetrySec);
    return true;
}

bool CCastorServer::Listen()
{
    delete m_pListener;
    m_pListener = new CCastorSrvListener();
    OS_Error err = m_pListener->Initialize(m_u32Addr, m_u16Port);
    if (err != OS_NoErr)
    {
        LOG_INFO("CCastorServer bind <0x%x:%u> fail. errno=%d", m_u32Addr, (UInt32)m_u16Port, (int)err);
        delete m_pListener;
        m_pListener = nullptr;
        return false;
    }
    m_pListener->ReuseAddr();
    // Accepted connections inherit it: a reply must not wait for the client's delayed ACK of the last.
    m_pListener->NoDelay();
    m_pListener->SetSocketBufSize(kListenerBufSize);
    m_pListener->SetSocketRcvBufSize(kListenerBufSize);
    m_pListener->RequestEvent(EV_RE);
    LOG_INFO("CCastorServer bind <0x%x:%u> success.", m_u32Addr, (UInt32)m_u16Port);
    return true;
}

SInt64 CCastorServer::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    if ((u32Events & kTimeoutEvent) && m_pRetryTimer != nullptr)
    {
        m_pRetryTimer->SetTimeout(Listen() ? UInt64(0) : UInt64(kRetrySec));
    }
    if (u32Events & kSendEvent)
    {
        {
            OSMutexLocker locker(&m_mtxQueue);
            if (m_bDistributing || m_lstOutFrames.empty())
            {
                return 0; // the thread at it takes them
            }
            m_bDistributing = true;
        }
        SendToClients(1);
    }
    return 0;
}

void CCastorServer::SendToClients(UInt32 i_u32MaxFrames)
{
    for (UInt32 u32Done = 0;; ++u32Done)
    {
        T_SharedFrame pFrame;
        {
            OSMutexLocker locker(&m_mtxQueue);
            if (m_lstOutFrames.empty())
            {
                m_bDistributing = false;
                return;
            }
            if (u32Done == i_u32MaxFrames)
            {
                LOG_DEBUG("Current list len is <%d>!", int(m_lstOutFrames.size()));
                m_bDistributing = false;
                break;
            }
            pFrame = std::move(m_lstOutFrames.front());
            m_lstOutFrames.pop_front();
        }
        OSMutexLocker locker(&ClientListMutex());
        // The client that asked last most likely waits for this frame: it gets it from this thread at
        // once when nothing is queued for it, which saves a thread hop per reply. The others' own runs
        // send it in parallel, so neither this thread (the controller's, for a reply) nor accepting and
        // closing clients wait for all the copies, whatever the number of clients.
        CCastorCli* pAsker = LastAsker();
        if (pAsker != nullptr)
        {
            pAsker->SendNow(pFrame);
        }
        for (CCastorCli* pClient : ClientList())
        {
            if (pClient != pAsker)
            {
                pClient->Send(pFrame);
            }
        }
    }
    // The rest goes from the server task's runs.
    Signal(kSendEvent);
}
