// Handler of the "scene" commands: activating, listing, applying, connecting and editing scenes.
#ifndef SCENECMDHANDLER_H
#define SCENECMDHANDLER_H

#include "cmdhandler.h"

class Scene;

class CSceneCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CSceneCmdHandler() override = default;

    void process(T_RspMsg& io_stRspMsg) override;
    // The wall and receiver texts of "active", "apply" and "connect", as the scenes would be realised.
    std::string PlannedLegacyText() override;

  private:
    enum E_Form
    {
        kFormNone,
        kFormActive,
        kFormGet,
        kFormApply,
        kFormConnect,
        kFormAutoApply,
        kFormBezelGap,
        kFormStretch,
        kFormSources,
        kFormChange,
    };
    // The form the words select (plain wall text only).
    E_Form Form() const;

    void ProcessSceneActive(T_RspMsg& io_stRspMsg);
    void ProcessSceneGet(T_RspMsg& io_stRspMsg);
    void ProcessSceneApply(T_RspMsg& io_stRspMsg);
    void ProcessSceneConnect(T_RspMsg& io_stRspMsg);
    void ProcessSceneAutoApply(T_RspMsg& io_stRspMsg);
    // "set <scene> bezelgap|stretch ...": the scene's wall edit of that word on the whole command.
    void ProcessSceneWallEdit(T_RspMsg& io_stRspMsg, bool (Scene::*i_pfnEdit)(const std::string& i_strCmd));
    void ProcessSceneSources(T_RspMsg& io_stRspMsg);
    void ProcessSceneChange(T_RspMsg& io_stRspMsg);
};

#endif
