// Handler of the "scene" commands: checks the words, calls the scene operations, sends their device
// texts and composes the replies.
#include "scenecmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "scene.h"
#include "videowall.h"

CSceneCmdHandler::E_Form CSceneCmdHandler::Form() const
{
    // With only the command word there is no subcommand to look at, so the form is none.
    if (m_vecWords.size() <= 1)
    {
        return kFormNone;
    }
    const std::string& strSub = m_vecWords[1];
    // The list stores and sends nothing: a word of any bytes is a name it does not find.
    if (strSub == "get")
    {
        return kFormGet;
    }
    // Only "get" is matched before this check. Every other form, including ones with the right
    // word count, needs text that IsPlainWallCmdText accepts.
    if (!IsPlainWallCmdText(m_strCmd))
    {
        return kFormNone;
    }
    // Counts include the leading command word. For example, "scene active s1" has 3 words, with
    // the scene name at index 2.
    size_t uCount = m_vecWords.size();
    if (strSub == "active" && uCount == 3)
    {
        return kFormActive;
    }
    if (strSub == "apply" && uCount >= 3)
    {
        return kFormApply;
    }
    if (strSub == "connect" && uCount >= 4)
    {
        return kFormConnect;
    }
    // The specific "set" forms are tested before the generic one, so order matters. "scene set s1
    // stretch w1 fill" has 6 words and word 3 is "stretch", so it becomes kFormStretch, not
    // kFormSources. Any other "set" with 6 or more words falls through to kFormSources.
    if (strSub == "set" && uCount == 5 && m_vecWords[3] == "sceneAutoApply")
    {
        return kFormAutoApply;
    }
    if (strSub == "set" && uCount == 9 && m_vecWords[3] == "bezelgap")
    {
        return kFormBezelGap;
    }
    if (strSub == "set" && uCount == 6 && m_vecWords[3] == "stretch")
    {
        return kFormStretch;
    }
    if (strSub == "set" && uCount >= 6)
    {
        return kFormSources;
    }
    return strSub == "change" && uCount == 4 ? kFormChange : kFormNone;
}

void CSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CSceneCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // These are the defaults. A handler that stops early, such as on a bad value or a failed edit,
    // leaves this reply untouched. Handlers that succeed overwrite only strRsp.
    io_stRspMsg.strRsp = "unknown command";
    io_stRspMsg.u32Result = 2;
    switch (Form())
    {
    case kFormNone:
        break;
    case kFormActive:
        ProcessSceneActive(io_stRspMsg);
        break;
    case kFormGet:
        ProcessSceneGet(io_stRspMsg);
        break;
    case kFormApply:
        ProcessSceneApply(io_stRspMsg);
        break;
    case kFormConnect:
        ProcessSceneConnect(io_stRspMsg);
        break;
    case kFormAutoApply:
        ProcessSceneAutoApply(io_stRspMsg);
        break;
    case kFormBezelGap:
        ProcessSceneWallEdit(io_stRspMsg, &Scene::SetWallBezelGap);
        break;
    case kFormStretch:
        ProcessSceneWallEdit(io_stRspMsg, &Scene::SetWallStretchType);
        break;
    case kFormSources:
        ProcessSceneSources(io_stRspMsg);
        break;
    case kFormChange:
        ProcessSceneChange(io_stRspMsg);
        break;
    }
}

std::string CSceneCmdHandler::PlannedLegacyText()
{
    // Only "active", "apply" and "connect" have planned text. Every other form, a missing scene or
    // a failed plan yields an empty string.
    std::string strText;
    switch (Form())
    {
    case kFormActive:
    {
        const Scene* pScene = FindScene(m_vecWords[2]);
        // The plan uses the scene's own stored sources, matching what ProcessSceneActive realises,
        // on a scratch registry.
        return pScene != nullptr ? pScene->PlanRealise(pScene->GetSources()) : std::string();
    }
    case kFormApply:
        // Passing false keeps the receivers' source records unchanged, so only the text is worked
        // out.
        return ApplyScenes(m_strCmd, strText, false) ? strText : std::string();
    case kFormConnect:
    {
        const Scene* pScene = FindScene(m_vecWords[2]);
        return pScene != nullptr && pScene->PlanConnect(m_strCmd, strText) ? strText : std::string();
    }
    default:
        return std::string();
    }
}

