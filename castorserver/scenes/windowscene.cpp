// The window engine: the scene record's stored forms, layer bookkeeping and the window operations that
// every window scene kind shares.
#include "windowscene.h"

#include "commandplan.h"
#include "device.h"
#include "devicestatusjson.h"
#include "inlinejson.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "storejson.h"
#include "stringsplitter.h"
#include "utf8text.h"
#include "videowall.h"

#include <exception>

namespace
{
// Accepts exactly the four lower-case words that ResolveVscreenMove handles. Any other word,
// including "Up" or "TOP", makes the move fail before any window is looked up.
bool IsDirectionWord(const std::string& i_strWord)
{
    return i_strWord == "up" || i_strWord == "down" || i_strWord == "top" || i_strWord == "bottom";
}
} // namespace

bool ReadSystemTruth(const Json::Value& i_objValue, const char* i_pszKey, Bool16& o_bValue)
{
    if (!HasJsonMember(i_objValue, i_pszKey))
    {
        return false;
    }
    const Json::Value& objFlag = i_objValue[i_pszKey];
    // A boolean is taken as it is, and a number counts as true when it is not 0. Examples: 2 and
    // 0.5 give true, 0 gives false, and a string such as "1" gives false. The function returns
    // true for any present key, whatever its type.
    o_bValue = objFlag.isBool() ? objFlag.asBool() : (objFlag.isNumeric() && objFlag.asDouble() != 0.0);
    return true;
}

std::vector<std::string> CommandWords(const std::string& i_strCmd)
{
    return CStringSplitter::Words(i_strCmd, " ");
}

std::string WindowSceneJsonText(const Json::Value& i_objValue)
{
    return IndentedJsonText(i_objValue);
}

