// The "mscene" commands on chip-family receivers: scenes read from the project JSON, a layout
// activated or its sources changed, all scenes cleared.
#ifndef KXCMDMSCENEHANDLER_H
#define KXCMDMSCENEHANDLER_H

#include "kx2qlntcmdhandler.h"

class CKXCmdMSceneHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdMSceneHandler() override;
    void process(std::string& o_strRsp) override;

  private:
    void DoInit(std::string& o_strRsp);
    void DoActive(std::string& o_strRsp);
    void DoChange(std::string& o_strRsp);
    void DoChangeAll(std::string& o_strRsp);
    void DoClear(std::string& o_strRsp);
};

#endif
