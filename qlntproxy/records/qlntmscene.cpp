// The chip-family multiview scenes: reading a scene from the project JSON, switching and changing its
// layouts, and the process-wide scene list under one mutex (taken after the registry lock).
#include "qlntmscene.h"

#include "OSMutex.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "qlntregistry.h"
#include "stringsplitter.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Both objects are made on the heap and never deleted, so no static destructor removes the scene
// list at exit. Every access to s_pvecScenes goes through s_pMutex.
OSMutex* s_pMutex = new OSMutex();
std::vector<CQlntMScene*>* s_pvecScenes = new std::vector<CQlntMScene*>();

// Strings, booleans and numbers count as scalars. Null, arrays and objects do not, so a scene
// field holding one of those keeps its default.
bool IsScalar(const Json::Value& i_jsonValue)
{
    return i_jsonValue.isString() || i_jsonValue.isBool() || i_jsonValue.isNumeric();
}

// A string is returned as it is, and a boolean or number is written as compact JSON text: 1920
// gives "1920" and true gives "true". Any other value gives an empty string, which callers treat
// as absent.
std::string ScalarText(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isString())
    {
        return i_jsonValue.asString();
    }
    if (!IsScalar(i_jsonValue))
    {
        return std::string();
    }
    Json::StreamWriterBuilder objBuilder;
    objBuilder["indentation"] = "";
    return Json::writeString(objBuilder, i_jsonValue);
}

// atoi of the text, held to the 32-bit range.
SInt32 TextToInt(const std::string& i_strText)
{
    // strtoll reads an optional sign and the leading decimal digits, then stops at the first other
    // character. So "12px" gives 12, while "true" and "" give 0. The 64-bit result is then
    // clamped, so "5000000000" gives INT_MAX.
    const long long llValue = strtoll(i_strText.c_str(), nullptr, 10);
    if (llValue > INT_MAX)
    {
        return INT_MAX;
    }
    if (llValue < INT_MIN)
    {
        return INT_MIN;
    }
    return SInt32(llValue);
}

// Holds the registry lock, then the scene list's mutex, for a list operation.
class CSceneListLock
{
  public:
    // The member m_objRegistry is built before this body runs and destroyed after the destructor
    // body. So the registry lock is always taken before the list mutex and released after it.
    CSceneListLock() { s_pMutex->Lock(); }
    ~CSceneListLock() { s_pMutex->Unlock(); }
    CSceneListLock(const CSceneListLock&) = delete;
    CSceneListLock& operator=(const CSceneListLock&) = delete;

  private:
    CQlntRegistryLock m_objRegistry;
};
} // namespace

// ---- CQlntMScene ----

bool CQlntMScene::ParseProjectJson(const Json::Value& i_jsonScene)
{
    if (!i_jsonScene.isObject())
    {
        return false;
    }
    // The device name is required. AddQlntDeviceByName creates the registry record when the name's
    // device key is valid but not yet known, and returns null otherwise.
    m_strDevName = ScalarText(i_jsonScene["devname"]);
    if (m_strDevName.empty())
    {
        return false;
    }
    m_pDevice = AddQlntDeviceByName(m_strDevName);
    if (m_pDevice == nullptr)
    {
        return false;
    }
    // A missing or non-scalar size keeps the current value, which is 3840 by 2160 on a new scene.
    // Text such as "abc" parses to 0 and is refused below.
    if (IsScalar(i_jsonScene["hsize"]))
    {
        m_s32HSize = TextToInt(ScalarText(i_jsonScene["hsize"]));
    }
    if (IsScalar(i_jsonScene["vsize"]))
    {
        m_s32VSize = TextToInt(ScalarText(i_jsonScene["vsize"]));
    }
    if (m_s32HSize <= 0 || m_s32VSize <= 0)
    {
        LOG_ERROR("MScene ParseProjectJson %s failed: hsize=%d, visze=%d", m_strDevName.c_str(), m_s32HSize,
                  m_s32VSize);
        return false;
    }
    if (IsScalar(i_jsonScene["sequence"]))
    {
        // The cast comes after clamping, so a negative sequence wraps: -1 becomes 4294967295.
        m_u32Sequence = UInt32(TextToInt(ScalarText(i_jsonScene["sequence"])));
    }
    // Layout errors never refuse the scene. Bad layouts are skipped, so a scene may end up with no
    // layouts.
    ParseLayouts(i_jsonScene);
    LOG_INFO("CQlntMScene ParseProjectJson %s success", m_strDevName.c_str());
    return true;
}

