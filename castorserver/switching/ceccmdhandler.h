// Handler of "cec": CEC commands passed through to devices.
#ifndef CECCMDHANDLER_H
#define CECCMDHANDLER_H

#include "cmdhandler.h"

class CCecCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;
    // The text with device names, groups expanded.
    std::string PlannedLegacyText() override;
};

#endif
