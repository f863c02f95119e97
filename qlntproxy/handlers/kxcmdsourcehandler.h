// The "source" command on chip-family devices: reads and sets a transmitter's video input.
#ifndef KXCMDSOURCEHANDLER_H
#define KXCMDSOURCEHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>

class CKXCmdSourceHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdSourceHandler() override = default;
    void process(std::string& o_strRsp) override;
};

#endif