bool CQlntMScene::ParseLayouts(const Json::Value& i_jsonScene)
{
    // A missing or non-array layouts member leaves the map as it is and still returns true.
    const Json::Value& jsonLayouts = i_jsonScene["layouts"];
    if (!jsonLayouts.isArray())
    {
        return true;
    }
    for (Json::ArrayIndex i = 0; i < jsonLayouts.size(); ++i)
    {
        const Json::Value& jsonLayout = jsonLayouts[i];
        if (!jsonLayout.isObject() || ScalarText(jsonLayout["name"]).empty())
        {
            continue;
        }
        CQlntLayout objLayout;
        if (!objLayout.ParseJson(jsonLayout))
        {
            continue;
        }
        // Every layout takes the scene's screen size and its receiver's id, which GetLayoutId
        // builds into the layout id.
        objLayout.SetSize(m_s32HSize, m_s32VSize);
        if (m_pDevice != nullptr)
        {
            objLayout.SetRxId(m_pDevice->GetDeviceId());
        }
        // Layouts are keyed by name, so a later layout with the same name replaces an earlier one.
        m_mapLayouts[objLayout.GetName()] = objLayout;
    }
    return true;
}

bool CQlntMScene::ToJson(Json::Value& o_jsonScene) const
{
    if (m_pDevice == nullptr)
    {
        return false;
    }
    o_jsonScene = Json::Value(Json::objectValue);
    o_jsonScene["devname"] = m_pDevice->GetDeviceName();
    o_jsonScene["hsize"] = m_s32HSize;
    o_jsonScene["vsize"] = m_s32VSize;
    o_jsonScene["sequence"] = m_u32Sequence;
    Json::Value jsonLayouts(Json::arrayValue);
    for (const auto& entry : m_mapLayouts)
    {
        Json::Value jsonLayout;
        entry.second.ToJson(jsonLayout);
        jsonLayouts.append(jsonLayout);
    }
    o_jsonScene["layouts"] = jsonLayouts;
    return true;
}

bool CQlntMScene::IsForDevice(const std::string& i_strDevName) const
{
    return m_pDevice != nullptr && FindQlntDeviceByName(i_strDevName) == m_pDevice;
}

bool CQlntMScene::Run(E_Op i_eOp, const std::string& i_strCmd)
{
    // Words are split on spaces, and word 3 names the layout. Active needs exactly 4 words,
    // ChangeAll exactly 5 and Change more than 5. A 5-word text therefore suits only ChangeAll.
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    const size_t uCount = vecWords.size();
    const bool bCountOk = i_eOp == E_Op::kActive   ? uCount == 4
                          : i_eOp == E_Op::kChange ? uCount > 5
                                                   : uCount == 5;
    if (!bCountOk || m_pDevice == nullptr)
    {
        return false;
    }
    // The lock is held through the switch and the layout's own work, so both run under one
    // registry lock.
    CQlntRegistryLock objLock;
    auto it = m_mapLayouts.find(vecWords[3]);
    if (it == m_mapLayouts.end())
    {
        LOG_ERROR("mscene <%s> find layout <%s> failed", m_strDevName.c_str(), vecWords[3].c_str());
        return false;
    }
    // The device's current layout is deleted before the new one is applied. When both names are
    // the same, nothing is deleted.
    SwitchLayout(m_pDevice->GetLayoutName(), vecWords[3]);
    switch (i_eOp)
    {
    case E_Op::kActive:
        return it->second.Apply(m_strDevName);
    case E_Op::kChange:
        return it->second.ChangeWindowSources(i_strCmd);
    default:
        return it->second.ChangeAllSources(i_strCmd);
    }
}

bool CQlntMScene::Active(const std::string& i_strCmd)
{
    return Run(E_Op::kActive, i_strCmd);
}

bool CQlntMScene::Change(const std::string& i_strCmd)
{
    return Run(E_Op::kChange, i_strCmd);
}

bool CQlntMScene::ChangeAll(const std::string& i_strCmd)
{
    return Run(E_Op::kChangeAll, i_strCmd);
}

void CQlntMScene::SwitchLayout(const std::string& i_strOld, const std::string& i_strNew)
{
    LOG_INFO("mscene <%s> switch layout from <%s> to <%s>", m_strDevName.c_str(), i_strOld.c_str(),
             i_strNew.c_str());
    if (!i_strOld.empty() && i_strOld != i_strNew)
    {
        LOG_INFO("mscene <%s> switch layout from <%s> to <%s>, so remove <%s>", m_strDevName.c_str(),
                 i_strOld.c_str(), i_strNew.c_str(), i_strOld.c_str());
        RemoveLayout(i_strOld);
    }
}

void CQlntMScene::RemoveLayout(const std::string& i_strName)
{
    auto it = m_mapLayouts.find(i_strName);
    if (it == m_mapLayouts.end())
    {
        LOG_ERROR("mscene <%s> find layout <%s> failed", m_strDevName.c_str(), i_strName.c_str());
        return;
    }
    // Delete leaves the layout in the map, so it can be applied again by name.
    it->second.Delete();
}

