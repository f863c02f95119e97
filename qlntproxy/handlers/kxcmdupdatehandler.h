// The "update" command on chip-family devices: a firmware update of each named device from one file of
// the chip control server's firmware folder.
#ifndef KXCMDUPDATEHANDLER_H
#define KXCMDUPDATEHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>

class CKXCmdUpdateHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdUpdateHandler() override = default;
    void process(std::string& o_strRsp) override;
};

#endif
