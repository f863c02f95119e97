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
    // The wall and overlay texts of an activation, a source change, a window edit or an update, worked
    // out on copies of the layouts.
    std::string PlannedLegacyText() override;
    std::vector<std::string> PlannedSends() override;

  private:
    enum E_Form
    {
        kFormNone,
        kFormGet,
        kFormGetJson,
        kFormLayoutGetJson,
        kFormActive,
        kFormChangeTx,
        kFormUpdate,
        kFormLayoutUpdate,
        kFormScreenTx,
        kFormRxTx,
        kFormWindowEdit, // open, close, adjust, move
        kFormWindowTx,
    };
    // The form the words select (plain wall text only).
    E_Form Form() const;
    // The scene of the given word; else the reply names it (with the command unless i_bShort).
    VScene* LookupScene(size_t i_uWord, bool i_bShort, T_RspMsg& io_stRspMsg) const;
    void Send(const std::string& i_strText);
    // The texts of an activation or a source change of a layout (only worked out unless i_bApply).
    Bool16 LayoutTexts(VScene& io_objScene, bool i_bApply, std::string& o_strWall, std::string& o_strOverlay);
    // The scene operation of a screen, receiver or window form and its text.
    Bool16 SingleText(VScene& io_objScene, bool i_bApply, std::string& o_strText);
    void ProcessLayoutTexts(size_t i_uTxWord, T_RspMsg& io_stRspMsg);
    void ProcessUpdate(bool i_bLayouts, T_RspMsg& io_stRspMsg);
    void ProcessSingleText(size_t i_uSceneWord, bool i_bShort, size_t i_uTxWord, T_RspMsg& io_stRspMsg);
};

#endif
