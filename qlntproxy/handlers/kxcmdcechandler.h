// The "cec" command on chip-family devices: CEC messages sent to the display attached to each named device.
#ifndef KXCMDCECHANDLER_H
#define KXCMDCECHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>

class CKXCmdCecHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdCecHandler() override = default;
    void process(std::string& o_strRsp) override;
};

#endif
