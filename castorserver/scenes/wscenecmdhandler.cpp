// Handler of the "wscene" commands: checks the words, looks the scene up, runs the window engine's
// operation, sends its text to the receivers and composes the reply.
#include "wscenecmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "videowall.h"
#include "wscene.h"

#include <memory>

namespace
{
// The first kind: window sub-commands take "vscreen" as word 1. The shared handler holds a
// reference to this table, which its static lifetime outlasts.
const T_WindowSceneKind s_stWSceneKind = {
    "CWSceneCmdHandler",
    "vscreen",
    "wscene list:\r\n",
    "wscene json string:\r\n",
    "wscene vscreen source info:\r\n",
    "wscene apply success",
    "wscene update success",
    [](const std::string& i_strName) -> CWindowScene* { return FindWScene(i_strName); },
    GetWSceneNames,
    GetWScenesJsonText,
    ApplyWScenesJson,
    UpdateWScenesJson,
};
} // namespace

CWSceneCmdHandler::CWSceneCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink)
    : CWindowSceneCmdHandler(s_stWSceneKind, i_stReqMsg, i_pSink)
{
}

CWSceneCmdHandler::CWSceneCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink)
    : CWindowSceneCmdHandler(s_stWSceneKind, i_strCmd, i_pSink)
{
}

CWindowSceneCmdHandler::E_Form CWindowSceneCmdHandler::Form() const
{
    // With only the command word there is no sub-command, so process keeps its preset "unknown
    // command" reply.
    if (m_vecWords.size() <= 1)
    {
        return kFormNone;
    }
    const size_t uCount = m_vecWords.size();
    const std::string& strSub = m_vecWords[1];
    // The lists store and send nothing: a word of any bytes is a name they do not find.
    if (strSub == "get" || strSub == "getjson")
    {
        // Both list forms are chosen before the plain-text check, so "wscene get" lists even when
        // the command holds ";" or control bytes.
        return strSub == "get" ? kFormGet : kFormGetJson;
    }
    // A word holding ";" or a control byte could splice commands into the receivers' texts.
    if (!IsPlainWallCmdText(m_strCmd))
    {
        return kFormNone;
    }
    // "active" needs exactly the scene name as word 2; "wscene active S x" has four words and
    // falls through to kFormNone.
    if (uCount == 3 && strSub == "active")
    {
        return kFormActive;
    }
    // Three words are enough here; WindowOperation then demands the exact count of each operation.
    if (strSub == m_stKind.pszWindowWord && uCount >= 3)
    {
        return kFormWindow;
    }
    // Word 2 onward carries the scenes given inline, so apply and update need at least three
    // words.
    if ((strSub == "apply" || strSub == "update") && uCount >= 3)
    {
        return strSub == "update" ? kFormUpdate : kFormApply;
    }
    return kFormNone;
}

void CWindowSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("%s process Msg:[%s]", m_stKind.pszLogName, MaskCmdPassword(m_strCmd).c_str());
    // Nothing in this file changes u32Result, so every form answers with result code 2.
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
    switch (Form())
    {
    case kFormNone:
        break;
    case kFormActive:
        ProcessActive(io_stRspMsg);
        break;
    case kFormGet:
        io_stRspMsg.strRsp = m_stKind.pszList + m_stKind.pfnNames();
        break;
    case kFormGetJson:
        // strRsp carries the names in true form and strMsg the same JSON in display form, each
        // built from the whole command.
        io_stRspMsg.strRsp = m_stKind.pszJson + m_stKind.pfnJsonText(m_strCmd, NAME_MODE_TRUE);
        io_stRspMsg.strMsg = m_stKind.pszJson + m_stKind.pfnJsonText(m_strCmd, NAME_MODE_DISPLAY);
        break;
    case kFormWindow:
        ProcessWindow(io_stRspMsg);
        break;
    case kFormApply:
    case kFormUpdate:
        ProcessApply(io_stRspMsg, m_vecWords[1] == "update");
        break;
    }
}

