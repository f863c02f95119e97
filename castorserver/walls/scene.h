// Scenes of the "scene" command: a grid of receivers with their sources and wall configurations, the
// scene registry, their stored forms, and their realisation into walls and device texts.
#ifndef SCENE_H
#define SCENE_H

#include "OSHeaders.h"
#include "group.h"
#include "videowall.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

class CDevice;

// One wall of a scene: a rectangle of the scene grid.
class VwConfig
{
  public:
    std::string name;
    std::string mode;
    std::string stretch_type = "stretch";
    SInt32 row_count = 0;
    SInt32 col_count = 0;
    SInt32 pos_row = 0;
    SInt32 pos_col = 0;
    SInt32 ow = 0;
    SInt32 oh = 0;
    SInt32 vw = 0;
    SInt32 vh = 0;
};

// Per cell an ordered list of sources; an entry may be null (a source that names no device).
typedef std::vector<std::vector<std::vector<CDevice*>>> T_SourceGrid;

class Scene
{
  public:
    // The scene's walls live in the given registry (the shared one unless a scratch one is given).
    explicit Scene(CVideoWallRegistry& io_objWalls = CVideoWallRegistry::Shared());
    // Removes the scene's walls from its registry.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& GetName() const { return m_strName; }
    SInt32 GetRows() const { return m_s32Rows; }
    SInt32 GetCols() const { return m_s32Cols; }
    const T_SourceGrid& GetSources() const { return m_vecSources; }
    const std::vector<VwConfig>& GetConfigs() const { return m_vecConfigs; }
    bool GetAutoApply() const { return m_bAutoApply; }
    void SetAutoApply(bool i_bAutoApply) { m_bAutoApply = i_bAutoApply; }
    std::string WallName(const VwConfig& i_objConfig) const { return m_strName + "_" + i_objConfig.name; }

    // Stored forms. The readers return false when the element's grid is out of bounds (nothing read).
    bool ParseSystemJson(const Json::Value& i_objValue);
    bool ParseProjectJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32Full) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    // Realisation and edits.
    bool Realise(const T_SourceGrid& i_vecSources);
    std::string BuildCommands() const;
    // The text BuildCommands gives after Realise with these sources, worked out on walls of a scratch
    // registry: no wall, scene or receiver record changes.
    std::string PlanRealise(const T_SourceGrid& i_vecSources) const;
    bool SetCellSources(const std::string& i_strCmd, std::string& o_strReply);
    void SetAllSources(CDevice* i_pSource);
    bool SetWallBezelGap(const std::string& i_strCmd);
    bool SetWallStretchType(const std::string& i_strCmd);
    bool Connect(const std::string& i_strCmd, std::string& o_strText);
    // The text Connect would give, nothing changed.
    bool PlanConnect(const std::string& i_strCmd, std::string& o_strText) const;

  private:
    void Resize(SInt32 i_s32Rows, SInt32 i_s32Cols);
    bool Fits(const VwConfig& i_objConfig) const;
    void BuildWall(const VwConfig& i_objConfig, bool i_bHasStretch);
    // The sources have the scene's rows and columns.
    bool FitsGrid(const T_SourceGrid& i_vecSources) const;
    // Builds the scene's walls in the registry from the sources, and the texts of the receivers on no
    // wall; with i_bRecord the receivers' source records change too.
    void RealiseInto(const T_SourceGrid& i_vecSources, CVideoWallRegistry& io_objWalls, bool i_bRecord,
                     T_DeviceGrid& o_vecFree, std::string& o_strRxTexts) const;
    // The texts of the scene's walls found in the registry, then the receivers' texts.
    std::string CommandsFrom(CVideoWallRegistry& i_objWalls, const std::string& i_strRxTexts) const;
    // The sources of a connect command, one per cell from word 3 on (words that name no transmitter
    // leave their cell empty); false for a word count that does not fill the grid.
    bool ConnectSources(const std::string& i_strCmd, T_SourceGrid& o_vecSources) const;

    CVideoWallRegistry& m_objWalls;
    std::string m_strName;
    SInt32 m_s32Rows = 0;
    SInt32 m_s32Cols = 0;
    T_DeviceGrid m_vecRx;
    T_SourceGrid m_vecSources;
    std::vector<VwConfig> m_vecConfigs;
    T_DeviceGrid m_vecFree;
    std::string m_strRxTexts;
    bool m_bAutoApply = false;
    std::vector<CGroup> m_vecGroups;
    SInt32 m_s32Sequence = 0;
    SInt32 m_s32LayoutSeq = 0;
};

// The scene registry: scenes in the order they were added; lookups take the first of a name.
Scene* FindScene(const std::string& i_strName);
// " s1 s2": a blank before each name.
std::string GetSceneNames();
void ClearScenes();
void LoadScenesFromProjectJson(const Json::Value& i_objMember);
void LoadScenesFromSystemJson(const Json::Value& i_objMember);
void CreateSceneByProjectJson(const Json::Value& i_objElement);
void CreateSceneBySystemJson(const Json::Value& i_objElement);
bool WriteScenesJson(Json::Value& o_objMember);
void WriteScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);
// The styled JSON array of every scene (short device objects), CR LF line ends and tab indentation.
std::string GetScenesJsonString();
// Realises the scenes of the JSON array after the first "[" without storing them; their walls live in
// a scratch registry dropped at the end, so the shared walls stay as they were. Without i_bRecord the
// receivers' source records stay as they were too: only the text is worked out.
bool ApplyScenes(const std::string& i_strCmd, std::string& o_strText, bool i_bRecord = true);

#endif
