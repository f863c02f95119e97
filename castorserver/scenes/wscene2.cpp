// Second-kind window scenes: tile plans per receiver cell, the placement test, the "vw" and "matrix set"
// texts of the scene and of some receivers, and the scene store.
#include "wscene2.h"

#include "commandplan.h"
#include "device.h"
#include "kxlog.h"
#include "videowall.h"

#include <cstdio>

namespace
{
CWindowSceneStore<WScene2>& Store()
{
    // A store separate from the one used by WScene, built on the first call and shared by the free
    // functions at the end of the file.
    static CWindowSceneStore<WScene2> s_objStore;
    return s_objStore;
}

void Append(std::string& io_strList, const std::string& i_strText)
{
    // Joins with ";" and no leading separator: "" then "a" gives "a", then "b" gives "a;b".
    io_strList += (io_strList.empty() ? "" : ";") + i_strText;
}
} // namespace

void CTileLayer::Set(CDevice* i_pRx, const CRect& i_objCell, const CVisualScreen& i_objWindow)
{
    m_pRx = i_pRx;
    m_rcCell = i_objCell;
    // The layer keeps its own copy of the window, so later changes to the scene's windows reach it
    // only when the tiles are rebuilt.
    m_window = i_objWindow;
    // The overlap is re-expressed against the window's rectangle, and GetVwText reads its top and
    // left as the tile's row and column in the window.
    m_rcAreaInWindow = RelativeRect(m_rcArea, i_objWindow.GetRect());
}

CDevice* CTileLayer::FindSource() const
{
    return FindDevice(m_window.GetTx());
}

std::string CTileLayer::GetVwText() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    char szText[64];
    // Sizes are sent less one, so a window of VSize 2 and HSize 3 with its tile at top 1, left 2
    // gives "vw rx 1 2 1 2". snprintf cuts longer text to 63 characters.
    snprintf(szText, 63, "vw %s %u %u %u %u", m_pRx->GetDevName().c_str(), unsigned(m_window.GetVSize() - 1),
             unsigned(m_window.GetHSize() - 1), unsigned(m_rcAreaInWindow.GetTop()),
             unsigned(m_rcAreaInWindow.GetLeft()));
    return szText;
}

std::string CTileLayer::GetMatrixText() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    CDevice* pSource = FindSource();
    char szText[64];
    // A window whose source names no device still gets a line, with "NULL" as the source.
    snprintf(szText, 63, "matrix set %s %s", pSource != nullptr ? pSource->GetDevName().c_str() : "NULL",
             m_pRx->GetDevName().c_str());
    return szText;
}

void CTilePlan::Reset()
{
    m_pRx = nullptr;
    m_layers.clear();
}

void CTilePlan::SetLayer(const CTileLayer& i_objLayer)
{
    // At most one layer is kept and each later call overwrites it, so in BuildTiles the last
    // overlapping window in map order is the one shown.
    if (m_layers.empty())
    {
        m_layers.push_back(i_objLayer);
    }
    else
    {
        m_layers.front() = i_objLayer;
    }
}

std::string CTilePlan::BuildVwText() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    if (!m_layers.empty())
    {
        return m_layers.front().GetVwText();
    }
    // Without a layer, the receiver gets a 1 by 1 tile at 0, 0, and BuildMatrixText pairs that
    // with "matrix set NULL <rx>".
    char szText[1024];
    snprintf(szText, 1023, "vw %s 0 0 0 0", m_pRx->GetDevName().c_str());
    return szText;
}

std::string CTilePlan::BuildMatrixText() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    if (!m_layers.empty())
    {
        return m_layers.front().GetMatrixText();
    }
    char szText[1024];
    snprintf(szText, 1023, "matrix set NULL %s", m_pRx->GetDevName().c_str());
    return szText;
}

std::string CTilePlan::GetSource() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    if (m_layers.empty())
    {
        return "NULL";
    }
    CDevice* pSource = m_layers.front().FindSource();
    // The true name is used here, not the device name used in the texts.
    return pSource != nullptr ? pSource->GetTrueName() : "NULL";
}

CRect WScene2::WallRect() const
{
    // The wall is measured in whole cells, one unit per receiver, so window rectangles are in
    // cells too.
    return CRect(0, m_s32Cols, 0, m_s32Rows);
}

void WScene2::ResizePlans()
{
    m_vecPlans.clear();
    ResizeGrid(m_vecPlans, m_s32Rows, m_s32Cols);
}

void WScene2::BuildTiles()
{
    for (auto& stPair : m_mapWindows)
    {
        // Cells are appended on each build, so each window's list is emptied first.
        stPair.second.ClearCells();
    }
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            CTilePlan& objPlan = m_vecPlans[size_t(r)][size_t(c)];
            objPlan.Reset();
            objPlan.SetRx(GetRx(r, c));
            // Each cell is one unit square: with 4 columns, a window from column 1 to 3 and row 0
            // to 2 covers cells 1, 2, 5 and 6.
            CRect rcCell(c, c + 1, r, r + 1);
            for (auto& stPair : m_mapWindows)
            {
                CRect rcArea = IntersectRect(rcCell, stPair.second.GetRect());
                if (!rcArea.IsValid())
                {
                    continue;
                }
                CTileLayer objLayer(rcArea);
                objLayer.Set(GetRx(r, c), rcCell, stPair.second);
                objPlan.SetLayer(objLayer);
                // Every overlapping window records the cell, even one whose layer a later window
                // replaced.
                stPair.second.AddCell(r * m_s32Cols + c);
            }
        }
    }
}

