// The queries of the chip-family devices: one device's (or all devices') description, the device
// list and the temperatures.
#ifndef QLNTCMDGET_H
#define QLNTCMDGET_H

#include "qlntcmdhandler.h"

class CQlntCmdGetDevHandler : public CQlntCmdHandler
{
  public:
    // A device id, or "ALL"; anything else leaves the request empty (never sent).
    explicit CQlntCmdGetDevHandler(const std::string& i_strDeviceId);
    ~CQlntCmdGetDevHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CQlntCmdGetListHandler : public CQlntCmdHandler
{
  public:
    CQlntCmdGetListHandler();
    ~CQlntCmdGetListHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CQlntCmdGetTemperatureHandler : public CQlntCmdHandler
{
  public:
    CQlntCmdGetTemperatureHandler();
    ~CQlntCmdGetTemperatureHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

#endif
