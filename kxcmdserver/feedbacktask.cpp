// Feedback relay: group configuration, join and leave, receiving and forwarding, IGMP reports.
#include "feedbacktask.h"

#include "SocketUtils.h"
#include "byteorder.h"
#include "configopt.h"
#include "ifaddr.h"
#include "kxlog.h"
#include "sendcastor.h"
#include "stringsplitter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// A relayed message carries its Id as a big-endian word at bytes 4 to 7. Only datagrams of at
// least 8 bytes are checked for it.
const UInt32 kReportHeadLen = 8; // Length and Id of a report message
} // namespace

SInt32 GetMulticastAddr(std::string* o_pstrIp, std::string* o_pstrPort)
{
    CXmlConfig config(KXCMD_SERVER_XML);
    SInt32 s32Err = config.Load();
    if (s32Err != 0)
    {
        LOG_ERROR("######Parse the xml failed: <%s>", CXmlConfig::ErrorName(s32Err));
        return s32Err;
    }
    // These sizes bound what GetParam accepts: at most 15 characters of address and 5 of port. A
    // port such as "100000" counts as missing, returns -1 and leaves the outputs untouched.
    char szIp[16] = {0};
    char szPort[6] = {0};
    if (config.GetParam("IPADDR", "ip", szIp, sizeof(szIp)) != 1)
    {
        LOG_WARN("there is no such parameter: IPADDR <ip>");
        return -1;
    }
    LOG_INFO("GOT the value: <%s>", szIp);
    if (config.GetParam("IPADDR", "port", szPort, sizeof(szPort)) != 1)
    {
        LOG_WARN("there is no such parameter: IPADDR <port>");
        return -1;
    }
    LOG_INFO("GOT the value: <%s>", szPort);
    *o_pstrIp = szIp;
    *o_pstrPort = szPort;
    return 0;
}

bool IsDigits(const std::string& i_strText)
{
    return !i_strText.empty() && i_strText.find_first_not_of("0123456789") == std::string::npos;
}

bool IsMulticastIp(const std::string& i_strIp)
{
    if (i_strIp.empty())
    {
        return false;
    }
    int nFirst = std::atoi(i_strIp.c_str());
    return nFirst >= 224 && nFirst <= 239;
}

bool IsValidIp(const std::string& i_strIp)
{
    if (i_strIp.size() > 15)
    {
        return false;
    }
    CStringSplitter fields(i_strIp);
    fields.Split(".", 0);
    if (fields.Count() != 4)
    {
        return false;
    }
    for (int i = 0; i < 4; ++i)
    {
        const std::string& strField = fields.Get(i);
        if (!IsDigits(strField) || std::atoi(strField.c_str()) > 255)
        {
            return false;
        }
    }
    return true;
}

// No socket exists until kStartEvent, and the timeout is armed at once with the IGMP report
// interval.
CFeedBackTask::CFeedBackTask() : m_pSocket(nullptr), m_timeoutTask(this, CIgmpReporter::GetReportInterval())
{
}

CFeedBackTask::~CFeedBackTask()
{
    m_timeoutTask.SetTimeout(0);
    ReleaseSocket();
}

SInt64 CFeedBackTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        ReleaseSocket();
        return -1;
    }
    if (u32Events & kRejoinEvent)
    {
        LeaveGroup();
        u32Events |= kStartEvent;
    }
    if (u32Events & kStartEvent)
    {
        // When the address of eth1 cannot be read, the previous local address is kept and the join
        // still goes ahead.
        if (!GetLocalIp("eth1"))
        {
            LOG_WARN("can not get local ip");
        }
        JoinGroup();
    }
    if ((u32Events & kReadEvent) && m_pSocket != nullptr)
    {
        ProcessRead();
        // ProcessRead may have released the socket after an error, so it is checked again before
        // asking for reads.
        if (m_pSocket != nullptr)
        {
            m_pSocket->RequestEvent(EV_RE);
        }
    }
    if (u32Events & kTimeoutEvent)
    {
        // Each timeout sends one report and re-arms itself, which keeps the membership alive
        // between datagrams.
        m_igmpReporter.Send();
        m_timeoutTask.SetTimeout(CIgmpReporter::GetReportInterval());
    }
    return 0;
}

Bool16 CFeedBackTask::GetLocalIp(const std::string& i_strIf)
{
    char szAddr[16] = {0};
    if (!GetIfAddrStr(i_strIf.c_str(), szAddr))
    {
        LOG_WARN("Get Local Ip error");
        return false;
    }
    m_strLocalIp = std::strcmp(szAddr, "0.0.0.0") == 0 ? "" : szAddr;
    LOG_INFO("Local IP: <%s>", m_strLocalIp.c_str());
    return true;
}