Bool16 WScene2::CheckScreenRect(const CRect& i_objRect) const
{
    // With 4 columns, a right edge of 4 passes and 5 fails; unlike WScene, no overhang is allowed.
    if (i_objRect.GetLeft() < 0 || i_objRect.GetRight() > m_s32Cols || i_objRect.GetTop() < 0 ||
        i_objRect.GetBottom() > m_s32Rows)
    {
        UNLESS_PLANNING(LOG_ERROR("%s is invalid objRectInVw left:%d, right:%d, top:%d, bottom:%d",
                                  m_strName.c_str(), i_objRect.GetLeft(), i_objRect.GetRight(),
                                  i_objRect.GetTop(), i_objRect.GetBottom()));
        return false;
    }
    return true;
}

void WScene2::AppendCell(SInt32 i_s32Row, SInt32 i_s32Col, std::string& io_strVw,
                         std::string& io_strMatrix) const
{
    const CTilePlan& objPlan = m_vecPlans[size_t(i_s32Row)][size_t(i_s32Col)];
    std::string strVw = objPlan.BuildVwText();
    // No receiver means no vw text and then no matrix text either, so both lists hold the same
    // cells in the same order.
    if (strVw.empty())
    {
        return;
    }
    Append(io_strVw, strVw);
    Append(io_strMatrix, objPlan.BuildMatrixText());
}

std::string WScene2::BuildWallCmd() const
{
    std::string strVw;
    std::string strMatrix;
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            AppendCell(r, c, strVw, strMatrix);
        }
    }
    // For example "vw a ...;vw b ...;matrix set s a;matrix set NULL b". The result is empty when
    // no cell has a receiver.
    return strVw.empty() ? strVw : strVw + ";" + strMatrix;
}

std::string WScene2::GetWallCmd()
{
    // Tiles are rebuilt from the current windows before the text is built.
    BuildTiles();
    return BuildWallCmd();
}

std::string WScene2::GetOverlayCmdForRxs(const std::set<SInt32>& i_setCells)
{
    // The plans are not rebuilt here, and cells follow the set's ascending order.
    std::string strVw;
    std::string strMatrix;
    for (SInt32 s32Index : i_setCells)
    {
        SInt32 s32Row = 0;
        SInt32 s32Col = 0;
        LogCell(s32Index, s32Row, s32Col);
        // Negative indices and rows past the last are skipped.
        if (s32Index >= 0 && s32Row < m_s32Rows)
        {
            AppendCell(s32Row, s32Col, strVw, strMatrix);
        }
    }
    return strVw.empty() ? strVw : strVw + ";" + strMatrix;
}

void WScene2::UpdateRxSources()
{
    for (SInt32 r = 0; r < m_s32Rows; ++r)
    {
        for (SInt32 c = 0; c < m_s32Cols; ++c)
        {
            const CTilePlan& objPlan = m_vecPlans[size_t(r)][size_t(c)];
            // Cells without a receiver are passed over, so GetSource never yields "" here.
            if (objPlan.GetRx() != nullptr)
            {
                objPlan.GetRx()->SetTxName(objPlan.GetSource(), 1);
            }
        }
    }
}

WScene2* FindWScene2(const std::string& i_strName)
{
    // These free functions only forward to the shared store.
    return Store().Find(i_strName);
}

std::string GetWScene2Names()
{
    return Store().GetNames();
}

void AddWScene2(WScene2* i_pScene)
{
    Store().Add(i_pScene);
}

void RemoveWScene2(const std::string& i_strName)
{
    Store().Remove(i_strName);
}

void ClearWScene2s()
{
    Store().Clear();
}

WScene2* AddWScene2FromProjectJson(const Json::Value& i_objElement)
{
    return Store().AddFromProjectJson(i_objElement);
}

WScene2* AddWScene2FromSystemJson(const Json::Value& i_objElement)
{
    return Store().AddFromSystemJson(i_objElement);
}

void LoadWScene2sFromProjectJson(const Json::Value& i_objMember)
{
    Store().LoadFromProjectJson(i_objMember);
}

void LoadWScene2sFromSystemJson(const Json::Value& i_objMember)
{
    Store().LoadFromSystemJson(i_objMember);
}

bool WriteWScene2sJson(Json::Value& o_objMember)
{
    return Store().WriteJson(o_objMember);
}

void WriteWScene2sXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    Store().WriteXml(io_objDoc, io_pRoot, "wscene2s");
}

std::string GetWScene2sJsonText(const std::string& i_strCmd, SInt32 i_s32NameForm)
{
    return Store().GetJsonText(i_strCmd, i_s32NameForm);
}

Bool16 ApplyWScene2sJson(const std::string& i_strCmd, std::string& o_strText)
{
    return Store().ApplyJson(i_strCmd, o_strText);
}

Bool16 UpdateWScene2sJson(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    return Store().UpdateJson(i_strCmd, o_strText, i_bApply);
}
