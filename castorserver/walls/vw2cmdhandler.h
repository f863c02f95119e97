// Handler of the "vw2" commands, which this server does not carry out.
#ifndef VW2CMDHANDLER_H
#define VW2CMDHANDLER_H

#include "cmdhandler.h"

class CVW2CmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CVW2CmdHandler() override = default;

    // Always "unknown command", result code 2.
    void process(T_RspMsg& io_stRspMsg) override;
};

#endif
