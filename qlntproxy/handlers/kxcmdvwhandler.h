// The "vw" commands on chip-family receivers: place in a video wall, the wall's source, bezel gap and
// stretch type.
#ifndef KXCMDVWHANDLER_H
#define KXCMDVWHANDLER_H

#include "kx2qlntcmdhandler.h"

class CKXCmdVWHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdVWHandler() override;
    void process(std::string& o_strRsp) override;

  private:
    void DoWallPosition(std::string& o_strRsp);
    void DoChange(std::string& o_strRsp);
    void DoBezelGap(std::string& o_strRsp);
    void DoStretch(std::string& o_strRsp);
};

#endif
