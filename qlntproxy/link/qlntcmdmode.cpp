// The request "mode human" and its acknowledgement: compact or indented answers on this connection.
#include "qlntcmdmode.h"

#include "qlntcmdack.h"

CQlntCmdModeHandler::CQlntCmdModeHandler(const std::string& i_strArg)
{
    Init("mode human " + i_strArg);
}

CQlntCmdModeHandler::~CQlntCmdModeHandler() {}

bool CQlntCmdModeHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ProcessQlntAckRsp("CQlntCmdModeHandler", i_strLine);
}
