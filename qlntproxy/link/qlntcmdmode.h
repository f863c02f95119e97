// The request "mode human" and its acknowledgement: compact or indented answers on this connection.
#ifndef QLNTCMDMODE_H
#define QLNTCMDMODE_H

#include "qlntcmdhandler.h"

class CQlntCmdModeHandler : public CQlntCmdHandler
{
  public:
    explicit CQlntCmdModeHandler(const std::string& i_strArg);
    ~CQlntCmdModeHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

#endif