bool ParseInlineSceneArray(const std::string& i_strCmd, Json::Value& o_objArray)
{
    std::string strJson;
    if (!InlineJsonArrayText(i_strCmd, strJson))
    {
        return false;
    }
    // An exception raised while parsing becomes a false result, the same as a parse that fails or
    // yields something other than an array.
    try
    {
        Json::Reader objReader;
        if (!objReader.parse(strJson, o_objArray, false) || !o_objArray.isArray() ||
            !JsonTextsArePlain(o_objArray))
        {
            return false;
        }
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

CDevice* CWindowScene::GetRx(SInt32 i_s32Row, SInt32 i_s32Col) const
{
    // Negative indices are tested before the size_t casts, so -1 cannot wrap into a huge index.
    // The column is checked against that row's own length.
    if (i_s32Row < 0 || i_s32Col < 0 || size_t(i_s32Row) >= m_vecRx.size() ||
        size_t(i_s32Col) >= m_vecRx[size_t(i_s32Row)].size())
    {
        return nullptr;
    }
    return m_vecRx[size_t(i_s32Row)][size_t(i_s32Col)];
}

void CWindowScene::ResizeGrids()
{
    // Clearing first means no receiver pointer of the old grid survives the resize to rows x cols.
    // The kind's plans are resized in the same call so both grids keep one shape.
    m_vecRx.clear();
    ResizeGrid(m_vecRx, m_s32Rows, m_s32Cols);
    ResizePlans();
}

void CWindowScene::ReadWindows(const Json::Value& i_objWindows, bool i_bProject)
{
    // Old windows are dropped even when the new value is not an array, which leaves the scene with
    // no windows. An item is kept only when it has a name and the form's parser accepts it with a
    // source required.
    m_mapWindows.clear();
    if (!i_objWindows.isArray())
    {
        return;
    }
    for (const Json::Value& objItem : i_objWindows)
    {
        std::string strName;
        ReadJsonText(objItem, i_bProject ? "@name" : "name", strName);
        CVisualScreen objWindow;
        if (!strName.empty() && (i_bProject ? objWindow.ParseProjectJson(objItem, true)
                                            : objWindow.ParseSystemJson(objItem, true)))
        {
            // Windows are keyed by their stored layerseq. Two windows with the same layerseq leave
            // only the later one, and gaps between layers remain until RenumberLayers runs.
            m_mapWindows[objWindow.GetLayerseq()] = objWindow;
        }
    }
}

void CWindowScene::ClampMaxLayerInRx()
{
    // Values 0 to 10 stand. Anything larger is replaced by the kind's default, including a
    // negative stored number cast to unsigned (-1 becomes 4294967295).
    if (m_u32MaxLayerInRx > 10)
    {
        m_u32MaxLayerInRx = DefaultMaxLayerInRx();
    }
}

Bool16 CWindowScene::ParseProjectJson(const Json::Value& i_objValue)
{
    // The default is set before any early return, so a failed parse leaves the kind's default
    // rather than a value from an earlier scene.
    m_u32MaxLayerInRx = DefaultMaxLayerInRx();
    ReadJsonText(i_objValue, "@name", m_strName);
    if (m_strName.empty())
    {
        return false;
    }
    // Rows and columns are reset so a missing key reads as 0 and fails the range test. The grid
    // must be sized before the devices loop writes into it by position.
    m_s32Rows = 0;
    m_s32Cols = 0;
    ReadJsonNumber(i_objValue, "@row_count", m_s32Rows);
    ReadJsonNumber(i_objValue, "@col_count", m_s32Cols);
    if (m_s32Rows <= 0 || m_s32Cols <= 0 || m_s32Rows > kMaxWallCells || m_s32Cols > kMaxWallCells)
    {
        UNLESS_PLANNING(
            LOG_ERROR("ParseProjectJson %s failed: n=%d, m=%d", m_strName.c_str(), m_s32Rows, m_s32Cols));
        return false;
    }
    ResizeGrids();
    // The sizes are reset for the same reason: a missing @hsize or @vsize reads as 0 and fails the
    // parse.
    m_s32HSize = 0;
    m_s32VSize = 0;
    ReadJsonNumber(i_objValue, "@hsize", m_s32HSize);
    ReadJsonNumber(i_objValue, "@vsize", m_s32VSize);
    if (m_s32HSize < 1 || m_s32VSize < 1 || m_s32HSize > kMaxSceneCellSize || m_s32VSize > kMaxSceneCellSize)
    {
        UNLESS_PLANNING(LOG_ERROR("ParseProjectJson %s failed: hsize=%d, visze=%d", m_strName.c_str(),
                                  m_s32HSize, m_s32VSize));
        return false;
    }
    SInt32 s32Max = 0;
    if (ReadJsonNumber(i_objValue, "@maxlayerinrx", s32Max))
    {
        m_u32MaxLayerInRx = UInt32(s32Max);
    }
    ClampMaxLayerInRx();
    const Json::Value& objDevices = JsonMember(i_objValue, "devices");
    if (objDevices.isArray())
    {
        for (const Json::Value& objItem : objDevices)
        {
            SInt32 s32Row = 0;
            SInt32 s32Col = 0;
            // An entry is skipped when it lacks either position, names no known receiver, or
            // points outside rows x cols; that cell stays empty. A later entry for the same cell
            // replaces an earlier one.
            if (!ReadJsonNumber(objItem, "@pos_row", s32Row) || !ReadJsonNumber(objItem, "@pos_col", s32Col))
            {
                continue;
            }
            std::string strRx;
            CDevice* pRx = ReadJsonText(objItem, "@rx", strRx) ? FindDevice(strRx) : nullptr;
            if (pRx != nullptr && s32Row >= 0 && s32Row < m_s32Rows && s32Col >= 0 && s32Col < m_s32Cols)
            {
                m_vecRx[size_t(s32Row)][size_t(s32Col)] = pRx;
            }
        }
    }
    // Windows are read after the grid. Renumbering closes layer gaps to 1..count, which
    // ResolveVscreenOpen relies on when it puts a new window at count + 1.
    ReadWindows(JsonMember(i_objValue, "visualscreens"), true);
    RenumberLayers();
    // The wall rect needs rows, cols, hsize and vsize, all of which are read and range-checked by
    // now.
    InitVWRect();
    m_vecGroups = ReadGroupList(JsonMember(i_objValue, "group"), true);
    ReadJsonUnsigned(i_objValue, "@sequence", m_u32Sequence);
    ReadJsonUnsigned(i_objValue, "@layoutseq", m_u32LayoutSeq);
    ReadProjectExtras(i_objValue);
    // Plans are built last so they see the grid, the renumbered windows, the groups and the kind's
    // extras.
    BuildPlans();
    UNLESS_PLANNING(LOG_INFO("ParseProjectJson %s success", m_strName.c_str()));
    return true;
}

Bool16 CWindowScene::ParseSystemJson(const Json::Value& i_objValue)
{
    m_u32MaxLayerInRx = DefaultMaxLayerInRx();
    ReadJsonText(i_objValue, "name", m_strName);
    if (m_strName.empty())
    {
        return false;
    }
    // Unlike the project form, these numbers are not reset first. A missing key keeps the current
    // value, such as 1920 x 1080 for the sizes of a new scene.
    ReadJsonNumber(i_objValue, "n", m_s32Rows);
    ReadJsonNumber(i_objValue, "m", m_s32Cols);
    if (m_s32Rows < 1 || m_s32Cols < 1 || m_s32Rows > kMaxWallCells || m_s32Cols > kMaxWallCells)
    {
        UNLESS_PLANNING(
            LOG_ERROR("ParseSystemJson %s failed: n=%d, m=%d", m_strName.c_str(), m_s32Rows, m_s32Cols));
        return false;
    }
    ReadJsonNumber(i_objValue, "hsize", m_s32HSize);
    ReadJsonNumber(i_objValue, "vsize", m_s32VSize);
    if (m_s32HSize < 1 || m_s32VSize < 1 || m_s32HSize > kMaxSceneCellSize || m_s32VSize > kMaxSceneCellSize)
    {
        UNLESS_PLANNING(LOG_ERROR("ParseSystemJson %s failed: hsize=%d, visze=%d", m_strName.c_str(),
                                  m_s32HSize, m_s32VSize));
        return false;
    }
    SInt32 s32Max = 0;
    if (ReadJsonNumber(i_objValue, "maxlayerinrx", s32Max))
    {
        m_u32MaxLayerInRx = UInt32(s32Max);
    }
    ClampMaxLayerInRx();
    // In this form the wall rect is set before the grid is sized. WallRect depends only on the
    // numbers already read and checked.
    InitVWRect();
    ResizeGrids();
    const Json::Value& objRows = JsonMember(i_objValue, "rxArray");
    if (objRows.isArray())
    {
        // More rows than n fails the whole parse. A row that is not an array or is longer than m
        // is only skipped, leaving its cells empty. Example: with n=2, three rows fail; with m=2,
        // a row of three cells is skipped.
        if (SInt64(objRows.size()) > m_s32Rows)
        {
            return false;
        }
        for (Json::ArrayIndex i = 0; i < objRows.size(); ++i)
        {
            const Json::Value& objRow = objRows[i];
            if (!objRow.isArray() || SInt64(objRow.size()) > m_s32Cols)
            {
                continue;
            }
            for (Json::ArrayIndex j = 0; j < objRow.size(); ++j)
            {
                // Non-objects and empty objects leave the cell null, as ResizeGrids left it.
                if (objRow[j].isObject() && !objRow[j].empty())
                {
                    m_vecRx[i][j] = LookupJsonDevice(objRow[j]);
                }
            }
        }
    }
    ReadWindows(JsonMember(i_objValue, SystemWindowsKey()), false);
    RenumberLayers();
    m_vecGroups = ReadGroupList(JsonMember(i_objValue, "group"), false);
    ReadJsonUnsigned(i_objValue, "sequence", m_u32Sequence);
    ReadJsonUnsigned(i_objValue, "layoutseq", m_u32LayoutSeq);
    ReadSystemExtras(i_objValue);
    BuildPlans();
    UNLESS_PLANNING(LOG_INFO("ParseSystemJson %s success", m_strName.c_str()));
    return true;
}

void CWindowScene::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["n"] = m_s32Rows;
    o_objValue["m"] = m_s32Cols;
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    o_objValue["sequence"] = Json::UInt(m_u32Sequence);
    o_objValue["layoutseq"] = Json::UInt(m_u32LayoutSeq);
    o_objValue["maxlayerinrx"] = Json::UInt(m_u32MaxLayerInRx);
    WriteJsonExtras(o_objValue);
    if (!m_vecGroups.empty())
    {
        o_objValue["group"] = GroupsToJson(m_vecGroups);
    }
    // Every cell is appended, an empty one as a JSON null, so rxArray keeps its rows x cols shape.
    // ParseSystemJson can then read each device back by position.
    Json::Value& objRows = o_objValue["rxArray"];
    objRows = Json::Value(Json::arrayValue);
    for (const std::vector<CDevice*>& vecRow : m_vecRx)
    {
        Json::Value objRow(Json::arrayValue);
        for (CDevice* pRx : vecRow)
        {
            Json::Value objCell;
            if (pRx != nullptr)
            {
                // Only NAME_MODE_DEV selects the device's form 1; every other name form writes
                // form 0.
                pRx->ToJson(objCell, i_s32NameForm == NAME_MODE_DEV ? 1 : 0);
            }
            objRow.append(objCell);
        }
        objRows.append(objRow);
    }
    // The windows key is written only when there are windows, in ascending layer order. The groups
    // key above is likewise written only when groups exist.
    if (!m_mapWindows.empty())
    {
        Json::Value& objWindows = o_objValue[SystemWindowsKey()];
        objWindows = Json::Value(Json::arrayValue);
        for (const auto& stPair : m_mapWindows)
        {
            Json::Value objItem;
            stPair.second.ToJson(objItem, i_s32NameForm);
            objWindows.append(objItem);
        }
    }
}

void CWindowScene::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    // The XML uses row_count and col_count rather than the n and m of the JSON form. Text
    // attributes pass through WithoutNul before being set.
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("row_count", m_s32Rows);
    pItem->SetAttribute("col_count", m_s32Cols);
    pItem->SetAttribute("hsize", m_s32HSize);
    pItem->SetAttribute("vsize", m_s32VSize);
    pItem->SetAttribute("sequence", unsigned(m_u32Sequence));
    pItem->SetAttribute("layoutseq", unsigned(m_u32LayoutSeq));
    WriteXmlExtras(pItem);
    pItem->SetAttribute("maxlayerinrx", unsigned(m_u32MaxLayerInRx));
    tinyxml2::XMLElement* pDevices = io_objDoc.NewElement("devices");
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            // Only occupied cells are written, each with its row and column, so an empty cell
            // leaves no item in devices.
            CDevice* pRx = GetRx(r, c);
            if (pRx == nullptr)
            {
                continue;
            }
            tinyxml2::XMLElement* pDevice = io_objDoc.NewElement("item");
            pDevice->SetAttribute("pos_row", r);
            pDevice->SetAttribute("pos_col", c);
            pDevice->SetAttribute("rx", WithoutNul(pRx->GetDevName()).c_str());
            pDevices->InsertEndChild(pDevice);
        }
    }
    pItem->InsertEndChild(pDevices);
    // The visualscreens element is added even when there are no windows, and windows are written
    // in ascending layer order.
    tinyxml2::XMLElement* pWindows = io_objDoc.NewElement("visualscreens");
    for (const auto& stPair : m_mapWindows)
    {
        stPair.second.ToXml(io_objDoc, pWindows);
    }
    pItem->InsertEndChild(pWindows);
    WriteGroupsXml(m_vecGroups, io_objDoc, pItem);
    io_pParent->InsertEndChild(pItem);
}

