// Multiview scenes of the "mscene" command: the named layouts of each multiview receiver, their store and
// stored forms, and their hand-over to the chip-family path.
#ifndef MSCENE_H
#define MSCENE_H

#include "group.h"
#include "mscenelayout.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <string>
#include <vector>

class CDevice;

class MScene
{
  public:
    MScene();
    MScene(const MScene&) = delete;
    MScene& operator=(const MScene&) = delete;

    const std::string& GetName() const { return m_strName; }
    CDevice* GetDevice() const { return m_pDevice; }
    UInt32 GetSequence() const { return m_u32Sequence; }
    Bool16 GetAes() const { return m_bAes; }
    const std::map<std::string, MSceneLayout>& GetLayouts() const { return m_mapLayouts; }
    const std::vector<MSceneModeInfo>& GetModes() const { return m_vecModes; }

    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    // False (nothing written) without device; "devname" only in name form 0.
    Bool16 ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;
    Bool16 IsQlntScene() const;
    // The name finds this scene's receiver.
    Bool16 IsNamed(const std::string& i_strName) const;

    // The device text that activates a layout (chip family: the command itself); false when refused.
    // With i_bApply false the sources change on a copy of the layout and the receiver's record stays as
    // it is: only the text is worked out.
    Bool16 BuildActiveCmd(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    Bool16 BuildChangeCmd(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    Bool16 BuildChangeAllCmd(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);
    // "mscene set audio <scene> <layout> <mode> [source ...]".
    Bool16 SetLayoutAudio(const std::string& i_strCmd);
    // Every layout takes the audio words; layouts that refuse them keep theirs.
    void SetAllLayoutsAudio(const std::string& i_strWords);

  private:
    MSceneLayout* FindLayout(const std::string& i_strName);
    Bool16 BuildActivation(const std::string& i_strCmd, const MSceneLayout& i_objLayout,
                           std::string& o_strText, bool i_bApply);
    void DefaultModes();
    // The groups, layouts and user-defined modes of the project or system form.
    void ReadMembers(const Json::Value& i_objValue, bool i_bProject);

    std::string m_strName;
    CDevice* m_pDevice = nullptr;
    SInt32 m_s32HSize = 1920;
    SInt32 m_s32VSize = 1080;
    UInt32 m_u32Sequence = 0;
    Bool16 m_bAes = false;
    std::vector<CGroup> m_vecGroups;
    std::map<std::string, MSceneLayout> m_mapLayouts;
    std::vector<MSceneModeInfo> m_vecModes;
};

// The store, in file order.
void ClearMScenes();
bool WriteMScenesJson(Json::Value& o_objMember);
void LoadMScenesFromSystemJson(const Json::Value& i_objMember);
void LoadMScenesFromProjectJson(const Json::Value& i_objMember);
void WriteMScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);
// The first scene whose receiver the name finds (device, true or alias name).
MScene* FindMScene(const std::string& i_strName);
// The "get" reply lines (true names) and message lines (display names).
std::string GetMSceneList(const std::string& i_strCmd, std::string& o_strMsg);
// The "getjson" array in the name form: indented, CR LF line ends, tabs.
std::string GetMSceneJson(const std::string& i_strCmd, SInt32 i_s32NameForm);
// One compact line of the chip-family scenes in name form 0; "" when there is none.
std::string GetMSceneInitJson();

// "mscene clear ALL" on the chip-family path (mode 2); the answer is dropped.
void SendMSceneClearAll();
// "mscene init " and the chip-family scenes, when there is any.
void SendMSceneInit();

#endif
