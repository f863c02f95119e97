// The canvas store: display models and canvases, their stored forms and query texts, and the edge
// ratios and "vw canvas" texts of an active layout.
#include "canvas.h"

#include "OSMutex.h"
#include "device.h"
#include "device_matrix.h"
#include "devicestatusjson.h"
#include "storejson.h"
#include "utf8text.h"

#include <climits>

namespace
{
// The screen model list is reached only at start-up, on a project import and when the configuration is
// written, all on one thread; the canvas list has the store mutex.
std::vector<CScreenModel*> s_vecScreenModels;
// Owns every CCanvas it points to: ReadCanvasList allocates and appends them, and only
// ClearCanvases deletes them; each access below holds s_objCanvasMutex.
std::vector<CCanvas*> s_vecCanvases;
OSMutex s_objCanvasMutex;

// Project-form keys carry an "@" prefix and system-form keys do not, so "name" is looked up as
// "@name" when reading a project file and as "name" otherwise.
std::string Key(E_CanvasForm i_eForm, const char* i_pszKey)
{
    return i_eForm == kCanvasProjectForm ? std::string("@") + i_pszKey : std::string(i_pszKey);
}

void ReadNumber(const Json::Value& i_objValue, E_CanvasForm i_eForm, const char* i_pszKey, SInt32& o_s32Value)
{
    ReadJsonNumber(i_objValue, Key(i_eForm, i_pszKey).c_str(), o_s32Value);
}

void ReadText(const Json::Value& i_objValue, E_CanvasForm i_eForm, const char* i_pszKey,
              std::string& o_strValue)
{
    ReadJsonText(i_objValue, Key(i_eForm, i_pszKey).c_str(), o_strValue);
}

// The new element belongs to io_objDoc and is appended after any existing children of io_pParent,
// so items keep the order of the lists that write them; it is returned so the caller can set its
// attributes.
tinyxml2::XMLElement* AddChild(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent,
                               const char* i_pszName)
{
    tinyxml2::XMLElement* pElement = io_objDoc.NewElement(i_pszName);
    io_pParent->InsertEndChild(pElement);
    return pElement;
}

// The device a stored name finds, without creating one: a read-only query must leave the registry as
// it was.
CDevice* LookupDevice(const std::string& i_strName)
{
    return FindDevice(i_strName);
}

// Gives i_s64Position in ten-thousandths of i_s32Size, truncated toward zero: position 960 of size
// 1920 gives 9600000 / 1920 = 5000, and 1 of 3 gives 3333; a zero size gives 0 instead of dividing
// by zero.
SInt32 Ratio(SInt64 i_s64Position, SInt32 i_s32Size)
{
    if (i_s32Size == 0)
    {
        return 0;
    }
    // The product is taken in 64 bits, so a position near the 32-bit limit times 10000 cannot
    // overflow before the division.
    SInt64 s64Ratio = i_s64Position * 10000 / i_s32Size;
    // A result beyond the 32-bit range, possible only when the size is much smaller than the
    // position, is clamped to INT_MAX or INT_MIN.
    return SInt32(s64Ratio > INT_MAX ? INT_MAX : (s64Ratio < INT_MIN ? INT_MIN : s64Ratio));
}

// The screen model list is replaced, but canvases are appended to whatever s_vecCanvases already
// holds.
void ReadCanvasList(const Json::Value& i_objMember, E_CanvasForm i_eForm)
{
    ClearScreenModels();
    // Null entries are skipped, and a model whose brand reads as empty is deleted rather than
    // kept.
    for (const Json::Value& objModel : JsonArrayMember(i_objMember, "screenpro"))
    {
        if (objModel.isNull())
        {
            continue;
        }
        CScreenModel* pModel = new CScreenModel();
        pModel->Read(objModel, i_eForm);
        if (pModel->m_strBrand.empty())
        {
            delete pModel;
            continue;
        }
        s_vecScreenModels.push_back(pModel);
    }
    for (const Json::Value& objCanvas : JsonArrayMember(i_objMember, "item"))
    {
        if (objCanvas.isNull())
        {
            continue;
        }
        // The lock is held only while one canvas is built and appended, and is released at the end
        // of each iteration.
        OSMutexLocker objLocker(&s_objCanvasMutex);
        CCanvas* pCanvas = new CCanvas();
        pCanvas->Read(objCanvas, i_eForm);
        // Canvases are found by name, so one read without a name is deleted and never stored.
        if (pCanvas->m_strName.empty())
        {
            delete pCanvas;
            continue;
        }
        s_vecCanvases.push_back(pCanvas);
    }
}
} // namespace

