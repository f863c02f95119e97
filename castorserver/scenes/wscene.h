// Window scenes of the "wscene" command: windows placed freely in pixels on a wall of receivers,
// realised as overlay layers that each receiver composes; the scene store and its stored forms.
#ifndef WSCENE_H
#define WSCENE_H

#include "overlayplan.h"
#include "windowscene.h"

#include <json/json.h>
#include <tinyxml2.h>

class WScene : public CWindowScene
{
  public:
    WScene() = default;
    std::unique_ptr<CWindowScene> Clone() const override
    {
        return std::unique_ptr<CWindowScene>(new WScene(*this));
    }

    Bool16 GetAllowEdit() const { return m_bAllowEdit; }
    Bool16 GetAutoApply() const { return m_bAutoApply; }
    const COverlayPlan& GetPlan(SInt32 i_s32Row, SInt32 i_s32Col) const
    {
        return m_vecPlans[size_t(i_s32Row)][size_t(i_s32Col)];
    }

    void BuildPlans() override;
    // At least half of the window's width and half of its height lie on the wall.
    Bool16 CheckScreenRect(const CRect& i_objRect) const override;
    std::string GetOverlayCmd() override;
    std::string GetOverlayCmdForRxs(const std::set<SInt32>& i_setCells) override;
    void UpdateRxSources() override;

  protected:
    CRect WallRect() const override;
    Bool16 CheckMinSize() const override { return true; }
    UInt32 DefaultMaxLayerInRx() const override { return 4; }
    const char* SystemWindowsKey() const override { return "visualscreens"; }
    void ResizePlans() override;
    void ReadProjectExtras(const Json::Value& i_objValue) override;
    void ReadSystemExtras(const Json::Value& i_objValue) override;
    void WriteJsonExtras(Json::Value& o_objValue) const override;
    void WriteXmlExtras(tinyxml2::XMLElement* io_pItem) const override;

  private:
    // Appends the plan's text of one cell to the text and its receiver to the apply text.
    void AppendCell(SInt32 i_s32Row, SInt32 i_s32Col, std::string& io_strText,
                    std::string& io_strApply) const;

    Bool16 m_bAllowEdit = false;
    Bool16 m_bAutoApply = false;
    std::vector<std::vector<COverlayPlan>> m_vecPlans;
};

// The window scene store (insertion order; lookups take the first scene of a name).
WScene* FindWScene(const std::string& i_strName);
// " a b": a blank before each name.
std::string GetWSceneNames();
void AddWScene(WScene* i_pScene);
void RemoveWScene(const std::string& i_strName);
void ClearWScenes();
WScene* AddWSceneFromProjectJson(const Json::Value& i_objElement);
WScene* AddWSceneFromSystemJson(const Json::Value& i_objElement);
void LoadWScenesFromProjectJson(const Json::Value& i_objMember);
void LoadWScenesFromSystemJson(const Json::Value& i_objMember);
bool WriteWScenesJson(Json::Value& o_objMember);
void WriteWScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);
std::string GetWScenesJsonText(const std::string& i_strCmd, SInt32 i_s32NameForm);
Bool16 ApplyWScenesJson(const std::string& i_strCmd, std::string& o_strText);
// With i_bApply false only the text is worked out.
Bool16 UpdateWScenesJson(const std::string& i_strCmd, std::string& o_strText, bool i_bApply);

#endif
