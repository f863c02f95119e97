// Scene store: the scene record, its stored forms, its realisation into walls and device texts, its
// edits and the scene registry.
#include "scene.h"

#include "commandplan.h"
#include "device.h"
#include "device_matrix.h"
#include "devicestatusjson.h"
#include "deviceproperties.h"
#include "inlinejson.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "storejson.h"
#include "stringsplitter.h"
#include "utf8text.h"

#include <list>
#include <memory>
#include <sstream>

namespace
{
// A project attribute: a decimal text read like atoi; other types count as missing.
bool ProjectNumber(const Json::Value& i_objValue, const char* i_pszKey, SInt32& o_s32Value)
{
    // o_s32Value is written only when the key holds text, so callers preset it with the current
    // value and a missing attribute keeps that value. For example, "@row_count":"12" gives 12,
    // while an absent key leaves the preset and returns false.
    std::string strText;
    if (!JsonText(i_objValue, i_pszKey, strText))
    {
        return false;
    }
    o_s32Value = ParseCmdNumber(strText);
    return true;
}

// Only these three exact lower-case words pass, and SetWallStretchType refuses any other word
// before touching a configuration.
bool IsStretchWord(const std::string& i_strType)
{
    return i_strType == "fit" || i_strType == "stretch" || i_strType == "fill";
}

// o_pDevice holds whatever FindDevice returned even when the result is false (a receiver, for
// example), so callers read it only after a true result.
bool IsTransmitterWord(const std::string& i_strWord, CDevice*& o_pDevice)
{
    o_pDevice = FindDevice(i_strWord);
    return o_pDevice != nullptr && o_pDevice->IsTransmitter();
}
} // namespace

// The group list starts with one default-constructed entry, which either parser replaces with
// ReadGroupList's result.
Scene::Scene(CVideoWallRegistry& io_objWalls) : m_objWalls(io_objWalls), m_vecGroups(1) {}

Scene::~Scene()
{
    // Each configuration's wall, found by WallName, leaves the registry with the scene, so a
    // temporary scene in ApplyScenes or a refused one in CreateSceneByProjectJson takes its walls
    // with it.
    for (const VwConfig& objConfig : m_vecConfigs)
    {
        m_objWalls.Remove(WallName(objConfig));
    }
}

// The counts are set before the grids so Fits and FitsGrid see the new size at once. The receiver,
// source and free grids are always resized together, keeping the equal shapes that RealiseInto and
// ToJson index in step.
void Scene::Resize(SInt32 i_s32Rows, SInt32 i_s32Cols)
{
    m_s32Rows = i_s32Rows;
    m_s32Cols = i_s32Cols;
    ResizeGrid(m_vecRx, i_s32Rows, i_s32Cols);
    ResizeGrid(m_vecSources, i_s32Rows, i_s32Cols);
    ResizeGrid(m_vecFree, i_s32Rows, i_s32Cols);
}

// Negative fields fail first, and the sums are then taken in 64 bits so a large position plus
// count cannot wrap. In a 4*4 scene, pos_row 2 with row_count 2 ends at 4 and fits, while
// row_count 3 ends at 5 and does not; a count of zero fits.
bool Scene::Fits(const VwConfig& i_objConfig) const
{
    if (i_objConfig.pos_row < 0 || i_objConfig.pos_col < 0 || i_objConfig.row_count < 0 ||
        i_objConfig.col_count < 0)
    {
        return false;
    }
    return SInt64(i_objConfig.pos_row) + i_objConfig.row_count <= m_s32Rows &&
           SInt64(i_objConfig.pos_col) + i_objConfig.col_count <= m_s32Cols;
}

void Scene::BuildWall(const VwConfig& i_objConfig, bool i_bHasStretch)
{
    // The old wall of this name is dropped before the bounds test, so a configuration that no
    // longer fits leaves no stale wall behind.
    std::string strWall = WallName(i_objConfig);
    m_objWalls.Remove(strWall);
    if (!Fits(i_objConfig))
    {
        return;
    }
    // Cells map to wall positions relative to the block's corner: with pos_row 1 and pos_col 2,
    // scene cell [1][2] becomes wall member [0][0]. Empty receiver cells are still set, as null
    // members.
    CVideoWall* pWall = m_objWalls.FindOrCreate(strWall, i_objConfig.row_count, i_objConfig.col_count);
    for (SInt32 r = i_objConfig.pos_row; r < i_objConfig.pos_row + i_objConfig.row_count; ++r)
    {
        for (SInt32 c = i_objConfig.pos_col; c < i_objConfig.pos_col + i_objConfig.col_count; ++c)
        {
            CDevice* pRx = m_vecRx[size_t(r)][size_t(c)];
            pWall->SetMember(pRx, r - i_objConfig.pos_row, c - i_objConfig.pos_col);
            const std::vector<CDevice*>& vecList = m_vecSources[size_t(r)][size_t(c)];
            // Only the first source of a cell drives the wall, and only where a receiver sits. The
            // false flag is the argument RealiseInto fills from i_bRecord, so loading a stored
            // form never records.
            if (pRx != nullptr && !vecList.empty())
            {
                pWall->SetTx(vecList.front(), false);
            }
        }
    }
    pWall->SetBezelGap(i_objConfig.ow, i_objConfig.oh, i_objConfig.vw, i_objConfig.vh);
    // Without the key in the stored form, the wall's stretch setting stays as FindOrCreate made
    // it, whereas RealiseInto always applies the configuration's value.
    if (i_bHasStretch)
    {
        pWall->SetStretchType(i_objConfig.stretch_type);
    }
}

