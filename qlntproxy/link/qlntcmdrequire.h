// The request "require quillon_api" and its acknowledgement: enables the API module of a version.
#ifndef QLNTCMDREQUIRE_H
#define QLNTCMDREQUIRE_H

#include "qlntcmdhandler.h"

class CQlntCmdRequireHandler : public CQlntCmdHandler
{
  public:
    explicit CQlntCmdRequireHandler(const std::string& i_strVersion);
    ~CQlntCmdRequireHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

#endif
