// Handler of the "wscene2" commands: the words, texts and store of the second-kind window scenes.
#include "wscene2cmdhandler.h"

#include "wscene2.h"

namespace
{
// The second kind's words and store: window sub-commands take "window" as word 1. The lambda lets
// FindWScene2 serve as the table's look-up.
const T_WindowSceneKind s_stWScene2Kind = {
    "CWscene2CmdHandler",
    "window",
    "wscene2 list:\r\n",
    "wscene2 json string:\r\n",
    "wscene2 window source info:\r\n",
    "wscene2 apply success",
    "wscene2 update success",
    [](const std::string& i_strName) -> CWindowScene* { return FindWScene2(i_strName); },
    GetWScene2Names,
    GetWScene2sJsonText,
    ApplyWScene2sJson,
    UpdateWScene2sJson,
};
} // namespace

// Both constructors hand the same namespace-scope table to the base. The base keeps only a
// reference to it, so the table must outlive every handler.
CWscene2CmdHandler::CWscene2CmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink)
    : CWindowSceneCmdHandler(s_stWScene2Kind, i_stReqMsg, i_pSink)
{
}

CWscene2CmdHandler::CWscene2CmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink)
    : CWindowSceneCmdHandler(s_stWScene2Kind, i_strCmd, i_pSink)
{
}
