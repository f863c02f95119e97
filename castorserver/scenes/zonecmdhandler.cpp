// Handler of the "zone" command: "zone get" with or without zone names.
#include "zonecmdhandler.h"

#include "kxlog.h"
#include "videowall.h"
#include "zone.h"

void CZoneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CZoneCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    if (m_vecWords.size() <= 1)
    {
        io_stRspMsg.u32Result = 2;
        return;
    }
    io_stRspMsg.u32Result = 1;
    if (m_vecWords[1] != "get" || !IsPlainWallCmdText(m_strCmd))
    {
        return;
    }
    ProcessGet(io_stRspMsg);
}

void CZoneCmdHandler::ProcessGet(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CZoneCmdHandler ProcessGet:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = CZone::GetZone(m_strCmd);
    io_stRspMsg.u32Result = 0;
}