void CWindowScene::InitVWRect()
{
    // Caches the kind's wall rect. It must run after rows, cols, hsize and vsize are set, because
    // CellRect reads this cache.
    m_rcWall = WallRect();
    UNLESS_PLANNING(LOG_INFO("%s InitVWRect: left:%d, right:%d, top:%d, bottom:%d", m_strName.c_str(),
                             m_rcWall.GetLeft(), m_rcWall.GetRight(), m_rcWall.GetTop(),
                             m_rcWall.GetBottom()));
}

void CWindowScene::RenumberLayers()
{
    // The map iterates in ascending key order, so stacking order is kept while both the field and
    // the key are renumbered. Example: layers 2, 5, 9 become 1, 2, 3.
    std::map<UInt32, CVisualScreen> mapRenumbered;
    UInt32 u32Layer = 0;
    for (auto& stPair : m_mapWindows)
    {
        stPair.second.SetLayerseq(++u32Layer);
        mapRenumbered[u32Layer] = stPair.second;
    }
    m_mapWindows.swap(mapRenumbered);
}

bool CWindowScene::FindLayer(const std::string& i_strName, UInt32& o_u32Layer) const
{
    // This is a linear scan in ascending layer order, so with duplicate names the lowest layer is
    // returned.
    for (const auto& stPair : m_mapWindows)
    {
        if (stPair.second.GetName() == i_strName)
        {
            o_u32Layer = stPair.first;
            return true;
        }
    }
    return false;
}

