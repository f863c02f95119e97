// Handler of every command that no other handler takes: answers "unknown command".
#ifndef UNKNOWCMDHANDLER_H
#define UNKNOWCMDHANDLER_H

#include "cmdhandler.h"

class CUnknowCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Reply "unknown command" with result code 2.
    void process(T_RspMsg& io_stRspMsg) override;
};

#endif
