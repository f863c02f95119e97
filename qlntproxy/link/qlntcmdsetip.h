// The request that sets a chip-family device's IP mode (DHCP or a manual address), and its
// acknowledgement.
#ifndef QLNTCMDSETIP_H
#define QLNTCMDSETIP_H

#include "qlntcmdhandler.h"

class CQlntCmdSetIpHandler : public CQlntCmdHandler
{
  public:
    CQlntCmdSetIpHandler();
    ~CQlntCmdSetIpHandler() override;
    // Each returns false, leaving the request empty (never sent), for a device id that is not twelve
    // lower-case hex digits or an address, mask or gateway that is not a dotted IPv4 address.
    bool SetDhcp(const std::string& i_strDeviceId);
    bool SetManual(const std::string& i_strDeviceId, const std::string& i_strAddr,
                   const std::string& i_strMask, const std::string& i_strGateway);
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

#endif
