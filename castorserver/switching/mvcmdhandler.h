// Handler of the "mv" commands: "mv set" passes a multiview layout to the devices, "mv get" reads the
// layouts back through the legacy path and names the sources, which the devices report by MAC address.
#ifndef MVCMDHANDLER_H
#define MVCMDHANDLER_H

#include "cmdhandler.h"

class CMVCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CMVCmdHandler() override = default;

    void process(T_RspMsg& io_stRspMsg) override;
    // The text of "mv set" (device names) or "mv get" (as typed).
    std::string PlannedLegacyText() override;

  private:
    // "mv set": the layout goes to the devices with device names; the echo drops the first two words.
    void Set(T_RspMsg& io_stRspMsg);
};

// The "mv get" answer of the device path for the API client: sources given by MAC address are named
// by true name (the returned text) and by display name (o_strMsg); every line ends with CR LF.
std::string ParseMvInfo(const std::string& i_strAnswer, std::string& o_strMsg);

#endif
