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
    // The texts of an activation or source change (worked out on a copy of the layout) and the
    // receiver's audio text of "changeaudio".
    std::string PlannedLegacyText() override;

  private:
    typedef Bool16 (MScene::*PFN_Build)(const std::string&, std::string&, bool);

    enum E_Form
    {
        kFormNone,
        kFormActive,
        kFormGet,
        kFormGetJson,
        kFormChange,
        kFormChangeAll,
        kFormSetAudio,
        kFormChangeAudio,
    };
    // The form the words select.
    E_Form Form() const;
    // The builder of an activation or change form.
    static PFN_Build Builder(E_Form i_eForm);
    // The text an activation or change sends: on the chip-family path the command with device names,
    // else the builder's text. False when the builder refuses.
    bool ActivationText(MScene& io_objScene, E_Form i_eForm, bool i_bApply, std::string& o_strText) const;
    // Words 3 on of "changeaudio", joined by blanks.
    std::string AudioWords() const;

    void ProcessActivation(T_RspMsg& io_stRspMsg, E_Form i_eForm);
    void ProcessSetAudio(T_RspMsg& io_stRspMsg);
    void ProcessChangeAudio(T_RspMsg& io_stRspMsg);
};

#endif
