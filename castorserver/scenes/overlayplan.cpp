// Overlay layers and plans of wall receivers and their "video_overlay" texts.
#include "overlayplan.h"

#include "device.h"

#include <cstdio>

namespace
{
std::string SixNumbers(const CRect& i_objWhole, const CRect& i_objPart)
{
    char szText[64];
    // Six numbers are joined by "_": the whole's width and height, then the part's left, top,
    // width and height, each cast to unsigned. Example: whole 1920 by 1080 and part at 960,0 sized
    // 960 by 540 give "1920_1080_960_0_960_540".
    snprintf(szText, sizeof(szText), "%u_%u_%u_%u_%u_%u", unsigned(i_objWhole.Width()),
             unsigned(i_objWhole.Height()), unsigned(i_objPart.GetLeft()), unsigned(i_objPart.GetTop()),
             unsigned(i_objPart.Width()), unsigned(i_objPart.Height()));
    return szText;
}
} // namespace

void COverlayLayer::SetCell(const CRect& i_objCell)
{
    m_rcCell = i_objCell;
    // The area's position in the cell is recomputed from the area given at construction each time
    // the cell is set.
    m_rcAreaInCell = RelativeRect(m_rcArea, i_objCell);
}

void COverlayLayer::SetWindow(const CVisualScreen& i_objWindow)
{
    m_window = i_objWindow;
    // Likewise, setting the window recomputes the area's position relative to the window's
    // rectangle.
    m_rcAreaInWindow = RelativeRect(m_rcArea, i_objWindow.GetRect());
}

CDevice* COverlayLayer::FindSource() const
{
    // The source is looked up on every call from the window's transmitter text, so no device
    // pointer is stored in the layer.
    return FindDevice(m_window.GetTx());
}

std::string COverlayLayer::GetWindowText() const
{
    return SixNumbers(m_window.GetRect(), m_rcAreaInWindow);
}

std::string COverlayLayer::GetCellText() const
{
    return SixNumbers(m_rcCell, m_rcAreaInCell);
}

void COverlayPlan::Reset()
{
    m_pRx = nullptr;
    m_layers.clear();
}

std::string COverlayPlan::BuildCommand() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    // The leading part is cut to 1022 characters; the words after it are not.
    char szHead[1024];
    std::string strRx = m_pRx->GetDevName();
    if (m_layers.empty())
    {
        snprintf(szHead, 1023, "video_overlay clear %s", strRx.c_str());
        return szHead;
    }
    snprintf(szHead, 1023, "video_overlay set -a off %s %d", strRx.c_str(), int(m_layers.size()));
    std::string strCmd = szHead;
    // There are three passes in layer order: all source names, then all window texts, then all
    // cell texts. The n-th entry of each group belongs to the n-th layer, so the three loops must
    // keep the same order.
    for (const COverlayLayer& objLayer : m_layers)
    {
        CDevice* pSource = objLayer.FindSource();
        strCmd += " " + (pSource != nullptr ? pSource->GetDevName() : std::string("null"));
    }
    for (const COverlayLayer& objLayer : m_layers)
    {
        strCmd += " " + objLayer.GetWindowText();
    }
    for (const COverlayLayer& objLayer : m_layers)
    {
        strCmd += " " + objLayer.GetCellText();
    }
    return strCmd;
}

std::string COverlayPlan::GetSourceList() const
{
    if (m_pRx == nullptr)
    {
        return std::string();
    }
    if (m_layers.empty())
    {
        return "NULL";
    }
    std::string strList;
    for (size_t i = 0; i < m_layers.size(); ++i)
    {
        CDevice* pSource = m_layers[i].FindSource();
        // This list uses true names, "|" separators and "NULL" for a missing source, unlike the
        // device names, blanks and "null" of BuildCommand.
        strList += (i == 0 ? "" : "|") + (pSource != nullptr ? pSource->GetTrueName() : std::string("NULL"));
    }
    return strList;
}
