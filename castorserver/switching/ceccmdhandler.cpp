// "cec <command> <devices>": the device words become device names with groups expanded.
#include "ceccmdhandler.h"

#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

void CCecCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CCecCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        io_stRspMsg.strRsp = "unknown command";
        return;
    }
    // PlannedLegacyText repeats the checks above and turns the device words into device names,
    // with groups expanded. What ExeCommand returns is dropped, and the reply echoes the command
    // as received.
    ExeCommand(PlannedLegacyText(), KXCMD_MODE_ROUTE, 1);
    io_stRspMsg.strRsp = m_strCmd;
    // strMsg names the same devices by display name.
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, -1);
}

std::string CCecCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        return std::string();
    }
    return ToDevNamesExpandGroups(m_strCmd, 2, -1);
}
