// Preset scenes: the three switching plans, prescene.json and the entry of new receivers. Every read and
// change of the plans holds the prescene mutex, taken after the device registry's where both are held.
#include "prescene.h"

#include <cstdio>
#include <map>

#include <json/json.h>

#include "OSMutex.h"
#include "device.h"
#include "devicestatusjson.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "storejson.h"
#include "switchplan.h"
#include "systemconfig.h"

namespace
{
const SInt64 s_s64SaveDelayMs = 3000;
const size_t kMaxFileBytes = 16 * 1024 * 1024;

class CPreScene
{
  public:
    explicit CPreScene(SInt32 i_s32Sequence) { SetDefaults(i_s32Sequence); }

    void SetDefaults(SInt32 i_s32Sequence)
    {
        m_s32Sequence = i_s32Sequence;
        char szName[32];
        snprintf(szName, sizeof(szName), "scene%d", (int)i_s32Sequence);
        m_strName = szName;
    }

    // Adds the receiver with the source "null" unless the plan has an entry under i_strName; true when
    // added.
    bool AddReceiver(const std::string& i_strName, const std::string& i_strTrueName)
    {
        if (m_mapMatrix.count(i_strName) != 0)
        {
            return false;
        }
        return m_mapMatrix.emplace(i_strTrueName, "null").second;
    }

    // Drops the entries of receivers that no longer exist or are removed (registry mutex held).
    void DropGoneReceivers()
    {
        for (auto it = m_mapMatrix.begin(); it != m_mapMatrix.end();)
        {
            CDevice* pDevice = FindDevice(it->first);
            it = (pDevice == nullptr || pDevice->IsRemoved()) ? m_mapMatrix.erase(it) : std::next(it);
        }
    }

    Json::Value ToJson() const
    {
        Json::Value objScene;
        objScene["sequence"] = m_s32Sequence;
        objScene["name"] = m_strName;
        objScene["autoapply"] = m_bAutoApply;
        Json::Value& objMatrix = objScene["matrix"] = Json::Value(Json::arrayValue);
        for (const auto& itEntry : m_mapMatrix)
        {
            Json::Value& objEntry = objMatrix.append(Json::Value(Json::objectValue));
            objEntry["rx"] = itEntry.first;
            objEntry["tx"] = itEntry.second;
        }
        return objScene;
    }

    void Read(const Json::Value& i_objScene)
    {
        std::string strName;
        if (ReadJsonText(i_objScene, "name", strName) && !strName.empty())
        {
            m_strName = strName;
        }
        const Json::Value& objAutoApply = JsonMember(i_objScene, "autoapply");
        if (!objAutoApply.isNull())
        {
            m_bAutoApply = JsonTruth(objAutoApply);
        }
        const Json::Value& objMatrix = JsonMember(i_objScene, "matrix");
        if (!objMatrix.isArray())
        {
            return;
        }
        for (const Json::Value& objEntry : objMatrix)
        {
            std::string strRx, strTx;
            if (objEntry.isNull() || !ReadJsonText(objEntry, "rx", strRx) || strRx.empty())
            {
                continue;
            }
            ReadJsonText(objEntry, "tx", strTx);
            if (!IsSpliceSafeName(strRx) || !IsSpliceSafeName(strTx))
            {
                LOG_WARN("prescene %d: entry [%s] -> [%s] skipped, not a plain device name",
                         (int)m_s32Sequence, strRx.c_str(), strTx.c_str());
                continue;
            }
            m_mapMatrix[strRx] = strTx;
        }
    }

    SInt32 m_s32Sequence = 0;
    std::string m_strName;
    bool m_bAutoApply = false;
    std::map<std::string, std::string> m_mapMatrix;
};

OSMutex s_objPreSceneMutex;
CPreScene s_aPreScenes[kPreSceneCount] = {CPreScene(1), CPreScene(2), CPreScene(3)};
// Set when prescene.json is loaded at start-up.
std::string s_strPreScenePath;
// An entry was added without a save since the file was loaded or written: the next call that asks for
// a save writes it even when it adds nothing itself (a device list creates the receiver first, then
// asks for the save).
bool s_bAddedUnsaved = false;
// Every plan is free of gone receivers as of this loss stamp of the registry: a save drops them again
// only after the stamp moved or an entry came from elsewhere (the file, a set source, a removed
// record), so the saves of a device list cost the same for any number of receivers.
bool s_bDropCurrent = false;
UInt32 s_u32DroppedAtStamp = 0;

CPreScene* PreScene(SInt32 i_s32Number)
{
    return i_s32Number >= 1 && i_s32Number <= kPreSceneCount ? &s_aPreScenes[i_s32Number - 1] : nullptr;
}

// Drops gone receivers from every plan unless none can have gone since the last drop (registry and
// prescene mutexes held).
void DropGoneReceiversIfDue()
{
    UInt32 u32Stamp = GetDeviceLossStamp();
    if (s_bDropCurrent && u32Stamp == s_u32DroppedAtStamp)
    {
        return;
    }
    for (CPreScene& objScene : s_aPreScenes)
    {
        objScene.DropGoneReceivers();
    }
    s_bDropCurrent = true;
    s_u32DroppedAtStamp = u32Stamp;
}
} // namespace

