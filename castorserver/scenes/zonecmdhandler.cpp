// Handler of the "zone" command: "zone get" with or without zone names.
#include "zonecmdhandler.h"

#include "kxlog.h"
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
    // The list stores and sends nothing: a word of any bytes is a name it does not find.
    if (m_vecWords[1] != "get")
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
