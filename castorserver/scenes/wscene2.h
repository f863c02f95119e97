// Second-kind window scenes of the "wscene2" command: windows placed in whole receiver cells, realised by
// switching each receiver to the top window over it and setting its video-wall scaler to its tile.
#ifndef WSCENE2_H
#define WSCENE2_H

#include "windowscene.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

class CDevice;

// One window's tile on one receiver cell.
class CTileLayer
{
  public:
    explicit CTileLayer(const CRect& i_objArea) : m_rcArea(i_objArea) {}

    void Set(CDevice* i_pRx, const CRect& i_objCell, const CVisualScreen& i_objWindow);
    // The device of the window's source; null when it names none.
    CDevice* FindSource() const;
    // "vw <rx> <vsize - 1> <hsize - 1> <row in window> <column in window>"; "" without receiver.
    std::string GetVwText() const;
    // "matrix set <source or NULL> <rx>"; "" without receiver.
    std::string GetMatrixText() const;

    const CRect& GetArea() const { return m_rcArea; }
    const CRect& GetAreaInWindow() const { return m_rcAreaInWindow; }
    const CVisualScreen& GetWindow() const { return m_window; }
    CDevice* GetRx() const { return m_pRx; }

  private:
    CRect m_rcArea;
    CRect m_rcCell;
    CVisualScreen m_window;
    CRect m_rcAreaInWindow;
    CDevice* m_pRx = nullptr;
};

// The plan of one cell: its receiver and at most one layer (the top window over it).
class CTilePlan
{
  public:
    void SetRx(CDevice* i_pRx) { m_pRx = i_pRx; }
    CDevice* GetRx() const { return m_pRx; }
    void Reset();
    // Replaces the layer there is, else adds it.
    void SetLayer(const CTileLayer& i_objLayer);
    const std::vector<CTileLayer>& GetLayers() const { return m_layers; }

    // "" without receiver; without layer the receiver shows its whole source alone.
    std::string BuildVwText() const;
    std::string BuildMatrixText() const;
    // "" without receiver, "NULL" without layer or source, else the source's true name.
    std::string GetSource() const;

  private:
    CDevice* m_pRx = nullptr;
    std::vector<CTileLayer> m_layers;
};

class WScene2 : public CWindowScene
{
  public:
    WScene2() { m_u32MaxLayerInRx = 10; }
    std::unique_ptr<CWindowScene> Clone() const override
    {
        return std::unique_ptr<CWindowScene>(new WScene2(*this));
    }

    const CTilePlan& GetPlan(SInt32 i_s32Row, SInt32 i_s32Col) const
    {
        return m_vecPlans[size_t(i_s32Row)][size_t(i_s32Col)];
    }

    void BuildTiles();
    void BuildPlans() override { BuildTiles(); }
    // The window lies wholly on the wall.
    Bool16 CheckScreenRect(const CRect& i_objRect) const override;
    // Every scaler text of the cells, then every switching text, as the plans stand.
    std::string BuildWallCmd() const;
    std::string GetWallCmd();
    std::string GetOverlayCmd() override { return GetWallCmd(); }
    std::string GetOverlayCmdForRxs(const std::set<SInt32>& i_setCells) override;
    void UpdateRxSources() override;

  protected:
    CRect WallRect() const override;
    Bool16 CheckMinSize() const override { return false; }
    UInt32 DefaultMaxLayerInRx() const override { return 10; }
    const char* SystemWindowsKey() const override { return "windows"; }
    void ResizePlans() override;

  private:
    void AppendCell(SInt32 i_s32Row, SInt32 i_s32Col, std::string& io_strVw, std::string& io_strMatrix) const;

    std::vector<std::vector<CTilePlan>> m_vecPlans;
};

// The second-kind scene store (insertion order; lookups take the first scene of a name).
WScene2* FindWScene2(const std::string& i_strName);
// " a b": a blank before each name.
std::string GetWScene2Names();
void AddWScene2(WScene2* i_pScene);
void RemoveWScene2(const std::string& i_strName);
void ClearWScene2s();
WScene2* AddWScene2FromProjectJson(const Json::Value& i_objElement);
WScene2* AddWScene2FromSystemJson(const Json::Value& i_objElement);
void LoadWScene2sFromProjectJson(const Json::Value& i_objMember);
void LoadWScene2sFromSystemJson(const Json::Value& i_objMember);
bool WriteWScene2sJson(Json::Value& o_objMember);
void WriteWScene2sXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);
std::string GetWScene2sJsonText(const std::string& i_strCmd, SInt32 i_s32NameForm);
Bool16 ApplyWScene2sJson(const std::string& i_strCmd, std::string& o_strText);
// With i_bApply false only the text is worked out.
Bool16 UpdateWScene2sJson(const std::string& i_strCmd, std::string& o_strText, bool i_bApply);

#endif
