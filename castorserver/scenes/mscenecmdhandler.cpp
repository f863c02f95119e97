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
// Takes the text by value and turns every "[" into a blank, so the length and all other bytes stay
// the same: "a[b" becomes "a b".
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

CMSceneCmdHandler::E_Form CMSceneCmdHandler::Form() const
{
    // One word or none selects nothing, so indexing word 1 below is always in range.
    if (m_vecWords.size() <= 1)
    {
        return kFormNone;
    }
    const size_t uCount = m_vecWords.size();
    const std::string& strSub = m_vecWords[1];
    // The lists store and send nothing: a word of any bytes is a name they do not find.
    if (strSub == "get" || strSub == "getjson")
    {
        return strSub == "get" ? kFormGet : kFormGetJson;
    }
    // A word holding ";" or a control byte would splice commands into the device texts. The chip-family
    // path takes the whole command, so a "[" exempts nothing here.
    if (!IsPlainWallCmdText(ReplaceBrackets(m_strCmd)))
    {
        return kFormNone;
    }
    // The word counts are exact for active (4) and changeall (5) and minimums for change and set
    // audio (6) and changeaudio (4). These bounds make the word indexes used by the Process
    // methods valid.
    if (uCount == 4 && strSub == "active")
    {
        return kFormActive;
    }
    if (uCount >= 6 && strSub == "change")
    {
        return kFormChange;
    }
    if (uCount == 5 && strSub == "changeall")
    {
        return kFormChangeAll;
    }
    if (uCount >= 6 && strSub == "set" && m_vecWords[2] == "audio")
    {
        return kFormSetAudio;
    }
    return uCount >= 4 && strSub == "changeaudio" ? kFormChangeAudio : kFormNone;
}

void CMSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CMSceneCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // Every path that returns early without setting a reply leaves this unknown-command reply with
    // result 2, including a refused builder or a kFormNone command.
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
    const E_Form eForm = Form();
    switch (eForm)
    {
    case kFormNone:
        break;
    case kFormActive:
    case kFormChange:
    case kFormChangeAll:
        ProcessActivation(io_stRspMsg, eForm);
        break;
    case kFormGet:
    {
        std::string strMsg;
        io_stRspMsg.strRsp = "mscene list:\r\n" + GetMSceneList(m_strCmd, strMsg);
        io_stRspMsg.strMsg = "mscene list:\r\n" + strMsg;
        break;
    }
    case kFormGetJson:
        // The JSON is built twice: with true names for the reply and display names for the
        // message.
        io_stRspMsg.strRsp = "mscene json string:\r\n" + GetMSceneJson(m_strCmd, NAME_MODE_TRUE);
        io_stRspMsg.strMsg = "mscene json string:\r\n" + GetMSceneJson(m_strCmd, NAME_MODE_DISPLAY);
        break;
    case kFormSetAudio:
        ProcessSetAudio(io_stRspMsg);
        break;
    case kFormChangeAudio:
        ProcessChangeAudio(io_stRspMsg);
        break;
    }
}

CMSceneCmdHandler::PFN_Build CMSceneCmdHandler::Builder(E_Form i_eForm)
{
    // Any form other than active or change maps to changeall, so it must only be called with the
    // three activation forms.
    return i_eForm == kFormActive   ? &MScene::BuildActiveCmd
           : i_eForm == kFormChange ? &MScene::BuildChangeCmd
                                    : &MScene::BuildChangeAllCmd;
}

bool CMSceneCmdHandler::ActivationText(MScene& io_objScene, E_Form i_eForm, bool i_bApply,
                                       std::string& o_strText) const
{
    // The builder always runs first, so a refusal from it (such as an unknown layout) fails
    // chip-family scenes too. When applying, it updates the layout and the record before the text
    // is replaced.
    if (!(io_objScene.*Builder(i_eForm))(m_strCmd, o_strText, i_bApply))
    {
        return false;
    }
    if (io_objScene.IsQlntScene())
    {
        // The last argument is 3 for active and -1 for the change forms, matching the display-name
        // message in ProcessActivation.
        o_strText = ToDevNames(m_strCmd, 2, i_eForm == kFormActive ? 3 : -1);
    }
    return true;
}

void CMSceneCmdHandler::ProcessActivation(T_RspMsg& io_stRspMsg, E_Form i_eForm)
{
    const bool bActive = i_eForm == kFormActive;
    // Only active prefixes the command and " failure: " to the missing-scene reply; change forms
    // report only the name.
    MScene* pScene = FindMScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp =
            (bActive ? m_strCmd + " failure: " : std::string()) + m_vecWords[2] + " does not exist";
        return;
    }
    std::string strText;
    if (!ActivationText(*pScene, i_eForm, true, strText))
    {
        return;
    }
    // Send mode 2 is used for chip-family scenes and 0 for legacy ones, matching the text
    // ActivationText chose.
    ExeCommand(strText, pScene->IsQlntScene() ? 2 : 0, true);
    m_bCfgChanged = 1;
    const SInt32 s32To = bActive ? 3 : -1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, s32To) + " success";
}

std::string CMSceneCmdHandler::AudioWords() const
{
    std::string strWords;
    // Joins words 3 on with single blanks: "mscene changeaudio RX1 separate S1 S2" gives "separate
    // S1 S2".
    for (size_t i = 3; i < m_vecWords.size(); ++i)
    {
        strWords += (i > 3 ? " " : "") + m_vecWords[i];
    }
    return strWords;
}

std::string CMSceneCmdHandler::PlannedLegacyText()
{
    const E_Form eForm = Form();
    std::string strText;
    // Passing false to ActivationText means planning changes neither the layout nor the receiver
    // record.
    if (eForm == kFormActive || eForm == kFormChange || eForm == kFormChangeAll)
    {
        MScene* pScene = FindMScene(m_vecWords[2]);
        return pScene != nullptr && ActivationText(*pScene, eForm, false, strText) ? strText : std::string();
    }
    // "changeaudio <rx> follow|separate <sources>" as the receiver takes it.
    if (eForm != kFormChangeAudio || (m_vecWords[3] != "follow" && m_vecWords[3] != "separate") ||
        FindMScene(m_vecWords[2]) == nullptr)
    {
        return std::string();
    }
    CDevice* pDevice = FindDevice(m_vecWords[2]);
    return pDevice != nullptr && pDevice->MviewAudioText(AudioWords(), strText) ? strText : std::string();
}

void CMSceneCmdHandler::ProcessSetAudio(T_RspMsg& io_stRspMsg)
{
    // In "set audio" the scene is word 3, and Form's minimum of six words keeps word 5 in range.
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
    // The display-name message is set only for separate, converting names from word 6, where the
    // sources start.
    if (m_vecWords[5] == "separate")
    {
        io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 6, -1) + " success";
    }
}

void CMSceneCmdHandler::ProcessChangeAudio(T_RspMsg& io_stRspMsg)
{
    const size_t uCount = m_vecWords.size();
    const bool bSeparate = m_vecWords[3] == "separate";
    // A separate with no sources is refused and keeps the unknown-command reply.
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
    const std::string strWords = AudioWords();
    // Only words the receiver takes change the layouts, so a refused change leaves nothing behind.
    const bool bTaken = m_vecWords[3] == "follow" || bSeparate;
    std::string strText;
    // The device must accept the words before anything changes, and only then do the layouts take
    // them. Any mode other than follow or separate fails without touching the device.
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
    // The receiver's own audio text goes out on the legacy path (mode 0), whatever the scene's
    // family.
    ExeCommand(strText, 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
    if (bSeparate)
    {
        io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, -1) + " success";
    }
}
