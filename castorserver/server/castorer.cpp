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

#include <memory>
#include <vector>

CCastorer::CCastorer() : m_u64QueuedBytes(0), m_bQueueFull(false), m_s64CfgChangedMs(0)
{
    SetTaskName("CCastorer");
    // Machine operations run in a handler's after-reply step on this thread: before a reboot the
    // pending save is written, a factory reset drops it.
    CSystemManager::SetSaveHooks([this] { SaveNowIfPending(); }, [this] { DropPendingSave(); });
}

void CCastorer::SaveNowIfPending()
{
    if (m_s64CfgChangedMs > 0)
    {
        m_s64CfgChangedMs = 0;
        CSystemConfig::WriteToFile();
    }
}

void CCastorer::DropPendingSave()
{
    m_s64CfgChangedMs = 0;
}

void CCastorer::PushReqMsg(const char* i_pData, UInt32 i_u32Len)
{
    {
        OSMutexLocker locker(&m_mtxQueue);
        m_lstReqFrames.emplace_back(i_pData, i_u32Len);
        m_u64QueuedBytes += i_u32Len;
        if (!m_bQueueFull && (m_lstReqFrames.size() >= kQueueMaxFrames || m_u64QueuedBytes >= kQueueMaxBytes))
        {
            m_bQueueFull = true;
            LOG_WARN(
                "CCastorer request queue full: [%u] frames, [%llu] bytes queued (limit [%u] frames, [%u] "
                "bytes); clients are not read until it drains below half",
                UInt32(m_lstReqFrames.size()), (unsigned long long)m_u64QueuedBytes, UInt32(kQueueMaxFrames),
                UInt32(kQueueMaxBytes));
        }
    }
    Signal(kReadEvent);
}

bool CCastorer::IsQueueFull()
{
    OSMutexLocker locker(&m_mtxQueue);
    return m_bQueueFull;
}

bool CCastorer::PopReqFrame(std::string& o_strFrame)
{
    {
        OSMutexLocker locker(&m_mtxQueue);
        if (m_lstReqFrames.empty())
        {
            return false;
        }
        o_strFrame.swap(m_lstReqFrames.front());
        m_lstReqFrames.pop_front();
        m_u64QueuedBytes -= o_strFrame.size();
        if (!m_bQueueFull || m_lstReqFrames.size() >= kQueueMaxFrames / 2 ||
            m_u64QueuedBytes >= kQueueMaxBytes / 2)
        {
            return true;
        }
        m_bQueueFull = false;
        LOG_INFO("CCastorer request queue drained to [%u] frames, [%llu] bytes; clients are read again",
                 UInt32(m_lstReqFrames.size()), (unsigned long long)m_u64QueuedBytes);
    }
    // Outside the queue mutex: the server takes its client list.
    CCastorServer::ResumeReading();
    return true;
}

bool CCastorer::IsQueueEmpty()
{
    OSMutexLocker locker(&m_mtxQueue);
    return m_lstReqFrames.empty();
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
    }
    SaveIfDue();
    return 0;
}

void CCastorer::SaveIfDue()
{
    if (m_s64CfgChangedMs <= 0)
    {
        return;
    }
    if (OS::Milliseconds() - m_s64CfgChangedMs > kSaveAfterMs || IsQueueEmpty())
    {
        m_s64CfgChangedMs = 0;
        CSystemConfig::WriteToFile();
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
    {
        CTimeConsume objTime(strLogCmd, kSlowMs, kxlog::BaseName(__FILE__), __LINE__);
        pHandler->process(stRspMsg);
    }
    if (stRspMsg.strMsg.empty())
    {
        stRspMsg.strMsg = stRspMsg.strRsp;
    }
    LOG_INFO("ReqMsg:[%s] RspMsg:[%s][%d]", strLogCmd.c_str(), MaskCmdPassword(stRspMsg.strRsp).c_str(),
             int(stRspMsg.strRsp.size()));
    stRspMsg.Send();
    // Taken before the after-reply step, so a reboot there writes this change first.
    if (pHandler->GetCfgChanged() && m_s64CfgChangedMs == 0)
    {
        m_s64CfgChangedMs = OS::Milliseconds();
    }
    if (pHandler->GetPostprocess())
    {
        pHandler->postprocess();
    }
}

bool T_RspMsg::Send()
{
    strRsp += "\r\n\r\n";
    strMsg += "\r\n\r\n";
    UInt32 u32Size = GetRspMsgSize(*this);
    if (u32Size > API_FRAME_MAX_LEN)
    {
        // No client buffer could take it; say so instead of losing it silently at every client.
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
