// Handler of the "mscene" commands: chip-family receivers get the command itself on the chip-family
// path, other receivers the "multiview set" texts of the layout.
#include "mscenecmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "mscene.h"
#include "videowall.h"

namespace
{
std::string ReplaceBrackets(std::string i_strText)
{
    for (char& ch : i_strText)
    {
        if (ch == '[')
        {
            ch = ' ';
        }
    }
    return i_strText;
}
} // namespace

void CMSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CMSceneCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
    // A word holding ";" or a control byte would splice commands into the device texts. The chip-family
    // path takes the whole command, so a "[" exempts nothing here.
    if (m_vecWords.size() <= 1 || !IsPlainWallCmdText(ReplaceBrackets(m_strCmd)))
    {
        return;
    }
    const size_t uCount = m_vecWords.size();
    const std::string& strSub = m_vecWords[1];
    if (uCount == 4 && strSub == "active")
    {
        ProcessActivation(io_stRspMsg, &MScene::BuildActiveCmd, true);
    }
    else if (strSub == "get")
    {
        std::string strMsg;
        io_stRspMsg.strRsp = "mscene list:\r\n" + GetMSceneList(m_strCmd, strMsg);
        io_stRspMsg.strMsg = "mscene list:\r\n" + strMsg;
    }
    else if (strSub == "getjson")
    {
        io_stRspMsg.strRsp = "mscene json string:\r\n" + GetMSceneJson(m_strCmd, NAME_MODE_TRUE);
        io_stRspMsg.strMsg = "mscene json string:\r\n" + GetMSceneJson(m_strCmd, NAME_MODE_DISPLAY);
    }
    else if (uCount >= 6 && strSub == "change")
    {
        ProcessActivation(io_stRspMsg, &MScene::BuildChangeCmd, false);
    }
    else if (uCount == 5 && strSub == "changeall")
    {
        ProcessActivation(io_stRspMsg, &MScene::BuildChangeAllCmd, false);
    }
    else if (uCount >= 6 && strSub == "set" && m_vecWords[2] == "audio")
    {
        ProcessSetAudio(io_stRspMsg);
    }
    else if (uCount >= 4 && strSub == "changeaudio")
    {
        ProcessChangeAudio(io_stRspMsg);
    }
}

void CMSceneCmdHandler::ProcessActivation(T_RspMsg& io_stRspMsg, PFN_Build i_pfnBuild, bool i_bActive)
{
    MScene* pScene = FindMScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp =
            (i_bActive ? m_strCmd + " failure: " : std::string()) + m_vecWords[2] + " does not exist";
        return;
    }
    std::string strText;
    if (!(pScene->*i_pfnBuild)(m_strCmd, strText))
    {
        return;
    }
    const SInt32 s32To = i_bActive ? 3 : -1;
    if (pScene->IsQlntScene())
    {
        ExeCommand(ToDevNames(m_strCmd, 2, s32To), 2, true);
    }
    else
    {
        ExeCommand(strText, 0, true);
    }
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, s32To) + " success";
}

std::string CMSceneCmdHandler::PlannedLegacyText()
{
    // "changeaudio <rx> follow|separate <sources>" as the receiver takes it (activations are not planned).
    const size_t uCount = m_vecWords.size();
    if (uCount < 4 || m_vecWords[1] != "changeaudio" || !IsPlainWallCmdText(ReplaceBrackets(m_strCmd)) ||
        (m_vecWords[3] != "follow" && m_vecWords[3] != "separate") || FindMScene(m_vecWords[2]) == nullptr)
    {
        return std::string();
    }
    CDevice* pDevice = FindDevice(m_vecWords[2]);
    std::string strWords;
    for (size_t i = 3; i < uCount; ++i)
    {
        strWords += (i > 3 ? " " : "") + m_vecWords[i];
    }
    std::string strText;
    return pDevice != nullptr && pDevice->MviewAudioText(strWords, strText) ? strText : std::string();
}

void CMSceneCmdHandler::ProcessSetAudio(T_RspMsg& io_stRspMsg)
{
    MScene* pScene = FindMScene(m_vecWords[3]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp = m_vecWords[3] + " does not exist";
        return;
    }
    if (!pScene->SetLayoutAudio(m_strCmd))
    {
        return;
    }
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    if (m_vecWords[5] == "separate")
    {
        io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 6, -1) + " success";
    }
}

void CMSceneCmdHandler::ProcessChangeAudio(T_RspMsg& io_stRspMsg)
{
    const size_t uCount = m_vecWords.size();
    const bool bSeparate = m_vecWords[3] == "separate";
    if (bSeparate && uCount == 4)
    {
        return;
    }
    MScene* pScene = FindMScene(m_vecWords[2]);
    CDevice* pDevice = FindDevice(m_vecWords[2]);
    if (pScene == nullptr || pDevice == nullptr)
    {
        io_stRspMsg.strRsp = m_vecWords[2] + " does not exist";
        return;
    }
    std::string strWords;
    for (size_t i = 3; i < uCount; ++i)
    {
        strWords += (i > 3 ? " " : "") + m_vecWords[i];
    }
    // Only words the receiver takes change the layouts, so a refused change leaves nothing behind.
    const bool bTaken = m_vecWords[3] == "follow" || bSeparate;
    std::string strText;
    if (!bTaken || !pDevice->SetMviewAudio(strWords, strText))
    {
        io_stRspMsg.strRsp = m_strCmd + " failure";
        if (bSeparate)
        {
            io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, -1) + " failure";
        }
        return;
    }
    pScene->SetAllLayoutsAudio(strWords);
    ExeCommand(strText, 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    if (bSeparate)
    {
        io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, -1) + " success";
    }
}