// Display models.

void CScreenModel::Read(const Json::Value& i_objValue, E_CanvasForm i_eForm)
{
    // Every field is read under the key for i_eForm; "marginbotton" is the stored key as written
    // and must match ToJson and ToXml for a written file to read back.
    ReadText(i_objValue, i_eForm, "brand", m_strBrand);
    ReadText(i_objValue, i_eForm, "model", m_strModel);
    ReadNumber(i_objValue, i_eForm, "size", m_s32Size);
    ReadNumber(i_objValue, i_eForm, "width", m_s32Width);
    ReadNumber(i_objValue, i_eForm, "height", m_s32Height);
    ReadNumber(i_objValue, i_eForm, "margintop", m_s32MarginTop);
    ReadNumber(i_objValue, i_eForm, "marginbotton", m_s32MarginBotton);
    ReadNumber(i_objValue, i_eForm, "marginright", m_s32MarginRight);
    ReadNumber(i_objValue, i_eForm, "marginleft", m_s32MarginLeft);
}

// Keys are written without the "@" prefix whatever form was read, so this output reads back only
// as kCanvasSystemForm.
void CScreenModel::ToJson(Json::Value& o_objValue) const
{
    o_objValue["brand"] = m_strBrand;
    o_objValue["model"] = m_strModel;
    o_objValue["size"] = m_s32Size;
    o_objValue["width"] = m_s32Width;
    o_objValue["height"] = m_s32Height;
    o_objValue["margintop"] = m_s32MarginTop;
    o_objValue["marginbotton"] = m_s32MarginBotton;
    o_objValue["marginright"] = m_s32MarginRight;
    o_objValue["marginleft"] = m_s32MarginLeft;
}

void CScreenModel::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = AddChild(io_objDoc, io_pParent, "item");
    pItem->SetAttribute("brand", WithoutNul(m_strBrand).c_str());
    pItem->SetAttribute("model", WithoutNul(m_strModel).c_str());
    pItem->SetAttribute("size", m_s32Size);
    pItem->SetAttribute("width", m_s32Width);
    pItem->SetAttribute("height", m_s32Height);
    pItem->SetAttribute("margintop", m_s32MarginTop);
    pItem->SetAttribute("marginbotton", m_s32MarginBotton);
    pItem->SetAttribute("marginright", m_s32MarginRight);
    pItem->SetAttribute("marginleft", m_s32MarginLeft);
}

// Screens.

void CCanvasScreen::Read(const Json::Value& i_objValue, E_CanvasForm i_eForm)
{
    // Leaves the canvas size untouched; CCanvas::Read sets it with SetCanvasSize after this call,
    // and the ratio getters depend on it.
    ReadNumber(i_objValue, i_eForm, "tlh", m_s32Tlh);
    ReadNumber(i_objValue, i_eForm, "tlv", m_s32Tlv);
    ReadNumber(i_objValue, i_eForm, "brh", m_s32Brh);
    ReadNumber(i_objValue, i_eForm, "brv", m_s32Brv);
    ReadNumber(i_objValue, i_eForm, "rotate", m_s32Rotate);
    ReadNumber(i_objValue, i_eForm, "margintop", m_s32MarginTop);
    ReadNumber(i_objValue, i_eForm, "marginbotton", m_s32MarginBotton);
    ReadNumber(i_objValue, i_eForm, "marginleft", m_s32MarginLeft);
    ReadNumber(i_objValue, i_eForm, "marginright", m_s32MarginRight);
    ReadText(i_objValue, i_eForm, "tvtext", m_strTvText);
    ReadText(i_objValue, i_eForm, "rx", m_strRx);
}