bool Scene::ParseSystemJson(const Json::Value& i_objValue)
{
    if (!i_objValue.isObject())
    {
        return false;
    }
    // Name and size go to locals first, so a size outside 0..kMaxWallCells returns false with the
    // scene untouched, and a missing key keeps the current value.
    std::string strName = m_strName;
    SInt32 s32Rows = m_s32Rows;
    SInt32 s32Cols = m_s32Cols;
    JsonText(i_objValue, "name", strName);
    JsonInt(i_objValue, "n", s32Rows);
    JsonInt(i_objValue, "m", s32Cols);
    if (s32Rows < 0 || s32Cols < 0 || s32Rows > kMaxWallCells || s32Cols > kMaxWallCells)
    {
        UNLESS_PLANNING(
            LOG_ERROR("scene [%s] of %d*%d is out of bounds, skipped", strName.c_str(), s32Rows, s32Cols));
        return false;
    }
    m_strName = strName;
    const Json::Value& objAuto = i_objValue["sceneAutoApply"];
    // A missing or non-boolean flag resets auto-apply to false rather than keeping the old value.
    m_bAutoApply = objAuto.isBool() && objAuto.asBool();
    Resize(s32Rows, s32Cols);

    // The grids are filled before the configurations are read, because BuildWall takes members and
    // sources from them. An array with more rows than the scene is ignored whole, a row longer
    // than the scene is skipped, and a shorter row fills only its leading cells.
    const Json::Value& objRxRows = i_objValue["rxArray"];
    if (objRxRows.isArray() && SInt64(objRxRows.size()) <= m_s32Rows)
    {
        for (Json::ArrayIndex i = 0; i < objRxRows.size(); ++i)
        {
            const Json::Value& objRow = objRxRows[i];
            if (!objRow.isArray() || SInt64(objRow.size()) > m_s32Cols)
            {
                continue;
            }
            for (Json::ArrayIndex j = 0; j < objRow.size(); ++j)
            {
                // Non-objects and empty objects leave the cell as Resize left it; otherwise the
                // lookup's result is stored, null included.
                if (objRow[j].isObject() && !objRow[j].empty())
                {
                    m_vecRx[i][j] = LookupJsonDevice(objRow[j]);
                }
            }
        }
    }
    const Json::Value& objTxRows = i_objValue["txListArray"];
    if (objTxRows.isArray() && SInt64(objTxRows.size()) <= m_s32Rows)
    {
        for (Json::ArrayIndex i = 0; i < objTxRows.size(); ++i)
        {
            const Json::Value& objRow = objTxRows[i];
            if (!objRow.isArray() || SInt64(objRow.size()) > m_s32Cols)
            {
                continue;
            }
            for (Json::ArrayIndex j = 0; j < objRow.size(); ++j)
            {
                // A cell may list several sources, kept in order. Entries that are not objects or
                // that resolve to no device are dropped, so [A, unknown, B] becomes [A, B].
                const Json::Value& objDevices = JsonMember(objRow[j], "devices");
                if (!objDevices.isArray())
                {
                    continue;
                }
                for (const Json::Value& objDevice : objDevices)
                {
                    if (!objDevice.isObject() || objDevice.empty())
                    {
                        continue;
                    }
                    CDevice* pDevice = LookupJsonDevice(objDevice);
                    if (pDevice != nullptr)
                    {
                        m_vecSources[i][j].push_back(pDevice);
                    }
                }
            }
        }
    }
    const Json::Value& objConfigs = i_objValue["vwConfigList"];
    if (objConfigs.isArray())
    {
        for (const Json::Value& objElement : objConfigs)
        {
            VwConfig objConfig;
            // A configuration needs a non-empty name, and its other fields keep VwConfig's
            // defaults when absent. Each one kept is appended to m_vecConfigs and its wall is
            // built right away.
            if (!JsonText(objElement, "name", objConfig.name) || objConfig.name.empty())
            {
                continue;
            }
            JsonText(objElement, "mode", objConfig.mode);
            JsonInt(objElement, "pos_row", objConfig.pos_row);
            JsonInt(objElement, "pos_col", objConfig.pos_col);
            JsonInt(objElement, "row_count", objConfig.row_count);
            JsonInt(objElement, "col_count", objConfig.col_count);
            JsonInt(objElement, "ow", objConfig.ow);
            JsonInt(objElement, "oh", objConfig.oh);
            JsonInt(objElement, "vw", objConfig.vw);
            JsonInt(objElement, "vh", objConfig.vh);
            bool bHasStretch = JsonText(objElement, "stretch_type", objConfig.stretch_type);
            m_vecConfigs.push_back(objConfig);
            BuildWall(objConfig, bHasStretch);
        }
    }
    // The sequence numbers keep their prior values when absent, while the group list is always
    // replaced, read in the system form (false).
    JsonInt(i_objValue, "sequence", m_s32Sequence);
    JsonInt(i_objValue, "layoutseq", m_s32LayoutSeq);
    m_vecGroups = ReadGroupList(i_objValue["group"], false);
    return true;
}