Bool16 CWindowScene::FindScreen(const std::string& i_strName, CVisualScreen& o_objWindow) const
{
    UInt32 u32Layer = 0;
    if (!FindLayer(i_strName, u32Layer))
    {
        return false;
    }
    // The window is copied out, and changing the copy leaves the scene unchanged.
    o_objWindow = m_mapWindows.at(u32Layer);
    return true;
}

CRect CWindowScene::CellRect(SInt32 i_s32Row, SInt32 i_s32Col) const
{
    // Cell size is the wall's right and bottom edges divided by cols and rows, with the remainder
    // dropped. Example: right 1000 with 3 cols gives width 333, so cell (0,2) spans 666..999. A
    // zero count divides by 1 instead.
    SInt32 s32Width = m_rcWall.GetRight() / (m_s32Cols > 0 ? m_s32Cols : 1);
    SInt32 s32Height = m_rcWall.GetBottom() / (m_s32Rows > 0 ? m_s32Rows : 1);
    return CRect(i_s32Col * s32Width, (i_s32Col + 1) * s32Width, i_s32Row * s32Height,
                 (i_s32Row + 1) * s32Height);
}

void CWindowScene::LogCell(SInt32 i_s32Index, SInt32& o_s32Row, SInt32& o_s32Col) const
{
    // The index is row * cols + col. Example: with 4 cols, index 6 gives row 1, col 2. With no
    // columns, both values are 0.
    o_s32Row = m_s32Cols > 0 ? i_s32Index / m_s32Cols : 0;
    o_s32Col = m_s32Cols > 0 ? i_s32Index % m_s32Cols : 0;
    UNLESS_PLANNING(LOG_INFO("GetOverlayCmdForRxs %s : n:%d m:%d", m_strName.c_str(), o_s32Row, o_s32Col));
}

