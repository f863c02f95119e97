// The request "require quillon_api" and its acknowledgement: enables the API module of a version.
#include "qlntcmdrequire.h"

#include "qlntcmdack.h"

CQlntCmdRequireHandler::CQlntCmdRequireHandler(const std::string& i_strVersion)
{
    Init("require quillon_api " + i_strVersion);
}

CQlntCmdRequireHandler::~CQlntCmdRequireHandler() {}

bool CQlntCmdRequireHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ProcessQlntAckRsp("CQlntCmdRequireHandler", i_strLine);
}