// Project attributes are decimal texts under "@" keys. Negative sizes clamp to 0, so
// "@row_count":"-3" yields a scene with no rows, while a size above kMaxWallCells refuses the
// whole scene. No auto-apply flag is read here, so it keeps its value.
bool Scene::ParseProjectJson(const Json::Value& i_objValue)
{
    if (!i_objValue.isObject())
    {
        return false;
    }
    std::string strName = m_strName;
    SInt32 s32Rows = m_s32Rows;
    SInt32 s32Cols = m_s32Cols;
    JsonText(i_objValue, "@name", strName);
    ProjectNumber(i_objValue, "@row_count", s32Rows);
    ProjectNumber(i_objValue, "@col_count", s32Cols);
    s32Rows = s32Rows < 0 ? 0 : s32Rows;
    s32Cols = s32Cols < 0 ? 0 : s32Cols;
    if (s32Rows > kMaxWallCells || s32Cols > kMaxWallCells)
    {
        LOG_ERROR("project scene [%s] of %d*%d is out of bounds, skipped", strName.c_str(), s32Rows, s32Cols);
        return false;
    }
    m_strName = strName;
    Resize(s32Rows, s32Cols);

    const Json::Value& objDevices = i_objValue["devices"];
    if (objDevices.isArray())
    {
        for (const Json::Value& objElement : objDevices)
        {
            SInt32 s32Row = 0;
            SInt32 s32Col = 0;
            // A device entry needs both positions, 0-based and inside the scene; any other entry
            // is skipped.
            if (!ProjectNumber(objElement, "@pos_row", s32Row) ||
                !ProjectNumber(objElement, "@pos_col", s32Col))
            {
                continue;
            }
            if (s32Row < 0 || s32Row >= m_s32Rows || s32Col < 0 || s32Col >= m_s32Cols)
            {
                continue;
            }
            std::string strRx;
            // When the receiver name cannot be found or created, the whole entry is skipped, its
            // sources included. Without "@rx", the cell's receiver stays as it was and the sources
            // are still read.
            if (JsonText(objElement, "@rx", strRx))
            {
                CDevice* pRx = FindOrCreateDevice(strRx, 0);
                if (pRx == nullptr)
                {
                    continue;
                }
                m_vecRx[size_t(s32Row)][size_t(s32Col)] = pRx;
            }
            std::string strTx;
            if (JsonText(objElement, "@tx", strTx))
            {
                // Sources are "|"-separated names kept in order, so "A|B" makes A the first source
                // (the one walls use) and B the second.
                for (const std::string& strPart : CStringSplitter::Words(strTx, "|"))
                {
                    CDevice* pTx = FindOrCreateDevice(strPart, 0);
                    if (pTx != nullptr)
                    {
                        m_vecSources[size_t(s32Row)][size_t(s32Col)].push_back(pTx);
                    }
                }
            }
        }
    }
    const Json::Value& objWalls = i_objValue["video_walls"];
    // An absent or empty "video_walls" keeps the current configurations and their walls.
    if (objWalls.isArray() && !objWalls.empty())
    {
        // Walls of configurations dropped by the resize go with them.
        for (size_t i = objWalls.size(); i < m_vecConfigs.size(); ++i)
        {
            m_objWalls.Remove(WallName(m_vecConfigs[i]));
        }
        // The list takes exactly the array's length. Entries at existing indices are updated in
        // place, so an attribute absent here keeps the old value, and a non-object element leaves
        // its entry untouched and builds no wall for it.
        m_vecConfigs.resize(objWalls.size());
        for (Json::ArrayIndex i = 0; i < objWalls.size(); ++i)
        {
            const Json::Value& objElement = objWalls[i];
            if (!objElement.isObject())
            {
                continue;
            }
            VwConfig& objConfig = m_vecConfigs[i];
            JsonText(objElement, "@name", objConfig.name);
            JsonText(objElement, "@mode", objConfig.mode);
            ProjectNumber(objElement, "@row_count", objConfig.row_count);
            ProjectNumber(objElement, "@col_count", objConfig.col_count);
            ProjectNumber(objElement, "@pos_row", objConfig.pos_row);
            ProjectNumber(objElement, "@pos_col", objConfig.pos_col);
            ProjectNumber(objElement, "@ow", objConfig.ow);
            ProjectNumber(objElement, "@oh", objConfig.oh);
            ProjectNumber(objElement, "@vw", objConfig.vw);
            ProjectNumber(objElement, "@vh", objConfig.vh);
            bool bHasStretch = JsonText(objElement, "@stretch_type", objConfig.stretch_type);
            BuildWall(objConfig, bHasStretch);
        }
    }
    // The group list is read in the project form (true) and replaces the old one.
    m_vecGroups = ReadGroupList(i_objValue["group"], true);
    ProjectNumber(i_objValue, "@sequence", m_s32Sequence);
    ProjectNumber(i_objValue, "@layoutseq", m_s32LayoutSeq);
    return true;
}

