// Video-wall scenes and layouts: readers and writers of their stored forms, generated single-receiver
// screens, layout texts and source changes, the scene registry and the vscene command's client texts.
#include "vscene.h"

#include "OSMutex.h"
#include "commandplan.h"
#include "device.h"
#include "devicestatusjson.h"
#include "inlinejson.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "storejson.h"
#include "utf8text.h"
#include "visualscreen.h"

#include <cstdio>
#include <list>

namespace
{
// Counts null, an empty object and an empty array as empty; a string, number or boolean is never
// empty here, even an empty string.
bool IsEmptyElement(const Json::Value& i_objValue)
{
    return i_objValue.isNull() || ((i_objValue.isObject() || i_objValue.isArray()) && i_objValue.empty());
}

// The column count is taken from row 0 alone, and is 0 for a grid with no rows, so callers can
// size a matching grid without indexing into an empty vector.
size_t GridCols(const T_DeviceGrid& i_vecGrid)
{
    return i_vecGrid.empty() ? 0 : i_vecGrid[0].size();
}

// The name a stored device object gives: "trueName", replaced by "devName" when present.
std::string StoredDeviceName(const Json::Value& i_objValue)
{
    std::string strName;
    JsonText(i_objValue, "trueName", strName);
    JsonText(i_objValue, "devName", strName);
    return strName;
}

// An existing device is returned as is; FindOrCreateDevice with 0 is reached only when the name is
// not yet known, so a known device is never passed through it again.
CDevice* FindOrCreate(const std::string& i_strName)
{
    CDevice* pDevice = FindDevice(i_strName);
    return pDevice != nullptr ? pDevice : FindOrCreateDevice(i_strName, 0);
}

// Name form 0 is passed to the device as 1, and every other form is passed as 0.
Json::Value DeviceObject(const CDevice* i_pDevice, SInt32 i_s32NameForm)
{
    Json::Value objDevice;
    i_pDevice->ToJson(objDevice, i_s32NameForm == 0 ? 1 : 0);
    return objDevice;
}

// Parts of a text between separators; empty parts are dropped.
std::vector<std::string> SplitWords(const std::string& i_strText, char i_cSeparator)
{
    // Worked case with '|': "a||b|" gives {"a","b"}, because the empty parts between the two bars
    // and after the last bar are dropped; an empty text gives no words.
    std::vector<std::string> vecWords;
    size_t uPos = 0;
    // The <= lets the part after the last separator be taken: the missing separator is treated as
    // one just past the end.
    while (uPos <= i_strText.size())
    {
        size_t uEnd = i_strText.find(i_cSeparator, uPos);
        if (uEnd == std::string::npos)
        {
            uEnd = i_strText.size();
        }
        if (uEnd > uPos)
        {
            vecWords.push_back(i_strText.substr(uPos, uEnd - uPos));
        }
        // Stepping one past the separator ends the loop once uEnd is the text size, because uPos
        // then exceeds it.
        uPos = uEnd + 1;
    }
    return vecWords;
}

// Allocated with new and never deleted, so the mutex is never destroyed at exit, whatever order
// statics are torn down in.
OSMutex& s_mtxVScenes = *new OSMutex();
std::list<std::unique_ptr<VScene>>& VScenes()
{
    // Same never-deleted pattern as the mutex; the list is built on first call, and each scene in
    // it is owned by its unique_ptr.
    static std::list<std::unique_ptr<VScene>>& s_lstScenes = *new std::list<std::unique_ptr<VScene>>();
    return s_lstScenes;
}
} // namespace

// ---- VSceneLayout ----

VSceneLayout& VSceneLayout::operator=(const VSceneLayout& i_objOther)
{
    // Without this guard, clearing m_mapByName below would destroy the very screens about to be
    // copied.
    if (this == &i_objOther)
    {
        return *this;
    }
    m_strName = i_objOther.m_strName;
    m_u32LayoutSeq = i_objOther.m_u32LayoutSeq;
    m_u32MaxScreenSeq = i_objOther.m_u32MaxScreenSeq;
    m_vecReceivers = i_objOther.m_vecReceivers;
    m_vecSources = i_objOther.m_vecSources;
    // Both indexes are rebuilt rather than copied, because the pointers in m_mapBySeq must point
    // at this layout's own copies, not at the other layout's screens.
    m_mapByName.clear();
    m_mapBySeq.clear();
    for (const auto& stPair : i_objOther.m_mapByName)
    {
        std::unique_ptr<CCompositeScreen> pCopy(new CCompositeScreen(*stPair.second));
        CCompositeScreen* pScreen = pCopy.get();
        m_mapByName[stPair.first] = std::move(pCopy);
        // A screen gets a sequence entry only if it held that slot in the source; a screen whose
        // slot was taken by a later screen with the same number stays reachable by name only, as
        // in the source.
        auto itSeq = i_objOther.m_mapBySeq.find(pScreen->GetScreenSeq());
        if (itSeq != i_objOther.m_mapBySeq.end() && itSeq->second == stPair.second.get())
        {
            // The pointer is taken before the move above, because pCopy is empty afterwards.
            m_mapBySeq[pScreen->GetScreenSeq()] = pScreen;
        }
    }
    return *this;
}

void VSceneLayout::StoreScreen(std::unique_ptr<CCompositeScreen> i_pScreen)
{
    // The raw pointer is kept before the unique_ptr is moved into the name map, so it can still
    // index the sequence map and update the maximum.
    CCompositeScreen* pScreen = i_pScreen.get();
    auto itOld = m_mapByName.find(pScreen->GetName());
    if (itOld != m_mapByName.end())
    {
        // When a screen of the same name is replaced, its sequence entry is dropped only if that
        // entry still points at it, so another screen holding the same number is not unlinked by
        // mistake.
        auto itSeq = m_mapBySeq.find(itOld->second->GetScreenSeq());
        if (itSeq != m_mapBySeq.end() && itSeq->second == itOld->second.get())
        {
            m_mapBySeq.erase(itSeq);
        }
    }
    // The new screen takes its sequence slot even when a differently named screen held it; that
    // screen stays in the name map but leaves ScreensInOrder.
    m_mapBySeq[pScreen->GetScreenSeq()] = pScreen;
    m_mapByName[pScreen->GetName()] = std::move(i_pScreen);
    // m_u32MaxScreenSeq only grows, so a generated screen numbered max + 1 never collides with a
    // stored one.
    if (pScreen->GetScreenSeq() > m_u32MaxScreenSeq)
    {
        m_u32MaxScreenSeq = pScreen->GetScreenSeq();
    }
}

