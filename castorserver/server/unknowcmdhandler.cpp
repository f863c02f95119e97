// Handler of every command that no other handler takes.
#include "unknowcmdhandler.h"

#include "kxlog.h"

void CUnknowCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CUnknowCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 2;
}