Bool16 CWindowScene::ResolveVscreenOpen(const std::string& i_strCmd, std::string& o_strText)
{
    // Expects exactly 10 words. Word 4 is the new window's name, words 5 to 8 are hstart, vstart,
    // hsize and vsize, and word 9 is the source device. A name that already exists is refused.
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() != 10)
    {
        return false;
    }
    const std::string& strWindow = vecWords[4];
    UInt32 u32Layer = 0;
    if (FindLayer(strWindow, u32Layer))
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenOpen %s failed: %s already exist", m_strName.c_str(),
                                  strWindow.c_str()));
        return false;
    }
    SInt32 s32HStart = ParseCmdNumber(vecWords[5]);
    SInt32 s32VStart = ParseCmdNumber(vecWords[6]);
    SInt32 s32HSize = ParseCmdNumber(vecWords[7]);
    SInt32 s32VSize = ParseCmdNumber(vecWords[8]);
    if (FindDevice(vecWords[9]) == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenOpen %s failed: tx %s does not exist", m_strName.c_str(),
                                  vecWords[9].c_str()));
        return false;
    }
    // Layers are 1..count after every operation in this file, so count + 1 is the new top.
    // Example: with three windows, the new one gets layer 4.
    UInt32 u32Top = UInt32(m_mapWindows.size()) + 1;
    CVisualScreen objWindow;
    if (!objWindow.Set(strWindow, s32HStart, s32VStart, s32HSize, s32VSize, vecWords[9], u32Top,
                       CheckMinSize()))
    {
        UNLESS_PLANNING(LOG_ERROR("%s InitVS failed: %s hstart:%d, vstart:%d, hsize:%d, vsize:%d",
                                  m_strName.c_str(), strWindow.c_str(), s32HStart, s32VStart, s32HSize,
                                  s32VSize));
        return false;
    }
    // The source is kept by device name, so a later alias change does not lose it.
    objWindow.SetTx(vecWords[9]);
    // The placement test runs after Set, so Set's minimum-size and 32-bit checks are applied
    // first.
    const CRect& rcWindow = objWindow.GetRect();
    if (!CheckScreenRect(rcWindow))
    {
        UNLESS_PLANNING(LOG_ERROR("%s InitVS Is InValidLocation: %s left:%d, right:%d, top:%d, bottom:%d",
                                  m_strName.c_str(), strWindow.c_str(), rcWindow.GetLeft(),
                                  rcWindow.GetRight(), rcWindow.GetTop(), rcWindow.GetBottom()));
        return false;
    }
    // The window is stored before BuildPlans, which fills its cell set. The text covers only the
    // cells of the new window.
    m_mapWindows[u32Top] = objWindow;
    BuildPlans();
    o_strText = GetOverlayCmdForRxs(m_mapWindows[u32Top].GetCells());
    return true;
}

