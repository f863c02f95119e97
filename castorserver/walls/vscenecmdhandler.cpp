// Handler of the "vscene" commands: selects the subcommand by its words, calls the scene operations,
// sends their device texts and composes the replies.
#include "vscenecmdhandler.h"

#include "devicenames.h"
#include "kxlog.h"
#include "videowall.h"
#include "vscene.h"

namespace
{
// The words before the first "[".
size_t WordsBeforeJson(const std::string& i_strCmd)
{
    // Takes the text up to the first "[", or the whole text when there is none, and counts the
    // space-separated runs in it. For example, "vscene update s1 l1 [..." gives the head "vscene
    // update s1 l1 " and the count 4; a trailing space adds nothing because the loop ends once
    // uPos passes the end.
    std::string strHead = i_strCmd.substr(0, i_strCmd.find('['));
    size_t uCount = 0;
    size_t uPos = 0;
    while (uPos < strHead.size())
    {
        size_t uEnd = strHead.find(' ', uPos);
        if (uEnd == std::string::npos)
        {
            uEnd = strHead.size();
        }
        // Two spaces in a row leave an empty piece between them, which is not counted.
        uCount += uEnd > uPos ? 1 : 0;
        uPos = uEnd + 1;
    }
    return uCount;
}
} // namespace

// The order of the tests matters: the lists and "layout getjson" are chosen before the plain-text
// check, so they answer for any command text. Every later form sends device texts and so must pass
// IsPlainWallCmdText first.
CVSceneCmdHandler::E_Form CVSceneCmdHandler::Form() const
{
    size_t uCount = m_vecWords.size();
    if (uCount <= 1)
    {
        return kFormNone;
    }
    const std::string& strSub = m_vecWords[1];
    // With fewer than three words this stays empty, so every comparison against word 2 fails.
    const std::string strSub2 = uCount > 2 ? m_vecWords[2] : std::string();
    // The lists store and send nothing: a word of any bytes is a name they do not find.
    if (strSub == "get" || strSub == "getjson")
    {
        return strSub == "get" ? kFormGet : kFormGetJson;
    }
    if (uCount == 5 && strSub == "layout" && strSub2 == "getjson")
    {
        return kFormLayoutGetJson;
    }
    if (!IsPlainWallCmdText(m_strCmd))
    {
        return kFormNone;
    }
    // For example, "vscene active <scene> <layout>" has exactly four words; a fifth word drops
    // through to the later tests.
    if (uCount == 4 && strSub == "active")
    {
        return kFormActive;
    }
    if (uCount == 5 && strSub == "changetx")
    {
        return kFormChangeTx;
    }
    if (uCount >= 3 && strSub == "update")
    {
        return kFormUpdate;
    }
    if (uCount >= 4 && strSub == "layout" && strSub2 == "update")
    {
        return kFormLayoutUpdate;
    }
    if (uCount == 7 && strSub == "screen" && strSub2 == "changetx")
    {
        return kFormScreenTx;
    }
    if (uCount == 8 && strSub == "rx" && strSub2 == "changetx")
    {
        return kFormRxTx;
    }
    // The four window edits are told apart by word 2 and the word count alone; word 1 is not
    // tested here.
    if ((uCount == 12 && strSub2 == "open") || (uCount == 7 && strSub2 == "close") ||
        (uCount == 11 && strSub2 == "adjust") || (uCount == 8 && strSub2 == "move"))
    {
        return kFormWindowEdit;
    }
    return uCount == 8 && strSub == "window" && strSub2 == "changetx" ? kFormWindowTx : kFormNone;
}

void CVSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CVSceneCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // Every path that refuses leaves this default, unless LookupScene has already written the
    // missing scene into the reply.
    io_stRspMsg.strRsp = "unknown command";
    io_stRspMsg.u32Result = 2;
    switch (Form())
    {
    case kFormNone:
        break;
    case kFormGet:
        io_stRspMsg.strRsp = "vscene list:\r\n" + BuildVSceneList(m_strCmd);
        break;
    case kFormGetJson:
        // The reply and the message carry the same JSON, built with name form 2 for the reply and
        // name form 1 for the message.
        io_stRspMsg.strRsp = "vscene json string:\r\n" + BuildVSceneJson(m_strCmd, 2);
        io_stRspMsg.strMsg = "vscene json string:\r\n" + BuildVSceneJson(m_strCmd, 1);
        break;
    case kFormLayoutGetJson:
        if (VScene* pScene = LookupScene(3, false, io_stRspMsg))
        {
            io_stRspMsg.strRsp =
                "vscene layout json string:\r\n" + BuildVSceneLayoutJson(pScene, m_vecWords[4], 2);
            io_stRspMsg.strMsg =
                "vscene layout json string:\r\n" + BuildVSceneLayoutJson(pScene, m_vecWords[4], 1);
        }
        break;
    case kFormActive:
        // An activation has no transmitter word, so 0 means no display-name message is built.
        ProcessLayoutTexts(0, io_stRspMsg);
        break;
    case kFormChangeTx:
        // In "vscene changetx <scene> <layout> <tx> success" the transmitter is word 4 of the
        // reply.
        ProcessLayoutTexts(4, io_stRspMsg);
        break;
    case kFormUpdate:
        ProcessUpdate(false, io_stRspMsg);
        break;
    case kFormLayoutUpdate:
        ProcessUpdate(true, io_stRspMsg);
        break;
    case kFormScreenTx:
        // In "vscene screen changetx <scene> <layout> <screen> <tx>" the scene is word 3 and the
        // transmitter word 6; the rx and window forms have eight words and end with the
        // transmitter at word 7.
        ProcessSingleText(3, false, 6, io_stRspMsg);
        break;
    case kFormRxTx:
    case kFormWindowTx:
        ProcessSingleText(3, false, 7, io_stRspMsg);
        break;
    case kFormWindowEdit:
        // Window edits get the short missing-scene reply. Only "open" names a word for display,
        // word 11, the last of its twelve words.
        ProcessSingleText(3, true, m_vecWords[2] == "open" ? 11 : 0, io_stRspMsg);
        break;
    }
}

std::string CVSceneCmdHandler::PlannedLegacyText()
{
    // A batch joins the texts as its parts' texts.
    std::string strText;
    for (const std::string& strSend : PlannedSends())
    {
        // Parts are joined with ";". PlannedSends already drops empty texts, so no empty part
        // appears, and a refused command gives an empty string.
        strText += (strText.empty() ? "" : ";") + strSend;
    }
    return strText;
}

std::vector<std::string> CVSceneCmdHandler::PlannedSends()
{
    std::string strWall;
    std::string strOverlay;
    const E_Form eForm = Form();
    VScene* pScene = nullptr;
    switch (eForm)
    {
    case kFormActive:
    case kFormChangeTx:
        pScene = FindVScene(m_vecWords[2]);
        if (pScene == nullptr || !LayoutTexts(*pScene, false, strWall, strOverlay))
        {
            return {};
        }
        break;
    case kFormUpdate:
        // These are the same checks, in the same order, that ProcessUpdate makes before it sends
        // anything.
        if (WordsBeforeJson(m_strCmd) < 4 || FindVScene(m_vecWords[2]) == nullptr ||
            !VScene::ResolveVSceneUpdate(m_strCmd, strWall, strOverlay, false))
        {
            return {};
        }
        break;
    case kFormLayoutUpdate:
        if (!VScene::ResolveVSceneLayoutUpdate(m_strCmd, strWall, strOverlay, false))
        {
            return {};
        }
        break;
    case kFormScreenTx:
    case kFormRxTx:
    case kFormWindowEdit:
    case kFormWindowTx:
        // Every single-text form names its scene at word 3. Its one text goes into strWall, so
        // strOverlay stays empty and only one send results.
        pScene = FindVScene(m_vecWords[3]);
        if (pScene == nullptr || !SingleText(*pScene, false, strWall))
        {
            return {};
        }
        break;
    default:
        return {};
    }
    // Sent one after the other.
    std::vector<std::string> vecSends;
    // The wall text comes before the overlay text, the same order in which the process methods
    // send them.
    for (std::string* pText : {&strWall, &strOverlay})
    {
        if (!pText->empty())
        {
            vecSends.push_back(std::move(*pText));
        }
    }
    return vecSends;
}

VScene* CVSceneCmdHandler::LookupScene(size_t i_uWord, bool i_bShort, T_RspMsg& io_stRspMsg) const
{
    // The caller must pass a word index that exists; the word counts checked in Form make sure of
    // this.
    VScene* pScene = FindVScene(m_vecWords[i_uWord]);
    if (pScene == nullptr)
    {
        io_stRspMsg.strRsp =
            (i_bShort ? std::string() : m_strCmd + " failure: ") + m_vecWords[i_uWord] + " does not exist";
    }
    return pScene;
}

void CVSceneCmdHandler::Send(const std::string& i_strText)
{
    ExeCommand(i_strText, 0, true);
}

