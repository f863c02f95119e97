// Entry into the chip-family link: pools 200 and 201, the start-up, and the numbered hand-over of
// legacy-language commands to the proxy with the wait for their replies.
#include "qlntcmd.h"

#include "KXIHIdleTask.h"
#include "KXIHSecTimeoutTask.h"
#include "KXIHSocket.h"
#include "KXIHev.h"
#include "OS.h"
#include "OSCond.h"
#include "OSMutex.h"
#include "OSThread.h"
#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntclient.h"
#include "qlntproxy.h"

#include <atomic>
#include <map>

const char* const CQlntCmd::kDefaultWebRoot =
    "/home/ubuntu/apache-tomcat-7.0.42/webapps/ROOT/WEB-INF/classes/";

namespace
{
// Total time Do waits for the reply to one command, counted from just after it is queued.
const SInt64 kWaitMs = 5000;

// Answered commands keyed by their sequence number, guarded by mtx; cond is broadcast on every
// post so a waiting Do rescans the map.
struct T_ReplyTable
{
    OSMutex mtx;
    OSCond cond;
    std::map<UInt32, tKXCmd> mapReplies;
};

T_ReplyTable& Replies()
{
    // The table is never deleted, so it stays usable for calls made while other statics are being
    // destroyed.
    static T_ReplyTable* s_pTable = new T_ReplyTable();
    return *s_pTable;
}

// Set to 1 only by CQlntCmd::Init; while it is 0, Do refuses every command unless a queue hook is
// set.
std::atomic<UInt16> s_u16LinkReady{0};
UInt32 s_u32Seq = 0; // advanced only inside Do, which the router serialises

OSMutex& HookMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
CQlntCmd::T_DoHandler& DoHandler()
{
    static CQlntCmd::T_DoHandler* s_pHandler = new CQlntCmd::T_DoHandler();
    return *s_pHandler;
}
CQlntCmd::T_QueueHook& QueueHook()
{
    static CQlntCmd::T_QueueHook* s_pHook = new CQlntCmd::T_QueueHook();
    return *s_pHook;
}

} // namespace

void StartQlntPools()
{
    static bool s_bStarted = false;
    static OSMutex s_mtxStart;
    OSMutexLocker locker(&s_mtxStart);
    // Later calls return here, so pools and threads are created only by the first caller; the
    // mutex makes concurrent first calls wait for that one.
    if (s_bStarted)
    {
        return;
    }
    s_bStarted = true;
    OSThread::Initialize(0x200000);
    KXIHTaskThreadPool<kQlntProxyPool>::AddThreads(2, 0);
    KXIHIdleTask<kQlntProxyPool>::Initialize();
    KXIHSecTimeoutTask<kQlntProxyPool>::Initialize();
    KXIHTaskThreadPool<kQlntClientPool>::AddThreads(1, 0);
    KXIHIdleTask<kQlntClientPool>::Initialize();
    KXIHSecTimeoutTask<kQlntClientPool>::Initialize();
    KXIHev<kQlntClientPool>::StartEvents();
    KXIHSocket<kQlntClientPool>::Initialize();
    KXIHSocket<kQlntClientPool>::StartThread();
}

void CQlntCmd::Init(const std::string& i_strAddr, UInt16 i_u16Port, const std::string& i_strWebRoot)
{
    StartQlntPools();
    InitQlntProxy(i_strAddr, i_u16Port, i_strWebRoot);
    s_u16LinkReady = 1;
}

bool CQlntCmd::Do(const std::string& i_strCmd, std::string& io_strReply)
{
    // Copies are taken under the hook mutex and called outside it, so a concurrent setter cannot
    // change a handler while it runs.
    T_DoHandler fnHandler;
    T_QueueHook fnHook;
    {
        OSMutexLocker locker(&HookMutex());
        fnHandler = DoHandler();
        fnHook = QueueHook();
    }
    if (fnHandler)
    {
        fnHandler(i_strCmd, io_strReply);
        return true;
    }
    if (s_u16LinkReady.load() == 0 && !fnHook)
    {
        return false;
    }
    // The counter never hands out 0: after 0xFFFFFFFF the increment gives 0, which becomes 1.
    if (++s_u32Seq == 0)
    {
        s_u32Seq = 1;
    }
    const UInt32 u32Seq = s_u32Seq;
    T_ReplyTable& stTable = Replies();
    {
        OSMutexLocker locker(&stTable.mtx);
        // Replies left over from earlier commands are dropped before queuing, so that nothing the
        // new command's reply could be confused with remains.
        stTable.mapReplies.clear();
    }
    tKXCmd stCmd;
    stCmd.u32CmdSeq = u32Seq;
    stCmd.strReqMsg = i_strCmd;
    if (fnHook)
    {
        fnHook(stCmd);
    }
    else
    {
        AddKXCmd(stCmd);
    }

    // Waits for its own reply only: replies of earlier commands that come late are dropped.
    bool bGot = false;
    // The deadline is fixed once, so wake-ups for other replies do not stretch the total wait past
    // kWaitMs.
    const SInt64 s64End = OS::Milliseconds() + kWaitMs;
    OSMutexLocker locker(&stTable.mtx);
    for (;;)
    {
        // Every entry is erased whether it matches or not; a reply carrying another number is
        // logged and lost.
        for (auto it = stTable.mapReplies.begin(); it != stTable.mapReplies.end();)
        {
            LOG_INFO("CQlntCmd do itr->first [%u] tKXCmd.u32CmdSeq [%u]", it->first, u32Seq);
            if (it->first == u32Seq)
            {
                io_strReply = it->second.strRspMsg;
                bGot = true;
                LOG_INFO("CQlntCmd do msg [%s] got rsp [%s]", MaskCmdPassword(i_strCmd).c_str(),
                         MaskCmdPassword(io_strReply).c_str());
            }
            else
            {
                LOG_ERROR("CQlntCmd got single rsp [%d][%s]", (int)it->first, it->second.strRspMsg.c_str());
            }
            it = stTable.mapReplies.erase(it);
        }
        SInt64 s64Left = s64End - OS::Milliseconds();
        if (bGot || s64Left <= 0)
        {
            break;
        }
        // Releases the table mutex while waiting, which lets PostRsp store a reply; the loop then
        // rescans and recomputes the time left.
        stTable.cond.TimedWait(&stTable.mtx, SInt32(s64Left));
    }
    if (!bGot)
    {
        LOG_ERROR("CQlntCmd do msg [%s] timeout ", MaskCmdPassword(i_strCmd).c_str());
    }
    return bGot;
}

void CQlntCmd::PostRsp(const tKXCmd& i_stCmd)
{
    T_ReplyTable& stTable = Replies();
    OSMutexLocker locker(&stTable.mtx);
    // A second post with the same number overwrites the first one if Do has not yet taken it.
    stTable.mapReplies[i_stCmd.u32CmdSeq] = i_stCmd;
    stTable.cond.Broadcast();
}

void CQlntCmd::SetDoHandler(const T_DoHandler& i_fnHandler)
{
    OSMutexLocker locker(&HookMutex());
    DoHandler() = i_fnHandler;
}

void CQlntCmd::SetQueueHook(const T_QueueHook& i_fnHook)
{
    OSMutexLocker locker(&HookMutex());
    QueueHook() = i_fnHook;
}

void CQlntCmd::SetSequence(UInt32 i_u32Seq)
{
    // The next Do advances this value, so setting 41 makes it use 42, and setting 0xFFFFFFFF makes
    // it use 1.
    s_u32Seq = i_u32Seq;
}