// i_s32Full is passed on to each device's ToJson to choose its form. Every cell yields an rx
// entry, null when empty, so each row keeps the scene's width for ParseSystemJson.
void Scene::ToJson(Json::Value& o_objValue, SInt32 i_s32Full) const
{
    o_objValue = Json::Value(Json::objectValue);
    o_objValue["name"] = m_strName;
    o_objValue["n"] = m_s32Rows;
    o_objValue["m"] = m_s32Cols;
    o_objValue["sceneAutoApply"] = m_bAutoApply;
    Json::Value& objRxRows = o_objValue["rxArray"];
    Json::Value& objTxRows = o_objValue["txListArray"];
    objRxRows = Json::Value(Json::arrayValue);
    objTxRows = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < m_vecRx.size(); ++i)
    {
        Json::Value objRxRow(Json::arrayValue);
        Json::Value objTxRow(Json::arrayValue);
        for (size_t j = 0; j < m_vecRx[i].size(); ++j)
        {
            const CDevice* pRx = m_vecRx[i][j];
            Json::Value objRx;
            if (pRx != nullptr)
            {
                pRx->ToJson(objRx, i_s32Full);
            }
            objRxRow.append(objRx);
            const std::vector<CDevice*>& vecList = m_vecSources[i][j];
            Json::Value objCell;
            // A cell with neither receiver nor sources is written as null. Otherwise the non-null
            // sources come first, followed by one null for each null source, so [A, null, B] is
            // written as [A, B, null]; ParseSystemJson skips those nulls on reading.
            if (!vecList.empty() || pRx != nullptr)
            {
                Json::Value& objDevices = objCell["devices"];
                objDevices = Json::Value(Json::arrayValue);
                size_t uNulls = 0;
                for (const CDevice* pTx : vecList)
                {
                    if (pTx == nullptr)
                    {
                        ++uNulls;
                        continue;
                    }
                    Json::Value objTx;
                    pTx->ToJson(objTx, i_s32Full);
                    objDevices.append(objTx);
                }
                for (; uNulls > 0; --uNulls)
                {
                    objDevices.append(Json::Value());
                }
            }
            objTxRow.append(objCell);
        }
        objRxRows.append(objRxRow);
        objTxRows.append(objTxRow);
    }
    // "vwConfigList" and "group" are written only when non-empty, so a reader sees a missing key
    // rather than an empty array.
    if (!m_vecConfigs.empty())
    {
        Json::Value& objConfigs = o_objValue["vwConfigList"];
        for (const VwConfig& objConfig : m_vecConfigs)
        {
            Json::Value objElement;
            objElement["name"] = objConfig.name;
            objElement["mode"] = objConfig.mode;
            objElement["stretch_type"] = objConfig.stretch_type;
            objElement["pos_row"] = objConfig.pos_row;
            objElement["pos_col"] = objConfig.pos_col;
            objElement["row_count"] = objConfig.row_count;
            objElement["col_count"] = objConfig.col_count;
            objElement["ow"] = objConfig.ow;
            objElement["oh"] = objConfig.oh;
            objElement["vw"] = objConfig.vw;
            objElement["vh"] = objConfig.vh;
            objConfigs.append(objElement);
        }
    }
    o_objValue["sequence"] = m_s32Sequence;
    o_objValue["layoutseq"] = m_s32LayoutSeq;
    if (!m_vecGroups.empty())
    {
        o_objValue["group"] = GroupsToJson(m_vecGroups);
    }
}

void Scene::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    // Cells are written only when they hold a receiver or sources, with the 0-based positions
    // ParseProjectJson expects, and every string goes through WithoutNul before reaching an
    // attribute.
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("auto_apply", m_bAutoApply);
    pItem->SetAttribute("row_count", m_s32Rows);
    pItem->SetAttribute("col_count", m_s32Cols);
    pItem->SetAttribute("sequence", m_s32Sequence);
    pItem->SetAttribute("layoutseq", m_s32LayoutSeq);
    tinyxml2::XMLElement* pDevices = io_objDoc.NewElement("devices");
    for (size_t i = 0; i < m_vecRx.size(); ++i)
    {
        for (size_t j = 0; j < m_vecRx[i].size(); ++j)
        {
            const CDevice* pRx = m_vecRx[i][j];
            const std::vector<CDevice*>& vecList = m_vecSources[i][j];
            if (pRx == nullptr && vecList.empty())
            {
                continue;
            }
            tinyxml2::XMLElement* pCell = io_objDoc.NewElement("item");
            pCell->SetAttribute("pos_row", int(i));
            pCell->SetAttribute("pos_col", int(j));
            if (pRx != nullptr)
            {
                pCell->SetAttribute("rx", WithoutNul(pRx->GetDevName()).c_str());
            }
            if (!vecList.empty())
            {
                // Every source, the last included, is followed by "|", and a null source
                // contributes an empty name: [A, null] gives "A||".
                std::string strTx;
                for (const CDevice* pTx : vecList)
                {
                    strTx += (pTx != nullptr ? pTx->GetDevName() : std::string()) + "|";
                }
                pCell->SetAttribute("tx", WithoutNul(strTx).c_str());
            }
            pDevices->InsertEndChild(pCell);
        }
    }
    pItem->InsertEndChild(pDevices);
    tinyxml2::XMLElement* pWalls = io_objDoc.NewElement("video_walls");
    for (const VwConfig& objConfig : m_vecConfigs)
    {
        tinyxml2::XMLElement* pWall = io_objDoc.NewElement("item");
        pWall->SetAttribute("name", WithoutNul(objConfig.name).c_str());
        pWall->SetAttribute("mode", WithoutNul(objConfig.mode).c_str());
        pWall->SetAttribute("stretch_type", WithoutNul(objConfig.stretch_type).c_str());
        pWall->SetAttribute("pos_row", objConfig.pos_row);
        pWall->SetAttribute("pos_col", objConfig.pos_col);
        pWall->SetAttribute("row_count", objConfig.row_count);
        pWall->SetAttribute("col_count", objConfig.col_count);
        pWall->SetAttribute("ow", objConfig.ow);
        pWall->SetAttribute("oh", objConfig.oh);
        pWall->SetAttribute("vw", objConfig.vw);
        pWall->SetAttribute("vh", objConfig.vh);
        pWalls->InsertEndChild(pWall);
    }
    pItem->InsertEndChild(pWalls);
    // The groups are written inside the scene item, after the walls, and the item joins the parent
    // only once complete.
    WriteGroupsXml(m_vecGroups, io_objDoc, pItem);
    io_pParent->InsertEndChild(pItem);
}