std::string CQlntMScene::GetLayoutId(const std::string& i_strName) const
{
    auto it = m_mapLayouts.find(i_strName);
    if (it == m_mapLayouts.end())
    {
        LOG_ERROR("mscene <%s> find layout <%s> failed", m_strDevName.c_str(), i_strName.c_str());
        return std::string();
    }
    return it->second.GetLayoutId();
}

// ---- The scene list ----

bool LoadQlntMScenes(const std::string& i_strText)
{
    Json::Value jsonScenes;
    std::string strErrors;
    if (!ParseJsonText(i_strText, jsonScenes, strErrors))
    {
        return false;
    }
    AddQlntMScenes(jsonScenes);
    return true;
}

void AddQlntMScenes(const Json::Value& i_jsonScenes)
{
    if (!i_jsonScenes.isArray())
    {
        return;
    }
    for (Json::ArrayIndex i = 0; i < i_jsonScenes.size(); ++i)
    {
        // Null entries are skipped silently. Any other element goes to CreateQlntMScene, which
        // refuses non-objects, so one bad scene never stops the rest.
        if (!i_jsonScenes[i].isNull())
        {
            CreateQlntMScene(i_jsonScenes[i]);
        }
    }
}

CQlntMScene* CreateQlntMScene(const Json::Value& i_jsonScene)
{
    // The list lock is held while parsing, so the registry record the scene creates and the list
    // change both happen under the same registry lock. A refused scene is freed by the unique_ptr.
    CSceneListLock objLock;
    std::unique_ptr<CQlntMScene> pScene(new CQlntMScene());
    if (!pScene->ParseProjectJson(i_jsonScene))
    {
        return nullptr;
    }
    for (CQlntMScene*& pOld : *s_pvecScenes)
    {
        // Scenes are matched by device record, not by name text. Two spellings of one receiver's
        // name share one slot, and the replacement keeps that slot's position.
        if (pOld->GetDevice() == pScene->GetDevice())
        {
            // A re-sent scene replaces the receiver's old one.
            delete pOld;
            pOld = pScene.release();
            return pOld;
        }
    }
    s_pvecScenes->push_back(pScene.release());
    return s_pvecScenes->back();
}

// The pointer is returned after both locks are released. It stays valid only until
// CreateQlntMScene replaces that scene or ClearQlntMScenes deletes it.
CQlntMScene* FindQlntMScene(const std::string& i_strDevName)
{
    CSceneListLock objLock;
    for (CQlntMScene* pScene : *s_pvecScenes)
    {
        if (pScene->IsForDevice(i_strDevName))
        {
            return pScene;
        }
    }
    return nullptr;
}

void ClearQlntMScenes()
{
    {
        CSceneListLock objLock;
        for (CQlntMScene* pScene : *s_pvecScenes)
        {
            delete pScene;
        }
        s_pvecScenes->clear();
    }
    // This runs after both locks have been released and the scenes deleted.
    DeleteCreatedLayouts();
}

size_t CountQlntMScenes()
{
    CSceneListLock objLock;
    return s_pvecScenes->size();
}

void FillQlntMScenesJson(Json::Value& o_jsonScenes)
{
    CSceneListLock objLock;
    o_jsonScenes = Json::Value(Json::arrayValue);
    // Every scene in the list passed ParseProjectJson and so has a device, which means ToJson
    // fills each slot in list order.
    o_jsonScenes.resize(Json::ArrayIndex(s_pvecScenes->size()));
    for (size_t i = 0; i < s_pvecScenes->size(); ++i)
    {
        (*s_pvecScenes)[i]->ToJson(o_jsonScenes[Json::ArrayIndex(i)]);
    }
}

std::string GetQlntMScenesJson()
{
    Json::Value jsonScenes;
    FillQlntMScenesJson(jsonScenes);
    Json::StreamWriterBuilder objBuilder;
    // Empty indentation gives one compact line with no trailing newline.
    objBuilder["indentation"] = "";
    return Json::writeString(objBuilder, jsonScenes);
}

void SwitchQlntMSceneLayout(const std::string& i_strDevName, const std::string& i_strOld,
                            const std::string& i_strNew)
{
    // The scene is used after FindQlntMScene has released the list lock.
    CQlntMScene* pScene = FindQlntMScene(i_strDevName);
    if (pScene != nullptr)
    {
        pScene->SwitchLayout(i_strOld, i_strNew);
    }
}

std::string GetQlntMSceneLayoutId(const std::string& i_strDevName, const std::string& i_strLayout)
{
    CQlntMScene* pScene = FindQlntMScene(i_strDevName);
    // A receiver without a scene and a scene without that layout both give an empty string.
    return pScene != nullptr ? pScene->GetLayoutId(i_strLayout) : std::string();
}
