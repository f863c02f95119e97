// Chip-family link entry. Until the link is built it never becomes ready: nothing is connected and
// commands leave their reply unchanged.
#include "qlntcmd.h"

#include "kxlog.h"

namespace
{
CQlntCmd::T_DoHandler& DoHandler()
{
    static CQlntCmd::T_DoHandler* s_pHandler = new CQlntCmd::T_DoHandler();
    return *s_pHandler;
}
} // namespace

void CQlntCmd::Init(const std::string& i_strAddr, UInt16 i_u16Port)
{
    LOG_INFO("CQlntCmd Init <%s:%u>: chip-family link not built yet, not connecting", i_strAddr.c_str(),
             (UInt32)i_u16Port);
}

void CQlntCmd::Do(const std::string& i_strCmd, std::string& io_strReply)
{
    const T_DoHandler& fnHandler = DoHandler();
    if (fnHandler)
    {
        fnHandler(i_strCmd, io_strReply);
    }
}

void CQlntCmd::SetDoHandler(const T_DoHandler& i_fnHandler)
{
    DoHandler() = i_fnHandler;
}
