// Handler of the "wscene2" commands: the window scene command logic over the second-kind scene store.
#ifndef WSCENE2CMDHANDLER_H
#define WSCENE2CMDHANDLER_H

#include "wscenecmdhandler.h"

class CWscene2CmdHandler : public CWindowSceneCmdHandler
{
  public:
    CWscene2CmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink);
    CWscene2CmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink);
};

#endif
