// Legacy path: kxcmdLegacy, the call's exchange with kxcmdserver, the supported-command table and the
// classification of commands for planning.
#include "kxcmdhandler.h"

#include "KXIHTask.h"
#include "cmdhandler.h"
#include "kxlog.h"
#include "stringsplitter.h"
#include "textutils.h"
#include "udptask.h"

#include <cstring>
#include <memory>

namespace
{
// The reply whenever IsSupported rejects a command, or PlanSwitching fails for a part that is not
// class D.
const char* const s_pszUnsupported = "got an UNSUPPORT message.\n";

// Words of a batch that the legacy path cannot answer inside a batch.
bool IsRefusedInBatch(const std::string& i_strPart)
{
    // These are substring tests: any part holding "get", such as "source get" or "mv get", is
    // refused here, and so is a bare "vw", though IsSupported accepts them on their own.
    return Contains(i_strPart, "get") || i_strPart == "vw" ||
           ContainsAny(i_strPart, {"-v", "version", "help"});
}
} // namespace

void kxcmdLegacy(const char* i_pszCmd, std::string& o_strReply)
{
    // Two 64 KiB texts at most: kept off the caller's stack.
    std::unique_ptr<CKxCmdHandler> pHandler(new CKxCmdHandler());
    pHandler->Process(i_pszCmd, o_strReply);
}

// Blanks are skipped in both texts wherever they fall, and only the prefix must be used up: "c ec
// on" and "cecx" both start with "cec".
bool StartsWithNoBlanks(const char* i_pszText, const char* i_pszPrefix)
{
    const char* pText = i_pszText;
    const char* pPrefix = i_pszPrefix;
    for (;;)
    {
        while (*pText == ' ')
        {
            ++pText;
        }
        while (*pPrefix == ' ')
        {
            ++pPrefix;
        }
        if (*pPrefix == '\0')
        {
            return true;
        }
        if (*pText == '\0' || *pText != *pPrefix)
        {
            return false;
        }
        ++pText;
        ++pPrefix;
    }
}

// m_bBusy starts at 1, so WaitWhileBusy blocks until EndBusy runs. The send and hold flags start
// at 1, and Process clears them from the command text.
CKxCmdHandler::CKxCmdHandler()
    : m_bBusy(1), m_bSendAfterWait(1), m_bHoldAfterApply(1), m_bPlanned(0), m_bNotifyTx(0),
      m_bDevInfo(0), m_aSignalTables{CSignalSwitchTable("v"), CSignalSwitchTable("a"),
                                     CSignalSwitchTable("u"), CSignalSwitchTable("r"),
                                     CSignalSwitchTable("s")},
      m_stInterfaces{false, 0, 0, {}}
{
}

void CKxCmdHandler::Process(const char* i_pszCmd, std::string& o_strReply)
{
    size_t nLen = strlen(i_pszCmd);
    if (nLen > kMaxDatagramText)
    {
        // Cut, it would switch something else; whole, no datagram carries it.
        LOG_ERROR("kxcmdLegacy: command of %zu bytes refused: a datagram carries at most %u", nLen,
                  unsigned(kMaxDatagramText));
        o_strReply = m_strRsp;
        return;
    }
    std::string strCmd(i_pszCmd, nLen);
    m_strSendBuf = strCmd;
    // Any "apply" in the text makes Process call SendSwitchingMessages once the exchange has
    // ended.
    if (Contains(strCmd, "apply"))
    {
        m_bSendAfterWait = 0;
    }
    // The hold flag stays 1 only when "apply" is found at offset 18 or later. "matrix set tx rx1
    // apply" holds, with "apply" at 18; "vw change apply" (15 chars) clears it.
    if (strCmd.size() <= 18 || strCmd.find("apply", 18) == std::string::npos)
    {
        m_bHoldAfterApply = 0;
    }
    if (Contains(strCmd, "config get device info"))
    {
        m_bDevInfo = 1;
    }
    // A text with "serial" or "command" anywhere is never split: its ";" stays inside the one line
    // that PrepareSingle checks.
    bool bBatch = Contains(strCmd, ";") && !Contains(strCmd, "serial") && !Contains(strCmd, "command");
    if (!(bBatch ? PrepareBatch(strCmd) : PrepareSingle(strCmd)))
    {
        o_strReply = m_strRsp;
        return;
    }
    if (KXIHTaskThreadPool<kLegacyPool>::GetNumThreads() == 0)
    {
        // Without kxcmdInit nothing would ever end the exchange.
        LOG_ERROR("kxcmdLegacy: legacy path not started, command [%s] not sent",
                  MaskCmdPassword(strCmd).c_str());
        o_strReply = m_strRsp;
        return;
    }

    // The task deletes itself in the run that ends the exchange: it is not touched after the wait.
    CUDPClientTask* pTask = new CUDPClientTask(this);
    pTask->Signal(KXIHBaseTask::kStartEvent | CUDPClientTask::kSendEvent);
    WaitWhileBusy();
    if (m_bSendAfterWait == 0)
    {
        SendSwitchingMessages();
    }
    o_strReply = m_strRsp;
}

void CKxCmdHandler::EndBusy()
{
    // Woken under the lock: the caller cannot take the reply and free the context before the task has
    // let go of the lock, and the task touches nothing of the context after that.
    std::lock_guard<std::mutex> objLock(m_mtxBusy);
    m_bBusy.store(0, std::memory_order_release);
    m_condBusy.notify_one();
}

