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
    // Operations of the vscene command on this scene: each takes the whole command text and gives the
    // texts to send; false when refused (nothing changed). With i_bApply false an edit works on a copy of
    // the layout: only its texts are worked out and the scene stays as it was.
    Bool16 ResolveActiveCmd(const std::string& i_strCmd, std::string& o_strWall, std::string& o_strOverlay);
    Bool16 ResolveVSceneChangetx(const std::string& i_strCmd, std::string& o_strWall,
                                 std::string& o_strOverlay, bool i_bApply = true);
    Bool16 ResolveVSceneScreenChangetx(const std::string& i_strCmd, std::string& o_strText,
                                       bool i_bApply = true);
    Bool16 ResolveVSceneRxChangetx(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    Bool16 ResolveVSceneWindowChangetx(const std::string& i_strCmd, std::string& o_strText,
                                       bool i_bApply = true);
    Bool16 ResolveVSceneWindowOpen(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    Bool16 ResolveVSceneWindowClose(const std::string& i_strCmd, std::string& o_strText,
                                    bool i_bApply = true);
    Bool16 ResolveVscreenAdjust(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    Bool16 ResolveVscreenMove(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    // Layout replacements from the JSON array after the first "[": one named layout of the named scene,
    // or the single layout of every scene given. False on a missing "[" or unusable JSON. With i_bApply
    // false no layout is replaced: only the texts are worked out.
    static Bool16 ResolveVSceneUpdate(const std::string& i_strCmd, std::string& o_strWall,
                                      std::string& o_strOverlay, bool i_bApply = true);
    static Bool16 ResolveVSceneLayoutUpdate(const std::string& i_strCmd, std::string& o_strWall,
                                            std::string& o_strOverlay, bool i_bApply = true);

    // The scene's object with "layouts" holding only the named layout; false when it has none.
    bool LayoutToJson(const std::string& i_strLayout, Json::Value& o_objValue, SInt32 i_s32NameForm) const;

  private:
    // The screen and window named by words 5 and 6 in the layout of word 4 (with i_bApply false in a copy
    // of it, made in o_objCopy); false with the log line of the given operation when one is missing.
    bool FindWindowOf(const std::vector<std::string>& i_vecWords, const char* i_pszScreenLog,
                      const char* i_pszWindowLog, bool i_bApply, VSceneLayout& o_objCopy,
                      CCompositeScreen*& o_pScreen, CCompositeWindow& o_objWindow) const;
    bool CheckSize(const char* i_pszReader) const;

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
