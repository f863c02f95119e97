// The test client's connection to the Telnet front end: greeting wait, sending, and the reply cutter
// that runs on the library's pool thread.
#include "probeclient.h"

#include "OS.h"
#include "OSThread.h"
#include "ev.h"
#include "kxlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const CProbeClient::kWelcome = "welcome to use vemo system";

namespace
{
const char kReplyEnd[] = "\r\n\r\n";
const UInt32 kReplyEndLen = 4;

// Reports a broken invariant as assert() does, also in builds without assertions, and aborts.
[[noreturn]] void AssertFailed(const char* i_pszText, int i_nLine, const char* i_pszFunction)
{
    std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, __FILE__,
                 i_nLine, i_pszFunction, i_pszText);
    std::abort();
}
} // namespace

CProbeClient::CProbeClient(UInt32 i_u32BufSize)
    : m_pSocket(nullptr), m_u32ServerAddr(0), m_u16ServerPort(0), m_u32BufSize(i_u32BufSize),
      m_vecReadBuf(i_u32BufSize + 1, '\0'), m_u32ReadLenInBuf(0), m_bClosed(false)
{
}

CProbeClient::~CProbeClient()
{
    delete m_pSocket;
}

Bool16 CProbeClient::Connect(const char* i_pszServerIp, UInt16 i_u16Port)
{
    if (m_pSocket != nullptr)
        return false;
    // An unreadable address must not fall back to 0.0.0.0, which reaches the local host.
    in_addr addr;
    if (i_pszServerIp == nullptr || inet_aton(i_pszServerIp, &addr) == 0)
    {
        LOG_ERROR("server address [%s] is not an IPv4 address", i_pszServerIp ? i_pszServerIp : "");
        return false;
    }
    m_u32ServerAddr = ntohl(addr.s_addr);
    m_u16ServerPort = i_u16Port;

    m_pSocket = new TCPSocket(this, Socket::kNonBlockingSocketType);
    OS_Error err = m_pSocket->Open();
    if (err != OS_NoErr)
    {
        LOG_ERROR("Open socket failed: %d", err);
        delete m_pSocket;
        m_pSocket = nullptr;
        return false;
    }
    err = m_pSocket->Connect(m_u32ServerAddr, m_u16ServerPort);
    if (err != OS_NoErr && err != EINPROGRESS)
    {
        LOG_ERROR("connect to server failed: %d", err);
        delete m_pSocket;
        m_pSocket = nullptr;
        return false;
    }

    // The greeting may come in pieces, so the search runs over all bytes held. A refused or closed
    // connection shows here as a read error and fails the connect.
    UInt32 u32Waits = 0;
    for (;;)
    {
        if (Room() == 0)
            DropFullBuffer();
        UInt32 u32Count = 0;
        err = m_pSocket->Read(&m_vecReadBuf[m_u32ReadLenInBuf], Room(), &u32Count);
        if (err == OS_NoErr)
        {
            Received(u32Count);
            if (memmem(m_vecReadBuf.data(), m_u32ReadLenInBuf, kWelcome, strlen(kWelcome)) != nullptr)
            {
                LOG_INFO("get welcome msg:[%s]", kWelcome);
                m_u32ReadLenInBuf = 0;
                m_vecReadBuf[0] = '\0';
                break;
            }
        }
        else if (err == EAGAIN)
        {
            if (u32Waits++ > kWelcomeWaits)
            {
                LOG_ERROR("get no welcome msg [%s]", kWelcome);
                break;
            }
            OSThread::Sleep(10);
        }
        else
        {
            LOG_ERROR("connect to server failed: %d", err);
            delete m_pSocket;
            m_pSocket = nullptr;
            return false;
        }
    }
    m_pSocket->RequestEvent(EV_RE);
    return true;
}

Bool16 CProbeClient::Send(const char* i_pData, UInt32 i_u32Length)
{
    if (m_pSocket == nullptr)
        return false;
    LOG_INFO("send msg [%.*s] to server", static_cast<int>(i_u32Length), i_pData);
    SInt64 s64LastProgress = OS::Milliseconds();
    while (i_u32Length > 0)
    {
        UInt32 u32Sent = 0;
        OS_Error err = m_pSocket->Send(i_pData, i_u32Length, &u32Sent);
        if (err == OS_NoErr)
        {
            i_pData += u32Sent;
            i_u32Length -= u32Sent;
            if (u32Sent > 0)
                s64LastProgress = OS::Milliseconds();
            continue;
        }
        // A front end that stops reading must not stall the run.
        if (err == EAGAIN && OS::Milliseconds() - s64LastProgress < kSendStallMs)
        {
            OSThread::Sleep(10);
            continue;
        }
        LOG_ERROR("send data get error: %d", err);
        return false;
    }
    return true;
}