// Screens come out in ascending sequence number because std::map keeps its keys sorted; screens
// with no sequence entry are left out.
std::vector<CCompositeScreen*> VSceneLayout::ScreensInOrder() const
{
    std::vector<CCompositeScreen*> vecScreens;
    for (const auto& stPair : m_mapBySeq)
    {
        vecScreens.push_back(stPair.second);
    }
    return vecScreens;
}

Bool16 VSceneLayout::ParseProjectJson(const Json::Value& i_objValue, const T_DeviceGrid& i_vecSceneGrid)
{
    // A layout without a non-empty name is refused before any member but the name is touched.
    if (!JsonText(i_objValue, "@name", m_strName) || m_strName.empty())
    {
        return false;
    }
    std::string strText;
    if (JsonText(i_objValue, "@layoutseq", strText))
    {
        m_u32LayoutSeq = UInt32(ParseCmdNumber(strText));
    }
    // Sources get the same shape as the receiver grid, so that a source at [row][col] feeds the
    // receiver at the same position.
    m_vecReceivers = i_vecSceneGrid;
    m_vecSources.assign(i_vecSceneGrid.size(), std::vector<CDevice*>(GridCols(i_vecSceneGrid), nullptr));
    for (const Json::Value& objCell : JsonArrayMember(i_objValue, "devices"))
    {
        SInt32 s32Row = 0;
        SInt32 s32Col = 0;
        if (!ReadJsonNumber(objCell, "@pos_row", s32Row) || !ReadJsonNumber(objCell, "@pos_col", s32Col))
        {
            continue;
        }
        std::string strTx;
        // Cells without a tx text or outside the grid are skipped; the grid size was fixed by the
        // scene, not by this layout.
        if (!JsonText(objCell, "@tx", strTx) || s32Row < 0 || s32Col < 0 ||
            size_t(s32Row) >= m_vecSources.size() || size_t(s32Col) >= m_vecSources[s32Row].size())
        {
            continue;
        }
        // Only the first non-empty part is used. For example, "|TX1|TX2" sets the source named
        // TX1, and the break ignores TX2.
        for (const std::string& strPart : SplitWords(strTx, '|'))
        {
            m_vecSources[s32Row][s32Col] = FindOrCreateDevice(strPart, 0);
            break;
        }
    }
    for (const Json::Value& objScreen : JsonArrayMember(i_objValue, "compositescreens"))
    {
        std::unique_ptr<CCompositeScreen> pScreen(new CCompositeScreen());
        // A screen that fails to parse is dropped by its unique_ptr; the layout itself still
        // loads.
        if (!objScreen.isNull() && pScreen->ParseProjectJson(objScreen))
        {
            StoreScreen(std::move(pScreen));
        }
    }
    // Stored screens must all be in place before this call, so that generated screens cover only
    // the receivers they leave free.
    ClaimAndGenerate();
    return true;
}

Bool16 VSceneLayout::ParseSystemJson(const Json::Value& i_objValue, const T_DeviceGrid& i_vecSceneGrid)
{
    if (!JsonText(i_objValue, "name", m_strName) || m_strName.empty())
    {
        return false;
    }
    const Json::Value& objSeq = JsonMember(i_objValue, "layoutseq");
    // A layoutseq that is not an unsigned JSON number is ignored, and the previous value stays.
    if (objSeq.isUInt())
    {
        m_u32LayoutSeq = objSeq.asUInt();
    }
    m_vecReceivers = i_vecSceneGrid;
    m_vecSources.assign(i_vecSceneGrid.size(), std::vector<CDevice*>(GridCols(i_vecSceneGrid), nullptr));
    const Json::Value& objTx = JsonArrayMember(i_objValue, "txListArray");
    // A txListArray with more rows than the grid is ignored as a whole; the sources then stay
    // null, but the layout is still accepted.
    if (objTx.size() <= m_vecSources.size())
    {
        for (Json::ArrayIndex i = 0; i < objTx.size(); ++i)
        {
            const Json::Value& objRow = objTx[i];
            // A row that is not an array, or that is wider than the grid, is skipped on its own
            // while the other rows are still read.
            if (!objRow.isArray() || objRow.size() > GridCols(m_vecSources))
            {
                continue;
            }
            for (Json::ArrayIndex j = 0; j < objRow.size(); ++j)
            {
                if (IsEmptyElement(objRow[j]))
                {
                    continue;
                }
                // The first non-empty device object in a cell becomes its source; any later ones
                // are ignored because of the break.
                for (const Json::Value& objDevice : JsonArrayMember(objRow[j], "devices"))
                {
                    if (IsEmptyElement(objDevice))
                    {
                        continue;
                    }
                    m_vecSources[i][j] = FindOrCreate(StoredDeviceName(objDevice));
                    break;
                }
            }
        }
    }
    for (const Json::Value& objScreen : JsonArrayMember(i_objValue, "compositescreens"))
    {
        std::unique_ptr<CCompositeScreen> pScreen(new CCompositeScreen());
        if (!objScreen.isNull() && pScreen->ParseSystemJson(objScreen))
        {
            StoreScreen(std::move(pScreen));
        }
    }
    ClaimAndGenerate();
    return true;
}

void VSceneLayout::ClaimAndGenerate()
{
    // A working copy of the receiver grid. Each stored screen claims from it in sequence order,
    // and the cells still holding a receiver afterwards get a generated screen.
    T_DeviceGrid vecFree = m_vecReceivers;
    for (CCompositeScreen* pScreen : ScreensInOrder())
    {
        pScreen->ClaimCells(vecFree);
    }
    for (size_t i = 0; i < vecFree.size(); ++i)
    {
        for (size_t j = 0; j < vecFree[i].size(); ++j)
        {
            // Null cells are passed over, so a position with no receiver never gets a generated
            // screen.
            if (vecFree[i][j] == nullptr)
            {
                continue;
            }
            // The source at the same position is used when the source grid reaches that far;
            // otherwise the generated screen gets the text "NULL".
            CDevice* pSource =
                i < m_vecSources.size() && j < m_vecSources[i].size() ? m_vecSources[i][j] : nullptr;
            std::string strSource = pSource != nullptr ? pSource->GetTrueName() : "NULL";
            char szName[32];
            // For example, row 2, column 3 gives "RX_2_3"; two unsigned values and the fixed text
            // fit in 32 bytes.
            snprintf(szName, sizeof(szName), "RX_%u_%u", unsigned(i), unsigned(j));
            std::string strName = szName;
            // On a clash with a stored name, the name is repeated with a dash: "RX_2_3" becomes
            // "RX_2_3-RX_2_3", and it repeats again until the name is free.
            while (m_mapByName.count(strName) != 0)
            {
                strName = strName + "-" + strName;
            }
            std::unique_ptr<CCompositeScreen> pScreen(new CCompositeScreen());
            // Each generated screen is a 1x1 screen at (i, j) numbered max + 1. StoreScreen then
            // raises the maximum, so with a maximum of 4 the generated screens are numbered 5, 6
            // and so on in row-major order.
            pScreen->Init(strName, m_u32MaxScreenSeq + 1, UInt32(i), UInt32(j), 1, 1, strSource);
            // The new screen claims its own cell from vecFree, in the same way as the stored
            // screens did before.
            pScreen->ClaimCells(vecFree);
            StoreScreen(std::move(pScreen));
        }
    }
}