bool Scene::FitsGrid(const T_SourceGrid& i_vecSources) const
{
    // The grid must match exactly in its row count and every row's column count; for a 2*3 scene,
    // a grid whose second row has 2 cells fails.
    if (SInt64(i_vecSources.size()) != m_s32Rows)
    {
        return false;
    }
    for (const std::vector<std::vector<CDevice*>>& vecRow : i_vecSources)
    {
        if (SInt64(vecRow.size()) != m_s32Cols)
        {
            return false;
        }
    }
    return true;
}

void Scene::RealiseInto(const T_SourceGrid& i_vecSources, CVideoWallRegistry& io_objWalls, bool i_bRecord,
                        T_DeviceGrid& o_vecFree, std::string& o_strRxTexts) const
{
    // Walls go to the given registry rather than m_objWalls, which lets PlanRealise use a scratch
    // one. o_vecFree starts as a copy of the receivers, and each cell inside a fitting wall is
    // nulled, leaving only receivers outside every wall; receivers of a configuration that does
    // not fit stay free.
    o_vecFree = m_vecRx;
    for (const VwConfig& objConfig : m_vecConfigs)
    {
        std::string strWall = WallName(objConfig);
        io_objWalls.Remove(strWall);
        if (!Fits(objConfig))
        {
            continue;
        }
        CVideoWall* pWall = io_objWalls.FindOrCreate(strWall, objConfig.row_count, objConfig.col_count);
        for (SInt32 r = objConfig.pos_row; r < objConfig.pos_row + objConfig.row_count; ++r)
        {
            for (SInt32 c = objConfig.pos_col; c < objConfig.pos_col + objConfig.col_count; ++c)
            {
                CDevice* pRx = m_vecRx[size_t(r)][size_t(c)];
                pWall->SetMember(pRx, r - objConfig.pos_row, c - objConfig.pos_col);
                o_vecFree[size_t(r)][size_t(c)] = nullptr;
                // Unlike BuildWall, a receiver cell with no sources sets the wall's source to
                // null, and i_bRecord is passed on.
                if (pRx != nullptr)
                {
                    const std::vector<CDevice*>& vecList = i_vecSources[size_t(r)][size_t(c)];
                    pWall->SetTx(vecList.empty() ? nullptr : vecList.front(), i_bRecord);
                }
            }
        }
        pWall->SetBezelGap(objConfig.ow, objConfig.oh, objConfig.vw, objConfig.vh);
        pWall->SetStretchType(objConfig.stretch_type);
    }
    // Each free receiver gets one text, and the texts are joined by ";". Several sources give
    // their names each followed by a blank ([A, B] gives "A B "), one source gives "A", and none,
    // or a single null, gives an empty name. With i_bRecord, the name is also stored on the
    // receiver.
    o_strRxTexts.clear();
    for (size_t j = 0; j < o_vecFree.size(); ++j)
    {
        for (size_t k = 0; k < o_vecFree[j].size(); ++k)
        {
            CDevice* pRx = o_vecFree[j][k];
            if (pRx == nullptr)
            {
                continue;
            }
            const std::vector<CDevice*>& vecList = i_vecSources[j][k];
            std::string strSource;
            if (vecList.size() > 1)
            {
                for (const CDevice* pTx : vecList)
                {
                    if (pTx != nullptr)
                    {
                        strSource += pTx->GetDevName() + " ";
                    }
                }
            }
            else if (vecList.size() == 1 && vecList.front() != nullptr)
            {
                strSource = vecList.front()->GetDevName();
            }
            if (i_bRecord)
            {
                pRx->SetTxName(strSource, 1);
            }
            if (!o_strRxTexts.empty())
            {
                o_strRxTexts += ";";
            }
            o_strRxTexts += BuildVwChangeCommandTo(pRx, strSource);
        }
    }
}

