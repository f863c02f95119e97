// Handler of the "vw" commands: simple video walls, their receivers, sources, bezel gap, stretch type
// and picture parameters, and the wall listings.
#ifndef VWCMDHANDLER_H
#define VWCMDHANDLER_H

#include "cmdhandler.h"

class CVideoWall;

class CVWCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CVWCmdHandler() override = default;

    void process(T_RspMsg& io_stRspMsg) override;
    // What an edit would send, worked out on a copy of the wall.
    std::string PlannedLegacyText() override;

  private:
    enum E_Form
    {
        kFormNone,
        kFormAdd,
        kFormAddLayout,
        kFormAddPosition,
        kFormRemove,
        kFormRemoveMember,
        kFormClear,
        kFormChangeWallTx,
        kFormChangeTx,
        kFormBezelGap,
        kFormStretch,
        kFormPictureParam,
        kFormGet,
        kFormGetSource,
    };
    // The form the words select (plain wall text only).
    E_Form Form() const;
    // The texts of a new layout, of a wall's source change and of the picture parameters.
    static std::string LayoutText(const CVideoWall& i_objWall);
    static std::string WallTxText(const CVideoWall& i_objWall);
    std::string PictureParamText() const;

    void ProcessAdd(T_RspMsg& io_stRspMsg);
    void ProcessAddLayout(T_RspMsg& io_stRspMsg);
    void ProcessAddPostion(T_RspMsg& io_stRspMsg);
    void ProcessRemove(T_RspMsg& io_stRspMsg);
    void ProcessRemoveMember(T_RspMsg& io_stRspMsg);
    void ProcessClear(T_RspMsg& io_stRspMsg);
    void ProcessChangeWallTx(T_RspMsg& io_stRspMsg);
    void ProcessChangeTx(T_RspMsg& io_stRspMsg);
    // "bezelgap" and "stretch": the wall's edit of that word, then its "vw" text to the receivers.
    using WallEdit = bool (CVideoWall::*)(const std::string& i_strCmd, std::string& o_strVwCmd,
                                          std::string& o_strReply);
    void ProcessWallEdit(T_RspMsg& io_stRspMsg, WallEdit i_pfnEdit);
    void ProcessPictureParam(T_RspMsg& io_stRspMsg);
    void ProcessGet(T_RspMsg& io_stRspMsg);
    void ProcessGetSource(T_RspMsg& io_stRspMsg);
};

#endif
