// Handler of "canvas": activates canvas layouts, changes the sources of their windows and sends the
// resulting wall commands, and reads layout lists and JSON texts of canvases.
#ifndef CANVASCMDHANDLER_H
#define CANVASCMDHANDLER_H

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
    virtual void ActivateLayout(const std::string& i_strCanvas, const std::string& i_strLayout) = 0;
    virtual void ChangeLayoutTx(const std::string& i_strCanvas, const std::string& i_strLayout,
                                const std::string& i_strSource) = 0;
    virtual void SetLayoutWindowTx(const std::string& i_strCanvas, const std::string& i_strLayout,
                                   const std::string& i_strWindow, const std::string& i_strSource) = 0;
    virtual std::string BuildCommands(const std::string& i_strCanvas) = 0;
};

class CCanvasCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    // Result code 2 in every case.
    void process(T_RspMsg& io_stRspMsg) override;

    // Test seam: the store the handlers use; null restores the canvas store. Set it before any
    // command runs.
    static void SetCanvasStore(ICanvasStore* i_pStore);

  private:
    enum E_Change
    {
        kActivate,
        kChangeTx,
        kWindowTx,
    };
    void ChangeCanvas(T_RspMsg& io_stRspMsg, E_Change i_eChange);
};

#endif