void VSceneLayout::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layoutseq"] = m_u32LayoutSeq;
    // compositescreens is written only when a screen has a sequence entry; txListArray below is
    // always written, even for an empty grid.
    if (!m_mapBySeq.empty())
    {
        Json::Value& objScreens = o_objValue["compositescreens"];
        for (CCompositeScreen* pScreen : ScreensInOrder())
        {
            Json::Value objScreen;
            pScreen->ToJson(objScreen, i_s32NameForm);
            objScreens.append(objScreen);
        }
    }
    Json::Value& objTx = o_objValue["txListArray"];
    objTx = Json::Value(Json::arrayValue);
    for (const std::vector<CDevice*>& vecRow : m_vecSources)
    {
        Json::Value objRow(Json::arrayValue);
        for (CDevice* pSource : vecRow)
        {
            Json::Value objCell;
            // Every cell gets a "devices" array, left empty when the cell has no source. This
            // matches what ParseSystemJson reads back through JsonArrayMember.
            objCell["devices"] = Json::Value(Json::arrayValue);
            if (pSource != nullptr)
            {
                objCell["devices"].append(DeviceObject(pSource, i_s32NameForm));
            }
            objRow.append(objCell);
        }
        objTx.append(objRow);
    }
}

void VSceneLayout::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("layoutseq", m_u32LayoutSeq);
    tinyxml2::XMLElement* pScreens = io_objDoc.NewElement("compositescreens");
    for (CCompositeScreen* pScreen : ScreensInOrder())
    {
        // Only user-defined screens go to XML; the generated RX_ screens are left out of it.
        if (pScreen->IsUserDefined())
        {
            pScreen->ToXml(io_objDoc, pScreens);
        }
    }
    pItem->InsertEndChild(pScreens);
    io_pParent->InsertEndChild(pItem);
}

CCompositeScreen* VSceneLayout::FindScreen(const std::string& i_strName) const
{
    auto it = m_mapByName.find(i_strName);
    return it == m_mapByName.end() ? nullptr : it->second.get();
}

// Each screen adds its vw text and then its matrix text. With screens A and B in sequence order
// the result is "vwA;mxA;vwB;mxB".
std::string VSceneLayout::BuildWallCommand() const
{
    std::string strText;
    for (CCompositeScreen* pScreen : ScreensInOrder())
    {
        if (!strText.empty())
        {
            strText += ";";
        }
        strText += pScreen->BuildVwCommand() + ";" + pScreen->BuildMatrixCommand();
    }
    return strText;
}

std::string VSceneLayout::BuildOverlayCommand() const
{
    std::string strText;
    for (CCompositeScreen* pScreen : ScreensInOrder())
    {
        // A ";" is added before every screen once the text is non-empty, including non-overlay
        // screens that add nothing. So overlay A, plain B and overlay C give "a;;c".
        if (!strText.empty())
        {
            strText += ";";
        }
        if (pScreen->IsOverlay())
        {
            strText += pScreen->BuildOverlayCommand();
        }
    }
    return strText;
}

void VSceneLayout::ChangeAllTx(const std::string& i_strName)
{
    // The name is resolved to the device's device name here, and unknown names become "NULL".
    // Every screen in the name map is changed, including screens with no sequence entry.
    CDevice* pDevice = FindDevice(i_strName);
    std::string strSource = pDevice != nullptr ? pDevice->GetDevName() : "NULL";
    for (auto& stPair : m_mapByName)
    {
        stPair.second->ChangeTx(strSource, m_vecSources);
    }
}

Bool16 VSceneLayout::ChangeScreenTx(const std::string& i_strScreen, const std::string& i_strName,
                                    std::string& o_strText)
{
    // i_strName goes to ChangeTx as given; the callers shown pass a name already resolved by
    // SourceName.
    CCompositeScreen* pScreen = FindScreen(i_strScreen);
    if (pScreen == nullptr)
    {
        return false;
    }
    pScreen->ChangeTx(i_strName, m_vecSources);
    o_strText = pScreen->BuildCommand();
    return true;
}

Bool16 VSceneLayout::ChangeRxTx(UInt32 i_u32Row, UInt32 i_u32Col, const std::string& i_strName,
                                std::string& o_strText)
{
    // The first generated screen, in name order, that covers the cell is changed; user-defined
    // screens are never chosen, even when they cover the cell.
    for (auto& stPair : m_mapByName)
    {
        CCompositeScreen* pScreen = stPair.second.get();
        if (!pScreen->IsUserDefined() && pScreen->Contains(i_u32Row, i_u32Col))
        {
            pScreen->ChangeTx(i_strName, m_vecSources);
            o_strText = pScreen->BuildCommand();
            return true;
        }
    }
    return false;
}

Bool16 VSceneLayout::ChangeWindowTx(const std::string& i_strScreen, const std::string& i_strWindow,
                                    const std::string& i_strName, std::string& o_strText)
{
    CCompositeScreen* pScreen = FindScreen(i_strScreen);
    // A missing screen and a refused window change both return false and leave o_strText
    // untouched.
    if (pScreen == nullptr || !pScreen->SetWindowTx(i_strWindow, i_strName))
    {
        return false;
    }
    o_strText = pScreen->BuildCommand();
    return true;
}

// ---- VScene ----

VScene::VScene() : m_vecGroups(1) {}