void CKxCmdHandler::WaitWhileBusy()
{
    std::unique_lock<std::mutex> objLock(m_mtxBusy);
    // The predicate makes the wait return at once when EndBusy has already run, and keeps it
    // waiting through spurious wakeups.
    m_condBusy.wait(objLock, [this] { return m_bBusy.load(std::memory_order_acquire) == 0; });
}

// Parts are checked in order, and the first failing part ends the check. m_strRsp then holds the
// refusal text, or what IsSupported or a failed plan set.
bool CKxCmdHandler::PrepareBatch(const std::string& i_strCmd)
{
    CStringSplitter objParts(i_strCmd);
    objParts.Split(";", 0);
    for (const std::string& strPart : objParts.GetWords())
    {
        // A refused part stops the whole batch: nothing of it is sent.
        if (IsRefusedInBatch(strPart))
        {
            m_strRsp = "Complex instruction not support command \"" + strPart + "\"";
            LOG_WARN("kxcmdLegacy: batch [%s] refused at part [%s]", MaskCmdPassword(i_strCmd).c_str(),
                     MaskCmdPassword(strPart).c_str());
            return false;
        }
        if (!IsSupported(strPart.c_str()))
        {
            LOG_WARN("kxcmdLegacy: batch [%s] refused at part [%s]", MaskCmdPassword(i_strCmd).c_str(),
                     MaskCmdPassword(strPart).c_str());
            return false;
        }
        // Class D parts need no plan. Classify itself only ever raises m_bPlanned and m_bNotifyTx
        // and never clears them.
        if (Classify(strPart) != kClassD && !PlanSwitching(strPart.c_str()))
        {
            m_strRsp = s_pszUnsupported;
            return false;
        }
    }
    return true;
}

// The single form skips IsRefusedInBatch, so "source get" or a bare "vw" is accepted here.
bool CKxCmdHandler::PrepareSingle(const std::string& i_strCmd)
{
    if (!IsSupported(i_strCmd.c_str()))
    {
        return false;
    }
    if (Classify(i_strCmd) != kClassD && !PlanSwitching(i_strCmd.c_str()))
    {
        m_strRsp = s_pszUnsupported;
        return false;
    }
    return true;
}

Bool16 CKxCmdHandler::IsSupported(const char* i_pszCmd)
{
    std::string strCmd = i_pszCmd;
    if (StartsWithAny(strCmd, {"config get devicelist", "config get device info", "config set device ip",
                               "config set device reboot", "config set device restorefactory",
                               "config set device info", "config set device cec",
                               "config set device sinkpower", "matrix ", "mv get", "mv set"}))
    {
        return true;
    }
    if (strCmd == "vw")
    {
        // A bare "vw" is sent as "vw get" when the four extra bytes still fit within kMaxCmdLen;
        // otherwise it is sent unchanged but still counts as supported.
        if (m_strSendBuf.size() + 4 <= kMaxCmdLen)
        {
            m_strSendBuf += " get";
        }
        return true;
    }
    if (StartsWithAny(strCmd, {"vw", "serial", "command", "source set", "source get"}))
    {
        return true;
    }
    if (StartsWith(strCmd, "video_overlay"))
    {
        // These are substring tests: with "-a", a word that merely holds "on", as "position" does,
        // is enough to accept the line.
        if (!Contains(strCmd, "-a") || ContainsAny(strCmd, {"apply", "on", "off"}))
        {
            return true;
        }
    }
    else if (!StartsWithAny(strCmd, {"-v", "--version", "version"}))
    {
        // Version queries never reach these tests and fall through to the unsupported reply.
        if (StartsWithAny(
                strCmd, {"multiview set", "config set device audio input type", "config get device status"}))
        {
            return true;
        }
        for (const char* pszPrefix : {"config set device audio volume", "config set device engineering",
                                      "infrared", "cec", "config set device cec notify"})
        {
            // Compared with blanks ignored, so these prefixes also match with their words run
            // together or spaced out.
            if (StartsWithNoBlanks(i_pszCmd, pszPrefix))
            {
                return true;
            }
        }
    }
    // Each rejecting path ends here, so the reply is already set when PrepareSingle or
    // PrepareBatch returns false after this call.
    m_strRsp = s_pszUnsupported;
    return false;
}

CKxCmdHandler::E_CmdClass CKxCmdHandler::Classify(const std::string& i_strPart)
{
    // The order of tests decides the class. "matrix audio set" does not start with "matrix set"
    // and so falls to class B. "video_overlay set -a off" holds "off", so it is not class A and
    // reaches class V.
    bool bClassA =
        StartsWithAny(i_strPart, {"matrix set", "matrix video set", "mv set", "vw change", "vw canvas",
                                  "vw bezelgap"}) ||
        (StartsWith(i_strPart, "vw") && !Contains(i_strPart, "vw pictureparam")) ||
        (StartsWith(i_strPart, "video_overlay") && !ContainsAny(i_strPart, {"off", "apply", "clear"})) ||
        Contains(i_strPart, "multiview set");
    if (bClassA)
    {
        m_bPlanned = 1;
        m_bNotifyTx = 1;
        return kClassA;
    }
    if (StartsWithAny(i_strPart,
                      {"matrix audio set", "matrix usb set", "matrix infrared set", "matrix serial set"}))
    {
        m_bPlanned = 1;
        return kClassB;
    }
    if (StartsWith(i_strPart, "video_overlay set -a off"))
    {
        return kClassV;
    }
    return kClassD;
}
