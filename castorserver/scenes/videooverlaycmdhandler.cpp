// Handler of the "video_overlay" commands: rewrites the device names and passes the text on to the
// device path; the reply repeats what was asked.
#include "videooverlaycmdhandler.h"

#include "devicenames.h"
#include "kxlog.h"

namespace
{
// Every word is passed on to the device path as typed, so no byte of the text may be ";" or a control
// byte (the "[" of JSON-carrying commands has no meaning here).
bool IsPlainOverlayText(const std::string& i_strCmd)
{
    for (unsigned char ch : i_strCmd)
    {
        if (ch == ';' || ch < 0x20 || ch == 0x7F)
        {
            return false;
        }
    }
    return true;
}
} // namespace

void CVideoOverlayCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CVideoOverlayCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() <= 2 || !IsPlainOverlayText(m_strCmd))
    {
        return;
    }
    const std::string& strSub = m_vecWords[1];
    if (strSub == "set" && m_vecWords.size() >= 5 && m_vecWords[2] == "-a")
    {
        ResolveOverlaySetEx(io_stRspMsg);
    }
    else if (strSub == "set" && m_vecWords.size() >= 5)
    {
        ResolveOverlaySet(io_stRspMsg);
    }
    else if (strSub == "apply")
    {
        ResolveOverlayApply(io_stRspMsg);
    }
    else if (strSub == "clear")
    {
        ResolveOverlayClear(io_stRspMsg);
    }
}

std::string CVideoOverlayCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() <= 2 || !IsPlainOverlayText(m_strCmd))
    {
        return std::string();
    }
    const std::string& strSub = m_vecWords[1];
    if (strSub == "set" && m_vecWords.size() >= 5)
    {
        // "set -a <x> <y> <rx> ..." names the receiver at word 4, "set <rx> ..." at word 2.
        SInt32 s32Rx = m_vecWords[2] == "-a" ? 4 : 2;
        return ToDevNames(ToDevNames(m_strCmd, s32Rx, s32Rx), s32Rx + 2, -1);
    }
    if (strSub == "apply" || strSub == "clear")
    {
        return ToDevNames(m_strCmd, 2, -1);
    }
    return std::string();
}

void CVideoOverlayCmdHandler::SendSet(size_t i_uRx, T_RspMsg& io_stRspMsg)
{
    ExeCommand(PlannedLegacyText(), 0, true);
    std::string strRsp = m_vecWords[i_uRx] + "'s video_overlay is set to";
    for (size_t i = i_uRx + 1; i < m_vecWords.size(); ++i)
    {
        strRsp += " " + m_vecWords[i];
    }
    io_stRspMsg.strRsp = strRsp;
}

void CVideoOverlayCmdHandler::ResolveOverlaySetEx(T_RspMsg& io_stRspMsg)
{
    SendSet(4, io_stRspMsg);
}

void CVideoOverlayCmdHandler::ResolveOverlaySet(T_RspMsg& io_stRspMsg)
{
    SendSet(2, io_stRspMsg);
}

void CVideoOverlayCmdHandler::ResolveOverlayApply(T_RspMsg& io_stRspMsg)
{
    ExeCommand(PlannedLegacyText(), 0, true);
    io_stRspMsg.strRsp = m_strCmd;
}

void CVideoOverlayCmdHandler::ResolveOverlayClear(T_RspMsg& io_stRspMsg)
{
    ResolveOverlayApply(io_stRspMsg);
}
