// Handler of the "config" commands: "config set ..." changes server settings, device records and
// device configuration; "config get ..." reads settings and device information.
#ifndef CONFIGCMDHANDLER_H
#define CONFIGCMDHANDLER_H

#include "cmdhandler.h"

class CConfigCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CConfigCmdHandler() override = default;

    // Replies carry result code 2 unless a row says otherwise.
    void process(T_RspMsg& io_stRspMsg) override;

  private:
    void ProcessSet(T_RspMsg& io_stRspMsg);
    void ProcessGet(T_RspMsg& io_stRspMsg);
    void GetDeviceList(T_RspMsg& io_stRspMsg);
};

#endif
