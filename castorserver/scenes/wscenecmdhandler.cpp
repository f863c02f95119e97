// Handler of the "wscene" commands: checks the words, looks the scene up, runs the window engine's
// operation, sends its text to the receivers and composes the reply.
#include "wscenecmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "videowall.h"
#include "wscene.h"

namespace
{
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

void CWindowSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("%s process Msg:[%s]", m_stKind.pszLogName, MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
    // A word holding ";" or a control byte could splice commands into the receivers' texts.
    if (m_vecWords.size() <= 1 || !IsPlainWallCmdText(m_strCmd))
    {
        return;
    }
    const size_t uCount = m_vecWords.size();
    const std::string& strSub = m_vecWords[1];
    if (uCount == 3 && strSub == "active")
    {
        ProcessActive(io_stRspMsg);
    }
    else if (strSub == "get")
    {
        io_stRspMsg.strRsp = m_stKind.pszList + m_stKind.pfnNames();
    }
    else if (strSub == "getjson")
    {
        io_stRspMsg.strRsp = m_stKind.pszJson + m_stKind.pfnJsonText(m_strCmd, NAME_MODE_TRUE);
        io_stRspMsg.strMsg = m_stKind.pszJson + m_stKind.pfnJsonText(m_strCmd, NAME_MODE_DISPLAY);
    }
    else if (strSub == m_stKind.pszWindowWord && uCount >= 3)
    {
        ProcessWindow(io_stRspMsg);
    }
    else if ((strSub == "apply" || strSub == "update") && uCount >= 3)
    {
        ProcessApply(io_stRspMsg, strSub == "update");
    }
}

std::string CWindowSceneCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() != 3 || m_vecWords[1] != "active" || !IsPlainWallCmdText(m_strCmd))
    {
        return std::string();
    }
    CWindowScene* pScene = m_stKind.pfnFind(m_vecWords[2]);
    return pScene != nullptr ? pScene->GetOverlayCmd() : std::string();
}

void CWindowSceneCmdHandler::ProcessActive(T_RspMsg& io_stRspMsg)
{
    CWindowScene* pScene = m_stKind.pfnFind(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = m_strCmd + " failure: " + m_vecWords[2] + " does not exist";
        return;
    }
    ExeCommand(pScene->GetOverlayCmd(), 0, true);
    pScene->UpdateRxSources();
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
}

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

void CWindowSceneCmdHandler::ProcessWindow(T_RspMsg& io_stRspMsg)
{
    const size_t uCount = m_vecWords.size();
    const std::string& strOp = m_vecWords[2];
    const bool bPairs = uCount >= 6;
    PFN_Operation pfnOperation = nullptr;
    bool bFailureForm = false; // the scene look-up answers cmd + " failure :"
    if (strOp == "connect" && bPairs)
    {
        pfnOperation = &CWindowScene::ResolveVscreenConnect;
    }
    else if (strOp == "connectall" && bPairs)
    {
        pfnOperation = &CWindowScene::ResolveVscreenConnectAll;
    }
    else if (strOp == "getsource" && uCount >= 4)
    {
        pfnOperation = nullptr;
    }
    else if (strOp == "open" && uCount == 10)
    {
        pfnOperation = &CWindowScene::ResolveVscreenOpen;
    }
    else if (strOp == "close" && uCount == 5)
    {
        pfnOperation = &CWindowScene::ResolveVscreenClose;
    }
    else if (strOp == "adjust" && uCount == 9)
    {
        pfnOperation = &CWindowScene::ResolveVscreenAdjust;
    }
    else if (strOp == "move" && uCount == 6)
    {
        const std::string& strWhere = m_vecWords[5];
        if (strWhere != "up" && strWhere != "down" && strWhere != "top" && strWhere != "bottom")
        {
            return;
        }
        pfnOperation = &CWindowScene::ResolveVscreenMove;
    }
    else if (strOp == "changeall" && uCount == 5)
    {
        pfnOperation = &CWindowScene::ResolveVscreenChangeAll;
        bFailureForm = true;
    }
    else if (strOp == "changetx" && bPairs)
    {
        pfnOperation = &CWindowScene::ResolveVscreenChangeTx;
    }
    else if (strOp == "change" && bPairs)
    {
        pfnOperation = &CWindowScene::ResolveVscreenChange;
        bFailureForm = true;
    }
    else
    {
        return;
    }

    CWindowScene* pScene = m_stKind.pfnFind(m_vecWords[3]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp =
            (bFailureForm ? m_strCmd + " failure :" : std::string()) + m_vecWords[3] + " does not exist";
        return;
    }
    const std::string strFailure = m_strCmd + " failure";
    if (strOp == "getsource")
    {
        io_stRspMsg.strRsp = m_stKind.pszSourceInfo + pScene->ResolveVscreenGetSource(m_strCmd);
    }
    else if (strOp == "connect" || strOp == "connectall")
    {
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
        io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 9, 10);
    }
    else if (strOp == "change")
    {
        for (size_t i = 5; i < uCount; i += 2)
        {
            if (FindDevice(m_vecWords[i]) == nullptr)
            {
                io_stRspMsg.strRsp = m_strCmd + " failure :" + m_vecWords[i] + " does not exist";
                return;
            }
        }
        if (RunOperation(pScene, pfnOperation, strFailure, io_stRspMsg))
        {
            io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 5, -1);
        }
    }
    else if (strOp == "changeall")
    {
        if (FindDevice(m_vecWords[4]) == nullptr)
        {
            io_stRspMsg.strRsp = m_strCmd + " failure :" + m_vecWords[4] + " does not exist";
            return;
        }
        if (RunOperation(pScene, pfnOperation, strFailure, io_stRspMsg))
        {
            io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 4, 5);
        }
    }
    else
    {
        RunOperation(pScene, pfnOperation, strFailure, io_stRspMsg);
    }
}

void CWindowSceneCmdHandler::ProcessApply(T_RspMsg& io_stRspMsg, bool i_bUpdate)
{
    std::string strText;
    if (!(i_bUpdate ? m_stKind.pfnUpdate : m_stKind.pfnApply)(m_strCmd, strText))
    {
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
