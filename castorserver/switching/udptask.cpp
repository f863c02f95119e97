// The task of one legacy-path call: the exchange with kxcmdserver on the legacy command channel and the
// reply tags ("seq", "zuk", partial "*bc"/"<n>bc", final "0bc", "0ap", "0multiview").
#include "udptask.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "textutils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace
{
// The character at the offset, 0 past the end.
char At(const std::string& i_strText, size_t i_nIndex)
{
    return i_nIndex < i_strText.size() ? i_strText[i_nIndex] : '\0';
}

bool BcAt(const std::string& i_strText, size_t i_nIndex)
{
    return At(i_strText, i_nIndex) == 'b' && At(i_strText, i_nIndex + 1) == 'c';
}

// A partial answer: "<x>bc" with x other than '0', or "bc" at offsets 2, 3 or 4 (a count of pending
// answers before it). Returns the offset of its text, 0 when the datagram is no partial answer.
size_t PartialTextOffset(const std::string& i_strData)
{
    bool bPartial = (At(i_strData, 0) != '0' && BcAt(i_strData, 1)) || BcAt(i_strData, 2) ||
                    BcAt(i_strData, 3) || BcAt(i_strData, 4);
    if (!bPartial)
    {
        return 0;
    }
    for (size_t nAt = 1; nAt < 4; ++nAt)
    {
        if (At(i_strData, nAt) == 'b')
        {
            return nAt + 2;
        }
    }
    return 6;
}

// The receive buffer of the pool thread that runs a task: a task runs on one thread at a time and
// keeps nothing of the buffer between runs, so no call pays for a fresh 64 KiB buffer.
std::vector<char>& RecvBuffer()
{
    static thread_local std::vector<char> s_vecBuf(CUDPClientTask::kMaxDatagram + 1);
    return s_vecBuf;
}
} // namespace

CUDPClientTask::CUDPClientTask(CKxCmdHandler* i_pCmdHandler)
    : m_UDPSocket(this, KXIHSocket<kLegacyPool>::kNonBlockingSocketType), m_Timeout(this, kTimeoutSec),
      m_pCmdHandler(i_pCmdHandler), m_bStarted(false), m_bEnded(false), m_bWatching(false)
{
    SetTaskName("CUDPClientTask");
}

Bool16 CUDPClientTask::IsRQ31Name(const std::string& i_strName)
{
    return Contains(i_strName, "RQ31") || Contains(i_strName, "RQ315");
}

SInt64 CUDPClientTask::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        OnStart();
    }
    // Nothing but the start may touch the context, and nothing once the exchange has ended.
    if (!m_bStarted)
    {
        return 0;
    }
    if (m_bEnded)
    {
        return -1;
    }
    if (u32Events & kReadEvent)
    {
        OnReadable();
    }
    if ((u32Events & kSendEvent) && !m_bEnded)
    {
        OnSend();
    }
    if ((u32Events & kTimeoutEvent) && !m_bEnded)
    {
        OnTimeout();
    }
    if (m_bEnded)
    {
        // The caller has its reply and never signals this task again: it goes at once.
        return -1;
    }
    if (!m_bWatching)
    {
        WatchSocket();
    }
    return 0;
}

void CUDPClientTask::WatchSocket()
{
    m_bWatching = true;
    m_UDPSocket.RequestEvent(KXIHev<kLegacyPool>::kReadable);
}

void CUDPClientTask::OnStart()
{
    if (m_bStarted || m_bEnded)
    {
        return;
    }
    m_bStarted = true;
    if (m_UDPSocket.Open() != OS_NoErr)
    {
        LOG_ERROR("CUDPClientTask open socket failed: %s", strerror(errno));
        m_pCmdHandler->m_strRsp = "Open Socket Error.\n";
        EndExchange();
        return;
    }
    // Bound to the loopback address and connected to the channel: no other sender can answer.
    if (m_UDPSocket.Bind(0x7F000001, 0) != OS_NoErr)
    {
        LOG_ERROR("CUDPClientTask bind failed: %s", strerror(errno));
        m_pCmdHandler->m_strRsp = "Bind Error.\n";
        EndExchange();
        return;
    }
    struct sockaddr_in stPeer;
    memset(&stPeer, 0, sizeof(stPeer));
    stPeer.sin_family = AF_INET;
    stPeer.sin_port = htons(kChannelPort);
    stPeer.sin_addr.s_addr = htonl(kChannelAddr);
    if (connect(m_UDPSocket.GetSocketFD(), (struct sockaddr*)&stPeer, sizeof(stPeer)) != 0)
    {
        LOG_ERROR("CUDPClientTask connect to 127.0.0.1:%u failed: %s", (UInt32)kChannelPort, strerror(errno));
        m_pCmdHandler->m_strRsp = "Bind Error.\n";
        EndExchange();
        return;
    }
    SetRecvBuffer();
    // The readable event is asked for once the send has waited on the socket itself (Run).
}

