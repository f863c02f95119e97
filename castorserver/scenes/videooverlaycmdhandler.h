// Handler of the "video_overlay" commands: receiver overlay layers set, applied and cleared by clients.
#ifndef VIDEOOVERLAYCMDHANDLER_H
#define VIDEOOVERLAYCMDHANDLER_H

#include "cmdhandler.h"

class CVideoOverlayCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CVideoOverlayCmdHandler() override = default;

    void process(T_RspMsg& io_stRspMsg) override;

  private:
    void ResolveOverlaySetEx(T_RspMsg& io_stRspMsg);
    void ResolveOverlaySet(T_RspMsg& io_stRspMsg);
    void ResolveOverlayApply(T_RspMsg& io_stRspMsg);
    void ResolveOverlayClear(T_RspMsg& io_stRspMsg);
    // Sends the text with the receiver (word i_uRx) and the words from i_uFrom on as device names, and
    // replies "<receiver>'s video_overlay is set to" and the words from i_uRx + 1 on as typed.
    void SendSet(size_t i_uRx, size_t i_uFrom, T_RspMsg& io_stRspMsg);
};

#endif