std::string Scene::CommandsFrom(CVideoWallRegistry& i_objWalls, const std::string& i_strRxTexts) const
{
    std::string strText;
    // For each configuration whose wall exists in the given registry (walls that did not fit are
    // absent and skipped), four texts follow in fixed order: layout, bezel gap, stretch and
    // matrix, all joined by ";". With any wall present, a ";" precedes the receiver texts even
    // when they are empty, as in "L;B;S;M;".
    for (const VwConfig& objConfig : m_vecConfigs)
    {
        CVideoWall* pWall = i_objWalls.Find(WallName(objConfig));
        if (pWall == nullptr)
        {
            continue;
        }
        if (!strText.empty())
        {
            strText += ";";
        }
        strText += pWall->BuildLayoutCommand() + ";" + pWall->BuildBezelGapCommand() + ";" +
                   pWall->BuildStretchCommand() + ";" + pWall->BuildMatrixCommand();
    }
    if (!strText.empty())
    {
        strText += ";";
    }
    return strText + i_strRxTexts;
}

bool Scene::Realise(const T_SourceGrid& i_vecSources)
{
    // A mismatched grid returns false with nothing changed. Otherwise the walls, the free grid and
    // the receiver texts are replaced, and free receivers' source names are recorded; m_vecSources
    // itself is not changed, so the stored scene keeps its own sources.
    if (!FitsGrid(i_vecSources))
    {
        return false;
    }
    RealiseInto(i_vecSources, m_objWalls, true, m_vecFree, m_strRxTexts);
    return true;
}

std::string Scene::BuildCommands() const
{
    // The result reflects the last Realise: the walls in m_objWalls and the saved receiver texts.
    return CommandsFrom(m_objWalls, m_strRxTexts);
}

std::string Scene::PlanRealise(const T_SourceGrid& i_vecSources) const
{
    // A mismatched grid falls back to the current commands. Otherwise the scene is realised into a
    // local registry with recording off, so m_objWalls and the free grid stay as they are,
    // SetTxName is not called, and the local registry goes on return.
    if (!FitsGrid(i_vecSources))
    {
        return BuildCommands();
    }
    CVideoWallRegistry objScratch;
    T_DeviceGrid vecFree;
    std::string strRxTexts;
    RealiseInto(i_vecSources, objScratch, false, vecFree, strRxTexts);
    return CommandsFrom(objScratch, strRxTexts);
}

bool Scene::SetCellSources(const std::string& i_strCmd, std::string& o_strReply)
{
    // Words 3 and 4 are a 1-based row and column and words 5 onward are sources, so at least six
    // words are needed. With "2", "3", "tx1", "rx9" and "tx2" there, cell [1][2] gets tx1 and tx2,
    // and rx9 is skipped as not a transmitter. The subtraction is done in 64 bits so it cannot
    // wrap.
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.size() <= 5)
    {
        return false;
    }
    SInt64 s64Row = SInt64(ParseCmdNumber(vecWords[3])) - 1;
    SInt64 s64Col = SInt64(ParseCmdNumber(vecWords[4])) - 1;
    if (s64Row < 0 || s64Row >= m_s32Rows || s64Col < 0 || s64Col >= m_s32Cols)
    {
        return false;
    }
    o_strReply = "scene " + m_strName + "'s source in [" + vecWords[3] + "," + vecWords[4] + "] change to ";
    std::vector<CDevice*>& vecList = m_vecSources[size_t(s64Row)][size_t(s64Col)];
    // The cell is cleared before the names are checked, so a command with no transmitter name
    // leaves it empty and still returns true. The reply quotes the row and column as typed.
    vecList.clear();
    bool bFirst = true;
    for (size_t k = 5; k < vecWords.size(); ++k)
    {
        CDevice* pTx = nullptr;
        if (!IsTransmitterWord(vecWords[k], pTx))
        {
            continue;
        }
        vecList.push_back(pTx);
        o_strReply += (bFirst ? "" : " ") + vecWords[k];
        bFirst = false;
    }
    return true;
}

void Scene::SetAllSources(CDevice* i_pSource)
{
    // Only cells holding a receiver whose name IsMviewName rejects are set, each to exactly one
    // source, i_pSource; every other cell keeps its list.
    for (size_t i = 0; i < m_vecRx.size(); ++i)
    {
        for (size_t j = 0; j < m_vecRx[i].size(); ++j)
        {
            CDevice* pRx = m_vecRx[i][j];
            if (pRx != nullptr && pRx->IsReceiver() && !IsMviewName(pRx->GetDevName()))
            {
                m_vecSources[i][j].assign(1, i_pSource);
            }
        }
    }
}

