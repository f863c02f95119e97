// The "canvas" rows: layout activation and source changes with their wall commands, and the layout
// list and JSON texts of the canvas store.
#include "canvascmdhandler.h"

#include "canvas.h"
#include "kxlog.h"
#include "mykxcmdlib.h"
#include "utf8text.h"

namespace
{
const char* const s_pszUnknown = "unknown command";

// The canvas store of the walls subsystem.
class CCanvasStore : public ICanvasStore
{
  public:
    // The store behind the handler by default; each method looks the canvas up by name on every
    // call, so a pointer from FindCanvas is never kept across calls.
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
    void ApplyChange(const std::string& i_strCanvas, const T_CanvasChange& i_stChange) override
    {
        if (CCanvas* pCanvas = FindCanvas(i_strCanvas))
        {
            pCanvas->Apply(i_stChange);
        }
    }
    // Apply runs on a copy of the stored canvas, so the store and its receivers stay as they were;
    // a canvas that does not exist gives the empty text.
    std::string PlanChange(const std::string& i_strCanvas, const T_CanvasChange& i_stChange) override
    {
        CCanvas* pCanvas = FindCanvas(i_strCanvas);
        if (pCanvas == nullptr)
        {
            return std::string();
        }
        CCanvas objCopy = *pCanvas;
        objCopy.Apply(i_stChange);
        return CanvasCommandsText(objCopy);
    }
    std::string BuildCommands(const std::string& i_strCanvas) override
    {
        CCanvas* pCanvas = FindCanvas(i_strCanvas);
        return pCanvas != nullptr ? BuildCanvasCommands(pCanvas) : std::string();
    }
};

CCanvasStore s_objCanvasStore;
// Points at the default store until SetCanvasStore replaces it; every row of process and
// PlannedLegacyText goes through this pointer.
ICanvasStore* s_pStore = &s_objCanvasStore;

} // namespace

void CCanvasCmdHandler::SetCanvasStore(ICanvasStore* i_pStore)
{
    // A null pointer falls back to the default store rather than leaving the pointer null.
    s_pStore = i_pStore != nullptr ? i_pStore : &s_objCanvasStore;
}

// Word 0 is not checked here; word 1 picks the row. Counts are exact only where later code indexes
// the words: "canvas active C L" needs 4, "canvas changetx C L S" needs 5 and "canvas window
// changetx C L W S" needs 7.
CCanvasCmdHandler::E_Form CCanvasCmdHandler::Form() const
{
    const size_t nWords = m_vecWords.size();
    if (nWords < 2 || !IsPlainCmdText())
    {
        return kFormNone;
    }
    const std::string& strSub = m_vecWords[1];
    if (nWords == 4 && strSub == "active")
    {
        return kFormActive;
    }
    // Any word count is accepted here; process refuses more than 3 words.
    if (strSub == "get" || strSub == "getjson")
    {
        return strSub == "get" ? kFormGet : kFormGetJson;
    }
    if (nWords >= 3 && strSub == "layout" && m_vecWords[2] == "getjson")
    {
        return kFormLayoutGetJson;
    }
    // The two source changes store the source word as typed: it must be a text the stored files carry.
    if (nWords == 5 && strSub == "changetx")
    {
        // The whole command text is checked, not just the source word, so any word that fails
        // IsPlainUtf8Text makes the row unknown.
        return IsPlainUtf8Text(m_strCmd) ? kFormChangeTx : kFormNone;
    }
    if (nWords == 7 && strSub == "window" && m_vecWords[2] == "changetx")
    {
        return IsPlainUtf8Text(m_strCmd) ? kFormWindowTx : kFormNone;
    }
    return kFormNone;
}

void CCanvasCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CCanvasCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // The reply starts as "unknown command", and the code stays 2 on every path; a form that
    // matches but has the wrong word count keeps this reply.
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = s_pszUnknown;
    const size_t nWords = m_vecWords.size();
    const E_Form eForm = Form();
    switch (eForm)
    {
    case kFormNone:
        break;
    case kFormGet:
        if (nWords <= 3)
        {
            // With three words, word 2 names the canvas; "canvas get" alone passes the empty name,
            // which lists every canvas.
            io_stRspMsg.strRsp =
                "canvas layout list:\r\n" + s_pStore->GetLayoutList(nWords == 3 ? m_vecWords[2] : "");
        }
        break;
    case kFormGetJson:
        if (nWords <= 3)
        {
            io_stRspMsg.strRsp =
                "canvas json string:\r\n" + s_pStore->GetJson(nWords == 3 ? m_vecWords[2] : "");
        }
        break;
    case kFormLayoutGetJson:
        if (nWords == 5)
        {
            io_stRspMsg.strRsp =
                "canvas layout json string:\r\n" + s_pStore->GetLayoutJson(m_vecWords[3], m_vecWords[4]);
        }
        break;
    case kFormActive:
    case kFormChangeTx:
    case kFormWindowTx:
        ChangeCanvas(io_stRspMsg, eForm);
        break;
    }
}

// Only the three change rows plan anything; FindChange gets no reply, so a missing canvas or
// layout just gives the empty text.
std::string CCanvasCmdHandler::PlannedLegacyText()
{
    std::string strCanvas;
    T_CanvasChange stChange;
    const E_Form eForm = Form();
    if ((eForm != kFormActive && eForm != kFormChangeTx && eForm != kFormWindowTx) ||
        !FindChange(eForm, strCanvas, stChange, nullptr))
    {
        return std::string();
    }
    return s_pStore->PlanChange(strCanvas, stChange);
}

bool CCanvasCmdHandler::FindChange(E_Form i_eForm, std::string& o_strCanvas, T_CanvasChange& o_stChange,
                                   T_RspMsg* io_pRspMsg) const
{
    // The window row has "changetx" at word 2, so its canvas name moves one word right: "canvas
    // window changetx C L W S" gives canvas word 3, layout 4, window 5, source 6.
    const size_t nFirst = i_eForm == kFormWindowTx ? 3 : 2;
    o_strCanvas = m_vecWords[nFirst];
    o_stChange.strLayout = m_vecWords[nFirst + 1];
    // The canvas is checked before the layout, so a row naming neither reports the canvas.
    if (!s_pStore->HasCanvas(o_strCanvas))
    {
        if (io_pRspMsg != nullptr)
        {
            io_pRspMsg->strRsp = o_strCanvas + " does not exist";
        }
        return false;
    }
    // A layout the canvas does not have changes nothing (the active windows stay as they are).
    if (!s_pStore->HasLayout(o_strCanvas, o_stChange.strLayout))
    {
        if (io_pRspMsg != nullptr)
        {
            io_pRspMsg->strRsp = o_stChange.strLayout + " does not exist";
        }
        return false;
    }
    switch (i_eForm)
    {
    case kFormChangeTx:
        o_stChange.eKind = T_CanvasChange::kChangeTx;
        o_stChange.strSource = m_vecWords[4];
        break;
    case kFormWindowTx:
        o_stChange.eKind = T_CanvasChange::kWindowTx;
        o_stChange.strWindow = m_vecWords[5];
        o_stChange.strSource = m_vecWords[6];
        break;
    default:
        o_stChange.eKind = T_CanvasChange::kActivate;
        break;
    }
    return true;
}

void CCanvasCmdHandler::ChangeCanvas(T_RspMsg& io_stRspMsg, E_Form i_eForm)
{
    std::string strCanvas;
    T_CanvasChange stChange;
    // On failure FindChange has already written the reply, and nothing is applied or sent.
    if (!FindChange(i_eForm, strCanvas, stChange, &io_stRspMsg))
    {
        return;
    }
    s_pStore->ApplyChange(strCanvas, stChange);
    // Commands are built only after the change is applied, because BuildCommands reads the
    // canvas's active windows.
    ExeCommand(s_pStore->BuildCommands(strCanvas), KXCMD_MODE_ROUTE, 1);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = m_strCmd + " success";
}
