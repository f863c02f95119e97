// Handler of "canvas": activates canvas layouts, changes the sources of their windows and sends the
// resulting wall commands, and reads layout lists and JSON texts of canvases.
#ifndef CANVASCMDHANDLER_H
#define CANVASCMDHANDLER_H

#include "canvas.h"
#include "cmdhandler.h"

#include <string>

// The canvas store as the handler uses it.
class ICanvasStore
{
  public:
    virtual ~ICanvasStore() = default;
    virtual bool HasCanvas(const std::string& i_strCanvas) = 0;
    virtual bool HasLayout(const std::string& i_strCanvas, const std::string& i_strLayout) = 0;
    virtual std::string GetLayoutList(const std::string& i_strCanvas) = 0;
    virtual std::string GetJson(const std::string& i_strCanvas) = 0;
    virtual std::string GetLayoutJson(const std::string& i_strCanvas, const std::string& i_strLayout) = 0;
    virtual void ApplyChange(const std::string& i_strCanvas, const T_CanvasChange& i_stChange) = 0;
    // The texts BuildCommands gives after the change, worked out on a copy of the canvas: nothing
    // changes, no receiver is recorded.
    virtual std::string PlanChange(const std::string& i_strCanvas, const T_CanvasChange& i_stChange) = 0;
    // The "vw canvas" texts of the canvas, each receiver recorded with its source.
    virtual std::string BuildCommands(const std::string& i_strCanvas) = 0;
};

class CCanvasCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;
    // The "vw canvas" texts of an activation or source change.
    std::string PlannedLegacyText() override;

    // Test seam: the store the handlers use; null restores the canvas store. Set it before any
    // command runs.
    static void SetCanvasStore(ICanvasStore* i_pStore);

  private:
    enum E_Form
    {
        kFormNone,
        kFormActive,
        kFormGet,
        kFormGetJson,
        kFormLayoutGetJson,
        kFormChangeTx,
        kFormWindowTx,
    };
    // The row the words select (its further conditions not checked).
    E_Form Form() const;
    // The canvas and the change of a change row; false, with the reply when one is given, when the
    // canvas or the layout does not exist.
    bool FindChange(E_Form i_eForm, std::string& o_strCanvas, T_CanvasChange& o_stChange,
                    T_RspMsg* io_pRspMsg) const;
    void ChangeCanvas(T_RspMsg& io_stRspMsg, E_Form i_eForm);
};

#endif