void LoadPreScenes(const std::string& i_strPath)
{
    std::string strText;
    {
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        for (SInt32 i = 0; i < kPreSceneCount; ++i)
        {
            s_aPreScenes[i].SetDefaults(i + 1);
        }
        s_strPreScenePath = i_strPath;
        s_bAddedUnsaved = false;
        s_bDropCurrent = false;
    }
    Json::Value objRoot;
    if (!ReadRegularFile(i_strPath, kMaxFileBytes, strText) || strText.empty() ||
        !ParseStoredJson(strText, i_strPath, objRoot) || !objRoot.isArray())
    {
        return;
    }
    OSMutexLocker objLocker(&s_objPreSceneMutex);
    // Entries read from the file are not checked against the records yet.
    s_bDropCurrent = false;
    for (const Json::Value& objScene : objRoot)
    {
        SInt32 s32Sequence = 0;
        if (objScene.isNull() || !ReadJsonNumber(objScene, "sequence", s32Sequence))
        {
            continue;
        }
        if (CPreScene* pScene = PreScene(s32Sequence))
        {
            pScene->Read(objScene);
        }
    }
}

void AddRxToPreScenes(const std::string& i_strName, SInt32 i_s32Save)
{
    bool bAdded = false;
    {
        OSMutexLocker objDeviceLocker(GetDeviceMutex());
        CDevice* pDevice = FindDevice(i_strName);
        if (pDevice == nullptr || !pDevice->IsReceiver())
        {
            return;
        }
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        for (CPreScene& objScene : s_aPreScenes)
        {
            bAdded = objScene.AddReceiver(i_strName, pDevice->GetTrueName()) || bAdded;
        }
        s_bDropCurrent = s_bDropCurrent && !(bAdded && pDevice->IsRemoved());
        if (i_s32Save == 0)
        {
            s_bAddedUnsaved = s_bAddedUnsaved || bAdded;
            return;
        }
        bAdded = bAdded || s_bAddedUnsaved;
    }
    if (bAdded)
    {
        SavePreScenes();
    }
}

void SavePreScenes()
{
    std::string strPath;
    {
        OSMutexLocker objDeviceLocker(GetDeviceMutex());
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        DropGoneReceiversIfDue();
        strPath = s_strPreScenePath;
        s_bAddedUnsaved = false;
    }
    if (!strPath.empty())
    {
        // The text is built when the writer writes it: scheduling costs the same for any number of
        // receivers.
        CFileWriteTimer::WriteFileBuilt(
            strPath, [] { return GetPreScenesJson(); }, s_s64SaveDelayMs);
    }
}

std::string GetPreScenesJson()
{
    return GetPreScenesJson(std::vector<SInt32>{1, 2, 3});
}

std::string GetPreScenesJson(const std::vector<SInt32>& i_vecNumbers)
{
    // Copies taken between two requests and without gone receivers; the text is built without the locks.
    std::vector<CPreScene> vecScenes;
    {
        OSMutexLocker objBuildLocker(CSystemConfig::GetBuildMutex());
        OSMutexLocker objDeviceLocker(GetDeviceMutex());
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        for (SInt32 s32Number : i_vecNumbers)
        {
            if (CPreScene* pScene = PreScene(s32Number))
            {
                pScene->DropGoneReceivers();
                vecScenes.push_back(*pScene);
            }
        }
    }
    Json::Value objArray(Json::arrayValue);
    for (const CPreScene& objScene : vecScenes)
    {
        objArray.append(objScene.ToJson());
    }
    return IndentedJsonText(objArray);
}

void SetPreSceneName(SInt32 i_s32Number, const std::string& i_strName)
{
    {
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        if (CPreScene* pScene = PreScene(i_s32Number))
        {
            pScene->m_strName = i_strName;
        }
    }
    SavePreScenes();
}

void SetPreSceneAutoApply(SInt32 i_s32Number, bool i_bAutoApply)
{
    {
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        if (CPreScene* pScene = PreScene(i_s32Number))
        {
            pScene->m_bAutoApply = i_bAutoApply;
        }
    }
    SavePreScenes();
}

void SetPreSceneSource(SInt32 i_s32Number, const std::string& i_strRxTrueName, bool i_bAllEntries,
                       const std::string& i_strSource)
{
    {
        OSMutexLocker objLocker(&s_objPreSceneMutex);
        CPreScene* pScene = PreScene(i_s32Number);
        if (pScene == nullptr)
        {
            return;
        }
        if (i_bAllEntries)
        {
            for (auto& itEntry : pScene->m_mapMatrix)
            {
                itEntry.second = i_strSource;
            }
        }
        else
        {
            pScene->m_mapMatrix[i_strRxTrueName] = i_strSource;
            s_bDropCurrent = false;
        }
    }
    SavePreScenes();
}

std::string BuildPreSceneText(SInt32 i_s32Number)
{
    OSMutexLocker objLocker(&s_objPreSceneMutex);
    CPreScene* pScene = PreScene(i_s32Number);
    return pScene != nullptr ? BuildPlanText(pScene->m_mapMatrix) : std::string();
}
