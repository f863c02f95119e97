// The "canvas" rows: layout activation and source changes with their wall commands, and the layout
// list and JSON texts of the canvas store.
#include "canvascmdhandler.h"

#include "canvas.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

namespace
{
const char* const s_pszUnknown = "unknown command";

// The canvas store of the walls subsystem.
class CCanvasStore : public ICanvasStore
{
  public:
    bool HasCanvas(const std::string& i_strCanvas) override { return FindCanvas(i_strCanvas) != nullptr; }
    bool HasLayout(const std::string& i_strCanvas, const std::string& i_strLayout) override
    {
        CCanvas* pCanvas = FindCanvas(i_strCanvas);
        return pCanvas != nullptr && pCanvas->HasLayout(i_strLayout);
    }
    std::string GetLayoutList(const std::string& i_strCanvas) override
    {
        return GetCanvasLayoutList(i_strCanvas);
    }
    std::string GetJson(const std::string& i_strCanvas) override { return GetCanvasJsonString(i_strCanvas); }
    std::string GetLayoutJson(const std::string& i_strCanvas, const std::string& i_strLayout) override
    {
        return GetCanvasLayoutJsonString(i_strCanvas, i_strLayout);
    }
    void ActivateLayout(const std::string& i_strCanvas, const std::string& i_strLayout) override
    {
        if (CCanvas* pCanvas = FindCanvas(i_strCanvas))
        {
            pCanvas->ActivateLayout(i_strLayout);
        }
    }
    void ChangeLayoutTx(const std::string& i_strCanvas, const std::string& i_strLayout,
                        const std::string& i_strSource) override
    {
        if (CCanvas* pCanvas = FindCanvas(i_strCanvas))
        {
            pCanvas->ChangeLayoutTx(i_strLayout, i_strSource);
        }
    }
    void SetLayoutWindowTx(const std::string& i_strCanvas, const std::string& i_strLayout,
                           const std::string& i_strWindow, const std::string& i_strSource) override
    {
        if (CCanvas* pCanvas = FindCanvas(i_strCanvas))
        {
            pCanvas->SetLayoutWindowTx(i_strLayout, i_strWindow, i_strSource);
        }
    }
    std::string BuildCommands(const std::string& i_strCanvas) override
    {
        CCanvas* pCanvas = FindCanvas(i_strCanvas);
        return pCanvas != nullptr ? BuildCanvasCommands(pCanvas) : std::string();
    }
};

CCanvasStore s_objCanvasStore;
ICanvasStore* s_pStore = &s_objCanvasStore;

} // namespace

void CCanvasCmdHandler::SetCanvasStore(ICanvasStore* i_pStore)
{
    s_pStore = i_pStore != nullptr ? i_pStore : &s_objCanvasStore;
}

void CCanvasCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CCanvasCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = s_pszUnknown;
    const size_t nWords = m_vecWords.size();
    if (nWords < 2 || !IsPlainCmdText())
    {
        return;
    }
    const std::string& strSub = m_vecWords[1];
    if (nWords == 4 && strSub == "active")
    {
        ChangeCanvas(io_stRspMsg, kActivate);
    }
    else if (strSub == "get")
    {
        if (nWords <= 3)
        {
            io_stRspMsg.strRsp =
                "canvas layout list:\r\n" + s_pStore->GetLayoutList(nWords == 3 ? m_vecWords[2] : "");
        }
    }
    else if (strSub == "getjson")
    {
        if (nWords <= 3)
        {
            io_stRspMsg.strRsp =
                "canvas json string:\r\n" + s_pStore->GetJson(nWords == 3 ? m_vecWords[2] : "");
        }
    }
    else if (nWords >= 3 && strSub == "layout" && m_vecWords[2] == "getjson")
    {
        if (nWords == 5)
        {
            io_stRspMsg.strRsp =
                "canvas layout json string:\r\n" + s_pStore->GetLayoutJson(m_vecWords[3], m_vecWords[4]);
        }
    }
    else if (nWords == 5 && strSub == "changetx")
    {
        ChangeCanvas(io_stRspMsg, kChangeTx);
    }
    else if (nWords == 7 && strSub == "window" && m_vecWords[2] == "changetx")
    {
        ChangeCanvas(io_stRspMsg, kWindowTx);
    }
}

void CCanvasCmdHandler::ChangeCanvas(T_RspMsg& io_stRspMsg, E_Change i_eChange)
{
    const size_t nFirst = i_eChange == kWindowTx ? 3 : 2;
    const std::string& strCanvas = m_vecWords[nFirst];
    const std::string& strLayout = m_vecWords[nFirst + 1];
    if (!s_pStore->HasCanvas(strCanvas))
    {
        io_stRspMsg.strRsp = strCanvas + " does not exist";
        return;
    }
    // A layout the canvas does not have changes nothing (the active windows stay as they are).
    if (!s_pStore->HasLayout(strCanvas, strLayout))
    {
        io_stRspMsg.strRsp = strLayout + " does not exist";
        return;
    }
    switch (i_eChange)
    {
    case kActivate:
        s_pStore->ActivateLayout(strCanvas, strLayout);
        break;
    case kChangeTx:
        s_pStore->ChangeLayoutTx(strCanvas, strLayout, m_vecWords[4]);
        break;
    case kWindowTx:
        s_pStore->SetLayoutWindowTx(strCanvas, strLayout, m_vecWords[5], m_vecWords[6]);
        break;
    }
    ExeCommand(s_pStore->BuildCommands(strCanvas), KXCMD_MODE_ROUTE, 1);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
}
