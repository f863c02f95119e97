// Handler of the "vw" commands: simple video walls, their receivers, sources, bezel gap, stretch type
// and picture parameters, and the wall listings.
#ifndef VWCMDHANDLER_H
#define VWCMDHANDLER_H

#include "cmdhandler.h"

class CVWCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CVWCmdHandler() override = default;

    void process(T_RspMsg& io_stRspMsg) override;

  private:
    void ProcessAdd(T_RspMsg& io_stRspMsg);
    void ProcessAddLayout(T_RspMsg& io_stRspMsg);
    void ProcessAddPostion(T_RspMsg& io_stRspMsg);
    void ProcessRemove(T_RspMsg& io_stRspMsg);
    void ProcessRemoveMember(T_RspMsg& io_stRspMsg);
    void ProcessClear(T_RspMsg& io_stRspMsg);
    void ProcessChangeWallTx(T_RspMsg& io_stRspMsg);
    void ProcessChangeTx(T_RspMsg& io_stRspMsg);
    void ProcessBezelGap(T_RspMsg& io_stRspMsg);
    void ProcessStretch(T_RspMsg& io_stRspMsg);
    void ProcessPictureParam(T_RspMsg& io_stRspMsg);
    void ProcessGet(T_RspMsg& io_stRspMsg);
    void ProcessGetSource(T_RspMsg& io_stRspMsg);
};

#endif
