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
    // Measured whole, whatever family it names: the legacy path takes it in one datagram, and the
    // chip-family path takes its data in one request line (65,535 bytes with the device and port),
    // which a text longer than a datagram does not leave room for.
    int PlannedMode() override { return KXCMD_MODE_LEGACY; }
};

#endif