Bool16 CWindowScene::ResolveVscreenClose(const std::string& i_strCmd, std::string& o_strText)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() != 5)
    {
        return false;
    }
    UInt32 u32Layer = 0;
    if (!FindLayer(vecWords[4], u32Layer))
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenClose %s failed: %s does not exist", m_strName.c_str(),
                                  vecWords[4].c_str()));
        return false;
    }
    // The cells are copied before the window is removed, so the text reaches the cells it leaves.
    std::set<SInt32> setCells = m_mapWindows[u32Layer].GetCells();
    std::map<UInt32, CVisualScreen> mapWindows;
    // Windows above the closed layer move down by one. Example: closing layer 2 of 3 keeps layer 1
    // and turns 3 into 2, so layers stay 1..count.
    for (auto& stPair : m_mapWindows)
    {
        if (stPair.first < u32Layer)
        {
            mapWindows[stPair.first] = stPair.second;
        }
        else if (stPair.first > u32Layer)
        {
            stPair.second.SetLayerseq(stPair.first - 1);
            mapWindows[stPair.first - 1] = stPair.second;
        }
    }
    m_mapWindows.swap(mapWindows);
    BuildPlans();
    o_strText = GetOverlayCmdForRxs(setCells);
    return true;
}

Bool16 CWindowScene::ResolveVscreenAdjust(const std::string& i_strCmd, std::string& o_strText)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() != 9)
    {
        return false;
    }
    UInt32 u32Layer = 0;
    if (!FindLayer(vecWords[4], u32Layer))
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenAdjust %s failed: %s does not exist", m_strName.c_str(),
                                  vecWords[4].c_str()));
        return false;
    }
    // Expects 9 words: word 4 names the window and words 5 to 8 give the new geometry. The rect is
    // checked before any stored window is touched.
    SInt32 s32HStart = ParseCmdNumber(vecWords[5]);
    SInt32 s32VStart = ParseCmdNumber(vecWords[6]);
    SInt32 s32HSize = ParseCmdNumber(vecWords[7]);
    SInt32 s32VSize = ParseCmdNumber(vecWords[8]);
    CRect rcWindow;
    // Edges past 32 bits place the window nowhere.
    if (!MakeRect(s32HStart, s32VStart, s32HSize, s32VSize, rcWindow) || !CheckScreenRect(rcWindow))
    {
        return false;
    }
    // The old cells are copied before the rebuild replaces them.
    std::set<SInt32> setCells = m_mapWindows[u32Layer].GetCells();
    UNLESS_PLANNING(
        LOG_DEBUG("ResolveVscreenAdjust %s : oldsetrx %d", m_strName.c_str(), int(setCells.size())));
    // This works on a copy, so if SetGeometry fails the stored window keeps its old geometry and
    // the plans are not rebuilt.
    CVisualScreen objWindow = m_mapWindows[u32Layer];
    if (!objWindow.SetGeometry(s32HStart, s32VStart, s32HSize, s32VSize, CheckMinSize()))
    {
        return false;
    }
    m_mapWindows[u32Layer] = objWindow;
    BuildPlans();
    const std::set<SInt32>& setNew = m_mapWindows[u32Layer].GetCells();
    // Old and new cells are merged, so cells the window left and cells it now covers both get
    // text.
    setCells.insert(setNew.begin(), setNew.end());
    UNLESS_PLANNING(
        LOG_DEBUG("ResolveVscreenAdjust %s : newsetRxForVs %d", m_strName.c_str(), int(setCells.size())));
    o_strText = GetOverlayCmdForRxs(setCells);
    return true;
}

