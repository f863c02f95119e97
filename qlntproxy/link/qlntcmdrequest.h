// Request-result handlers: the answers to "request %d" after a data event or a PROCESSING answer
// (RS-232, infrared and CEC data, firmware update progress, device descriptions, temperatures).
#ifndef QLNTCMDREQUEST_H
#define QLNTCMDREQUEST_H

#include "qlntcmdhandler.h"

#include <vector>

// "request %d" with the id.
std::string QlntRequestText(SInt32 i_s32ReqId);

// RS-232 data as the server escapes it: type 0 and the text itself when it holds no backslash,
// otherwise type 1 and the bytes as two-digit hex numbers separated by blanks. Always true.
bool ConvertRS232Data(const std::string& i_strData, SInt8& o_s8Type, std::string& o_strContent);

class CRequestRS232CmdHandler : public CQlntCmdHandler
{
  public:
    ~CRequestRS232CmdHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CRequestIRCmdHandler : public CQlntCmdHandler
{
  public:
    ~CRequestIRCmdHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CRequestCECCmdHandler : public CQlntCmdHandler
{
  public:
    ~CRequestCECCmdHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CRequestUpdateCmdHandler : public CQlntCmdHandler
{
  public:
    ~CRequestUpdateCmdHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CRequestDeviceCmdHandler : public CQlntCmdHandler
{
  public:
    ~CRequestDeviceCmdHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

class CRequestTemperatureCmdHandler : public CQlntCmdHandler
{
  public:
    ~CRequestTemperatureCmdHandler() override;
    bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply) override;
};

// The steps of one update progress element, in order: "processing %d" with the percentage
// (progress x 100 / total in 64 bits); at 100 or more "processing 100", "reboot" (the device's reboot
// request) and "success". Nothing for a total of 0 or less or a negative progress.
std::vector<std::string> QlntUpdateProgressSteps(SInt64 i_s64Progress, SInt64 i_s64Total);

#endif