// Width and height must lie in 1..kMaxVScenePixels. Rows and columns may be 0 but not above
// kMaxWallCells, so an empty grid is accepted.
bool VScene::CheckSize(const char* i_pszReader) const
{
    if (m_s32Hsize < 1 || m_s32Vsize < 1 || m_s32Hsize > kMaxVScenePixels || m_s32Vsize > kMaxVScenePixels)
    {
        UNLESS_PLANNING(LOG_ERROR("VScene %s %s failed: hsize=%d, visze=%d", i_pszReader, m_strName.c_str(),
                                  m_s32Hsize, m_s32Vsize));
        return false;
    }
    if (m_s32Rows < 0 || m_s32Cols < 0 || m_s32Rows > kMaxWallCells || m_s32Cols > kMaxWallCells)
    {
        UNLESS_PLANNING(LOG_ERROR("VScene %s %s failed: %d*%d is larger than %d*%d", i_pszReader,
                                  m_strName.c_str(), m_s32Rows, m_s32Cols, kMaxWallCells, kMaxWallCells));
        return false;
    }
    return true;
}

Bool16 VScene::ParseProjectJson(const Json::Value& i_objValue)
{
    // Unlike a layout, a scene accepts an empty name here; only a missing "@name" refuses it.
    if (!JsonText(i_objValue, "@name", m_strName))
    {
        return false;
    }
    ReadJsonNumber(i_objValue, "@row_count", m_s32Rows);
    ReadJsonNumber(i_objValue, "@col_count", m_s32Cols);
    ReadJsonNumber(i_objValue, "@hsize", m_s32Hsize);
    ReadJsonNumber(i_objValue, "@vsize", m_s32Vsize);
    if (!CheckSize("ParseProjectJson"))
    {
        return false;
    }
    ReadJsonUnsigned(i_objValue, "@sequence", m_u32Sequence);
    // The group list is replaced as a whole; the true argument selects the project form of the
    // group reader.
    m_vecGroups = ReadGroupList(JsonMember(i_objValue, "group"), true);
    // Clearing before resizing makes sure no receiver from an earlier parse survives in the new
    // grid.
    m_vecReceivers.clear();
    ResizeGrid(m_vecReceivers, m_s32Rows, m_s32Cols);
    for (const Json::Value& objCell : JsonArrayMember(i_objValue, "devices"))
    {
        SInt32 s32Row = 0;
        SInt32 s32Col = 0;
        std::string strRx;
        if (!ReadJsonNumber(objCell, "@pos_row", s32Row) || !ReadJsonNumber(objCell, "@pos_col", s32Col) ||
            !JsonText(objCell, "@rx", strRx) || s32Row < 0 || s32Col < 0 || s32Row >= m_s32Rows ||
            s32Col >= m_s32Cols)
        {
            continue;
        }
        // The project form only references devices that already exist; an unknown rx name leaves
        // the cell null rather than creating a device.
        CDevice* pDevice = FindDevice(strRx);
        if (pDevice != nullptr)
        {
            m_vecReceivers[s32Row][s32Col] = pDevice;
        }
    }
    for (const Json::Value& objLayout : JsonArrayMember(i_objValue, "layouts"))
    {
        std::string strName;
        std::unique_ptr<VSceneLayout> pLayout(new VSceneLayout());
        // The outer name check makes a layout without "@name" skip the layout parse entirely.
        if (JsonText(objLayout, "@name", strName) && pLayout->ParseProjectJson(objLayout, m_vecReceivers))
        {
            // A later layout with the same name replaces the earlier one in the map.
            m_mapLayouts[pLayout->GetName()] = std::move(pLayout);
        }
    }
    UNLESS_PLANNING(LOG_INFO("VScene ParseProjectJson %s success", m_strName.c_str()));
    return true;
}

Bool16 VScene::ParseSystemJson(const Json::Value& i_objValue)
{
    if (!JsonText(i_objValue, "name", m_strName))
    {
        return false;
    }
    ReadJsonNumber(i_objValue, "n", m_s32Rows);
    ReadJsonNumber(i_objValue, "m", m_s32Cols);
    ReadJsonNumber(i_objValue, "hsize", m_s32Hsize);
    ReadJsonNumber(i_objValue, "vsize", m_s32Vsize);
    if (!CheckSize("ParseSystemJson"))
    {
        return false;
    }
    ReadJsonUnsigned(i_objValue, "sequence", m_u32Sequence);
    m_vecGroups = ReadGroupList(JsonMember(i_objValue, "group"), false);
    m_vecReceivers.clear();
    ResizeGrid(m_vecReceivers, m_s32Rows, m_s32Cols);
    const Json::Value& objRx = JsonArrayMember(i_objValue, "rxArray");
    // Unlike a layout's txListArray, an rxArray with more rows than the grid refuses the whole
    // scene.
    if (objRx.size() > m_vecReceivers.size())
    {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < objRx.size(); ++i)
    {
        const Json::Value& objRow = objRx[i];
        if (!objRow.isArray() || objRow.size() > Json::ArrayIndex(m_s32Cols))
        {
            continue;
        }
        for (Json::ArrayIndex j = 0; j < objRow.size(); ++j)
        {
            if (IsEmptyElement(objRow[j]))
            {
                continue;
            }
            // While a command is planned the update goes to a draft and the registry stays as it is.
            CDevice* pDevice = WritableDevice(FindOrCreate(StoredDeviceName(objRow[j])));
            if (pDevice != nullptr)
            {
                pDevice->ParseSystemJson(objRow[j]);
            }
            // The pointer is stored even when WritableDevice returned null, so the cell then
            // counts as having no receiver.
            m_vecReceivers[i][j] = pDevice;
        }
    }
    for (const Json::Value& objLayout : JsonArrayMember(i_objValue, "layouts"))
    {
        std::string strName;
        std::unique_ptr<VSceneLayout> pLayout(new VSceneLayout());
        // An empty layout name is refused here, before the layout parse runs.
        if (JsonText(objLayout, "name", strName) && !strName.empty() &&
            pLayout->ParseSystemJson(objLayout, m_vecReceivers))
        {
            m_mapLayouts[pLayout->GetName()] = std::move(pLayout);
        }
    }
    UNLESS_PLANNING(LOG_INFO("VScene ParseSystemJson %s success", m_strName.c_str()));
    return true;
}

