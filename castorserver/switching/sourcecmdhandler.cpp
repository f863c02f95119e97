// "source set <tx> <source>" and "source get <tx>": carried out on transmitters only, through the
// device-family router.
#include "sourcecmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"

namespace
{
// The display name of a known transmitter, or false.
bool FindTransmitter(const std::string& i_strName, std::string& o_strDisplay)
{
    OSMutexLocker objLock(GetDeviceMutex());
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice == nullptr || !pDevice->IsTransmitter())
    {
        return false;
    }
    o_strDisplay = pDevice->GetDisplayName();
    return true;
}
} // namespace

void CSourceCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CSourceCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = "unknown command";
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        return;
    }
    const std::string& strOp = m_vecWords[1];
    std::string strDisplay;
    if (strOp == "set" && m_vecWords.size() == 4 && FindTransmitter(m_vecWords[2], strDisplay))
    {
        ExeCommand(PlannedLegacyText(), 0, 1);
        io_stRspMsg.strRsp = "set " + m_vecWords[2] + "'s source to " + m_vecWords[3];
        io_stRspMsg.strMsg = "set " + strDisplay + "'s source to " + m_vecWords[3];
    }
    else if (strOp == "get" && m_vecWords.size() == 3 && FindTransmitter(m_vecWords[2], strDisplay))
    {
        // A query: its answer is the reply, so it runs now, also inside a batch.
        std::string strAnswer = ExeCommand(ToDevNames(m_strCmd, 2, -1), 0, 0);
        io_stRspMsg.strRsp = strAnswer;
        io_stRspMsg.strMsg = ToDisplayNames(strAnswer, 2, 2);
    }
}

std::string CSourceCmdHandler::PlannedLegacyText()
{
    std::string strDisplay;
    if (m_vecWords.size() != 4 || m_vecWords[1] != "set" || !IsPlainCmdText() ||
        !FindTransmitter(m_vecWords[2], strDisplay))
    {
        return std::string();
    }
    return ToDevNames(m_strCmd, 2, -1);
}
