// The chip-family multiview scenes: one per receiver, with its screen size and named layouts, kept in
// one process-wide list; the scene commands work on them and the proxy saves them as QlntLayout.json.
#ifndef QLNTMSCENE_H
#define QLNTMSCENE_H

#include "OSHeaders.h"
#include "qlntlayout.h"

#include <json/json.h>

#include <map>
#include <string>

class CQlntDevice;

class CQlntMScene
{
  public:
    CQlntMScene() = default;
    CQlntMScene(const CQlntMScene&) = delete;
    CQlntMScene& operator=(const CQlntMScene&) = delete;

    // Reads the scene's project JSON; false (the scene is not kept) without a usable device name or with
    // a size of 0 or below.
    bool ParseProjectJson(const Json::Value& i_jsonScene);
    bool ParseLayouts(const Json::Value& i_jsonScene);
    // False, leaving the object untouched, when the scene has no device.
    bool ToJson(Json::Value& o_jsonScene) const;
    bool IsForDevice(const std::string& i_strDevName) const;

    // The text is the whole "mscene" command.
    bool Active(const std::string& i_strCmd);
    bool Change(const std::string& i_strCmd);
    bool ChangeAll(const std::string& i_strCmd);
    void SwitchLayout(const std::string& i_strOld, const std::string& i_strNew);
    void RemoveLayout(const std::string& i_strName);
    std::string GetLayoutId(const std::string& i_strName) const;

    const std::string& GetDevName() const { return m_strDevName; }
    CQlntDevice* GetDevice() const { return m_pDevice; }
    SInt32 GetWidth() const { return m_s32HSize; }
    SInt32 GetHeight() const { return m_s32VSize; }
    UInt32 GetSequence() const { return m_u32Sequence; }
    const std::map<std::string, CQlntLayout>& GetLayouts() const { return m_mapLayouts; }

  private:
    enum class E_Op
    {
        kActive,
        kChange,
        kChangeAll,
    };
    bool Run(E_Op i_eOp, const std::string& i_strCmd);

    std::string m_strDevName;
    SInt32 m_s32HSize = 3840;
    SInt32 m_s32VSize = 2160;
    UInt32 m_u32Sequence = 0;
    UInt32 m_u32Reserved = 1;
    CQlntDevice* m_pDevice = nullptr;
    std::map<std::string, CQlntLayout> m_mapLayouts;
};

// Parses the scenes' JSON array (comments allowed); false when it does not parse, else the scenes are
// added and the result is true even when none was made.
bool LoadQlntMScenes(const std::string& i_strText);
void AddQlntMScenes(const Json::Value& i_jsonScenes);
// A scene for a receiver that already has one replaces it in its place; null when the object is refused.
CQlntMScene* CreateQlntMScene(const Json::Value& i_jsonScene);
// The scene of the receiver any name with its device key stands for; null when none.
CQlntMScene* FindQlntMScene(const std::string& i_strDevName);
// Forgets every scene and deletes the layouts still created on the chip control server.
void ClearQlntMScenes();
size_t CountQlntMScenes();
// The scenes as one compact JSON line for QlntLayout.json.
std::string GetQlntMScenesJson();
void FillQlntMScenesJson(Json::Value& o_jsonScenes);
// The receiver's layout name changed from i_strOld to i_strNew.
void SwitchQlntMSceneLayout(const std::string& i_strDevName, const std::string& i_strOld,
                            const std::string& i_strNew);
// The layout id of the receiver's layout; "" when there is none.
std::string GetQlntMSceneLayoutId(const std::string& i_strDevName, const std::string& i_strLayout);

#endif