void CCanvasScreen::ToJson(Json::Value& o_objValue) const
{
    o_objValue["tlh"] = m_s32Tlh;
    o_objValue["tlv"] = m_s32Tlv;
    o_objValue["brh"] = m_s32Brh;
    o_objValue["brv"] = m_s32Brv;
    o_objValue["rotate"] = m_s32Rotate;
    o_objValue["margintop"] = m_s32MarginTop;
    o_objValue["marginbotton"] = m_s32MarginBotton;
    o_objValue["marginleft"] = m_s32MarginLeft;
    o_objValue["marginright"] = m_s32MarginRight;
    o_objValue["tvtext"] = m_strTvText;
    o_objValue["rx"] = m_strRx;
}

// The receiver name m_strRx is resolved without creating a device; when none matches, aliasName
// and trueName are empty strings. Unlike ToJson, tvtext and rx are not written.
void CCanvasScreen::ToWebJson(Json::Value& o_objValue) const
{
    CDevice* pDevice = LookupDevice(m_strRx);
    o_objValue["aliasName"] = pDevice != nullptr ? pDevice->GetAliasName() : std::string();
    o_objValue["trueName"] = pDevice != nullptr ? pDevice->GetTrueName() : std::string();
    o_objValue["tlh"] = m_s32Tlh;
    o_objValue["tlv"] = m_s32Tlv;
    o_objValue["brh"] = m_s32Brh;
    o_objValue["brv"] = m_s32Brv;
    o_objValue["rotate"] = m_s32Rotate;
    o_objValue["margintop"] = m_s32MarginTop;
    o_objValue["marginbotton"] = m_s32MarginBotton;
    o_objValue["marginleft"] = m_s32MarginLeft;
    o_objValue["marginright"] = m_s32MarginRight;
}

void CCanvasScreen::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = AddChild(io_objDoc, io_pParent, "item");
    pItem->SetAttribute("tlh", m_s32Tlh);
    pItem->SetAttribute("tlv", m_s32Tlv);
    pItem->SetAttribute("brh", m_s32Brh);
    pItem->SetAttribute("brv", m_s32Brv);
    pItem->SetAttribute("rotate", m_s32Rotate);
    pItem->SetAttribute("margintop", m_s32MarginTop);
    pItem->SetAttribute("marginbotton", m_s32MarginBotton);
    pItem->SetAttribute("marginleft", m_s32MarginLeft);
    pItem->SetAttribute("marginright", m_s32MarginRight);
    pItem->SetAttribute("tvtext", WithoutNul(m_strTvText).c_str());
    pItem->SetAttribute("rx", WithoutNul(m_strRx).c_str());
}

// These sizes are the divisors of the four ratio getters; a zero size makes the matching ratios 0.
void CCanvasScreen::SetCanvasSize(SInt32 i_s32HSize, SInt32 i_s32VSize)
{
    m_s32CanvasHSize = i_s32HSize;
    m_s32CanvasVSize = i_s32VSize;
}

// Edges are numbered 0 left, 1 top, 2 right, 3 bottom. For rotate 90, edge 0 picks aMargins[1],
// the top margin; for rotate 270, edge 2 picks aMargins[(2 + 3) % 4] = aMargins[1]. Any other
// rotation returns false.
bool CCanvasScreen::EdgeMargin(int i_nEdge, SInt32& o_s32Margin) const
{
    // Margins in edge order left, top, right, bottom; each quarter turn moves them one edge on.
    const SInt32 aMargins[4] = {m_s32MarginLeft, m_s32MarginTop, m_s32MarginRight, m_s32MarginBotton};
    int nTurns;
    switch (m_s32Rotate)
    {
    case 0:
        nTurns = 0;
        break;
    case 90:
        nTurns = 1;
        break;
    case 180:
        nTurns = 2;
        break;
    case 270:
        nTurns = 3;
        break;
    default:
        return false;
    }
    // Callers pass only edges 0 to 3, so the index stays in 0 to 3.
    o_s32Margin = aMargins[(i_nEdge + nTurns) % 4];
    return true;
}

SInt32 CCanvasScreen::GetLeftRatio() const
{
    SInt32 s32Margin;
    // Left edge in ten-thousandths of the canvas width: tlh 0, margin 20, width 1920 gives 20 *
    // 10000 / 1920 = 104. A rotation outside the four quarter turns gives 0.
    return EdgeMargin(0, s32Margin) ? Ratio(SInt64(m_s32Tlh) + s32Margin, m_s32CanvasHSize) : 0;
}

