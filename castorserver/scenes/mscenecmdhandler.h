// Handler of the "mscene" commands: lists and JSON of the multiview scenes, layout activation, window
// source and audio changes.
#ifndef MSCENECMDHANDLER_H
#define MSCENECMDHANDLER_H

#include "cmdhandler.h"

class MScene;

class CMSceneCmdHandler : public CCmdHandler
{
  public:
    CMSceneCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink) : CCmdHandler(i_stReqMsg, i_pSink) {}
    CMSceneCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink) : CCmdHandler(i_strCmd, i_pSink) {}

    void process(T_RspMsg& io_stRspMsg) override;
    // The receiver's audio text of "changeaudio".
    std::string PlannedLegacyText() override;

  private:
    typedef Bool16 (MScene::*PFN_Build)(const std::string&, std::string&);

    void ProcessActivation(T_RspMsg& io_stRspMsg, PFN_Build i_pfnBuild, bool i_bActive);
    void ProcessSetAudio(T_RspMsg& io_stRspMsg);
    void ProcessChangeAudio(T_RspMsg& io_stRspMsg);
};

#endif
