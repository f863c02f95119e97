// Handler of the "zone" command: reports the zones.
#ifndef ZONECMDHANDLER_H
#define ZONECMDHANDLER_H

#include "cmdhandler.h"

class CZoneCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;

  private:
    void ProcessGet(T_RspMsg& io_stRspMsg);
};

#endif
