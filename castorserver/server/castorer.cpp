// The request controller and the sender of replies and notifications.
#include "castorer.h"

#include "OS.h"
#include "apiframe.h"
#include "castorserver.h"
#include "cmdhandler.h"
#include "kxlog.h"
#include "linkled.h"
#include "systemconfig.h"
#include "systemmanager.h"
#include "timeconsume.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// What Send appends to both texts of every reply and notification.
const char* const kRspEnd = "\r\n\r\n";

// A reply whose frame no client buffer could take is answered as a command refused once its parts
// ran: the client still gets its answer, and what the parts changed stays changed.
void FitReplyToFrame(T_RspMsg& io_stRspMsg)
{
    const UInt64 u64Size = UInt64(GetRspMsgSize(io_stRspMsg)) + 2 * strlen(kRspEnd);
    if (u64Size <= API_FRAME_MAX_LEN)
    {
        return;
    }
    LOG_ERROR("reply frame of [%llu] bytes too long, answered \"%s\"", (unsigned long long)u64Size,
              kUnknownCmdRsp);
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.strMsg = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
}

// A machine sequence counted as under way from before its reply until its after-reply step returns.
class CSequenceHold
{
  public:
    CSequenceHold() = default;
    CSequenceHold(const CSequenceHold&) = delete;
    CSequenceHold& operator=(const CSequenceHold&) = delete;
    ~CSequenceHold()
    {
        if (m_bHeld)
        {
            CSystemManager::EndMachineSequence();
        }
    }
    void Begin()
    {
        CSystemManager::BeginMachineSequence();
        m_bHeld = true;
    }

  private:
    bool m_bHeld = false;
};
} // namespace

CCastorer::CCastorer() : m_u32QueuedFrames(0), m_u64QueuedBytes(0), m_bQueueFull(false), m_s64CfgChangedMs(0)
{
    SetTaskName("CCastorer");
    // Machine operations run in a handler's after-reply step on this thread: before a reboot the
    // pending save is written, a factory reset drops it.
    CSystemManager::SetSaveHooks([this] { SaveNowIfPending(); }, [this] { DropPendingSave(); });
}

void CCastorer::SaveNowIfPending()
{
    // Once this lock is free, a request being carried out has noted its change, and a save that
    // SaveIfDue took is with the writer.
    OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
    SInt64 s64ChangedMs = m_s64CfgChangedMs.exchange(0);
    if (s64ChangedMs > 0)
    {
        CSystemConfig::WriteToFile(OS::Milliseconds() - s64ChangedMs);
    }
}

void CCastorer::DropPendingSave()
{
    OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
    m_s64CfgChangedMs = 0;
}

void CCastorer::PushReqMsg(T_ReqSource i_pSource, const char* i_pData, UInt32 i_u32Len)
{
    {
        OSMutexLocker locker(&m_mtxQueue);
        T_SourceQueue& stQueue = m_mapQueues[i_pSource];
        if (stQueue.dqFrames.empty())
        {
            m_dqTurns.push_back(i_pSource);
        }
        stQueue.dqFrames.emplace_back(i_pData, i_u32Len);
        stQueue.u64Bytes += i_u32Len;
        ++m_u32QueuedFrames;
        m_u64QueuedBytes += i_u32Len;
        if (!m_bQueueFull && (m_u32QueuedFrames >= kQueueMaxFrames || m_u64QueuedBytes >= kQueueMaxBytes))
        {
            m_bQueueFull = true;
            LOG_WARN(
                "CCastorer request queue full: [%u] frames, [%llu] bytes queued (limit [%u] frames, [%u] "
                "bytes); clients are not read until it drains below half",
                m_u32QueuedFrames, (unsigned long long)m_u64QueuedBytes, UInt32(kQueueMaxFrames),
                UInt32(kQueueMaxBytes));
        }
    }
    Signal(kReadEvent);
}

bool CCastorer::IsWithinShare(const T_SourceQueue& i_stQueue, bool i_bCountAsker) const
{
    UInt64 u64Clients = m_mapQueues.size() + (i_bCountAsker ? 1 : 0);
    UInt64 u64Frames = std::max<UInt64>(kQueueMaxFrames / u64Clients, kMinShareFrames);
    UInt64 u64Bytes =
        std::max<UInt64>(kQueueMaxBytes / u64Clients, UInt64(kMinShareFrames) * kShareFrameBytes);
    if (i_stQueue.bHeld)
    {
        // Refused once: read again at half, as the whole queue is.
        u64Frames /= 2;
        u64Bytes /= 2;
    }
    return i_stQueue.dqFrames.size() < u64Frames && i_stQueue.u64Bytes < u64Bytes;
}

bool CCastorer::MayTakeFrom(T_ReqSource i_pSource)
{
    OSMutexLocker locker(&m_mtxQueue);
    if (!m_bQueueFull)
    {
        return true;
    }
    auto it = m_mapQueues.find(i_pSource);
    if (it == m_mapQueues.end())
    {
        return true; // nothing of this client queued: well within any share
    }
    T_SourceQueue& stQueue = it->second;
    stQueue.bHeld = !IsWithinShare(stQueue, false);
    return !stQueue.bHeld;
}

