// UDP event monitor: open, bind and join with one-second retries, receive, and IGMP reports at the
// interval of KX_IGMP_INTERVAL.
#include "commeventmonitor.h"

#include "MyAssert.h"
#include "SocketUtils.h"
#include "ifaddr.h"

#include <sys/socket.h>

// The socket is non-blocking and the timeout starts disarmed; a null group becomes an empty text.
// The start event makes the first Run open the socket on the task's own thread.
CCommEventMonitorTask::CCommEventMonitorTask(CommEventCallback i_pfnCallback, const char* i_pszGroup,
                                             UInt16 i_u16Port)
    : m_objSocket(this, Socket::kNonBlockingSocketType), m_objTimeout(this, 0), m_pfnCallback(i_pfnCallback),
      m_strGroup(i_pszGroup ? i_pszGroup : ""), m_u16Port(i_u16Port), m_eSocketState(SOCKET_STATE_INIT)
{
    Signal(kStartEvent);
}

CCommEventMonitorTask::~CCommEventMonitorTask()
{
    // A zero timeout disarms the timer (as SetUp does for unicast), so no timeout event reaches a
    // task being destroyed.
    m_objTimeout.SetTimeout(0);
    m_objIgmpReporter.Close();
}

SInt64 CCommEventMonitorTask::Run()
{
    // Events are handled in this order: kill, start, read, then timeout. Returning -1 after a kill
    // ends the task.
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        m_eSocketState = SOCKET_STATE_KILLED;
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        if (m_eSocketState != SOCKET_STATE_INIT)
        {
            MyAssert("SOCKET_STATE_INIT == m_eSocketState");
        }
        if (m_objSocket.Open() == OS_NoErr)
        {
            m_objSocket.ReuseAddr();
            m_eSocketState = SOCKET_STATE_OPENED;
            SetUp();
        }
    }
    // Read events that arrive before the socket is bound, and for a multicast group joined, are
    // ignored.
    if ((u32Events & kReadEvent) && m_eSocketState == SOCKET_STATE_RECEIVING)
    {
        ReadDatagram();
    }
    // Timeouts drive two things: a bind or join retry after kRetryMs, and each further IGMP report
    // once receiving.
    if (u32Events & kTimeoutEvent)
    {
        SetUp();
    }
    return 0;
}

void CCommEventMonitorTask::ReadDatagram()
{
    // One spare byte holds the terminator, even for a full kMaxDatagram datagram.
    char acBuf[kMaxDatagram + 1] = {0};
    UInt32 u32Addr = 0;
    UInt16 u16Port = 0;
    UInt32 u32Len = 0;
    if (m_objSocket.RecvFrom(&u32Addr, &u16Port, acBuf, kMaxDatagram, &u32Len) == OS_NoErr)
    {
        acBuf[u32Len] = '\0';
        if (m_pfnCallback != nullptr)
        {
            m_pfnCallback(acBuf, int(u32Len));
        }
        // More may be waiting: read again before the next select round.
        Signal(kReadEvent);
    }
    // Read interest is re-armed after every attempt, successful or not, so the next datagram
    // raises a read event.
    m_objSocket.RequestEvent(EV_RE);
}

void CCommEventMonitorTask::SetUp()
{
    UInt32 u32Group = SocketUtils::ConvertStringToAddr(m_strGroup.c_str());
    bool bMulticast = SocketUtils::IsMulticastIPAddr(u32Group);
    // When a timeout arrives while receiving on a multicast group, a report is due. The report is
    // sent, the timer re-armed, and the BOUND check below then returns.
    if (m_eSocketState == SOCKET_STATE_RECEIVING && bMulticast)
    {
        m_objIgmpReporter.Send();
        m_objTimeout.SetTimeout(CIgmpReporter::GetReportInterval());
    }
    if (m_eSocketState == SOCKET_STATE_OPENED)
    {
        // A failed bind keeps the state OPENED, so the next timeout tries the bind again.
        if (m_objSocket.Bind(u32Group, m_u16Port) != OS_NoErr)
        {
            m_objTimeout.SetTimeout(kRetryMs);
            return;
        }
        m_eSocketState = SOCKET_STATE_BOUND;
    }
    if (m_eSocketState != SOCKET_STATE_BOUND)
    {
        return;
    }
    // A unicast address needs no join and no reports, so the timer is disarmed.
    if (!bMulticast)
    {
        m_eSocketState = SOCKET_STATE_RECEIVING;
        m_objSocket.RequestEvent(EV_RE);
        m_objTimeout.SetTimeout(0);
        return;
    }
    UInt32 u32IfAddr = GetIfAddr("eth1");
    m_objSocket.SetMulticastInterface(u32IfAddr);
    // A failed join keeps the state BOUND, so the retry skips the bind and only joins.
    if (m_objSocket.JoinMulticast(u32Group, 0) != OS_NoErr)
    {
        m_objTimeout.SetTimeout(kRetryMs);
        return;
    }
    m_eSocketState = SOCKET_STATE_RECEIVING;
    m_objSocket.RequestEvent(EV_RE);
    // The first own report goes out one interval after the join (the kernel reports the join itself).
    m_objIgmpReporter.Init(u32IfAddr, u32Group);
    m_objTimeout.SetTimeout(CIgmpReporter::GetReportInterval());
}
