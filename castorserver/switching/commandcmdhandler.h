// Handler of "command": a command line run on a legacy device, its answer as the reply.
#ifndef COMMANDCMDHANDLER_H
#define COMMANDCMDHANDLER_H

#include "cmdhandler.h"

class CCommandCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;
    // The command line with the device named by its device name.
    std::string PlannedLegacyText() override;
    // The whole line goes to the legacy path.
    int PlannedMode() override { return KXCMD_MODE_LEGACY; }
};

#endif