Bool16 CWindowScene::ResolveVscreenMove(const std::string& i_strCmd, std::string& o_strText)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() != 6 || !IsDirectionWord(vecWords[5]))
    {
        return false;
    }
    UInt32 u32Layer = 0;
    if (!FindLayer(vecWords[4], u32Layer))
    {
        UNLESS_PLANNING(LOG_ERROR("ResolveVscreenMove %s failed: %s does not exist", m_strName.c_str(),
                                  vecWords[4].c_str()));
        return false;
    }
    const UInt32 u32Count = UInt32(m_mapWindows.size());
    const std::string& strWhere = vecWords[5];
    // Window of layer L goes to the layer the function gives it.
    std::map<UInt32, UInt32> mapNewLayer;
    // "up" swaps with the next layer and "down" with the previous one. At the top for "up", or at
    // layer 1 for "down", no layer changes, yet plans are still rebuilt and the window's cells get
    // text.
    if (strWhere == "up" && u32Layer < u32Count)
    {
        mapNewLayer[u32Layer] = u32Layer + 1;
        mapNewLayer[u32Layer + 1] = u32Layer;
    }
    else if (strWhere == "down" && u32Layer > 1)
    {
        mapNewLayer[u32Layer] = u32Layer - 1;
        mapNewLayer[u32Layer - 1] = u32Layer;
    }
    else if (strWhere == "top")
    {
        // A window already on top returns success with empty text and no rebuild.
        if (u32Layer >= u32Count)
        {
            o_strText.clear();
            return true;
        }
        // Example: with 4 windows, moving layer 2 to the top turns 3 into 2, 4 into 3 and 2 into
        // 4.
        for (UInt32 u = u32Layer + 1; u <= u32Count; ++u)
        {
            mapNewLayer[u] = u - 1;
        }
        mapNewLayer[u32Layer] = u32Count;
    }
    else if (strWhere == "bottom")
    {
        // Every layer below moves up one and the window goes to 1. For layer 1 this maps 1 to 1,
        // so nothing changes.
        for (UInt32 u = 1; u < u32Layer; ++u)
        {
            mapNewLayer[u] = u + 1;
        }
        mapNewLayer[u32Layer] = 1;
    }
    std::map<UInt32, CVisualScreen> mapWindows;
    for (auto& stPair : m_mapWindows)
    {
        auto itNew = mapNewLayer.find(stPair.first);
        // Layers absent from the mapping keep their number. Each mapping is a permutation of
        // 1..count, so no two windows collide.
        UInt32 u32New = itNew == mapNewLayer.end() ? stPair.first : itNew->second;
        stPair.second.SetLayerseq(u32New);
        mapWindows[u32New] = stPair.second;
    }
    m_mapWindows.swap(mapWindows);
    BuildPlans();
    UInt32 u32Moved = 0;
    // The moved window's layer is looked up again after the swap, since its key changed.
    FindLayer(vecWords[4], u32Moved);
    o_strText = GetOverlayCmdForRxs(m_mapWindows[u32Moved].GetCells());
    return true;
}