void VScene::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["n"] = m_s32Rows;
    o_objValue["m"] = m_s32Cols;
    o_objValue["hsize"] = m_s32Hsize;
    o_objValue["vsize"] = m_s32Vsize;
    o_objValue["sequence"] = m_u32Sequence;
    if (!m_vecGroups.empty())
    {
        o_objValue["group"] = GroupsToJson(m_vecGroups);
    }
    Json::Value& objRx = o_objValue["rxArray"];
    objRx = Json::Value(Json::arrayValue);
    for (const std::vector<CDevice*>& vecRow : m_vecReceivers)
    {
        Json::Value objRow(Json::arrayValue);
        for (CDevice* pDevice : vecRow)
        {
            // An empty cell is written as JSON null, so the row keeps its full width and each
            // position stays aligned.
            objRow.append(pDevice != nullptr ? DeviceObject(pDevice, i_s32NameForm) : Json::Value());
        }
        objRx.append(objRow);
    }
    // layouts is written only when there is at least one; the XML writer below always writes a
    // "layouts" element.
    if (!m_mapLayouts.empty())
    {
        Json::Value& objLayouts = o_objValue["layouts"];
        for (const auto& stPair : m_mapLayouts)
        {
            Json::Value objLayout;
            stPair.second->ToJson(objLayout, i_s32NameForm);
            objLayouts.append(objLayout);
        }
    }
}

bool VScene::LayoutToJson(const std::string& i_strLayout, Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    VSceneLayout* pLayout = FindLayout(i_strLayout);
    if (pLayout == nullptr)
    {
        return false;
    }
    // The whole scene is written first, and its "layouts" member is then replaced by an array
    // holding only the named layout.
    ToJson(o_objValue, i_s32NameForm);
    Json::Value objLayout;
    pLayout->ToJson(objLayout, i_s32NameForm);
    o_objValue["layouts"] = Json::Value(Json::arrayValue);
    o_objValue["layouts"].append(objLayout);
    return true;
}

void VScene::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("row_count", m_s32Rows);
    pItem->SetAttribute("col_count", m_s32Cols);
    pItem->SetAttribute("hsize", m_s32Hsize);
    pItem->SetAttribute("vsize", m_s32Vsize);
    pItem->SetAttribute("sequence", m_u32Sequence);
    tinyxml2::XMLElement* pDevices = io_objDoc.NewElement("devices");
    for (size_t i = 0; i < m_vecReceivers.size(); ++i)
    {
        for (size_t j = 0; j < m_vecReceivers[i].size(); ++j)
        {
            if (m_vecReceivers[i][j] == nullptr)
            {
                continue;
            }
            tinyxml2::XMLElement* pCell = io_objDoc.NewElement("item");
            pCell->SetAttribute("pos_row", unsigned(i));
            pCell->SetAttribute("pos_col", unsigned(j));
            // Only occupied cells become XML items, each keyed by its position; the reader puts
            // them back at the same pos_row and pos_col.
            pCell->SetAttribute("rx", WithoutNul(m_vecReceivers[i][j]->GetDevName()).c_str());
            pDevices->InsertEndChild(pCell);
        }
    }
    pItem->InsertEndChild(pDevices);
    tinyxml2::XMLElement* pLayouts = io_objDoc.NewElement("layouts");
    for (const auto& stPair : m_mapLayouts)
    {
        stPair.second->ToXml(io_objDoc, pLayouts);
    }
    pItem->InsertEndChild(pLayouts);
    WriteGroupsXml(m_vecGroups, io_objDoc, pItem);
    io_pParent->InsertEndChild(pItem);
}

VSceneLayout* VScene::FindLayout(const std::string& i_strName) const
{
    auto it = m_mapLayouts.find(i_strName);
    return it == m_mapLayouts.end() ? nullptr : it->second.get();
}

Bool16 VScene::RemoveLayout(const std::string& i_strName)
{
    return m_mapLayouts.erase(i_strName) != 0;
}

void VScene::AddLayoutCopy(const VSceneLayout& i_objLayout)
{
    // reset replaces any layout stored under the same name, so a remove before this call is not
    // required for correctness.
    m_mapLayouts[i_objLayout.GetName()].reset(new VSceneLayout(i_objLayout));
}

VSceneLayout* VScene::GetSingleLayout() const
{
    // The result is null unless exactly one layout is stored, so an ambiguous layout update is
    // skipped.
    return m_mapLayouts.size() == 1 ? m_mapLayouts.begin()->second.get() : nullptr;
}

std::vector<std::string> VScene::LayoutNames() const
{
    std::vector<std::string> vecNames;
    for (const auto& stPair : m_mapLayouts)
    {
        vecNames.push_back(stPair.first);
    }
    return vecNames;
}

// ---- registry ----

namespace
{
// i_fnParse is a pointer to a VScene member, so one loop serves both stored forms.
template <class T> void LoadVScenes(const Json::Value& i_objArray, T i_fnParse)
{
    if (!i_objArray.isArray())
    {
        return;
    }
    for (const Json::Value& objElement : i_objArray)
    {
        if (objElement.isNull())
        {
            continue;
        }
        std::unique_ptr<VScene> pScene(new VScene());
        // The lock is taken only to append, so parsing runs without holding it. A scene that fails
        // to parse is freed by its unique_ptr, and scenes with duplicate names are all kept.
        if ((pScene.get()->*i_fnParse)(objElement))
        {
            OSMutexLocker objLocker(&s_mtxVScenes);
            VScenes().push_back(std::move(pScene));
        }
    }
}

std::string SceneLine(const VScene& i_objScene)
{
    std::string strLine = i_objScene.GetName();
    for (const std::string& strLayout : i_objScene.LayoutNames())
    {
        strLine += " " + strLayout;
    }
    // For example, scene W with layouts L1 and L2 gives "W L1 L2\r\n".
    return strLine + "\r\n";
}
} // namespace

void LoadVScenesFromProjectJson(const Json::Value& i_objArray)
{
    LoadVScenes(i_objArray, &VScene::ParseProjectJson);
}

void LoadVScenesFromSystemJson(const Json::Value& i_objArray)
{
    LoadVScenes(i_objArray, &VScene::ParseSystemJson);
}

// Scenes are searched in load order, so with duplicate names the first one loaded wins.
VScene* FindVScene(const std::string& i_strName)
{
    OSMutexLocker objLocker(&s_mtxVScenes);
    for (const std::unique_ptr<VScene>& pScene : VScenes())
    {
        if (pScene->GetName() == i_strName)
        {
            return pScene.get();
        }
    }
    return nullptr;
}

void ClearVScenes()
{
    OSMutexLocker objLocker(&s_mtxVScenes);
    VScenes().clear();
}

bool WriteVScenesJson(Json::Value& o_objArray)
{
    OSMutexLocker objLocker(&s_mtxVScenes);
    o_objArray = Json::Value(Json::arrayValue);
    for (const std::unique_ptr<VScene>& pScene : VScenes())
    {
        Json::Value objScene;
        // The registry is always written with name form 0, whatever form a client asks for.
        pScene->ToJson(objScene, 0);
        o_objArray.append(objScene);
    }
    return true;
}

void WriteVScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    OSMutexLocker objLocker(&s_mtxVScenes);
    tinyxml2::XMLElement* pWalls = io_objDoc.NewElement("videowalls");
    for (const std::unique_ptr<VScene>& pScene : VScenes())
    {
        pScene->ToXml(io_objDoc, pWalls);
    }
    io_pRoot->InsertEndChild(pWalls);
}

std::string BuildVSceneList(const std::string& i_strCmd)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    std::string strText;
    // The first two words are the command words. With exactly two, every scene is listed; with
    // more, only the named scenes are listed, unknown names are skipped, and a name given twice is
    // listed twice.
    if (vecWords.size() == 2)
    {
        for (const std::unique_ptr<VScene>& pScene : VScenes())
        {
            strText += SceneLine(*pScene);
        }
    }
    for (size_t i = 2; i < vecWords.size(); ++i)
    {
        VScene* pScene = FindVScene(vecWords[i]);
        if (pScene != nullptr)
        {
            strText += SceneLine(*pScene);
        }
    }
    return strText;
}

std::string BuildVSceneJson(const std::string& i_strCmd, SInt32 i_s32NameForm)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    if (vecWords.size() < 2)
    {
        return "";
    }
    Json::Value objArray(Json::arrayValue);
    if (vecWords.size() == 2)
    {
        for (const std::unique_ptr<VScene>& pScene : VScenes())
        {
            Json::Value objScene;
            pScene->ToJson(objScene, i_s32NameForm);
            objArray.append(objScene);
        }
    }
    else
    {
        // The array is sized for every requested name and filled from the front. A name that is
        // not found leaves a trailing null, so asking for A, X and B, where X is unknown, gives A,
        // B and then null.
        objArray.resize(Json::ArrayIndex(vecWords.size() - 2));
        Json::ArrayIndex uNext = 0;
        for (size_t i = 2; i < vecWords.size(); ++i)
        {
            VScene* pScene = FindVScene(vecWords[i]);
            if (pScene != nullptr)
            {
                pScene->ToJson(objArray[uNext++], i_s32NameForm);
            }
        }
    }
    return IndentedJsonText(objArray);
}

std::string BuildVSceneLayoutJson(const VScene* i_pScene, const std::string& i_strLayout,
                                  SInt32 i_s32NameForm)
{
    Json::Value objScene;
    if (i_pScene == nullptr || !i_pScene->LayoutToJson(i_strLayout, objScene, i_s32NameForm))
    {
        // A missing scene or layout gives a bare line end rather than an empty text.
        return "\r\n";
    }
    Json::Value objArray(Json::arrayValue);
    objArray.append(objScene);
    return IndentedJsonText(objArray);
}

// ---- operations of the vscene command ----

namespace
{
// The source as stored by the command: the device name of the named device, or "NULL".
std::string SourceName(const std::string& i_strWord)
{
    // Unknown names become the text "NULL" rather than a failure, so a change with an unknown
    // device still goes through.
    CDevice* pDevice = FindDevice(i_strWord);
    return pDevice != nullptr ? pDevice->GetDevName() : "NULL";
}

void AppendText(std::string& io_strOut, const std::string& i_strText)
{
    // Empty texts are skipped so that no separator is left dangling. Appending "" then "a" then
    // "b" gives "a;b".
    if (i_strText.empty())
    {
        return;
    }
    if (!io_strOut.empty())
    {
        io_strOut += ";";
    }
    io_strOut += i_strText;
}

// The layout an operation edits: the stored one, or with i_bApply false a copy of it, so that the
// operation only works out its text.
VSceneLayout& EditedLayout(VSceneLayout& io_objLayout, bool i_bApply, VSceneLayout& o_objCopy)
{
    // The returned reference points into o_objCopy when not applying, so the caller's copy must
    // outlive every use of the result; each caller below declares it in its own scope.
    if (i_bApply)
    {
        return io_objLayout;
    }
    o_objCopy = io_objLayout;
    return o_objCopy;
}

// The array of an update: a refusal is answered, not logged.
bool ParseUpdateArray(const std::string& i_strCmd, Json::Value& o_objArray)
{
    std::string strJson;
    if (!InlineJsonArrayText(i_strCmd, strJson))
    {
        return false;
    }
    Json::CharReaderBuilder objBuilder;
    // Caps nesting depth at 200, so a deeply nested array is refused by the reader rather than
    // parsed.
    objBuilder["stackLimit"] = 200;
    std::unique_ptr<Json::CharReader> pReader(objBuilder.newCharReader());
    std::string strErrors;
    try
    {
        if (!pReader->parse(strJson.data(), strJson.data() + strJson.size(), &o_objArray, &strErrors))
        {
            return false;
        }
    }
    catch (const std::exception&)
    {
        return false;
    }
    // Besides being valid JSON, the value must be an array whose texts pass JsonTextsArePlain.
    return o_objArray.isArray() && JsonTextsArePlain(o_objArray);
}
} // namespace

Bool16 VScene::ResolveActiveCmd(const std::string& i_strCmd, std::string& o_strWall,
                                std::string& o_strOverlay)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    // Word 3 is the layout name. Its texts are built from the stored layout, which is not changed.
    VSceneLayout* pLayout = vecWords.size() > 3 ? FindLayout(vecWords[3]) : nullptr;
    if (pLayout == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveActiveCmd %s failed: Layout %s does not exist", m_strName.c_str(),
                                  vecWords.size() > 3 ? vecWords[3].c_str() : ""));
        return false;
    }
    o_strWall = pLayout->BuildWallCommand();
    o_strOverlay = pLayout->BuildOverlayCommand();
    return true;
}

Bool16 VScene::ResolveVSceneChangetx(const std::string& i_strCmd, std::string& o_strWall,
                                     std::string& o_strOverlay, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    // At least five words are needed: word 3 names the layout and word 4 the device. ChangeAllTx
    // resolves that name itself.
    VSceneLayout* pLayout = vecWords.size() > 4 ? FindLayout(vecWords[3]) : nullptr;
    if (pLayout == nullptr)
    {
        return false;
    }
    VSceneLayout objCopy;
    VSceneLayout& objLayout = EditedLayout(*pLayout, i_bApply, objCopy);
    objLayout.ChangeAllTx(vecWords[4]);
    o_strWall = objLayout.BuildWallCommand();
    o_strOverlay = objLayout.BuildOverlayCommand();
    return true;
}

