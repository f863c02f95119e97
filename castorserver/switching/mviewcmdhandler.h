// Handler of the "mview" commands: multiview layouts and audio of multiview receivers, recorded on the
// receiver's device record and sent as "multiview set" commands; read back from the records.
#ifndef MVIEWCMDHANDLER_H
#define MVIEWCMDHANDLER_H

#include "cmdhandler.h"

class CMviewCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CMviewCmdHandler() override = default;

    // Every reply carries result code 2; set commands answer with the echo and " success" or " failure".
    void process(T_RspMsg& io_stRspMsg) override;
    // The "multiview set" texts a set command sends to a receiver that can show it now.
    std::string PlannedLegacyText() override;

  private:
    void SetLayout(T_RspMsg& io_stRspMsg);
    void SetAudio(T_RspMsg& io_stRspMsg);
};

// The texts of "mview set <rx> [tile|overlay] <src>[:x:y:w:h]...": the sources command, the mode
// command, the echo and the echo with display names; records the layout on the receiver. False when
// the command has fewer than four words or its third word names no device.
bool BuildMviewCommands(const std::string& i_strCmd, std::string& o_strSources, std::string& o_strMode,
                        std::string& o_strEcho, std::string& o_strDisplayEcho);

#endif
