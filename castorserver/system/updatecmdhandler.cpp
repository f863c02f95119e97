// "update ...": resolved to the devices' firmware-update commands and started on the chip-family path;
// progress comes later as "notify update" events.
#include "updatecmdhandler.h"

#include "devicenames.h"
#include "firmwareupdate.h"
#include "kxlog.h"

// Fewer than three words, or text that is not plain, gets "unknown command" with result 2.
// Otherwise the reply echoes the command with " processing" when ResolveUpdateCmd gives a device
// command, which ExeCommand then starts, or " fail" when it does not. Result 0 holds in both
// cases, and the shown text passes through ToDisplayNames.
void CUpdateCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CUpdateCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        io_stRspMsg.strRsp = "unknown command";
        io_stRspMsg.u32Result = 2;
        return;
    }
    io_stRspMsg.strRsp = m_strCmd;
    std::string strResolved;
    if (ResolveUpdateCmd(m_strCmd, strResolved))
    {
        io_stRspMsg.strRsp += " processing";
        ExeCommand(strResolved, 2, 1);
    }
    else
    {
        io_stRspMsg.strRsp += " fail";
    }
    io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 2, -1);
    io_stRspMsg.u32Result = 0;
}

// Same checks and resolution as process, so it is empty exactly when process would send nothing,
// and otherwise the text process hands to ExeCommand.
std::string CUpdateCmdHandler::PlannedLegacyText()
{
    std::string strResolved;
    if (m_vecWords.size() < 3 || !IsPlainCmdText() || !ResolveUpdateCmd(m_strCmd, strResolved))
    {
        return std::string();
    }
    return strResolved;
}