// Gives the device text a command would send, without sending it or touching the stored scenes. It
// is empty for the list forms, unknown forms and any operation that would fail.
std::string CWindowSceneCmdHandler::PlannedLegacyText()
{
    std::string strText;
    switch (Form())
    {
    case kFormActive:
    {
        // GetOverlayCmd rebuilds the plans: a copy's, so the stored scene stays as it is.
        CWindowScene* pScene = m_stKind.pfnFind(m_vecWords[2]);
        // The clone lives only until the end of this expression, after GetOverlayCmd has returned
        // its string.
        return pScene != nullptr ? pScene->Clone()->GetOverlayCmd() : std::string();
    }
    case kFormWindow:
    {
        PFN_Operation pfnOperation = nullptr;
        bool bFailureForm = false;
        // kFormWindow promises only three words, so word 3 is read only when it exists.
        CWindowScene* pScene = m_vecWords.size() > 3 ? m_stKind.pfnFind(m_vecWords[3]) : nullptr;
        // A null operation ("getsource") plans nothing. A missing source device also plans
        // nothing, matching ProcessWindow, which replies failure without sending.
        if (!WindowOperation(pfnOperation, bFailureForm) || pfnOperation == nullptr || pScene == nullptr ||
            !MissingSource().empty())
        {
            return std::string();
        }
        std::unique_ptr<CWindowScene> pCopy = pScene->Clone();
        return ((*pCopy).*pfnOperation)(m_strCmd, strText) ? strText : std::string();
    }
    case kFormApply:
        return m_stKind.pfnApply(m_strCmd, strText) ? strText : std::string();
    case kFormUpdate:
        // The plan passes false as the last argument, while ProcessApply passes true.
        return m_stKind.pfnUpdate(m_strCmd, strText, false) ? strText : std::string();
    default:
        return std::string();
    }
}

void CWindowSceneCmdHandler::ProcessActive(T_RspMsg& io_stRspMsg)
{
    // An unknown scene name replies "failure: ... does not exist" and sends nothing.
    CWindowScene* pScene = m_stKind.pfnFind(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = m_strCmd + " failure: " + m_vecWords[2] + " does not exist";
        return;
    }
    ExeCommand(pScene->GetOverlayCmd(), 0, true);
    // Sources are updated only after the overlay text has been handed to ExeCommand.
    pScene->UpdateRxSources();
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
}

// The operation fills strText from the whole command. Only on success is the text sent and
// m_bCfgChanged set, so a failed operation sends nothing and leaves the flag as it was.
bool CWindowSceneCmdHandler::RunOperation(CWindowScene* io_pScene, PFN_Operation i_pfnOperation,
                                          const std::string& i_strFailure, T_RspMsg& io_stRspMsg)
{
    std::string strText;
    if (!(io_pScene->*i_pfnOperation)(m_strCmd, strText))
    {
        io_stRspMsg.strRsp = i_strFailure;
        return false;
    }
    ExeCommand(strText, 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    return true;
}

bool CWindowSceneCmdHandler::WindowOperation(PFN_Operation& o_pfnOperation, bool& o_bFailureForm) const
{
    const size_t uCount = m_vecWords.size();
    const std::string& strOp = m_vecWords[2];
    // Commands whose trailing words come in pairs need six or more words. For "change", the source
    // words sit at 5, 7 and so on (see MissingSource).
    const bool bPairs = uCount >= 6;
    o_pfnOperation = nullptr;
    o_bFailureForm = false;
    if (strOp == "connect" && bPairs)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenConnect;
    }
    else if (strOp == "connectall" && bPairs)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenConnectAll;
    }
    else if (strOp == "getsource" && uCount >= 4)
    {
        // getsource is accepted with a null operation. Callers must test the name or the pointer
        // before calling it: ProcessWindow branches on the name, and PlannedLegacyText tests for
        // null.
        o_pfnOperation = nullptr;
    }
    else if (strOp == "open" && uCount == 10)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenOpen;
    }
    else if (strOp == "close" && uCount == 5)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenClose;
    }
    else if (strOp == "adjust" && uCount == 9)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenAdjust;
    }
    else if (strOp == "move" && uCount == 6)
    {
        const std::string& strWhere = m_vecWords[5];
        // Any other direction rejects the whole form, and ProcessWindow then returns with the
        // unknown-command reply.
        if (strWhere != "up" && strWhere != "down" && strWhere != "top" && strWhere != "bottom")
        {
            return false;
        }
        o_pfnOperation = &CWindowScene::ResolveVscreenMove;
    }
    else if (strOp == "changeall" && uCount == 5)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenChangeAll;
        // Only changeall and change set this flag. It makes a missing scene reply start with cmd +
        // " failure :".
        o_bFailureForm = true;
    }
    else if (strOp == "changetx" && bPairs)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenChangeTx;
    }
    else if (strOp == "change" && bPairs)
    {
        o_pfnOperation = &CWindowScene::ResolveVscreenChange;
        o_bFailureForm = true;
    }
    else
    {
        return false;
    }
    return true;
}

