// Preset scenes: the three switching plans and the entry of new receivers. Loading prescene.json and
// the prescene command come with the rest of the preset store.
#include "prescene.h"

#include <cstdio>
#include <map>

#include <json/json.h>

#include "OSMutex.h"
#include "device.h"
#include "devicestatusjson.h"
#include "filewritetimer.h"

namespace
{
const SInt32 s_s32PreSceneCount = 3;
const SInt64 s_s64SaveDelayMs = 3000;

class CPreScene
{
  public:
    explicit CPreScene(SInt32 i_s32Sequence) : m_s32Sequence(i_s32Sequence)
    {
        char szName[32];
        snprintf(szName, sizeof(szName), "scene%d", (int)i_s32Sequence);
        m_strName = szName;
    }

    // Adds the receiver with the source "null" unless the plan has an entry under i_strName.
    void AddReceiver(const std::string& i_strName, const std::string& i_strTrueName)
    {
        if (m_mapMatrix.count(i_strName) == 0)
        {
            m_mapMatrix.emplace(i_strTrueName, "null");
        }
    }

    // Entries of receivers that no longer exist or are removed are dropped first.
    Json::Value ToJson()
    {
        for (auto it = m_mapMatrix.begin(); it != m_mapMatrix.end();)
        {
            CDevice* pDevice = FindDevice(it->first);
            it = (pDevice == nullptr || pDevice->IsRemoved()) ? m_mapMatrix.erase(it) : std::next(it);
        }
        Json::Value objScene;
        objScene["sequence"] = m_s32Sequence;
        objScene["name"] = m_strName;
        objScene["autoapply"] = m_bAutoApply != 0;
        Json::Value objMatrix(Json::arrayValue);
        for (const auto& itEntry : m_mapMatrix)
        {
            Json::Value objEntry;
            objEntry["rx"] = itEntry.first;
            objEntry["tx"] = itEntry.second;
            objMatrix.append(objEntry);
        }
        objScene["matrix"] = objMatrix;
        return objScene;
    }

  private:
    SInt32 m_s32Sequence;
    std::string m_strName;
    Bool16 m_bAutoApply = 0;
    std::map<std::string, std::string> m_mapMatrix;
};

// Entered after the device registry's mutex, never before it.
OSMutex s_objPreSceneMutex;
CPreScene s_aPreScenes[s_s32PreSceneCount] = {CPreScene(1), CPreScene(2), CPreScene(3)};
// Set when prescene.json is loaded at start-up.
std::string s_strPreScenePath;
} // namespace

void AddRxToPreScenes(const std::string& i_strName, SInt32 i_s32Save)
{
    OSMutexLocker objDeviceLocker(GetDeviceMutex());
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice == nullptr || !pDevice->IsReceiver())
    {
        return;
    }
    {
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        for (CPreScene& objScene : s_aPreScenes)
        {
            objScene.AddReceiver(i_strName, pDevice->GetTrueName());
        }
    }
    if (i_s32Save)
    {
        SavePreScenes();
    }
}

void SavePreScenes()
{
    std::string strPath;
    {
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        strPath = s_strPreScenePath;
    }
    if (strPath.empty())
    {
        return;
    }
    CFileWriteTimer::WriteFile(strPath, GetPreScenesJson(), s_s64SaveDelayMs);
}

std::string GetPreScenesJson()
{
    OSMutexLocker objDeviceLocker(GetDeviceMutex());
    OSMutexLocker objLocker(&s_objPreSceneMutex);
    Json::Value objArray(Json::arrayValue);
    for (CPreScene& objScene : s_aPreScenes)
    {
        objArray.append(objScene.ToJson());
    }
    return IndentedJsonText(objArray);
}
