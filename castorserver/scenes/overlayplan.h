// Overlay plans of wall receivers: each window's share of one receiver's cell as a layer, and the
// "video_overlay" text that makes the receiver compose its layers.
#ifndef OVERLAYPLAN_H
#define OVERLAYPLAN_H

#include "visualscreen.h"

#include <string>
#include <vector>

class CDevice;

// One window's share of one receiver: the area in wall coordinates, where it goes on the receiver's
// screen and which part of the window's picture it shows.
class COverlayLayer
{
  public:
    explicit COverlayLayer(const CRect& i_objArea) : m_rcArea(i_objArea) {}

    void SetCell(const CRect& i_objCell);
    void SetWindow(const CVisualScreen& i_objWindow);
    // The device of the window's source; null when it names none.
    CDevice* FindSource() const;
    // Window width and height, then left, top, width and height of the area in the window.
    std::string GetWindowText() const;
    // Cell width and height, then left, top, width and height of the area in the cell.
    std::string GetCellText() const;

    const CRect& GetArea() const { return m_rcArea; }
    const CVisualScreen& GetWindow() const { return m_window; }

  private:
    CRect m_rcArea;
    CRect m_rcCell;
    CVisualScreen m_window;
    CRect m_rcAreaInCell;
    CRect m_rcAreaInWindow;
};

// The layers of one receiver in the order they were added (bottom first).
class COverlayPlan
{
  public:
    void SetRx(CDevice* i_pRx) { m_pRx = i_pRx; }
    CDevice* GetRx() const { return m_pRx; }
    void AddLayer(const COverlayLayer& i_objLayer) { m_layers.push_back(i_objLayer); }
    void Reset();
    const std::vector<COverlayLayer>& GetLayers() const { return m_layers; }

    // "" without receiver, "video_overlay clear <rx>" without layers, else "video_overlay set -a off <rx>
    // <count>" and the sources ("null" for none), the source texts and the destination texts.
    std::string BuildCommand() const;
    // "" without receiver, "NULL" without layers, else the sources' true names joined by "|".
    std::string GetSourceList() const;

  private:
    CDevice* m_pRx = nullptr;
    std::vector<COverlayLayer> m_layers;
};

#endif
