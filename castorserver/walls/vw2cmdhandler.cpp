// Handler of the "vw2" commands: every one is answered "unknown command".
#include "vw2cmdhandler.h"

#include "kxlog.h"

void CVW2CmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CVW2CmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = "unknown command";
    io_stRspMsg.u32Result = 2;
}