void CUDPClientTask::SetRecvBuffer()
{
    // kxcmdserver answers one datagram per receiver and sends the final answer right after: all of them
    // must fit while this task is still busy with the first ones. Privileged, the size goes past the
    // system's limit; otherwise the kernel grants what the limit allows.
    int s32Size = kRecvBufBytes;
    int fd = m_UDPSocket.GetSocketFD();
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &s32Size, sizeof(s32Size)) != 0)
    {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &s32Size, sizeof(s32Size));
    }
    int s32Granted = 0;
    socklen_t len = sizeof(s32Granted);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &s32Granted, &len) == 0 && s32Granted < kRecvBufBytes)
    {
        LOG_DEBUG("CUDPClientTask receive buffer [%d] bytes of [%d] asked for", s32Granted, kRecvBufBytes);
    }
}

void CUDPClientTask::OnReadable()
{
    DrainSocket();
    if (!m_bEnded)
    {
        m_UDPSocket.RequestEvent(KXIHev<kLegacyPool>::kReadable);
    }
}

void CUDPClientTask::WaitForAnswers()
{
    struct pollfd stPoll;
    stPoll.fd = m_UDPSocket.GetSocketFD();
    stPoll.events = POLLIN;
    SInt64 s64End = OS::Milliseconds() + kDirectWaitMs;
    while (!m_bEnded && !m_bWatching)
    {
        SInt64 s64Left = s64End - OS::Milliseconds();
        if (s64Left <= 0)
        {
            return;
        }
        stPoll.revents = 0;
        int s32Ready = poll(&stPoll, 1, int(s64Left));
        if (s32Ready < 0 && errno != EINTR)
        {
            return;
        }
        if (s32Ready > 0)
        {
            // Readable, or an error that the receive reports (a refusal of the channel).
            DrainSocket();
        }
    }
}

void CUDPClientTask::DrainSocket()
{
    // Every datagram waiting is taken, one at a time, until the exchange ends.
    std::vector<char>& vecBuf = RecvBuffer();
    while (!m_bEnded)
    {
        UInt32 u32Addr = 0;
        UInt16 u16Port = 0;
        UInt32 u32Len = 0;
        OS_Error err = m_UDPSocket.RecvFrom(&u32Addr, &u16Port, vecBuf.data(), kMaxDatagram, &u32Len);
        if (err == EAGAIN || err == EWOULDBLOCK)
        {
            break;
        }
        if (err == ECONNREFUSED)
        {
            // Nobody listens on the channel: no answer can come, so the exchange ends now as a time-out
            // would. Every call has a socket of its own, so the next one sees the channel come back.
            LOG_WARN("kxcmdserver channel 127.0.0.1:%u refused the command: no answer", (UInt32)kChannelPort);
            EndSilent();
            return;
        }
        if (err != OS_NoErr)
        {
            LOG_ERROR("recv from kxcmdserver failed: %s", strerror(err));
            m_pCmdHandler->m_strRsp = "Recv Fail.\n";
            EndExchange();
            return;
        }
        vecBuf[u32Len] = '\0';
        LOG_DEBUG("recv from kxcmdserver <%s>", vecBuf.data());
        if (u32Len > 0)
        {
            HandleDatagram(std::string(vecBuf.data(), u32Len));
        }
    }
}

void CUDPClientTask::HandleDatagram(const std::string& i_strData)
{
    // Final tags first: a final text that begins with "bc" still ends the exchange.
    if (StartsWith(i_strData, "0bc"))
    {
        m_Timeout.SetTimeout(0);
        HandleFinal(i_strData.substr(3));
        EndExchange();
        return;
    }
    if (StartsWith(i_strData, "0ap"))
    {
        m_pCmdHandler->BuildApplyText(i_strData);
        if (m_pCmdHandler->m_bHoldAfterApply == 0)
        {
            EndExchange();
        }
        return;
    }
    if (StartsWith(i_strData, "0multiview"))
    {
        m_pCmdHandler->m_strSwitchBuf = "msg_b_mv_change";
        m_pCmdHandler->AppendRecordedNames();
        m_pCmdHandler->SendSwitchingMessages();
        EndExchange();
        return;
    }
    size_t nPartial = PartialTextOffset(i_strData);
    if (nPartial != 0)
    {
        if (nPartial < i_strData.size())
        {
            m_pCmdHandler->m_strRsp += i_strData.substr(nPartial);
        }
        m_Timeout.SetTimeout(kTimeoutSec);
        return;
    }
    if (StartsWith(i_strData, "zuk"))
    {
        m_pCmdHandler->m_setAcked.insert(i_strData.substr(3));
        return;
    }
    if (StartsWith(i_strData, "seq"))
    {
        m_pCmdHandler->m_strSeq = i_strData.substr(3);
        LOG_DEBUG("m_pCmdHandler->m_strSeq <%s>", m_pCmdHandler->m_strSeq.c_str());
    }
}

