// Video-wall scenes and their layouts: a grid of receivers divided, once per layout, into composite
// screens; their stored forms, device texts, source changes, the scene registry and its client texts.
#ifndef VSCENE_H
#define VSCENE_H

#include "OSHeaders.h"
#include "compositescreen.h"
#include "group.h"
#include "videowall.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Largest picture width or height of a scene's receiver.
const SInt32 kMaxVScenePixels = 16384;

class VSceneLayout
{
  public:
    VSceneLayout() = default;
    VSceneLayout(const VSceneLayout& i_objOther) { *this = i_objOther; }
    // Takes every field, the screens as new copies.
    VSceneLayout& operator=(const VSceneLayout& i_objOther);

    Bool16 ParseProjectJson(const Json::Value& i_objValue, const T_DeviceGrid& i_vecSceneGrid);
    Bool16 ParseSystemJson(const Json::Value& i_objValue, const T_DeviceGrid& i_vecSceneGrid);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    CCompositeScreen* FindScreen(const std::string& i_strName) const;
    std::string BuildWallCommand() const;
    std::string BuildOverlayCommand() const;
    void ChangeAllTx(const std::string& i_strName);
    Bool16 ChangeScreenTx(const std::string& i_strScreen, const std::string& i_strName,
                          std::string& o_strText);
    Bool16 ChangeRxTx(UInt32 i_u32Row, UInt32 i_u32Col, const std::string& i_strName, std::string& o_strText);
    Bool16 ChangeWindowTx(const std::string& i_strScreen, const std::string& i_strWindow,
                          const std::string& i_strName, std::string& o_strText);

    const std::string& GetName() const { return m_strName; }
    UInt32 GetLayoutSeq() const { return m_u32LayoutSeq; }
    UInt32 GetMaxScreenSeq() const { return m_u32MaxScreenSeq; }
    const T_DeviceGrid& GetSourceGrid() const { return m_vecSources; }
    // Screens in screenseq order.
    std::vector<CCompositeScreen*> ScreensInOrder() const;

  private:
    void StoreScreen(std::unique_ptr<CCompositeScreen> i_pScreen);
    void ClaimAndGenerate();

    std::string m_strName;
    UInt32 m_u32LayoutSeq = 0;
    UInt32 m_u32MaxScreenSeq = 0;
    T_DeviceGrid m_vecReceivers;
    T_DeviceGrid m_vecSources;
    std::map<std::string, std::unique_ptr<CCompositeScreen>> m_mapByName;
    std::map<UInt32, CCompositeScreen*> m_mapBySeq;
};

class VScene
{
  public:
    VScene();
    VScene(const VScene&) = delete;
    VScene& operator=(const VScene&) = delete;

    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    VSceneLayout* FindLayout(const std::string& i_strName) const;
    Bool16 RemoveLayout(const std::string& i_strName);
    void AddLayoutCopy(const VSceneLayout& i_objLayout);
    VSceneLayout* GetSingleLayout() const;

    const std::string& GetName() const { return m_strName; }
    SInt32 GetRows() const { return m_s32Rows; }
    SInt32 GetCols() const { return m_s32Cols; }
    const T_DeviceGrid& GetReceiverGrid() const { return m_vecReceivers; }
    std::vector<std::string> LayoutNames() const;
    // The scene's object with "layouts" holding only the named layout; false when it has none.
    bool LayoutToJson(const std::string& i_strLayout, Json::Value& o_objValue, SInt32 i_s32NameForm) const;

  private:
    bool CheckSize(const char* i_pszReader) const;
    void ReadGroups(const Json::Value& i_objGroups, bool i_bProject);

    std::string m_strName;
    SInt32 m_s32Rows = 0;
    SInt32 m_s32Cols = 0;
    SInt32 m_s32Hsize = 1920;
    SInt32 m_s32Vsize = 1080;
    UInt32 m_u32Sequence = 0;
    std::vector<CGroup> m_vecGroups;
    T_DeviceGrid m_vecReceivers;
    std::map<std::string, std::unique_ptr<VSceneLayout>> m_mapLayouts;
};

// Registry of the scenes, in the order they were added.
void LoadVScenesFromProjectJson(const Json::Value& i_objArray);
void LoadVScenesFromSystemJson(const Json::Value& i_objArray);
VScene* FindVScene(const std::string& i_strName);
void ClearVScenes();
bool WriteVScenesJson(Json::Value& o_objArray);
void WriteVScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

// Client texts of the vscene command.
std::string BuildVSceneList(const std::string& i_strCmd);
std::string BuildVSceneJson(const std::string& i_strCmd, SInt32 i_s32NameForm);
std::string BuildVSceneLayoutJson(const VScene* i_pScene, const std::string& i_strLayout,
                                  SInt32 i_s32NameForm);

#endif