SInt32 CCanvasScreen::GetTopRatio() const
{
    SInt32 s32Margin;
    // Top edge: tlv plus the top-facing margin, scaled by the canvas height.
    return EdgeMargin(1, s32Margin) ? Ratio(SInt64(m_s32Tlv) + s32Margin, m_s32CanvasVSize) : 0;
}

SInt32 CCanvasScreen::GetRightRatio() const
{
    SInt32 s32Margin;
    // The margin is subtracted on the far edges: brh 1920, margin 20, width 1920 gives 1900 *
    // 10000 / 1920 = 9895.
    return EdgeMargin(2, s32Margin) ? Ratio(SInt64(m_s32Brh) - s32Margin, m_s32CanvasHSize) : 0;
}

SInt32 CCanvasScreen::GetBottomRatio() const
{
    SInt32 s32Margin;
    // Bottom edge: brv minus the bottom-facing margin, scaled by the canvas height.
    return EdgeMargin(3, s32Margin) ? Ratio(SInt64(m_s32Brv) - s32Margin, m_s32CanvasVSize) : 0;
}

// Windows.

void CCanvasWindow::Read(const Json::Value& i_objValue, E_CanvasForm i_eForm)
{
    // Reads under the keys for i_eForm; tx holds the source name that SetWindowsTx and
    // CCanvas::SetLayoutWindowTx overwrite.
    ReadText(i_objValue, i_eForm, "name", m_strName);
    ReadText(i_objValue, i_eForm, "tx", m_strTx);
    ReadNumber(i_objValue, i_eForm, "layerseq", m_s32LayerSeq);
    ReadNumber(i_objValue, i_eForm, "hsize", m_s32HSize);
    ReadNumber(i_objValue, i_eForm, "vsize", m_s32VSize);
    ReadNumber(i_objValue, i_eForm, "hstart", m_s32HStart);
    ReadNumber(i_objValue, i_eForm, "vstart", m_s32VStart);
}

void CCanvasWindow::ToJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    o_objValue["tx"] = m_strTx;
    o_objValue["layerseq"] = m_s32LayerSeq;
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    o_objValue["hstart"] = m_s32HStart;
    o_objValue["vstart"] = m_s32VStart;
}

// tx is replaced by the matching device's true name, or the literal text "NULL" when no device has
// that name; stretchtype is always "stretch".
void CCanvasWindow::ToWebJson(Json::Value& o_objValue) const
{
    CDevice* pDevice = LookupDevice(m_strTx);
    o_objValue["tx"] = pDevice != nullptr ? pDevice->GetTrueName() : std::string("NULL");
    o_objValue["name"] = m_strName;
    o_objValue["layerseq"] = m_s32LayerSeq;
    o_objValue["hstart"] = m_s32HStart;
    o_objValue["vstart"] = m_s32VStart;
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    o_objValue["stretchtype"] = "stretch";
}

void CCanvasWindow::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = AddChild(io_objDoc, io_pParent, "item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("layerseq", m_s32LayerSeq);
    pItem->SetAttribute("hstart", m_s32HStart);
    pItem->SetAttribute("vstart", m_s32VStart);
    pItem->SetAttribute("hsize", m_s32HSize);
    pItem->SetAttribute("vsize", m_s32VSize);
    pItem->SetAttribute("tx", WithoutNul(m_strTx).c_str());
}

// Layouts.

void CCanvasLayout::Read(const Json::Value& i_objValue, E_CanvasForm i_eForm)
{
    // When "windows" is null the current window list is kept as it is, which for a newly built
    // layout means none.
    ReadText(i_objValue, i_eForm, "name", m_strName);
    ReadNumber(i_objValue, i_eForm, "layoutseq", m_s32LayoutSeq);
    const Json::Value& objWindows = JsonMember(i_objValue, "windows");
    if (objWindows.isNull())
    {
        return;
    }
    const Json::Value& objList = JsonArrayMember(i_objValue, "windows");
    // Replaces any earlier windows with default ones, then reads each in array order so indexes
    // match the stored list.
    m_vecWindows.assign(objList.size(), CCanvasWindow());
    for (Json::ArrayIndex i = 0; i < objList.size(); ++i)
    {
        m_vecWindows[i].Read(objList[i], i_eForm);
    }
}

