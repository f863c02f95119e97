// Window scenes: overlay plans per receiver cell, the placement test, the "video_overlay" texts of the
// scene and of some receivers, and the scene store.
#include "wscene.h"

#include "commandplan.h"
#include "device.h"
#include "kxlog.h"
#include "videowall.h"

namespace
{
// One store for this scene kind, built on the first call and shared by every free function at the
// end of the file.
CWindowSceneStore<WScene>& Store()
{
    static CWindowSceneStore<WScene> s_objStore;
    return s_objStore;
}

// Head of the apply text. AppendCell adds a blank and a receiver name for each cell that yields
// overlay text.
const char* const kApplyText = "video_overlay apply";
} // namespace

CRect WScene::WallRect() const
{
    // The wall in pixels is the cell size times the grid: 3 columns of HSize 1920 give a width of
    // 5760, and 2 rows of VSize 1080 give a height of 2160.
    return CRect(0, m_s32Cols * m_s32HSize, 0, m_s32Rows * m_s32VSize);
}

void WScene::ResizePlans()
{
    // Clearing first means no plan of the old grid is kept when the grid is resized.
    m_vecPlans.clear();
    ResizeGrid(m_vecPlans, m_s32Rows, m_s32Cols);
}

void WScene::ReadProjectExtras(const Json::Value& i_objValue)
{
    std::string strText;
    // Only the text "y" sets a flag, any other text clears it, and a missing key leaves the flag
    // as it was.
    if (ReadJsonText(i_objValue, "@allowedit", strText))
    {
        m_bAllowEdit = strText == "y";
    }
    if (ReadJsonText(i_objValue, "@autoapply", strText))
    {
        m_bAutoApply = strText == "y";
    }
}

void WScene::ReadSystemExtras(const Json::Value& i_objValue)
{
    ReadSystemTruth(i_objValue, "allowedit", m_bAllowEdit);
    ReadSystemTruth(i_objValue, "autoapply", m_bAutoApply);
}

void WScene::WriteJsonExtras(Json::Value& o_objValue) const
{
    // The flags are written as 1 or 0 rather than as JSON booleans.
    o_objValue["autoapply"] = m_bAutoApply ? 1 : 0;
    o_objValue["allowedit"] = m_bAllowEdit ? 1 : 0;
}

void WScene::WriteXmlExtras(tinyxml2::XMLElement* io_pItem) const
{
    io_pItem->SetAttribute("autoapply", m_bAutoApply ? 1 : 0);
    io_pItem->SetAttribute("allowedit", m_bAllowEdit ? 1 : 0);
}

void WScene::BuildPlans()
{
    // Cells are appended to windows on every build, so each window's list is emptied first or
    // cells from earlier builds would pile up.
    for (auto& stPair : m_mapWindows)
    {
        stPair.second.ClearCells();
    }
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            COverlayPlan& objPlan = m_vecPlans[size_t(r)][size_t(c)];
            objPlan.Reset();
            objPlan.SetRx(GetRx(r, c));
            // Each cell gets one layer per overlapping window, in the map's order, holding the
            // overlap and the cell rectangle. A window spanning several cells therefore yields a
            // layer in each of them.
            CRect rcCell = CellRect(r, c);
            for (auto& stPair : m_mapWindows)
            {
                CRect rcArea = IntersectRect(rcCell, stPair.second.GetRect());
                if (!rcArea.IsValid())
                {
                    continue;
                }
                COverlayLayer objLayer(rcArea);
                objLayer.SetCell(rcCell);
                objLayer.SetWindow(stPair.second);
                objPlan.AddLayer(objLayer);
                // The index is row-major: with 4 columns, row 1 column 2 is cell 6.
                stPair.second.AddCell(r * m_s32Cols + c);
            }
        }
    }
}

Bool16 WScene::CheckScreenRect(const CRect& i_objRect) const
{
    // Only the part on the wall is measured, so a window may hang over an edge.
    CRect rcCovered = IntersectRect(i_objRect, m_rcWall);
    if (!rcCovered.IsValid())
    {
        UNLESS_PLANNING(LOG_ERROR("%s get invalid objRectInVw left:%d, right:%d, top:%d, bottom:%d",
                                  m_strName.c_str(), rcCovered.GetLeft(), rcCovered.GetRight(),
                                  rcCovered.GetTop(), rcCovered.GetBottom()));
        return false;
    }
    // The halves use integer division: a window 1920 wide with 960 on the wall passes and with 959
    // fails, while a 1001-wide window needs 500.
    if (rcCovered.Width() < i_objRect.Width() / 2 || rcCovered.Height() < i_objRect.Height() / 2)
    {
        UNLESS_PLANNING(
            LOG_ERROR("%s is invalid objRectInVw left:%d, right:%d, top:%d, bottom:%d, length:%d, width:%d, "
                      "vwlength:%d, vwwidth:%d",
                      m_strName.c_str(), rcCovered.GetLeft(), rcCovered.GetRight(), rcCovered.GetTop(),
                      rcCovered.GetBottom(), rcCovered.Width(), rcCovered.Height(), i_objRect.Width(),
                      i_objRect.Height()));
        return false;
    }
    return true;
}

