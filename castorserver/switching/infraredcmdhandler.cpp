// "infrared <code> <devices>": with a double quote the part after the last one names the devices;
// without one the command goes on exactly as received.
#include "infraredcmdhandler.h"

#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

void CInfraredCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CInfraredCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        io_stRspMsg.strRsp = "unknown command";
        return;
    }
    std::string strMsg = m_strCmd;
    size_t nQuote = m_strCmd.rfind('"');
    if (nQuote != std::string::npos)
    {
        strMsg = m_strCmd.substr(0, nQuote + 1) + " " + ToDisplayNames(m_strCmd.substr(nQuote + 1), 0, -1);
    }
    ExeCommand(PlannedLegacyText(), KXCMD_MODE_ROUTE, 1);
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = strMsg;
}

std::string CInfraredCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        return std::string();
    }
    size_t nQuote = m_strCmd.rfind('"');
    if (nQuote == std::string::npos)
    {
        return m_strCmd;
    }
    return m_strCmd.substr(0, nQuote + 1) + " " + ToDevNamesExpandGroups(m_strCmd.substr(nQuote + 1), 0, -1);
}