void CCanvasLayout::ToJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layoutseq"] = m_s32LayoutSeq;
    // The member is reset to null before appending; appending turns it into an array, so a layout
    // without windows writes "windows" as null.
    Json::Value& objWindows = o_objValue["windows"];
    objWindows = Json::Value();
    for (const CCanvasWindow& objWindow : m_vecWindows)
    {
        objWindow.ToJson(objWindows.append(Json::Value()));
    }
}

void CCanvasLayout::ToWebJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layoutseq"] = m_s32LayoutSeq;
    // A fixed figure, not derived from how many windows the layout has.
    o_objValue["maxwindownum"] = 16;
    Json::Value& objWindows = o_objValue["windows"];
    objWindows = Json::Value();
    for (const CCanvasWindow& objWindow : m_vecWindows)
    {
        objWindow.ToWebJson(objWindows.append(Json::Value()));
    }
}

void CCanvasLayout::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = AddChild(io_objDoc, io_pParent, "item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("layoutseq", m_s32LayoutSeq);
    tinyxml2::XMLElement* pWindows = AddChild(io_objDoc, pItem, "windows");
    for (const CCanvasWindow& objWindow : m_vecWindows)
    {
        objWindow.ToXml(io_objDoc, pWindows);
    }
}

// Changes the stored layout, so the new source is also written by later ToJson and ToXml calls,
// not only by the active copy.
void CCanvasLayout::SetWindowsTx(const std::string& i_strTx)
{
    for (CCanvasWindow& objWindow : m_vecWindows)
    {
        objWindow.m_strTx = i_strTx;
    }
}

// Canvases.

CCanvas::CCanvas() : m_vecGroups(1) {}

// Each kind is routed to one of three handlers; each handler clears the active windows, and a kind
// not listed leaves the canvas unchanged.
void CCanvas::Apply(const T_CanvasChange& i_stChange)
{
    switch (i_stChange.eKind)
    {
    case T_CanvasChange::kActivate:
        ActivateLayout(i_stChange.strLayout);
        break;
    case T_CanvasChange::kChangeTx:
        ChangeLayoutTx(i_stChange.strLayout, i_stChange.strSource);
        break;
    case T_CanvasChange::kWindowTx:
        SetLayoutWindowTx(i_stChange.strLayout, i_stChange.strWindow, i_stChange.strSource);
        break;
    }
}

// Clearing first means an unknown layout name leaves no window active. The first layout with the
// name wins, and its windows are copied, so later changes to the layout leave the active set
// alone.
void CCanvas::ActivateLayout(const std::string& i_strLayout)
{
    m_vecActiveWindows.clear();
    for (const CCanvasLayout& objLayout : m_vecLayouts)
    {
        if (objLayout.m_strName == i_strLayout)
        {
            m_vecActiveWindows = objLayout.m_vecWindows;
            return;
        }
    }
}

// Sets the same source on every window of the first matching layout, then makes copies of all of
// them the active set; no match leaves the set empty.
void CCanvas::ChangeLayoutTx(const std::string& i_strLayout, const std::string& i_strTx)
{
    m_vecActiveWindows.clear();
    for (CCanvasLayout& objLayout : m_vecLayouts)
    {
        if (objLayout.m_strName == i_strLayout)
        {
            objLayout.SetWindowsTx(i_strTx);
            m_vecActiveWindows = objLayout.m_vecWindows;
            return;
        }
    }
}

