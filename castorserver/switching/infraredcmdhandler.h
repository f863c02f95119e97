// Handler of "infrared": infrared codes passed through to devices.
#ifndef INFRAREDCMDHANDLER_H
#define INFRAREDCMDHANDLER_H

#include "cmdhandler.h"

class CInfraredCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;
    // The text with the devices after the last double quote named by device name, groups expanded.
    std::string PlannedLegacyText() override;
};

#endif
