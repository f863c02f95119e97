// Handler of the "source" commands: select or read the input source of a transmitter.
#ifndef SOURCECMDHANDLER_H
#define SOURCECMDHANDLER_H

#include "cmdhandler.h"

class CSourceCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;
    // The text of "source set" on a known transmitter ("source get" runs at once).
    std::string PlannedLegacyText() override;
};

#endif