bool CWindowScene::ConnectPairs(const std::vector<std::string>& i_vecWords, std::set<SInt32>& o_setCells)
{
    // Words from 4 on must come in (window, transmitter) pairs, so there must be at least 6 words
    // and an even count. Example: 8 words give pairs at words 4 and 5 and at words 6 and 7.
    if (i_vecWords.size() < 6 || i_vecWords.size() % 2 != 0)
    {
        return false;
    }
    for (size_t i = 4; i + 1 < i_vecWords.size(); i += 2)
    {
        UInt32 u32Layer = 0;
        // A pair naming an unknown device or window is skipped without failing the command. The
        // result is true even when no pair matched, leaving the cell set empty.
        if (FindDevice(i_vecWords[i + 1]) == nullptr || !FindLayer(i_vecWords[i], u32Layer))
        {
            continue;
        }
        CVisualScreen& objWindow = m_mapWindows[u32Layer];
        objWindow.SetTx(i_vecWords[i + 1]);
        o_setCells.insert(objWindow.GetCells().begin(), objWindow.GetCells().end());
    }
    return true;
}

Bool16 CWindowScene::ResolveVscreenConnect(const std::string& i_strCmd, std::string& o_strText)
{
    std::set<SInt32> setCells;
    if (!ConnectPairs(CommandWords(i_strCmd), setCells))
    {
        return false;
    }
    BuildPlans();
    o_strText = GetOverlayCmdForRxs(setCells);
    return true;
}

// Sets the same pairs but answers with the whole scene's text from GetOverlayCmd. There is no
// BuildPlans call here and no cell set is used.
Bool16 CWindowScene::ResolveVscreenConnectAll(const std::string& i_strCmd, std::string& o_strText)
{
    std::set<SInt32> setCells;
    if (!ConnectPairs(CommandWords(i_strCmd), setCells))
    {
        return false;
    }
    o_strText = GetOverlayCmd();
    return true;
}

Bool16 CWindowScene::ResolveVscreenChangeAll(const std::string& i_strCmd, std::string& o_strText)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    // Word 4 must name a known device, and every window takes it as its source. The whole scene's
    // text is returned.
    if (vecWords.size() != 5 || FindDevice(vecWords[4]) == nullptr)
    {
        return false;
    }
    for (auto& stPair : m_mapWindows)
    {
        stPair.second.SetTx(vecWords[4]);
    }
    o_strText = GetOverlayCmd();
    return true;
}

std::string CWindowScene::ResolveVscreenGetSource(const std::string& i_strCmd) const
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    // With exactly 4 words, every window's source record is listed. Further words name the windows
    // to list, and fewer than 4 words give empty text.
    if (vecWords.size() < 4)
    {
        return std::string();
    }
    Json::Value objInfo(Json::objectValue);
    objInfo["name"] = m_strName;
    Json::Value& objSources = objInfo["source"];
    objSources = Json::Value(Json::arrayValue);
    if (vecWords.size() == 4)
    {
        for (const auto& stPair : m_mapWindows)
        {
            Json::Value objItem;
            stPair.second.ToSourceJson(objItem);
            objSources.append(objItem);
        }
    }
    else
    {
        // The array is sized to the number of names. Found windows fill it from the front, and
        // each unknown name leaves a null at the end.
        objSources.resize(Json::ArrayIndex(vecWords.size() - 4));
        Json::ArrayIndex uIndex = 0;
        for (size_t i = 4; i < vecWords.size(); ++i)
        {
            CVisualScreen objWindow;
            if (FindScreen(vecWords[i], objWindow))
            {
                objWindow.ToSourceJson(objSources[uIndex++]);
            }
        }
    }
    return WindowSceneJsonText(objInfo);
}