void CFeedBackTask::JoinGroup()
{
    std::string strIp, strPort;
    // A failed read of the file replaces both values with the defaults. An invalid address or port
    // replaces only itself, so "65535" is kept and "65536" becomes 10000.
    if (GetMulticastAddr(&strIp, &strPort) != 0)
    {
        LOG_ERROR("######get ip and port from xml file fail");
        strIp = KXCMD_FEEDBACK_GROUP;
        strPort = KXCMD_FEEDBACK_PORT;
    }
    if (!IsValidIp(strIp))
    {
        LOG_ERROR("######xml ip is wrong");
        strIp = KXCMD_FEEDBACK_GROUP;
    }
    // A port that is not a number would bind an arbitrary port and never receive the feedback.
    if (!IsDigits(strPort) || std::atoi(strPort.c_str()) > 65535)
    {
        LOG_ERROR("######xml port is wrong");
        strPort = KXCMD_FEEDBACK_PORT;
    }
    ReleaseSocket();
    m_pSocket = new UDPSocket(this, Socket::kNonBlockingSocketType);
    OS_Error err = m_pSocket->Open();
    if (err != OS_NoErr)
    {
        LOG_ERROR("######Open error , error num is <%d>", int(err));
        ReleaseSocket();
        return;
    }
    LOG_DEBUG("Open ok");
    // Address reuse lets other sockets bind the same group port, unlike the event monitor's
    // socket.
    m_pSocket->ReuseAddr();
    UInt32 u32Group = SocketUtils::ConvertStringToAddr(strIp.c_str());
    UInt32 u32Local = m_strLocalIp.empty() ? 0 : SocketUtils::ConvertStringToAddr(m_strLocalIp.c_str());
    // The socket is bound to the group address itself. A bind failure is only logged, and the
    // join, the reporter setup and the read request still follow.
    err = m_pSocket->Bind(u32Group, UInt16(std::atoi(strPort.c_str())));
    if (err != OS_NoErr)
    {
        LOG_ERROR("######Bind error , error num is <%d>", int(err));
    }
    else
    {
        LOG_DEBUG("Bind ok");
    }
    if (IsMulticastIp(strIp))
    {
        if (m_pSocket->JoinMulticast(u32Group, u32Local) != OS_NoErr)
        {
            LOG_ERROR("######Join Multicast fail");
        }
        else
        {
            LOG_INFO("Join Multicast sucess");
        }
    }
    // The reporter gets the group even when the address is not multicast or the join failed.
    m_igmpReporter.Init(u32Local, u32Group);
    m_pSocket->RequestEvent(EV_RE);
}

void CFeedBackTask::LeaveGroup()
{
    std::string strIp, strPort;
    // The group left is the one read from the file at this moment. When that read fails or the
    // address is not multicast, nothing is left, but the socket is released in every case.
    if (m_pSocket != nullptr && GetMulticastAddr(&strIp, &strPort) == 0 && IsMulticastIp(strIp))
    {
        UInt32 u32Local = m_strLocalIp.empty() ? 0 : SocketUtils::ConvertStringToAddr(m_strLocalIp.c_str());
        OS_Error err = m_pSocket->LeaveMulticast(SocketUtils::ConvertStringToAddr(strIp.c_str()), u32Local);
        if (err != OS_NoErr)
        {
            LOG_ERROR("######Leave Multicast fail, errno is <%d>", int(err));
        }
        else
        {
            LOG_INFO("Leave Multicast success");
        }
    }
    ReleaseSocket();
}

void CFeedBackTask::ReleaseSocket()
{
    delete m_pSocket;
    m_pSocket = nullptr;
}

void CFeedBackTask::ProcessRead()
{
    // One byte more than the largest datagram relayed, to tell a longer one.
    std::vector<char> vecBuf(kMaxDatagram + 2, 0);
    UInt32 u32Addr = 0, u32Len = 0;
    UInt16 u16Port = 0;
    // Up to 5121 bytes are taken, so a result of 5121 marks a datagram longer than 5120, which
    // Forward drops.
    OS_Error err = m_pSocket->RecvFrom(&u32Addr, &u16Port, vecBuf.data(), kMaxDatagram + 1, &u32Len);
    if (err == EAGAIN)
    {
        LOG_DEBUG("UDP no message to receive.");
        return;
    }
    if (err != OS_NoErr)
    {
        LOG_ERROR("######UDP receive a message failed, error num is <%d>", int(err));
        // A receive error other than EAGAIN rebuilds the socket through kStartEvent.
        ReleaseSocket();
        Signal(kStartEvent);
        return;
    }
    LOG_INFO("@@@@@@receive len <%u>, ip <%u>, port <%u>", unsigned(u32Len), unsigned(u32Addr),
             unsigned(u16Port));
    if (u32Len > 0)
    {
        Forward(vecBuf.data(), u32Len);
        // Signalling another read drains datagrams already queued. An empty datagram is neither
        // forwarded nor followed by another read.
        Signal(kReadEvent);
    }
}

void CFeedBackTask::Forward(const char* i_pData, UInt32 i_u32Len)
{
    // A cut datagram would reach castorserver as a different message; device lists are this program's
    // own and never come from a device.
    if (i_u32Len > kMaxDatagram)
    {
        LOG_WARN("feedback datagram longer than %u bytes dropped", unsigned(kMaxDatagram));
        return;
    }
    if (i_u32Len >= kReportHeadLen)
    {
        if (GetBE32(i_pData + 4) == KXCMD_DEVICELIST_ID)
        {
            LOG_WARN("device-list message on the feedback group dropped");
            return;
        }
    }
    // The datagram goes out unchanged from the group socket. A failed send rebuilds that socket
    // through kStartEvent.
    if (m_pSocket->SendTo(SocketUtils::ConvertStringToAddr(KXCMD_CASTOR_ADDR), KXCMD_CASTOR_PORT, i_pData,
                          i_u32Len) != OS_NoErr)
    {
        LOG_ERROR("######SendTo castorserver fail");
        ReleaseSocket();
        Signal(kStartEvent);
        return;
    }
    LOG_DEBUG("SendTo castorserver");
}
