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
    // The text of a set, apply or clear: the receiver and the words two after it on as device names.
    std::string PlannedLegacyText() override;

  private:
    void ResolveOverlaySetEx(T_RspMsg& io_stRspMsg);
    void ResolveOverlaySet(T_RspMsg& io_stRspMsg);
    void ResolveOverlayApply(T_RspMsg& io_stRspMsg);
    void ResolveOverlayClear(T_RspMsg& io_stRspMsg);
    // Sends the planned text and replies "<receiver>'s video_overlay is set to" and the words after
    // the receiver (word i_uRx) as typed.
    void SendSet(size_t i_uRx, T_RspMsg& io_stRspMsg);
};

#endif
