// The firmware update request of one chip-family device; a refused update is reported to the API
// clients as "failed".
#ifndef QLNTCMDUPDATE_H
#define QLNTCMDUPDATE_H

#include "qlntcmdhandler.h"

class CQlntCmdUpdateHandler : public CQlntCmdHandler
{
  public:
    // A device id that is not twelve lower-case hex digits, or a file name that is not a plain name,
    // leaves the request empty (never sent).
    CQlntCmdUpdateHandler(const std::string& i_strDeviceId, const std::string& i_strFile);
    ~CQlntCmdUpdateHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;

  private:
    std::string m_strDeviceId;
};

#endif