std::string CWindowSceneCmdHandler::MissingSource() const
{
    // Only "change" and "changeall" are checked; every other operation gets an empty result.
    const std::string& strOp = m_vecWords[2];
    if (strOp == "change")
    {
        // Example: "wscene vscreen change S a b c d" checks b (word 5) and d (word 7), returning
        // the first that names no device.
        for (size_t i = 5; i < m_vecWords.size(); i += 2)
        {
            if (FindDevice(m_vecWords[i]) == nullptr)
            {
                return m_vecWords[i];
            }
        }
    }
    else if (strOp == "changeall" && FindDevice(m_vecWords[4]) == nullptr)
    {
        return m_vecWords[4];
    }
    return std::string();
}

void CWindowSceneCmdHandler::ProcessWindow(T_RspMsg& io_stRspMsg)
{
    const std::string& strOp = m_vecWords[2];
    PFN_Operation pfnOperation = nullptr;
    bool bFailureForm = false;
    if (!WindowOperation(pfnOperation, bFailureForm))
    {
        // A rejected form leaves process's unknown-command reply untouched.
        return;
    }
    CWindowScene* pScene = m_stKind.pfnFind(m_vecWords[3]);
    if (pScene == nullptr)
    {
        // change and changeall prefix the command and " failure :"; the other operations reply
        // only the name and " does not exist".
        io_stRspMsg.strRsp =
            (bFailureForm ? m_strCmd + " failure :" : std::string()) + m_vecWords[3] + " does not exist";
        return;
    }
    const std::string strFailure = m_strCmd + " failure";
    // MissingSource is computed for every operation but consulted only after the open branch.
    // getsource, connect, connectall, changetx and open run without this check.
    const std::string strMissing = MissingSource();
    if (strOp == "getsource")
    {
        io_stRspMsg.strRsp = m_stKind.pszSourceInfo + pScene->ResolveVscreenGetSource(m_strCmd);
    }
    else if (strOp == "connect" || strOp == "connectall")
    {
        // A failed connect or connectall replies the generic unknown-command text, not cmd + "
        // failure".
        RunOperation(pScene, pfnOperation, kUnknownCmdRsp, io_stRspMsg);
    }
    else if (strOp == "changetx")
    {
        if (RunOperation(pScene, pfnOperation, kUnknownCmdRsp, io_stRspMsg))
        {
            io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 5, -1);
        }
    }
    else if (strOp == "open")
    {
        RunOperation(pScene, pfnOperation, strFailure, io_stRspMsg);
        // Unlike the other branches, open sets strMsg whether or not the operation succeeded, from
        // whichever reply RunOperation left.
        io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 9, 10);
    }
    else if (!strMissing.empty())
    {
        io_stRspMsg.strRsp = m_strCmd + " failure :" + strMissing + " does not exist";
    }
    else if (RunOperation(pScene, pfnOperation, strFailure, io_stRspMsg))
    {
        if (strOp == "change")
        {
            io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 5, -1);
        }
        else if (strOp == "changeall")
        {
            io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 4, 5);
        }
    }
}

void CWindowSceneCmdHandler::ProcessApply(T_RspMsg& io_stRspMsg, bool i_bUpdate)
{
    std::string strText;
    if (!(i_bUpdate ? m_stKind.pfnUpdate(m_strCmd, strText, true) : m_stKind.pfnApply(m_strCmd, strText)))
    {
        // A failed apply or update keeps process's unknown-command reply and sends nothing.
        return;
    }
    ExeCommand(strText, 0, true);
    if (i_bUpdate)
    {
        // Stored scenes were replaced; applied ones were never stored.
        m_bCfgChanged = 1;
    }
    io_stRspMsg.strRsp = i_bUpdate ? m_stKind.pszUpdated : m_stKind.pszApplied;
}