Bool16 VScene::ResolveVSceneScreenChangetx(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    // Word 4 names the layout, word 5 the screen and word 6 the device; the device name is
    // resolved by SourceName before the change.
    VSceneLayout* pLayout = vecWords.size() > 6 ? FindLayout(vecWords[4]) : nullptr;
    if (pLayout == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVSceneScreenChangetx %s failed: %s does not exist",
                                  m_strName.c_str(), vecWords.size() > 4 ? vecWords[4].c_str() : ""));
        return false;
    }
    VSceneLayout objCopy;
    if (!EditedLayout(*pLayout, i_bApply, objCopy)
             .ChangeScreenTx(vecWords[5], SourceName(vecWords[6]), o_strText))
    {
        UNLESS_PLANNING(LOG_ERROR("%s failed", i_strCmd.c_str()));
        return false;
    }
    return true;
}

Bool16 VScene::ResolveVSceneRxChangetx(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    // Words 5 and 6 are the row and column, parsed with ParseCmdNumber; word 7 is the device.
    VSceneLayout* pLayout = vecWords.size() > 7 ? FindLayout(vecWords[4]) : nullptr;
    if (pLayout == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVSceneRxChangetx %s failed: %s does not exist", m_strName.c_str(),
                                  vecWords.size() > 4 ? vecWords[4].c_str() : ""));
        return false;
    }
    VSceneLayout objCopy;
    if (!EditedLayout(*pLayout, i_bApply, objCopy)
             .ChangeRxTx(UInt32(ParseCmdNumber(vecWords[5])), UInt32(ParseCmdNumber(vecWords[6])),
                         SourceName(vecWords[7]), o_strText))
    {
        UNLESS_PLANNING(LOG_ERROR("%s failed", i_strCmd.c_str()));
        return false;
    }
    return true;
}

Bool16 VScene::ResolveVSceneWindowChangetx(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    // Words 5, 6 and 7 are the screen, the window and the device.
    VSceneLayout* pLayout = vecWords.size() > 7 ? FindLayout(vecWords[4]) : nullptr;
    if (pLayout == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVSceneWindowChangetx %s failed: layout %s does not exist",
                                  m_strName.c_str(), vecWords.size() > 4 ? vecWords[4].c_str() : ""));
        return false;
    }
    VSceneLayout objCopy;
    if (!EditedLayout(*pLayout, i_bApply, objCopy)
             .ChangeWindowTx(vecWords[5], vecWords[6], SourceName(vecWords[7]), o_strText))
    {
        UNLESS_PLANNING(LOG_ERROR("%s failed", i_strCmd.c_str()));
        return false;
    }
    return true;
}

Bool16 VScene::ResolveVSceneWindowOpen(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    // Twelve words are needed: layout 4, screen 5, window 6, hstart, vstart, hsize and vsize 7 to
    // 10, and tx 11.
    if (vecWords.size() < 12)
    {
        return false;
    }
    VSceneLayout* pLayout = FindLayout(vecWords[4]);
    VSceneLayout objCopy;
    // When not applying, the screen is looked up in the copy, so the window added below lands
    // there and the stored layout is untouched.
    CCompositeScreen* pScreen =
        pLayout != nullptr ? EditedLayout(*pLayout, i_bApply, objCopy).FindScreen(vecWords[5]) : nullptr;
    if (pScreen == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVSceneWindowOpen %s failed: %s does not exist", m_strName.c_str(),
                                  (pLayout == nullptr ? vecWords[4] : vecWords[5]).c_str()));
        return false;
    }
    if (!pScreen->IsOverlay())
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVSceneWindowOpen %s failed: %s does not support overlay",
                                  m_strName.c_str(), vecWords[5].c_str()));
        return false;
    }
    CCompositeWindow objWindow;
    // Opening a window under a name the screen already has is refused.
    if (pScreen->GetWindow(vecWords[6], objWindow))
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenOpen %s failed: %s already exist", m_strName.c_str(),
                                  vecWords[6].c_str()));
        return false;
    }
    SInt32 s32Hstart = ParseCmdNumber(vecWords[7]);
    SInt32 s32Vstart = ParseCmdNumber(vecWords[8]);
    SInt32 s32Hsize = ParseCmdNumber(vecWords[9]);
    SInt32 s32Vsize = ParseCmdNumber(vecWords[10]);
    // Unlike the changetx operations, an unknown tx refuses the open instead of becoming "NULL".
    CDevice* pTx = FindDevice(vecWords[11]);
    if (pTx == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenOpen %s failed: tx %s does not exist", m_strName.c_str(),
                                  vecWords[11].c_str()));
        return false;
    }
    // The new window is numbered one past the current count and shows the tx device's device name
    // in "stretch" mode.
    if (!objWindow.InitWindow(vecWords[6], pScreen->GetWindowCount() + 1, s32Hstart, s32Vstart, s32Hsize,
                              s32Vsize, pTx->GetDevName(), "stretch"))
    {
        UNLESS_PLANNING(LOG_ERROR("%s InitWindow failed: %s hstart:%d, vstart:%d, hsize:%d, vsize:%d",
                                  m_strName.c_str(), vecWords[6].c_str(), s32Hstart, s32Vstart, s32Hsize,
                                  s32Vsize));
        return false;
    }
    // The window's rectangle is checked only after the divisors are set from the screen's rows and
    // columns.
    objWindow.SetDivisors(SInt32(pScreen->GetRowNum()), SInt32(pScreen->GetColNum()));
    const CRect& objRect = objWindow.GetRect();
    if (!objRect.IsValid())
    {
        UNLESS_PLANNING(LOG_ERROR("%s InitWindow Is InValid: %s left:%d, right:%d, top:%d, bottom:%d",
                                  m_strName.c_str(), vecWords[4].c_str(), objRect.GetLeft(),
                                  objRect.GetRight(), objRect.GetTop(), objRect.GetBottom()));
        return false;
    }
    pScreen->AddWindow(objWindow);
    o_strText = pScreen->BuildOverlayCommand();
    return true;
}

