// "command <device> <command line>": runs on the legacy path; the device's answer is the reply.
#include "commandcmdhandler.h"

#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

void CCommandCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CCommandCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        io_stRspMsg.strRsp = "unknown command";
        return;
    }
    io_stRspMsg.strRsp = ExeCommand(PlannedLegacyText(), KXCMD_MODE_LEGACY, 1);
}

std::string CCommandCmdHandler::PlannedLegacyText()
{
    return m_vecWords.size() < 3 || !IsPlainCmdText() ? std::string() : ToDevNames(m_strCmd, 1, 1);
}