void WScene::AppendCell(SInt32 i_s32Row, SInt32 i_s32Col, std::string& io_strText,
                        std::string& io_strApply) const
{
    const COverlayPlan& objPlan = m_vecPlans[size_t(i_s32Row)][size_t(i_s32Col)];
    // A cell with empty plan text adds nothing, and its receiver is not applied.
    std::string strPart = objPlan.BuildCommand();
    if (strPart.empty())
    {
        return;
    }
    io_strText += (io_strText.empty() ? "" : ";") + strPart;
    // A cell without a receiver can still add text but gives no name to the apply list.
    if (objPlan.GetRx() != nullptr)
    {
        io_strApply += " " + objPlan.GetRx()->GetDevName();
    }
}

std::string WScene::GetOverlayCmd()
{
    // Plans are rebuilt from the current windows before any text is read.
    BuildPlans();
    std::string strText;
    std::string strApply = kApplyText;
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            AppendCell(r, c, strText, strApply);
        }
    }
    // The result is empty when no cell gave text, so no bare apply is sent. Otherwise the cell
    // texts come row by row, then the apply text, as in "A;B;video_overlay apply rx1 rx2".
    return strText.empty() ? strText : strText + ";" + strApply;
}

std::string WScene::GetOverlayCmdForRxs(const std::set<SInt32>& i_setCells)
{
    // Unlike GetOverlayCmd, the plans are not rebuilt here, so the text follows the last
    // BuildPlans. Cells come in the set's ascending index order.
    std::string strText;
    std::string strApply = kApplyText;
    for (SInt32 s32Index : i_setCells)
    {
        SInt32 s32Row = 0;
        SInt32 s32Col = 0;
        LogCell(s32Index, s32Row, s32Col);
        // Negative indices and rows past the last are skipped.
        if (s32Index >= 0 && s32Row < m_s32Rows)
        {
            AppendCell(s32Row, s32Col, strText, strApply);
        }
    }
    return strText.empty() ? strText : strText + ";" + strApply;
}

void WScene::UpdateRxSources()
{
    // The plans are read as last built, and cells without a receiver are passed over.
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            const COverlayPlan& objPlan = m_vecPlans[size_t(r)][size_t(c)];
            if (objPlan.GetRx() != nullptr)
            {
                objPlan.GetRx()->SetTxName(objPlan.GetSourceList(), 3);
            }
        }
    }
}

WScene* FindWScene(const std::string& i_strName)
{
    // These free functions only forward to the shared store.
    return Store().Find(i_strName);
}

std::string GetWSceneNames()
{
    return Store().GetNames();
}

void AddWScene(WScene* i_pScene)
{
    Store().Add(i_pScene);
}

void RemoveWScene(const std::string& i_strName)
{
    Store().Remove(i_strName);
}

void ClearWScenes()
{
    Store().Clear();
}

WScene* AddWSceneFromProjectJson(const Json::Value& i_objElement)
{
    return Store().AddFromProjectJson(i_objElement);
}

WScene* AddWSceneFromSystemJson(const Json::Value& i_objElement)
{
    return Store().AddFromSystemJson(i_objElement);
}

void LoadWScenesFromProjectJson(const Json::Value& i_objMember)
{
    Store().LoadFromProjectJson(i_objMember);
}

void LoadWScenesFromSystemJson(const Json::Value& i_objMember)
{
    Store().LoadFromSystemJson(i_objMember);
}

bool WriteWScenesJson(Json::Value& o_objMember)
{
    return Store().WriteJson(o_objMember);
}

void WriteWScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    Store().WriteXml(io_objDoc, io_pRoot, "wscenes");
}

std::string GetWScenesJsonText(const std::string& i_strCmd, SInt32 i_s32NameForm)
{
    return Store().GetJsonText(i_strCmd, i_s32NameForm);
}

Bool16 ApplyWScenesJson(const std::string& i_strCmd, std::string& o_strText)
{
    return Store().ApplyJson(i_strCmd, o_strText);
}

Bool16 UpdateWScenesJson(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    return Store().UpdateJson(i_strCmd, o_strText, i_bApply);
}