// Only the changed window becomes active, which gives CanvasTexts the single active window it
// needs. Layouts with the name but no windows are skipped, and the search goes on to any later
// layout of the same name.
void CCanvas::SetLayoutWindowTx(const std::string& i_strLayout, const std::string& i_strWindow,
                                const std::string& i_strTx)
{
    m_vecActiveWindows.clear();
    for (CCanvasLayout& objLayout : m_vecLayouts)
    {
        if (objLayout.m_strName != i_strLayout || objLayout.m_vecWindows.empty())
        {
            continue;
        }
        // Older clients send any word as the window: then the first window changes.
        CCanvasWindow* pWindow = &objLayout.m_vecWindows.front();
        for (CCanvasWindow& objWindow : objLayout.m_vecWindows)
        {
            if (objWindow.m_strName == i_strWindow)
            {
                pWindow = &objWindow;
                break;
            }
        }
        pWindow->m_strTx = i_strTx;
        m_vecActiveWindows.push_back(*pWindow);
        return;
    }
}

// A linear scan by exact name; duplicates still answer true.
bool CCanvas::HasLayout(const std::string& i_strLayout) const
{
    for (const CCanvasLayout& objLayout : m_vecLayouts)
    {
        if (objLayout.m_strName == i_strLayout)
        {
            return true;
        }
    }
    return false;
}

// Canvas sizes are read before the screens so that each screen can be given them below.
void CCanvas::Read(const Json::Value& i_objValue, E_CanvasForm i_eForm)
{
    ReadText(i_objValue, i_eForm, "name", m_strName);
    ReadNumber(i_objValue, i_eForm, "scale", m_s32Scale);
    ReadNumber(i_objValue, i_eForm, "hsize", m_s32HSize);
    ReadNumber(i_objValue, i_eForm, "vsize", m_s32VSize);
    ReadNumber(i_objValue, i_eForm, "sequence", m_s32Sequence);
    for (const Json::Value& objScreen : JsonArrayMember(i_objValue, "devices"))
    {
        CCanvasScreen objNew;
        objNew.Read(objScreen, i_eForm);
        // When either canvas size is zero, every screen is dropped, so no ratio is computed
        // against an unsized canvas. Screens are appended to m_lstScreens, not replaced.
        if (m_s32HSize != 0 && m_s32VSize != 0)
        {
            objNew.SetCanvasSize(m_s32HSize, m_s32VSize);
            m_lstScreens.push_back(objNew);
        }
    }
    const Json::Value& objLayouts = JsonArrayMember(i_objValue, "layouts");
    // Layouts, unlike screens, replace the earlier list.
    m_vecLayouts.assign(objLayouts.size(), CCanvasLayout());
    for (Json::ArrayIndex i = 0; i < objLayouts.size(); ++i)
    {
        m_vecLayouts[i].Read(objLayouts[i], i_eForm);
    }
    // The group list is replaced by what ReadGroupList returns; the second argument is true only
    // for the project form.
    m_vecGroups = ReadGroupList(JsonMember(i_objValue, "group"), i_eForm == kCanvasProjectForm);
}

// With no screens or no layouts, "devices" or "layouts" stays null, because only append turns the
// member into an array.
void CCanvas::ToJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    o_objValue["sequence"] = m_s32Sequence;
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    o_objValue["scale"] = m_s32Scale;
    Json::Value& objDevices = o_objValue["devices"];
    for (const CCanvasScreen& objScreen : m_lstScreens)
    {
        objScreen.ToJson(objDevices.append(Json::Value()));
    }
    Json::Value& objLayouts = o_objValue["layouts"];
    for (const CCanvasLayout& objLayout : m_vecLayouts)
    {
        objLayout.ToJson(objLayouts.append(Json::Value()));
    }
    o_objValue["group"] = GroupsToJson(m_vecGroups);
}

// Screens go under "rxArray" with device names in place of rx; scale is not written.
void CCanvas::ToWebJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    o_objValue["sequence"] = m_s32Sequence;
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    Json::Value& objScreens = o_objValue["rxArray"];
    for (const CCanvasScreen& objScreen : m_lstScreens)
    {
        objScreen.ToWebJson(objScreens.append(Json::Value()));
    }
    Json::Value& objLayouts = o_objValue["layouts"];
    for (const CCanvasLayout& objLayout : m_vecLayouts)
    {
        objLayout.ToWebJson(objLayouts.append(Json::Value()));
    }
    o_objValue["group"] = GroupsToJson(m_vecGroups);
}

