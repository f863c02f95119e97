// "audio set" and "audio get" on transmitters; anything else, and any device that is not a
// transmitter, answers "unknown command" and sends nothing.
#include "audiocmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

namespace
{
bool IsTransmitterName(const std::string& i_strName)
{
    CDevice* pDevice = FindDevice(i_strName);
    return pDevice != nullptr && pDevice->IsTransmitter();
}
} // namespace

void CAudioCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CAudioCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = "unknown command";
    if (m_vecWords.size() < 3 || !IsPlainCmdText())
    {
        return;
    }
    if (m_vecWords[1] == "set")
    {
        if (m_vecWords.size() == 4 && IsTransmitterName(m_vecWords[2]))
        {
            ExeCommand(PlannedLegacyText(), KXCMD_MODE_ROUTE, 1);
            io_stRspMsg.strRsp = "set " + m_vecWords[2] + "'s audio to " + m_vecWords[3];
        }
    }
    else if (m_vecWords[1] == "get")
    {
        if (m_vecWords.size() == 3 && IsTransmitterName(m_vecWords[2]))
        {
            // The answer is the reply: the query runs now, also inside a batch.
            io_stRspMsg.strRsp =
                "audio information: " + ExeCommand(ToDevNames(m_strCmd, 2, -1), KXCMD_MODE_ROUTE, 0);
        }
    }
}

std::string CAudioCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() != 4 || m_vecWords[1] != "set" || !IsPlainCmdText() ||
        !IsTransmitterName(m_vecWords[2]))
    {
        return std::string();
    }
    return ToDevNames(m_strCmd, 2, 2);
}
