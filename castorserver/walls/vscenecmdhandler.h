// Handler of the "vscene" commands: lists and JSON of the video-wall scenes, layout activation, source
// changes, window edits on overlay screens and layout replacements from JSON.
#ifndef VSCENECMDHANDLER_H
#define VSCENECMDHANDLER_H

#include "cmdhandler.h"

class VScene;

class CVSceneCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CVSceneCmdHandler() override = default;

    void process(T_RspMsg& io_stRspMsg) override;

  private:
    // The scene of the given word; else the reply names it (with the command unless i_bShort).
    VScene* LookupScene(size_t i_uWord, bool i_bShort, T_RspMsg& io_stRspMsg) const;
    void Send(const std::string& i_strText);
    void ProcessLayoutTexts(size_t i_uTxWord, T_RspMsg& io_stRspMsg);
    void ProcessUpdate(bool i_bLayouts, T_RspMsg& io_stRspMsg);
    void ProcessSingleText(size_t i_uSceneWord, bool i_bShort, size_t i_uTxWord, T_RspMsg& io_stRspMsg);
};

#endif
