// Handler of "audio": sets and reads the audio setting of a transmitter through the device path.
#ifndef AUDIOCMDHANDLER_H
#define AUDIOCMDHANDLER_H

#include "cmdhandler.h"

class CAudioCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // "audio set <transmitter> <value>", "audio get <transmitter>"; result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;
    // The text of "audio set" on a transmitter ("audio get" runs at once).
    std::string PlannedLegacyText() override;
};

#endif
