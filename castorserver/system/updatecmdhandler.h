// Handler of the "update" commands: firmware updates of devices on the chip-family path.
#ifndef UPDATECMDHANDLER_H
#define UPDATECMDHANDLER_H

#include "cmdhandler.h"

class CUpdateCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;
    // The update command of the named chip-family devices.
    std::string PlannedLegacyText() override;
    // Firmware updates go to the chip-family path.
    int PlannedMode() override { return KXCMD_MODE_QLNT; }
};

#endif
