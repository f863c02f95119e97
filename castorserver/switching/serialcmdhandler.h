// Handler of "serial": RS-232 data passed through to devices.
#ifndef SERIALCMDHANDLER_H
#define SERIALCMDHANDLER_H

#include "cmdhandler.h"

class CSerialCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;
    // The data with the devices after it named by device names, groups expanded.
    std::string PlannedLegacyText() override;
};

#endif
