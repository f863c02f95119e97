// Event monitor: binds 127.0.0.1:7844 (retrying every second) and restarts the feedback relay's group
// membership on "restartmulticast".
#include "eventmonitor.h"

#include "MyAssert.h"
#include "SocketUtils.h"
#include "feedbacktask.h"
#include "kxlog.h"

#include <cerrno>
#include <cstring>
#include <vector>

CEventMonitorTask::CEventMonitorTask(const std::string& i_strAddr, UInt16 i_u16Port)
    : m_socket(this, Socket::kNonBlockingSocketType), m_timeoutTask(this, 0), m_strAddr(i_strAddr),
      m_u16Port(i_u16Port), m_eSocketState(SOCKET_STATE_INIT), m_pFeedBackTask(nullptr)
{
}

CEventMonitorTask::~CEventMonitorTask()
{
    m_timeoutTask.SetTimeout(0);
}

SInt64 CEventMonitorTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        m_eSocketState = SOCKET_STATE_STOPPED;
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        if (m_eSocketState != SOCKET_STATE_INIT)
        {
            MyAssert("SOCKET_STATE_INIT == m_eSocketState");
        }
        if (m_socket.Open() == OS_NoErr)
        {
            // No address reuse: a second process must not share the restart datagrams.
            m_eSocketState = SOCKET_STATE_OPENED;
            BindSocket();
        }
        m_pFeedBackTask = new CFeedBackTask();
        m_pFeedBackTask->Signal(kStartEvent);
    }
    if ((u32Events & kReadEvent) && m_eSocketState == SOCKET_STATE_BOUND)
    {
        ProcessRead();
        m_socket.RequestEvent(EV_RE);
    }
    if (u32Events & kTimeoutEvent)
    {
        BindSocket();
    }
    return 0;
}

void CEventMonitorTask::BindSocket()
{
    if (m_eSocketState != SOCKET_STATE_OPENED)
    {
        return;
    }
    if (m_socket.Bind(SocketUtils::ConvertStringToAddr(m_strAddr.c_str()), m_u16Port) != OS_NoErr)
    {
        // Each failed bind arms a 1000 ms retry. Success resets the timeout to 0 and asks for the
        // first read event.
        m_timeoutTask.SetTimeout(kRetryMs);
        return;
    }
    m_eSocketState = SOCKET_STATE_BOUND;
    m_timeoutTask.SetTimeout(0);
    m_socket.RequestEvent(EV_RE);
}

void CEventMonitorTask::ProcessRead()
{
    // The buffer is one byte longer than the 4096 received, so the terminator written at u32Len
    // fits even for a full datagram.
    std::vector<char> vecBuf(kMaxDatagram + 1, 0);
    UInt32 u32Addr = 0, u32Len = 0;
    UInt16 u16Port = 0;
    OS_Error err = m_socket.RecvFrom(&u32Addr, &u16Port, vecBuf.data(), kMaxDatagram, &u32Len);
    if (err == EAGAIN)
    {
        LOG_INFO("EAGAIN");
        return;
    }
    if (err != OS_NoErr)
    {
        LOG_INFO("######receive a message failed <0x%x>", unsigned(err));
        return;
    }
    vecBuf[u32Len] = '\0';
    LOG_INFO("receive a message, <%s>", vecBuf.data());
    // The length test refuses text with a NUL inside. "restartmulticast", a NUL and "x" make 18
    // bytes, which strcmp alone would accept.
    if (u32Len == std::strlen("restartmulticast") && std::strcmp(vecBuf.data(), "restartmulticast") == 0 &&
        m_pFeedBackTask != nullptr)
    {
        m_pFeedBackTask->Restart();
    }
}
