// "serial <data> <devices>": the data part (up to the last double quote) passes unchanged, the device
// words after it become device names with groups expanded.
#include "serialcmdhandler.h"

#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

void CSerialCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CSerialCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        io_stRspMsg.strRsp = "unknown command";
        return;
    }
    ExeCommand(PlannedLegacyText(), KXCMD_MODE_ROUTE, 1);
    io_stRspMsg.strRsp = "serial command received:\r\n" + m_strCmd;
    // Words 0-2 of the reply are "serial", "command" and "received:\r\n" with the command's first word.
    io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 4, -1);
}

std::string CSerialCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        return std::string();
    }
    size_t nQuote = m_strCmd.rfind('"');
    if (nQuote == std::string::npos)
    {
        return ToDevNamesExpandGroups(m_strCmd, 1, -1);
    }
    return m_strCmd.substr(0, nQuote + 1) + " " + ToDevNamesExpandGroups(m_strCmd.substr(nQuote + 1), 0, -1);
}