bool Scene::SetWallBezelGap(const std::string& i_strCmd)
{
    // Word 4 names the configuration, and words 5 to 8 give ow, oh, vw and vh in that order. Only
    // the first configuration with that name changes, and only its stored values, so the wall
    // shows them after the next Realise or PlanRealise.
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.size() < 9)
    {
        return false;
    }
    for (VwConfig& objConfig : m_vecConfigs)
    {
        if (objConfig.name == vecWords[4])
        {
            objConfig.ow = ParseCmdNumber(vecWords[5]);
            objConfig.oh = ParseCmdNumber(vecWords[6]);
            objConfig.vw = ParseCmdNumber(vecWords[7]);
            objConfig.vh = ParseCmdNumber(vecWords[8]);
            return true;
        }
    }
    return false;
}

bool Scene::SetWallStretchType(const std::string& i_strCmd)
{
    // Word 4 names the configuration and word 5 must be a stretch word; as with the bezel gap, the
    // wall itself is not rebuilt here.
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.size() < 6 || !IsStretchWord(vecWords[5]))
    {
        return false;
    }
    for (VwConfig& objConfig : m_vecConfigs)
    {
        if (objConfig.name == vecWords[4])
        {
            objConfig.stretch_type = vecWords[5];
            return true;
        }
    }
    return false;
}

bool Scene::ConnectSources(const std::string& i_strCmd, T_SourceGrid& o_vecSources) const
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // Words from index 3 on give one cell each, so exactly rows*cols+3 words are needed. Requiring
    // more than three words also refuses a scene with no cells, where that count would be 3, which
    // keeps the column divisor below from being zero.
    if (vecWords.size() <= 3 || SInt64(vecWords.size()) != SInt64(m_s32Rows) * m_s32Cols + 3)
    {
        return false;
    }
    o_vecSources.clear();
    ResizeGrid(o_vecSources, m_s32Rows, m_s32Cols);
    for (size_t i = 3; i < vecWords.size(); ++i)
    {
        CDevice* pTx = nullptr;
        if (IsTransmitterWord(vecWords[i], pTx))
        {
            // Cells fill row by row: in a 2*3 scene, word 7 is cell 4, at row 4/3 = 1 and column
            // 4%3 = 1. A word that is not a transmitter leaves its cell empty.
            size_t uCell = i - 3;
            o_vecSources[uCell / size_t(m_s32Cols)][uCell % size_t(m_s32Cols)].push_back(pTx);
        }
    }
    return true;
}

bool Scene::Connect(const std::string& i_strCmd, std::string& o_strText)
{
    T_SourceGrid vecSources;
    if (!ConnectSources(i_strCmd, vecSources))
    {
        return false;
    }
    // The grid was sized by ConnectSources, so Realise does not refuse it, and the texts come from
    // the realised state.
    Realise(vecSources);
    o_strText = BuildCommands();
    return true;
}

bool Scene::PlanConnect(const std::string& i_strCmd, std::string& o_strText) const
{
    T_SourceGrid vecSources;
    if (!ConnectSources(i_strCmd, vecSources))
    {
        return false;
    }
    // The parsing is the same as in Connect, but the scene's stored state and walls are left as
    // they are.
    o_strText = PlanRealise(vecSources);
    return true;
}

namespace
{
// Never destroyed: no thread can meet a registry torn down at exit.
OSMutex& s_mtxScenes = *new OSMutex();
// The list owns the scenes, and a pointer from FindScene stays valid until ClearScenes destroys
// the scene, even though the lock is released when FindScene returns.
std::list<std::unique_ptr<Scene>>& s_lstScenes = *new std::list<std::unique_ptr<Scene>>();
} // namespace

Scene* FindScene(const std::string& i_strName)
{
    OSMutexLocker objLocker(&s_mtxScenes);
    // The search is linear, and the first scene with the name wins.
    for (const std::unique_ptr<Scene>& pScene : s_lstScenes)
    {
        if (pScene->GetName() == i_strName)
        {
            return pScene.get();
        }
    }
    return nullptr;
}

std::string GetSceneNames()
{
    OSMutexLocker objLocker(&s_mtxScenes);
    std::string strNames;
    for (const std::unique_ptr<Scene>& pScene : s_lstScenes)
    {
        // Each name is preceded by a blank, so scenes a and b give " a b", and no scenes give "".
        strNames += " " + pScene->GetName();
    }
    return strNames;
}

void ClearScenes()
{
    OSMutexLocker objLocker(&s_mtxScenes);
    // Destroying the scenes also removes each one's walls through the Scene destructor.
    s_lstScenes.clear();
}

void LoadScenesFromProjectJson(const Json::Value& i_objMember)
{
    if (!i_objMember.isArray())
    {
        return;
    }
    // Null elements are skipped, and each other element is parsed into a new scene with no check
    // against existing names.
    for (const Json::Value& objElement : i_objMember)
    {
        if (!objElement.isNull())
        {
            CreateSceneByProjectJson(objElement);
        }
    }
}

void LoadScenesFromSystemJson(const Json::Value& i_objMember)
{
    if (!i_objMember.isArray())
    {
        return;
    }
    for (const Json::Value& objElement : i_objMember)
    {
        // Every element is passed on, and CreateSceneBySystemJson does the filtering.
        CreateSceneBySystemJson(objElement);
    }
}

