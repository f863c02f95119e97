// Report channel task: bind (with retries), one datagram per read event, parse and hand on.
#include "commservertask.h"

#include "KXIHev.h"
#include "SocketUtils.h"
#include "ev.h"
#include "commandmsghandler.h"
#include "kxcommandparser.h"
#include "kxlog.h"

#include <cerrno>
#include <cstring>

namespace
{
const UInt32 kLoopbackAddr = 0x7F000001;
}

CCommServerTask::CCommServerTask()
    : m_objSocket(this, KXIHSocket<3>::kNonBlockingSocketType), m_pRetryTimer(nullptr), m_u16Port(7070)
{
    SetTaskName("CCommServerTask");
    memset(m_achRecvBuf, 0, sizeof(m_achRecvBuf));
}

CCommServerTask::~CCommServerTask()
{
    // Deleting null is harmless here: the timer exists only when Initialize's first bind failed.
    delete m_pRetryTimer;
}

bool CCommServerTask::Initialize(const std::string& i_strAddr, UInt16 i_u16Port)
{
    m_strAddr = i_strAddr;
    m_u16Port = i_u16Port;
    LOG_INFO("Initialize CCommServerTask IP<%s>+RemotePort<%u>!", m_strAddr.c_str(), (UInt32)m_u16Port);
    if (TryBind())
    {
        return StartRecv();
    }
    // Armed only once the pointer is stored: Run() reads it on the pool thread when the timer fires.
    m_pRetryTimer = new KXIHSecTimeoutTask<3>(this, 0);
    // Initialize still returns true, so the caller cannot tell a bound task from one waiting to
    // retry.
    m_pRetryTimer->SetTimeout(kRetrySec);
    return true;
}

SInt64 CCommServerTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        // A negative return ends the task.
        return -1;
    }
    // The timer keeps signalling while overdue; once bound it has nothing left to do.
    if ((u32Events & kTimeoutEvent) && m_pRetryTimer != nullptr && !m_objSocket.IsBound())
    {
        if (TryBind())
        {
            m_pRetryTimer->SetTimeout(0);
            StartRecv();
        }
        else
        {
            // Each failed attempt waits another kRetrySec (2) seconds.
            m_pRetryTimer->SetTimeout(kRetrySec);
        }
    }
    if ((u32Events & kReadEvent) && m_objSocket.IsBound())
    {
        RecvMsg();
        // Read interest is requested again after every datagram, so each read event drains exactly
        // one datagram.
        m_objSocket.RequestEvent(EV_RE);
    }
    return 0;
}

bool CCommServerTask::TryBind()
{
    // A socket that could not be opened is opened again on the next attempt.
    if (m_objSocket.GetSocketFD() == -1)
    {
        OS_Error errOpen = m_objSocket.Open();
        if (errOpen != OS_NoErr)
        {
            LOG_ERROR("CCommServerTask open socket for <%s:%u> failed <%d>", m_strAddr.c_str(),
                      (UInt32)m_u16Port, (int)errOpen);
            return false;
        }
    }
    // The address text is converted again on every attempt, so a retry binds the same address and
    // port.
    UInt32 u32Addr = SocketUtils::ConvertStringToAddr(m_strAddr.c_str());
    OS_Error err = m_objSocket.Bind(u32Addr, m_u16Port);
    LOG_INFO("Initialize CCommServerTask IP<%s>+RemotePort<%u> bind return <%d>!", m_strAddr.c_str(),
             (UInt32)m_u16Port, (int)err);
    return err == OS_NoErr;
}

bool CCommServerTask::StartRecv()
{
    if (m_objSocket.SetSocketRcvBufSize(kRecvBufLen) != OS_NoErr)
    {
        LOG_ERROR("CCommServerTask set receive buffer of <%s:%u> failed", m_strAddr.c_str(),
                  (UInt32)m_u16Port);
        return false;
    }
    m_objSocket.SetSocketBufSize(kRecvBufLen);
    m_objSocket.RequestEvent(EV_RE);
    return true;
}

void CCommServerTask::RecvMsg()
{
    // Clears the bytes of an earlier, longer datagram before this one is read in.
    memset(m_achRecvBuf, 0, sizeof(m_achRecvBuf));
    UInt32 u32SrcAddr = 0;
    UInt16 u16SrcPort = 0;
    UInt32 u32Len = 0;
    OS_Error err =
        m_objSocket.RecvFrom(&u32SrcAddr, &u16SrcPort, m_achRecvBuf, sizeof(m_achRecvBuf), &u32Len);
    // A failed receive is logged with length -1.
    LOG_DEBUG("Receive msg len is <%d>!", err == OS_NoErr ? (int)u32Len : -1);
    if (err != OS_NoErr)
    {
        return;
    }
    CommandID u32Id = 0;
    T_CommandParams stParams;
    Cmd_Error s32Result = CKxCommandParser::Parse(m_achRecvBuf, (SInt32)u32Len, &u32Id, &stParams);
    if (s32Result != CMD_ERR_NONE)
    {
        LOG_ERROR("parse msg got error <%d>, ID <%x>!", (int)s32Result, u32Id);
        return;
    }
    if (u32Id == CMDID_DEVICE_LIST && !AcceptsDeviceList(u32SrcAddr))
    {
        LOG_WARN("device list from <%u.%u.%u.%u:%u> on <%s:%u> ignored", u32SrcAddr >> 24,
                 (u32SrcAddr >> 16) & 0xFF, (u32SrcAddr >> 8) & 0xFF, u32SrcAddr & 0xFF, (UInt32)u16SrcPort,
                 m_strAddr.c_str(), (UInt32)m_u16Port);
        // The parser's record is freed here because ProcessCommandMsg, which would otherwise free
        // it, is not called.
        delete stParams.pDeviceListReport;
        return;
    }
    // ProcessCommandMsg handles the one record the parser filled for u32Id, then deletes it.
    CCommandMsgHandler::ProcessCommandMsg(u32Id, &stParams);
}

bool CCommServerTask::AcceptsDeviceList(UInt32 i_u32SrcAddr) const
{
    return SocketUtils::ConvertStringToAddr(m_strAddr.c_str()) == kLoopbackAddr &&
           i_u32SrcAddr == kLoopbackAddr;
}