// The shared lookup for close, adjust and move. Layout is word 4, screen word 5 and window word 6.
// o_objWindow receives the window by value, so later edits need UpdateWindow or RemoveWindow to
// take effect.
bool VScene::FindWindowOf(const std::vector<std::string>& i_vecWords, const char* i_pszScreenLog,
                          const char* i_pszWindowLog, bool i_bApply, VSceneLayout& o_objCopy,
                          CCompositeScreen*& o_pScreen, CCompositeWindow& o_objWindow) const
{
    if (i_vecWords.size() < 7)
    {
        return false;
    }
    VSceneLayout* pLayout = FindLayout(i_vecWords[4]);
    // o_objCopy belongs to the caller, so o_pScreen stays valid after this returns even when it
    // points into the copy.
    o_pScreen =
        pLayout != nullptr ? EditedLayout(*pLayout, i_bApply, o_objCopy).FindScreen(i_vecWords[5]) : nullptr;
    if (o_pScreen == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("%s %s failed: %s does not exist", i_pszScreenLog, m_strName.c_str(),
                                  (pLayout == nullptr ? i_vecWords[4] : i_vecWords[5]).c_str()));
        return false;
    }
    if (!o_pScreen->GetWindow(i_vecWords[6], o_objWindow))
    {
        UNLESS_PLANNING(LOG_ERROR("%s %s failed: %s does not exist", i_pszWindowLog, m_strName.c_str(),
                                  i_vecWords[6].c_str()));
        return false;
    }
    return true;
}

Bool16 VScene::ResolveVSceneWindowClose(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    VSceneLayout objCopy;
    CCompositeScreen* pScreen = nullptr;
    CCompositeWindow objWindow;
    if (!FindWindowOf(vecWords, "ResolveVSceneWindowClose", "ResolveVscreenClose", i_bApply, objCopy, pScreen,
                      objWindow))
    {
        return false;
    }
    // The window found by FindWindowOf is removed, and the text is then built from the screen
    // without it.
    pScreen->RemoveWindow(objWindow);
    o_strText = pScreen->BuildOverlayCommand();
    return true;
}

Bool16 VScene::ResolveVscreenAdjust(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    VSceneLayout objCopy;
    CCompositeScreen* pScreen = nullptr;
    CCompositeWindow objWindow;
    if (vecWords.size() < 11 || !FindWindowOf(vecWords, "ResolveVscreenAdjust", "ResolveVscreenAdjust",
                                              i_bApply, objCopy, pScreen, objWindow))
    {
        return false;
    }
    SInt32 s32Hstart = ParseCmdNumber(vecWords[7]);
    SInt32 s32Vstart = ParseCmdNumber(vecWords[8]);
    SInt32 s32Hsize = ParseCmdNumber(vecWords[9]);
    SInt32 s32Vsize = ParseCmdNumber(vecWords[10]);
    // SetGeometry also refuses edges that leave 32 bits, so that the rectangle stays valid.
    if (s32Hsize <= 0 || s32Vsize <= 0 || !objWindow.SetGeometry(s32Hstart, s32Vstart, s32Hsize, s32Vsize) ||
        !objWindow.GetRect().IsValid() || !pScreen->UpdateWindow(objWindow))
    {
        return false;
    }
    o_strText = pScreen->BuildOverlayCommand();
    return true;
}

Bool16 VScene::ResolveVscreenMove(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = SplitWords(i_strCmd, ' ');
    VSceneLayout objCopy;
    CCompositeScreen* pScreen = nullptr;
    CCompositeWindow objWindow;
    if (vecWords.size() < 8 || !FindWindowOf(vecWords, "ResolveVscreenMove", "ResolveVscreenMove", i_bApply,
                                             objCopy, pScreen, objWindow))
    {
        return false;
    }
    // Restacking works on a copy so that a refused move changes nothing.
    CCompositeScreen objScreen = *pScreen;
    // Word 7 is handed to MoveWindow as given, which decides what it means.
    if (!objScreen.MoveWindow(vecWords[7], objWindow))
    {
        return false;
    }
    *pScreen = objScreen;
    o_strText = pScreen->BuildOverlayCommand();
    return true;
}

Bool16 VScene::ResolveVSceneUpdate(const std::string& i_strCmd, std::string& o_strWall,
                                   std::string& o_strOverlay, bool i_bApply)
{
    // Words are taken only from the text before the first '[', so the JSON array adds none. Word 2
    // names the scene and word 3 the layout.
    std::vector<std::string> vecWords = SplitWords(i_strCmd.substr(0, i_strCmd.find('[')), ' ');
    Json::Value objArray;
    if (vecWords.size() < 4 || !ParseUpdateArray(i_strCmd, objArray))
    {
        return false;
    }
    for (const Json::Value& objElement : objArray)
    {
        VScene objTemp;
        // Each element is parsed as a full system-form scene, and elements naming another scene
        // are skipped; the parse itself may still create devices through FindOrCreate.
        if (objElement.isNull() || !objTemp.ParseSystemJson(objElement) || objTemp.GetName() != vecWords[2])
        {
            continue;
        }
        VScene* pStored = FindVScene(vecWords[2]);
        VSceneLayout* pLayout = objTemp.FindLayout(vecWords[3]);
        // Only a layout present both in the element and in the stored scene is used; an update
        // cannot add a new layout.
        if (pStored == nullptr || pLayout == nullptr || pStored->FindLayout(vecWords[3]) == nullptr)
        {
            continue;
        }
        if (i_bApply)
        {
            pStored->RemoveLayout(vecWords[3]);
            pStored->AddLayoutCopy(*pLayout);
        }
        // The texts come from the parsed layout whether or not it was stored. With no matching
        // element this returns true and appends nothing.
        AppendText(o_strWall, pLayout->BuildWallCommand());
        AppendText(o_strOverlay, pLayout->BuildOverlayCommand());
    }
    return true;
}

Bool16 VScene::ResolveVSceneLayoutUpdate(const std::string& i_strCmd, std::string& o_strWall,
                                         std::string& o_strOverlay, bool i_bApply)
{
    Json::Value objArray;
    if (!ParseUpdateArray(i_strCmd, objArray))
    {
        return false;
    }
    for (const Json::Value& objElement : objArray)
    {
        VScene objTemp;
        if (objElement.isNull() || !objTemp.ParseSystemJson(objElement))
        {
            continue;
        }
        VScene* pStored = FindVScene(objTemp.GetName());
        // Here the scene is named inside each element, and the element must carry exactly one
        // layout. The stored scene must already have a layout of that name.
        VSceneLayout* pLayout = objTemp.GetSingleLayout();
        if (pStored == nullptr || pLayout == nullptr || pStored->FindLayout(pLayout->GetName()) == nullptr)
        {
            continue;
        }
        if (i_bApply)
        {
            // The stored layout is replaced by a copy, so the temporary scene can be destroyed at
            // the end of this iteration.
            pStored->RemoveLayout(pLayout->GetName());
            pStored->AddLayoutCopy(*pLayout);
        }
        AppendText(o_strWall, pLayout->BuildWallCommand());
        AppendText(o_strOverlay, pLayout->BuildOverlayCommand());
    }
    return true;
}
