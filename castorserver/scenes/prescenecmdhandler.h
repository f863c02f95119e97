// Handler of the "prescene" command: edits, reports and applies the three preset scenes.
#ifndef PRESCENECMDHANDLER_H
#define PRESCENECMDHANDLER_H

#include "cmdhandler.h"

class CPreSceneCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;
    // The "matrix set" text of "prescene apply".
    std::string PlannedLegacyText() override;

  private:
    // "prescene get": all three, or those of the numbers given.
    void ProcessGet(T_RspMsg& io_stRspMsg);
    // The outcome of a set form: " success" after the change, else what was refused.
    std::string SetSource(SInt32 i_s32Number);
};

#endif