Bool16 CVSceneCmdHandler::LayoutTexts(VScene& io_objScene, bool i_bApply, std::string& o_strWall,
                                      std::string& o_strOverlay)
{
    // i_bApply reaches only the source change: ResolveActiveCmd takes no such flag.
    return Form() == kFormActive
               ? io_objScene.ResolveActiveCmd(m_strCmd, o_strWall, o_strOverlay)
               : io_objScene.ResolveVSceneChangetx(m_strCmd, o_strWall, o_strOverlay, i_bApply);
}

Bool16 CVSceneCmdHandler::SingleText(VScene& io_objScene, bool i_bApply, std::string& o_strText)
{
    const std::string& strSub = m_vecWords[1];
    const std::string& strSub2 = m_vecWords[2];
    if (strSub2 == "changetx")
    {
        // Under "changetx", any word 1 other than "screen" or "rx" goes to the window change; Form
        // admits only "window" here.
        return strSub == "screen" ? io_objScene.ResolveVSceneScreenChangetx(m_strCmd, o_strText, i_bApply)
               : strSub == "rx"   ? io_objScene.ResolveVSceneRxChangetx(m_strCmd, o_strText, i_bApply)
                                  : io_objScene.ResolveVSceneWindowChangetx(m_strCmd, o_strText, i_bApply);
    }
    if (strSub2 == "open")
    {
        return io_objScene.ResolveVSceneWindowOpen(m_strCmd, o_strText, i_bApply);
    }
    if (strSub2 == "close")
    {
        return io_objScene.ResolveVSceneWindowClose(m_strCmd, o_strText, i_bApply);
    }
    if (strSub2 == "adjust")
    {
        return io_objScene.ResolveVscreenAdjust(m_strCmd, o_strText, i_bApply);
    }
    // Form admits only "move" by this point, so this is the last remaining edit.
    return io_objScene.ResolveVscreenMove(m_strCmd, o_strText, i_bApply);
}

void CVSceneCmdHandler::ProcessLayoutTexts(size_t i_uTxWord, T_RspMsg& io_stRspMsg)
{
    VScene* pScene = LookupScene(2, false, io_stRspMsg);
    if (pScene == nullptr)
    {
        return;
    }
    std::string strWall;
    std::string strOverlay;
    // A refusal returns with the default "unknown command" reply, and nothing is sent.
    if (!LayoutTexts(*pScene, true, strWall, strOverlay))
    {
        return;
    }
    Send(strWall);
    Send(strOverlay);
    io_stRspMsg.strRsp = m_strCmd + " success";
    if (i_uTxWord != 0)
    {
        io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, SInt32(i_uTxWord), SInt32(i_uTxWord) + 1);
    }
    // The configuration is marked changed only after both texts have been sent.
    m_bCfgChanged = 1;
}

void CVSceneCmdHandler::ProcessUpdate(bool i_bLayouts, T_RspMsg& io_stRspMsg)
{
    std::string strWall;
    std::string strOverlay;
    if (i_bLayouts)
    {
        if (!VScene::ResolveVSceneLayoutUpdate(m_strCmd, strWall, strOverlay))
        {
            return;
        }
        io_stRspMsg.strRsp = "vscene layout update success";
    }
    else
    {
        // A scene word and a layout word must come before the JSON.
        if (WordsBeforeJson(m_strCmd) < 4 || LookupScene(2, false, io_stRspMsg) == nullptr ||
            !VScene::ResolveVSceneUpdate(m_strCmd, strWall, strOverlay))
        {
            return;
        }
        // Whole, however long the names: a client looks for the success word at its end.
        io_stRspMsg.strRsp = "vscene update " + m_vecWords[2] + " " + m_vecWords[3] + " success";
    }
    Send(strWall);
    Send(strOverlay);
    m_bCfgChanged = 1;
}

void CVSceneCmdHandler::ProcessSingleText(size_t i_uSceneWord, bool i_bShort, size_t i_uTxWord,
                                          T_RspMsg& io_stRspMsg)
{
    VScene* pScene = LookupScene(i_uSceneWord, i_bShort, io_stRspMsg);
    if (pScene == nullptr)
    {
        return;
    }
    const std::string& strSub2 = m_vecWords[2];
    std::string strText;
    bool bDone = SingleText(*pScene, true, strText);
    io_stRspMsg.strRsp = m_strCmd + (bDone ? " success" : " failure");
    // A failed "open" still gets its display-name message; the other failures do not.
    if (i_uTxWord != 0 && (bDone || strSub2 == "open"))
    {
        io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, SInt32(i_uTxWord), SInt32(i_uTxWord) + 1);
    }
    if (!bDone)
    {
        return;
    }
    // Only a successful edit is sent and marks the configuration changed; a failure keeps the
    // "failure" reply.
    Send(strText);
    m_bCfgChanged = 1;
}