void CUDPClientTask::HandleFinal(const std::string& i_strText)
{
    CKxCmdHandler* pHandler = m_pCmdHandler;
    bool bReconnect = Contains(i_strText, "reconnect");
    bool bChange = Contains(i_strText, "change");
    if (!bReconnect && !bChange)
    {
        pHandler->m_strRsp += i_strText;
        return;
    }
    // Reconnect and change notices never reach the reply.
    if (!pHandler->m_bPlanned)
    {
        return;
    }
    if (bReconnect)
    {
        pHandler->m_strSwitchBuf = "msg_b_reconnect";
        BuildReconnectMsg();
    }
    else
    {
        pHandler->m_strSwitchBuf = "msg_b_vw_change";
        pHandler->AppendRecordedNames();
    }
    if (pHandler->m_bNotifyTx)
    {
        pHandler->SendToTxMulticast();
        pHandler->SendToTxBroadcast();
    }
    pHandler->SendSwitchingMessages();
}

void CUDPClientTask::BuildReconnectMsg()
{
    const size_t kMinRoom = 25;
    std::string& strBuf = m_pCmdHandler->m_strSwitchBuf;
    auto fnRoom = [&strBuf]() -> size_t { return strBuf.size() < 65535 ? 65535 - strBuf.size() : 0; };
    size_t nRoom = 65536;
    for (const auto& stEntry : m_pCmdHandler->m_mapPlan)
    {
        const std::vector<std::string>& vecRx = stEntry.second;
        UInt32 u32Count = 0;
        for (const std::string& strAcked : m_pCmdHandler->m_setAcked)
        {
            if (!IsRQ31Name(strAcked) && std::find(vecRx.begin(), vecRx.end(), strAcked) != vecRx.end())
            {
                ++u32Count;
            }
        }
        strBuf += " ";
        if (nRoom > kMinRoom)
        {
            strBuf +=
                stEntry.first + ":" + m_pCmdHandler->m_strSeq + ":" + std::to_string(u32Count).substr(0, 4);
            nRoom = fnRoom();
        }
        for (const std::string& strRx : vecRx)
        {
            if (nRoom > kMinRoom)
            {
                strBuf += " " + strRx.substr(0, nRoom);
                nRoom = fnRoom();
            }
        }
        strBuf += " ,";
        nRoom = fnRoom();
    }
    strBuf.resize(strBuf.size() - 2);
}

void CUDPClientTask::OnSend()
{
    std::string& strSend = m_pCmdHandler->m_strSendBuf;
    if (strSend.empty())
    {
        return;
    }
    LOG_DEBUG("Sendto kxcmdserver <%s>", MaskCmdPassword(strSend).c_str());
    OS_Error err = m_UDPSocket.SendTo(kChannelAddr, kChannelPort, strSend.data(), UInt32(strSend.size()));
    strSend.clear();
    if (err == OS_NoErr)
    {
        WaitForAnswers();
        return;
    }
    LOG_ERROR("######Send Udp Error.");
    if (err == ECONNREFUSED)
    {
        // A refusal left on the socket by an earlier datagram: nobody listens on the channel.
        LOG_WARN("kxcmdserver channel 127.0.0.1:%u refused the command: no answer", (UInt32)kChannelPort);
        EndSilent();
        return;
    }
    // Nothing went out, so no answer can come: the call fails now instead of waiting for the time-out.
    LOG_ERROR("CUDPClientTask send to kxcmdserver failed: %s", strerror(err));
    m_pCmdHandler->m_strRsp = "Send Fail.\n";
    EndExchange();
}

void CUDPClientTask::OnTimeout()
{
    LOG_WARN("kxcmdserver did not answer within %u s", kTimeoutSec);
    EndSilent();
}

void CUDPClientTask::EndSilent()
{
    if (m_pCmdHandler->m_bDevInfo)
    {
        m_pCmdHandler->m_strRsp += "\n\t]\n}";
    }
    EndExchange();
}

void CUDPClientTask::EndExchange()
{
    m_Timeout.SetTimeout(0);
    m_bEnded = true;
    m_pCmdHandler->EndBusy();
}
