// Handler of the "matrix" commands: switching receivers to transmitters for all signals or one signal,
// the bidirectional infrared and RS-232 links, and the read-back of the switching state.
#ifndef MATRIXCMDHANDLER_H
#define MATRIXCMDHANDLER_H

#include "cmdhandler.h"

class CMatrixCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CMatrixCmdHandler() override = default;

    // Every reply carries result code 2; set commands answer with the command as it came.
    void process(T_RspMsg& io_stRspMsg) override;
    // The device-name text a set command sends (the bidirectional forms: the accepted groups); empty
    // for the other forms.
    std::string PlannedLegacyText() override;
    // The bidirectional forms go to the chip-family path, the others are routed.
    int PlannedMode() override;

  private:
    // The texts of the two set forms with device names; empty when the command is too short.
    std::string SetAllText() const;
    std::string SetSignalText() const;
    void SetAll(T_RspMsg& io_stRspMsg);
    void SetSignal(T_RspMsg& io_stRspMsg, SInt32 i_s32Kind);
    void SetBidirectional(T_RspMsg& io_stRspMsg, SInt32 i_s32Kind);
    void SetBidirection(T_RspMsg& io_stRspMsg, SInt32 i_s32Kind);
    // Sends a set command through the router between the two "[@SWITCH@]" lines naming it.
    void SendSwitching(const std::string& i_strCmd, int i_s32Mode, const std::string& i_strWhat);
};

#endif
