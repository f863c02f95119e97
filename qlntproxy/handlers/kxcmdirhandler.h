// The "infrared" command on chip-family devices: one quoted infrared code sent out of each named device.
#ifndef KXCMDIRHANDLER_H
#define KXCMDIRHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>

class CKXCmdIRHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdIRHandler() override = default;
    void process(std::string& o_strRsp) override;
};

#endif