void CSceneCmdHandler::ProcessSceneActive(T_RspMsg& io_stRspMsg)
{
    Scene* pScene = FindScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = m_vecWords[2] + " does not exist";
        return;
    }
    // The Realise result is not checked: the scene's walls are rebuilt first, and BuildCommands
    // then reads the texts they produce.
    pScene->Realise(pScene->GetSources());
    ExeCommand(pScene->BuildCommands(), 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
}

void CSceneCmdHandler::ProcessSceneGet(T_RspMsg& io_stRspMsg)
{
    io_stRspMsg.strRsp = "scene list:\r\n" + GetSceneNames();
}

void CSceneCmdHandler::ProcessSceneApply(T_RspMsg& io_stRspMsg)
{
    std::string strText;
    // A failed apply leaves the "unknown command" reply and sends no text.
    if (!ApplyScenes(m_strCmd, strText))
    {
        return;
    }
    ExeCommand(strText, 0, true);
    // The receivers' source records changed: saved like any other change.
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "scene apply success";
}

void CSceneCmdHandler::ProcessSceneConnect(T_RspMsg& io_stRspMsg)
{
    Scene* pScene = FindScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = m_vecWords[2] + " does not exist";
        return;
    }
    std::string strText;
    // When Connect fails, nothing is sent and the default reply stays.
    if (!pScene->Connect(m_strCmd, strText))
    {
        return;
    }
    ExeCommand(strText, 0, true);
    // The scene's walls and the receivers' records changed.
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    // The display message covers the command from word 3 on, where the connect sources start.
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 3, -1) + " success";
}

void CSceneCmdHandler::ProcessSceneAutoApply(T_RspMsg& io_stRspMsg)
{
    Scene* pScene = FindScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = "scene " + m_vecWords[2] + " does not exist";
        return;
    }
    const std::string& strValue = m_vecWords[4];
    // Only the exact words "true" and "false" are accepted. Any other value changes nothing and
    // keeps the default reply.
    if (strValue != "true" && strValue != "false")
    {
        return;
    }
    pScene->SetAutoApply(strValue == "true");
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "scene " + m_vecWords[2] + "'s sceneAutoApply is set to " + strValue;
}

// Bezel gap and stretch edits share this path through a member-function pointer. The edit receives
// the whole command and reads its own words.
void CSceneCmdHandler::ProcessSceneWallEdit(T_RspMsg& io_stRspMsg,
                                            bool (Scene::*i_pfnEdit)(const std::string& i_strCmd))
{
    Scene* pScene = FindScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = m_vecWords[2] + " does not exist";
        return;
    }
    if (!(pScene->*i_pfnEdit)(m_strCmd))
    {
        return;
    }
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
}

void CSceneCmdHandler::ProcessSceneSources(T_RspMsg& io_stRspMsg)
{
    Scene* pScene = FindScene(m_vecWords[2]);
    std::string strReply;
    // Unlike the other forms, a missing scene here gets no "does not exist" reply. It falls back
    // to "unknown command", the same as a rejected edit.
    if (pScene == nullptr || !pScene->SetCellSources(m_strCmd, strReply))
    {
        return;
    }
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = strReply;
    // The scene's own reply, not the command, is turned into display names from word 7 on.
    io_stRspMsg.strMsg = ToDisplayNames(strReply, 7, -1);
}

void CSceneCmdHandler::ProcessSceneChange(T_RspMsg& io_stRspMsg)
{
    Scene* pScene = FindScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = "scene " + m_vecWords[2] + " does not exist";
        return;
    }
    // Whatever FindDevice returns for word 3 becomes the source of every cell. The reply echoes
    // the word as typed.
    pScene->SetAllSources(FindDevice(m_vecWords[3]));
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "scene " + m_vecWords[2] + "'s tx change to " + m_vecWords[3];
    io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 5, -1);
}
