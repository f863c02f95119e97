// The request that reboots one chip-family device, and its acknowledgement.
#ifndef QLNTCMDREBOOT_H
#define QLNTCMDREBOOT_H

#include "qlntcmdhandler.h"

class CQlntCmdRebootHandler : public CQlntCmdHandler
{
  public:
    // A device id that is not twelve lower-case hex digits leaves the request empty (never sent).
    explicit CQlntCmdRebootHandler(const std::string& i_strDeviceId);
    ~CQlntCmdRebootHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

#endif