bool CCastorer::PopReqFrame(std::string& o_strFrame)
{
    bool bResume = false;
    {
        OSMutexLocker locker(&m_mtxQueue);
        if (m_dqTurns.empty())
        {
            return false;
        }
        T_ReqSource pSource = m_dqTurns.front();
        m_dqTurns.pop_front();
        auto it = m_mapQueues.find(pSource);
        T_SourceQueue& stQueue = it->second;
        o_strFrame.swap(stQueue.dqFrames.front());
        stQueue.dqFrames.pop_front();
        stQueue.u64Bytes -= o_strFrame.size();
        --m_u32QueuedFrames;
        m_u64QueuedBytes -= o_strFrame.size();
        if (stQueue.dqFrames.empty())
        {
            // One client fewer with queued work: the others' shares grow.
            m_mapQueues.erase(it);
            bResume = m_bQueueFull;
        }
        else
        {
            m_dqTurns.push_back(pSource);
            if (m_bQueueFull && stQueue.bHeld && IsWithinShare(stQueue, false))
            {
                stQueue.bHeld = false;
                bResume = true;
            }
        }
        if (m_bQueueFull && m_u32QueuedFrames < kQueueMaxFrames / 2 && m_u64QueuedBytes < kQueueMaxBytes / 2)
        {
            m_bQueueFull = false;
            for (auto& entry : m_mapQueues)
            {
                entry.second.bHeld = false;
            }
            LOG_INFO("CCastorer request queue drained to [%u] frames, [%llu] bytes; clients are read again",
                     m_u32QueuedFrames, (unsigned long long)m_u64QueuedBytes);
            bResume = true;
        }
    }
    if (bResume)
    {
        // Outside the queue mutex: the server takes its client list.
        CCastorServer::ResumeReading();
    }
    return true;
}

bool CCastorer::IsQueueEmpty()
{
    OSMutexLocker locker(&m_mtxQueue);
    return m_u32QueuedFrames == 0;
}

SInt64 CCastorer::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    std::string strFrame;
    while (PopReqFrame(strFrame))
    {
        T_ReqMsg stReqMsg;
        if (!DecodeReqMsg(strFrame.data(), UInt32(strFrame.size()), &stReqMsg))
        {
            continue;
        }
        LOG_INFO("Get Msg: %s", MaskCmdPassword(stReqMsg.strReq).c_str());
        ProcessReqMsg(stReqMsg);
        // Under a stream of requests the queue may never be empty: the age of the change still counts.
        SaveIfDue();
    }
    SaveIfDue();
    return 0;
}

void CCastorer::SaveIfDue()
{
    SInt64 s64ChangedMs = m_s64CfgChangedMs.load();
    if (s64ChangedMs <= 0)
    {
        return;
    }
    SInt64 s64AgeMs = OS::Milliseconds() - s64ChangedMs;
    if (s64AgeMs <= kSaveAfterMs && !IsQueueEmpty())
    {
        return;
    }
    // Taken and handed to the writer under the build lock, so that a save from another thread finds the
    // change either still here or already with the writer.
    OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
    if (m_s64CfgChangedMs.compare_exchange_strong(s64ChangedMs, 0))
    {
        CSystemConfig::WriteToFile(s64AgeMs);
    }
}

void CCastorer::ProcessReqMsg(const T_ReqMsg& i_stReqMsg)
{
    T_RspMsg stRspMsg;
    stRspMsg.u32Param = UInt32(i_stReqMsg.s32Param);
    stRspMsg.s64Param1 = i_stReqMsg.s64Param1;
    stRspMsg.s64Param2 = i_stReqMsg.s64Param2;

    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_stReqMsg, nullptr));
    CLinkLED::SetMode(6);
    pHandler->SplitWords();
    pHandler->Preprocess();
    std::string strLogCmd = MaskCmdPassword(i_stReqMsg.strReq);
    CSequenceHold objSequence;
    {
        // A configuration text being built waits until this request's changes are whole (never held
        // after the reply: the after-reply step may flush the writer, which builds under this lock).
        OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
        if (CSystemManager::RequestsStopped())
        {
            // The end has taken what is to be written: the request is dropped unanswered, and its
            // client sees the connection end.
            return;
        }
        {
            CTimeConsume objTime(strLogCmd, kSlowMs, kxlog::BaseName(__FILE__), __LINE__);
            pHandler->ProcessIfSendable(stRspMsg);
        }
        // Noted before the lock is free, so a save taken from another thread sees it, and before the
        // after-reply step, so a reboot there writes this change first.
        SInt64 s64Unsaved = 0;
        if (pHandler->GetCfgChanged())
        {
            m_s64CfgChangedMs.compare_exchange_strong(s64Unsaved, SInt64(OS::Milliseconds()));
        }
        // Begun before the stop can see the reply: the stop lets the sequence finish before it flushes.
        if (pHandler->GetPostprocess() && pHandler->RunsMachineSequence())
        {
            objSequence.Begin();
        }
    }
    if (stRspMsg.strMsg.empty())
    {
        stRspMsg.strMsg = stRspMsg.strRsp;
    }
    FitReplyToFrame(stRspMsg);
    LOG_INFO("ReqMsg:[%s] RspMsg:[%s][%d]", strLogCmd.c_str(), MaskCmdPassword(stRspMsg.strRsp).c_str(),
             int(stRspMsg.strRsp.size()));
    stRspMsg.Send();
    if (pHandler->GetPostprocess())
    {
        pHandler->postprocess();
    }
}

bool T_RspMsg::Send()
{
    strRsp += kRspEnd;
    strMsg += kRspEnd;
    UInt32 u32Size = GetRspMsgSize(*this);
    if (u32Size > API_FRAME_MAX_LEN)
    {
        // Only a notification gets here (a reply to a request was answered "unknown command" before):
        // no client buffer could take it; say so instead of losing it silently at every client.
        LOG_ERROR("reply frame of [%u] bytes too long, dropped", u32Size);
        return false;
    }
    std::vector<char> vecFrame(u32Size);
    if (!EncodeRspMsg(vecFrame.data(), u32Size, *this))
    {
        LOG_ERROR("encode reply frame failed, size [%u]", u32Size);
        return false;
    }
    CCastorServer::PostRspMsg(vecFrame.data(), u32Size);
    return true;
}