bool CProbeClient::PopReply(std::string& o_strReply)
{
    OSMutexLocker locker(&m_mutexReply);
    if (m_listReply.empty())
        return false;
    o_strReply = std::move(m_listReply.front());
    m_listReply.pop_front();
    return true;
}

SInt64 CProbeClient::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
        return -1;
    if (u32Events & kReadEvent)
    {
        ReadAll();
        if (!m_bClosed.load())
            m_pSocket->RequestEvent(EV_RE);
    }
    return 0;
}

void CProbeClient::ReadAll()
{
    if (m_pSocket == nullptr)
        return;
    for (;;)
    {
        if (Room() == 0)
            DropFullBuffer();
        UInt32 u32Count = 0;
        OS_Error err = m_pSocket->Read(&m_vecReadBuf[m_u32ReadLenInBuf], Room(), &u32Count);
        if (err == EAGAIN)
            return;
        if (err != OS_NoErr)
        {
            LOG_ERROR("connection to server closed: %d", err);
            m_bClosed.store(true);
            return;
        }
        Received(u32Count);
        ParseMsgInBuf();
    }
}

void CProbeClient::FeedForTest(const char* i_pData, UInt32 i_u32Length)
{
    while (i_u32Length > 0)
    {
        if (Room() == 0)
            DropFullBuffer();
        UInt32 u32Count = std::min(i_u32Length, Room());
        memcpy(&m_vecReadBuf[m_u32ReadLenInBuf], i_pData, u32Count);
        i_pData += u32Count;
        i_u32Length -= u32Count;
        Received(u32Count);
        ParseMsgInBuf();
    }
}

void CProbeClient::Received(UInt32 i_u32Count)
{
    m_u32ReadLenInBuf += i_u32Count;
    m_vecReadBuf[m_u32ReadLenInBuf] = '\0';
}

// A buffer full without a reply end has no room for the read that could end it.
void CProbeClient::DropFullBuffer()
{
    LOG_ERROR("read buffer full without a reply end, %u bytes dropped", m_u32ReadLenInBuf);
    m_u32ReadLenInBuf = 0;
    m_vecReadBuf[0] = '\0';
}

// Line ends that follow a reply end belong to no reply, also when they come in a later read.
void CProbeClient::SkipLineEnds()
{
    UInt32 u32Skip = 0;
    while (u32Skip < m_u32ReadLenInBuf && (m_vecReadBuf[u32Skip] == '\r' || m_vecReadBuf[u32Skip] == '\n'))
        ++u32Skip;
    if (u32Skip == 0)
        return;
    memmove(m_vecReadBuf.data(), &m_vecReadBuf[u32Skip], m_u32ReadLenInBuf - u32Skip);
    m_u32ReadLenInBuf -= u32Skip;
    m_vecReadBuf[m_u32ReadLenInBuf] = '\0';
}

void CProbeClient::ParseMsgInBuf()
{
    SkipLineEnds();
    // The search covers the bytes held, so a NUL in the data hides no reply end behind it.
    for (;;)
    {
        const char* pBuf = m_vecReadBuf.data();
        const char* pEnd = static_cast<const char*>(memmem(pBuf, m_u32ReadLenInBuf, kReplyEnd, kReplyEndLen));
        if (pEnd == nullptr)
            return;
        UInt32 u32Offset = static_cast<UInt32>(pEnd - pBuf);
        if (u32Offset > 0)
        {
            std::string strReply(pBuf, u32Offset);
            LOG_INFO("parse msg [%s] from read buffer", strReply.c_str());
            OSMutexLocker locker(&m_mutexReply);
            m_listReply.push_back(std::move(strReply));
        }
        UInt32 u32CosumeLen = u32Offset + kReplyEndLen;
        if (!(m_u32ReadLenInBuf >= u32CosumeLen))
            AssertFailed("m_u32ReadLenInBuf >= u32CosumeLen", __LINE__, "void CProbeClient::ParseMsgInBuf()");
        memmove(m_vecReadBuf.data(), pBuf + u32CosumeLen, m_u32ReadLenInBuf - u32CosumeLen);
        m_u32ReadLenInBuf -= u32CosumeLen;
        m_vecReadBuf[m_u32ReadLenInBuf] = '\0';
        SkipLineEnds();
    }
}