// The devices and layouts elements are always written, even when empty, and the groups follow them
// inside the same item.
void CCanvas::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = AddChild(io_objDoc, io_pParent, "item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("sequence", m_s32Sequence);
    pItem->SetAttribute("hsize", m_s32HSize);
    pItem->SetAttribute("vsize", m_s32VSize);
    pItem->SetAttribute("scale", m_s32Scale);
    tinyxml2::XMLElement* pDevices = AddChild(io_objDoc, pItem, "devices");
    for (const CCanvasScreen& objScreen : m_lstScreens)
    {
        objScreen.ToXml(io_objDoc, pDevices);
    }
    tinyxml2::XMLElement* pLayouts = AddChild(io_objDoc, pItem, "layouts");
    for (const CCanvasLayout& objLayout : m_vecLayouts)
    {
        objLayout.ToXml(io_objDoc, pLayouts);
    }
    WriteGroupsXml(m_vecGroups, io_objDoc, pItem);
}

// The store.

CCanvas* FindCanvas(const std::string& i_strName)
{
    OSMutexLocker objLocker(&s_objCanvasMutex);
    for (CCanvas* pCanvas : s_vecCanvases)
    {
        if (pCanvas->m_strName == i_strName)
        {
            return pCanvas;
        }
    }
    return nullptr;
}

// Deletes every canvas, so any pointer taken earlier from FindCanvas no longer points to a live
// canvas.
void ClearCanvases()
{
    OSMutexLocker objLocker(&s_objCanvasMutex);
    for (CCanvas* pCanvas : s_vecCanvases)
    {
        delete pCanvas;
    }
    s_vecCanvases.clear();
}

// Takes no lock; the model list is reached only from one thread, as noted above.
void ClearScreenModels()
{
    for (CScreenModel* pModel : s_vecScreenModels)
    {
        delete pModel;
    }
    s_vecScreenModels.clear();
}

// Reads the "@"-prefixed keys of a project file and replaces the screen models.
void LoadCanvasesFromProjectJson(const Json::Value& i_objMember)
{
    ReadCanvasList(i_objMember, kCanvasProjectForm);
}

// Reads the plain keys of the system configuration.
void LoadCanvasesFromSystemJson(const Json::Value& i_objMember)
{
    ReadCanvasList(i_objMember, kCanvasSystemForm);
}

// Both members are reset to empty arrays first, so an empty store writes [] rather than null or
// old entries. The models are written before the lock is taken, and the result is always true.
bool WriteCanvasesJson(Json::Value& o_objMember)
{
    Json::Value& objModels = o_objMember["screenpro"];
    objModels = Json::Value(Json::arrayValue);
    for (const CScreenModel* pModel : s_vecScreenModels)
    {
        pModel->ToJson(objModels.append(Json::Value()));
    }
    OSMutexLocker objLocker(&s_objCanvasMutex);
    Json::Value& objCanvases = o_objMember["item"];
    objCanvases = Json::Value(Json::arrayValue);
    for (const CCanvas* pCanvas : s_vecCanvases)
    {
        pCanvas->ToJson(objCanvases.append(Json::Value()));
    }
    return true;
}

// Writes one canvas element holding a screenpro list and an item list; the item element is created
// before the lock is taken.
void WriteCanvasesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent)
{
    tinyxml2::XMLElement* pCanvas = AddChild(io_objDoc, io_pParent, "canvas");
    tinyxml2::XMLElement* pModels = AddChild(io_objDoc, pCanvas, "screenpro");
    for (const CScreenModel* pModel : s_vecScreenModels)
    {
        pModel->ToXml(io_objDoc, pModels);
    }
    tinyxml2::XMLElement* pItems = AddChild(io_objDoc, pCanvas, "item");
    OSMutexLocker objLocker(&s_objCanvasMutex);
    for (const CCanvas* pItem : s_vecCanvases)
    {
        pItem->ToXml(io_objDoc, pItems);
    }
}

