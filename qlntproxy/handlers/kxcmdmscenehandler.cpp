// The "mscene" handler: init, active, change, changeall and clear on the multiview scene list.
#include "kxcmdmscenehandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntmscene.h"
#include "qlntregistry.h"

namespace
{
const char* const kUnknownCommand = "unknown command";
}

CKXCmdMSceneHandler::~CKXCmdMSceneHandler() = default;

// Subcommands are told apart by word 1 and the word count; for example, "active" needs exactly
// four words and "clear" exactly three. Anything else keeps "unknown command".
void CKXCmdMSceneHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdMSceneHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = kUnknownCommand;
    // The words are split here when the caller has not split them yet.
    if (m_vecWords.empty())
    {
        SplitWords();
    }
    const size_t uCount = m_vecWords.size();
    const std::string strSub = uCount > 1 ? m_vecWords[1] : std::string();
    CQlntRegistryLock objLock;
    if (uCount > 2 && strSub == "init")
    {
        DoInit(o_strRsp);
    }
    else if (uCount == 4 && strSub == "active")
    {
        DoActive(o_strRsp);
    }
    else if (uCount > 5 && strSub == "change")
    {
        DoChange(o_strRsp);
    }
    else if (uCount == 5 && strSub == "changeall")
    {
        DoChangeAll(o_strRsp);
    }
    else if (uCount == 3 && strSub == "clear")
    {
        DoClear(o_strRsp);
    }
}

// The scene JSON runs from the first "[" to the last "]" inclusive. Without both brackets in that
// order, or when LoadQlntMScenes refuses the text, the reply stays "unknown command".
void CKXCmdMSceneHandler::DoInit(std::string& o_strRsp)
{
    const size_t uFirst = m_strCmd.find('[');
    const size_t uLast = m_strCmd.rfind(']');
    if (uFirst == std::string::npos || uLast == std::string::npos || uLast < uFirst)
    {
        return;
    }
    if (!LoadQlntMScenes(m_strCmd.substr(uFirst, uLast - uFirst + 1)))
    {
        return;
    }
    SetChanged();
    // Success echoes the whole command back with " success" appended.
    o_strRsp = m_strCmd + " success";
}

void CKXCmdMSceneHandler::DoActive(std::string& o_strRsp)
{
    CQlntMScene* pScene = FindQlntMScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        // Only "active" repeats the command in its failure text; "change" and "changeall" reply
        // with "<name> does not exist" alone.
        o_strRsp = m_strCmd + " failure: " + m_vecWords[2] + " does not exist";
        return;
    }
    // When Active returns false, nothing is marked changed and the reply stays "unknown command".
    if (pScene->Active(m_strCmd))
    {
        SetChanged();
        o_strRsp = m_strCmd + " success";
    }
}

void CKXCmdMSceneHandler::DoChange(std::string& o_strRsp)
{
    CQlntMScene* pScene = FindQlntMScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        o_strRsp = m_vecWords[2] + " does not exist";
        return;
    }
    if (pScene->Change(m_strCmd))
    {
        SetChanged();
        o_strRsp = m_strCmd + " success";
    }
}

void CKXCmdMSceneHandler::DoChangeAll(std::string& o_strRsp)
{
    CQlntMScene* pScene = FindQlntMScene(m_vecWords[2]);
    if (pScene == nullptr)
    {
        o_strRsp = m_vecWords[2] + " does not exist";
        return;
    }
    if (pScene->ChangeAll(m_strCmd))
    {
        SetChanged();
        o_strRsp = m_strCmd + " success";
    }
}

void CKXCmdMSceneHandler::DoClear(std::string& o_strRsp)
{
    // Word 2 is not read here, and clearing always succeeds.
    ClearQlntMScenes();
    SetChanged();
    o_strRsp = m_strCmd + " success";
}
