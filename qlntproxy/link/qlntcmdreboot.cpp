// The request that reboots one chip-family device, and its acknowledgement.
#include "qlntcmdreboot.h"

#include "kxlog.h"
#include "qlntcmdack.h"

#include <cstdio>

CQlntCmdRebootHandler::CQlntCmdRebootHandler(const std::string& i_strDeviceId)
{
    // On refusal Init is never called, so the request text stays empty and is refused at send
    // time.
    if (!IsQlntDeviceId(i_strDeviceId))
    {
        LOG_ERROR("CQlntCmdRebootHandler refuses device id [%s]", i_strDeviceId.c_str());
        return;
    }
    // A valid id is twelve characters, so "reboot " plus the id is 19 characters and fits.
    char szReq[256];
    snprintf(szReq, sizeof(szReq), "reboot %s", i_strDeviceId.c_str());
    Init(szReq);
}

CQlntCmdRebootHandler::~CQlntCmdRebootHandler() {}

bool CQlntCmdRebootHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    return ProcessQlntAckRsp("CQlntCmdRebootHandler", i_strLine);
}
