// Handler of the "preset" command: saves, clears, reports and applies the matrix presets.
#ifndef PRESETCMDHANDLER_H
#define PRESETCMDHANDLER_H

#include "cmdhandler.h"

class CPreSetCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;
    // The "matrix set" text of "preset apply".
    std::string PlannedLegacyText() override;
};

#endif