// One line per canvas, as the canvas name followed by its layout names and "\r\n": canvas A with
// layouts L1 and L2 gives "A L1 L2\r\n". An empty name lists every canvas.
std::string GetCanvasLayoutList(const std::string& i_strName)
{
    OSMutexLocker objLocker(&s_objCanvasMutex);
    std::string strList;
    for (const CCanvas* pCanvas : s_vecCanvases)
    {
        // The pointer comparison keeps only the first canvas with that name, so a later canvas
        // with a duplicate name is left out; an unknown name gives an empty string.
        if (!i_strName.empty() && pCanvas != FindCanvas(i_strName))
        {
            continue;
        }
        strList += pCanvas->m_strName;
        for (const CCanvasLayout& objLayout : pCanvas->m_vecLayouts)
        {
            strList += " " + objLayout.m_strName;
        }
        strList += "\r\n";
    }
    return strList;
}

std::string GetCanvasJsonString(const std::string& i_strName)
{
    OSMutexLocker objLocker(&s_objCanvasMutex);
    Json::Value objValue;
    // An empty name gives an array of all canvases, even when there are none.
    if (i_strName.empty())
    {
        objValue = Json::Value(Json::arrayValue);
        for (const CCanvas* pCanvas : s_vecCanvases)
        {
            pCanvas->ToWebJson(objValue.append(Json::Value()));
        }
    }
    else if (const CCanvas* pCanvas = FindCanvas(i_strName))
    {
        pCanvas->ToWebJson(objValue);
    }
    return IndentedJsonText(objValue);
}

std::string GetCanvasLayoutJsonString(const std::string& i_strCanvas, const std::string& i_strLayout)
{
    // An empty canvas name returns an empty string at once, without taking the lock or building
    // JSON.
    if (i_strCanvas.empty())
    {
        return std::string();
    }
    OSMutexLocker objLocker(&s_objCanvasMutex);
    Json::Value objValue;
    if (const CCanvas* pCanvas = FindCanvas(i_strCanvas))
    {
        for (const CCanvasLayout& objLayout : pCanvas->m_vecLayouts)
        {
            // Every layout with the name is written into the same value, so when names repeat, the
            // last match's fields and windows are what remain.
            if (objLayout.m_strName == i_strLayout)
            {
                objLayout.ToWebJson(objValue);
            }
        }
    }
    return IndentedJsonText(objValue);
}

namespace
{
// The "vw canvas" texts of the canvas's screens; with i_bRecord each receiver first takes the single
// active window's source.
std::string CanvasTexts(const CCanvas& i_objCanvas, bool i_bRecord)
{
    std::string strCmds;
    // Nothing is built unless exactly one window is active. That is the case after
    // SetLayoutWindowTx, or after the other two changes on a layout with a single window.
    if (i_objCanvas.m_vecActiveWindows.size() != 1)
    {
        return strCmds;
    }
    const std::string& strSource = i_objCanvas.m_vecActiveWindows.front().m_strTx;
    for (const CCanvasScreen& objScreen : i_objCanvas.m_lstScreens)
    {
        // A screen whose receiver name finds no device is skipped, and no separator is added for
        // it.
        CDevice* pRx = FindDevice(objScreen.m_strRx);
        if (pRx == nullptr)
        {
            continue;
        }
        if (i_bRecord)
        {
            // Records the active source on the receiver before its text is built; this happens
            // only on the BuildCanvasCommands path.
            pRx->SetTxName(strSource, 1);
        }
        // Texts are joined with ";" between them, with none before the first or after the last.
        if (!strCmds.empty())
        {
            strCmds += ";";
        }
        // Each screen's four edge ratios and its rotation are worked out from its own corners,
        // margins and canvas size.
        strCmds += BuildVwCanvasCommandFrom(pRx, strSource, objScreen.GetLeftRatio(), objScreen.GetTopRatio(),
                                            objScreen.GetRightRatio(), objScreen.GetBottomRatio(),
                                            objScreen.m_s32Rotate);
    }
    return strCmds;
}
} // namespace

std::string BuildCanvasCommands(CCanvas* i_pCanvas)
{
    // A null canvas gives an empty string; otherwise the texts are built and each found receiver's
    // source is recorded.
    return i_pCanvas != nullptr ? CanvasTexts(*i_pCanvas, true) : std::string();
}

std::string CanvasCommandsText(const CCanvas& i_objCanvas)
{
    // Builds the same texts as BuildCanvasCommands but leaves the receivers' recorded sources
    // unchanged.
    return CanvasTexts(i_objCanvas, false);
}