void CreateSceneByProjectJson(const Json::Value& i_objElement)
{
    OSMutexLocker objLocker(&s_mtxScenes);
    // The lock is held while parsing. A scene that fails to parse or ends without a name is
    // destroyed on return, and its destructor removes any walls the parse built.
    std::unique_ptr<Scene> pScene(new Scene());
    if (!pScene->ParseProjectJson(i_objElement) || pScene->GetName().empty())
    {
        return;
    }
    s_lstScenes.push_back(std::move(pScene));
}

void CreateSceneBySystemJson(const Json::Value& i_objElement)
{
    std::string strName;
    // The name and a size from 1*1 up to kMaxWallCells per side are checked before the registry is
    // touched; this is stricter than ParseSystemJson alone, which accepts zero.
    if (!JsonText(i_objElement, "name", strName) || strName.empty())
    {
        return;
    }
    LOG_INFO("CreateSceneBySystemJson %s", strName.c_str());
    SInt32 s32Rows = 0;
    SInt32 s32Cols = 0;
    JsonInt(i_objElement, "n", s32Rows);
    JsonInt(i_objElement, "m", s32Cols);
    if (s32Rows < 1 || s32Cols < 1)
    {
        return;
    }
    if (s32Rows > kMaxWallCells || s32Cols > kMaxWallCells)
    {
        LOG_ERROR("scenelist: scene [%s] of %d*%d is larger than %d*%d, skipped", strName.c_str(), s32Rows,
                  s32Cols, kMaxWallCells, kMaxWallCells);
        return;
    }
    // An existing scene of that name is parsed again in place. FindScene takes the lock itself, so
    // the lock here covers only the append, and the parse runs without it.
    Scene* pScene = FindScene(strName);
    if (pScene == nullptr)
    {
        OSMutexLocker objLocker(&s_mtxScenes);
        s_lstScenes.emplace_back(new Scene());
        pScene = s_lstScenes.back().get();
    }
    pScene->ParseSystemJson(i_objElement);
}

bool WriteScenesJson(Json::Value& o_objMember)
{
    OSMutexLocker objLocker(&s_mtxScenes);
    o_objMember = Json::Value(Json::arrayValue);
    for (const std::unique_ptr<Scene>& pScene : s_lstScenes)
    {
        Json::Value objScene;
        // The full device form (1) is written, and the call always returns true.
        pScene->ToJson(objScene, 1);
        o_objMember.append(objScene);
    }
    return true;
}

void WriteScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    OSMutexLocker objLocker(&s_mtxScenes);
    tinyxml2::XMLElement* pScenes = io_objDoc.NewElement("scenes");
    for (const std::unique_ptr<Scene>& pScene : s_lstScenes)
    {
        pScene->ToXml(io_objDoc, pScenes);
    }
    io_pRoot->InsertEndChild(pScenes);
}

std::string GetScenesJsonString()
{
    OSMutexLocker objLocker(&s_mtxScenes);
    Json::Value objArray(Json::arrayValue);
    for (const std::unique_ptr<Scene>& pScene : s_lstScenes)
    {
        Json::Value objScene;
        // The short device form (0) is used, and the text is indented.
        pScene->ToJson(objScene, 0);
        objArray.append(objScene);
    }
    return IndentedJsonText(objArray);
}

bool ApplyScenes(const std::string& i_strCmd, std::string& o_strText, bool i_bRecord)
{
    std::string strJson;
    // o_strText is left as it was when no JSON array text is found; after that it is cleared, so
    // later failures return false with empty text.
    if (!InlineJsonArrayText(i_strCmd, strJson))
    {
        return false;
    }
    o_strText.clear();
    Json::Value objArray;
    try
    {
        Json::CharReaderBuilder objBuilder;
        std::string strErrors;
        std::istringstream objStream(strJson);
        // The array is refused whole when it does not parse, is not an array or has texts
        // JsonTextsArePlain rejects, and an exception during parsing also returns false.
        if (!Json::parseFromStream(objBuilder, objStream, &objArray, &strErrors) || !objArray.isArray() ||
            !JsonTextsArePlain(objArray))
        {
            return false;
        }
    }
    catch (const std::exception&)
    {
        return false;
    }
    // The applied scenes' walls go to a scratch registry, dropped with it.
    CVideoWallRegistry objScratch;
    for (const Json::Value& objElement : objArray)
    {
        if (!objElement.isObject())
        {
            continue;
        }
        // Each scene is temporary and never joins the registry, and its destructor removes its
        // walls from the scratch registry at the end of each pass. Elements that are not objects
        // or that fail ParseSystemJson are skipped without failing the call.
        Scene objScene(objScratch);
        if (!objScene.ParseSystemJson(objElement))
        {
            continue;
        }
        std::string strText;
        // With i_bRecord, the scene is realised and receivers' source names are recorded;
        // otherwise the commands are only planned. Non-empty texts are joined with ";".
        if (i_bRecord)
        {
            objScene.Realise(objScene.GetSources());
            strText = objScene.BuildCommands();
        }
        else
        {
            strText = objScene.PlanRealise(objScene.GetSources());
        }
        if (!strText.empty())
        {
            if (!o_strText.empty())
            {
                o_strText += ";";
            }
            o_strText += strText;
        }
    }
    // The result is true once the array has parsed, even if no element produced any text.
    return true;
}
