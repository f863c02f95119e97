// Multiview scenes: reading and writing their forms, the store, the activation texts of legacy receivers
// and the "mscene clear ALL" and "mscene init" sends to the chip-family path.
#include "mscene.h"

#include "OSMutex.h"
#include "commandplan.h"
#include "device.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "mykxcmdlib.h"
#include "stringsplitter.h"
#include "utf8text.h"
#include "windowscene.h"

#include <list>
#include <memory>

namespace
{
// Serializes access to the scene store for the functions that take it; FindMScene resolves the
// device name before locking, so FindDevice never runs under this lock.
OSMutex s_objMutex;
// The store owns each scene through a unique_ptr, because MScene cannot be copied; the loaders
// push_back, so the order is file order.
std::list<std::unique_ptr<MScene>> s_lstScenes;

// The scenes that words 2 on find, or every scene for two words.
std::vector<MScene*> ListedScenes(const std::vector<std::string>& i_vecWords, bool i_bKeepMissing)
{
    // With two words ("mscene get"), every stored scene is listed. From word 2 on, each name is
    // looked up on its own, so a name given twice lists its scene twice.
    std::vector<MScene*> vecScenes;
    if (i_vecWords.size() == 2)
    {
        for (const std::unique_ptr<MScene>& pScene : s_lstScenes)
        {
            vecScenes.push_back(pScene.get());
        }
        return vecScenes;
    }
    size_t uMissing = 0;
    for (size_t i = 2; i < i_vecWords.size(); ++i)
    {
        MScene* pScene = FindMScene(i_vecWords[i]);
        if (pScene != nullptr)
        {
            vecScenes.push_back(pScene);
        }
        else
        {
            ++uMissing;
        }
    }
    // Missing names become nullptr entries appended after all found scenes, not at their own
    // places: "A X B" with X unknown gives [A, B, nullptr].
    if (i_bKeepMissing)
    {
        vecScenes.insert(vecScenes.end(), uMissing, nullptr);
    }
    return vecScenes;
}
} // namespace

// A new scene starts with one default group, so even an unparsed scene writes one group;
// ReadMembers replaces the vector.
MScene::MScene() : m_vecGroups(1) {}

// Needs m_pDevice, so it is only called from ReadMembers after a parse has found the device. MQ31M
// names are tested first and get tile (8 windows) and overlay (6); MQ31 names get only tile; other
// receivers keep no modes.
void MScene::DefaultModes()
{
    if (IsMQ31MName(m_pDevice->GetDevName()))
    {
        m_vecModes.push_back({"tile", 8});
        m_vecModes.push_back({"overlay", 6});
    }
    else if (IsMQ31Name(m_pDevice->GetDevName()))
    {
        m_vecModes.push_back({"tile", 8});
    }
}

// Fails on an empty "@hostname", an unknown device, or a size that is zero or negative. A failed
// scene may be partly filled, but the loaders then discard it.
Bool16 MScene::ParseProjectJson(const Json::Value& i_objValue)
{
    ReadJsonText(i_objValue, "@hostname", m_strName);
    if (m_strName.empty())
    {
        return false;
    }
    m_pDevice = FindDevice(m_strName);
    if (m_pDevice == nullptr)
    {
        return false;
    }
    ReadJsonNumber(i_objValue, "@hsize", m_s32HSize);
    ReadJsonNumber(i_objValue, "@vsize", m_s32VSize);
    if (m_s32HSize <= 0 || m_s32VSize <= 0)
    {
        LOG_ERROR("MScene ParseProjectJson %s failed: hsize=%d, visze=%d", m_strName.c_str(), m_s32HSize,
                  m_s32VSize);
        return false;
    }
    ReadJsonUnsigned(i_objValue, "@sequence", m_u32Sequence);
    std::string strAes;
    // Only the text "true" turns AES on; any other text turns it off, and a missing member leaves
    // it as it was.
    if (ReadJsonText(i_objValue, "@aes", strAes))
    {
        m_bAes = strAes == "true";
    }
    ReadMembers(i_objValue, true);
    LOG_INFO("MScene ParseProjectJson %s success", m_strName.c_str());
    return true;
}

// The system form names the receiver by "devname" and reads "aes" through ReadSystemTruth, unlike
// the project form's "@" members.
Bool16 MScene::ParseSystemJson(const Json::Value& i_objValue)
{
    ReadJsonText(i_objValue, "devname", m_strName);
    if (m_strName.empty())
    {
        return false;
    }
    m_pDevice = FindDevice(m_strName);
    if (m_pDevice == nullptr)
    {
        return false;
    }
    ReadJsonNumber(i_objValue, "hsize", m_s32HSize);
    ReadJsonNumber(i_objValue, "vsize", m_s32VSize);
    if (m_s32HSize <= 0 || m_s32VSize <= 0)
    {
        LOG_ERROR("MScene ParseSystemJson %s failed: hsize=%d, visze=%d", m_strName.c_str(), m_s32HSize,
                  m_s32VSize);
        return false;
    }
    // The sequence is written with the scene, so it is read back too.
    ReadJsonUnsigned(i_objValue, "sequence", m_u32Sequence);
    ReadSystemTruth(i_objValue, "aes", m_bAes);
    ReadMembers(i_objValue, false);
    LOG_INFO("MScene ParseSystemJson %s success", m_strName.c_str());
    return true;
}

// The groups are replaced wholesale. Layouts are keyed by name, so a later layout with the same
// name overwrites an earlier one. Refused layouts or modes are skipped, and the defaults are used
// only when no mode survives.
void MScene::ReadMembers(const Json::Value& i_objValue, bool i_bProject)
{
    m_vecGroups = ReadGroupList(JsonMember(i_objValue, "group"), i_bProject);
    const Json::Value& objLayouts = JsonMember(i_objValue, "layouts");
    if (objLayouts.isArray())
    {
        for (const Json::Value& objItem : objLayouts)
        {
            MSceneLayout objLayout;
            if (i_bProject ? objLayout.ParseProjectJson(objItem) : objLayout.ParseSystemJson(objItem))
            {
                m_mapLayouts[objLayout.GetName()] = objLayout;
            }
        }
    }
    const Json::Value& objModes = JsonMember(i_objValue, "userdefine");
    if (objModes.isArray())
    {
        for (const Json::Value& objItem : objModes)
        {
            MSceneModeInfo stMode;
            if (i_bProject ? stMode.ParseProjectJson(objItem) : stMode.ParseSystemJson(objItem))
            {
                m_vecModes.push_back(stMode);
            }
        }
    }
    if (m_vecModes.empty())
    {
        DefaultModes();
    }
}

// "layouts" and "userdefine" are always written as arrays, even when empty, while "group" is left
// out when there are none. Layouts come out in name order, not file order.
Bool16 MScene::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    if (m_pDevice == nullptr)
    {
        return false;
    }
    o_objValue["aliasName"] = m_pDevice->GetAliasName();
    o_objValue["trueName"] = m_pDevice->GetTrueName();
    if (i_s32NameForm == NAME_MODE_DEV)
    {
        o_objValue["devname"] = m_pDevice->GetDevName();
    }
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    o_objValue["sequence"] = Json::UInt(m_u32Sequence);
    o_objValue["aes"] = bool(m_bAes);
    if (!m_vecGroups.empty())
    {
        o_objValue["group"] = GroupsToJson(m_vecGroups);
    }
    Json::Value& objLayouts = o_objValue["layouts"];
    objLayouts = Json::Value(Json::arrayValue);
    for (const auto& stPair : m_mapLayouts)
    {
        Json::Value objItem;
        stPair.second.ToJson(objItem, i_s32NameForm);
        objLayouts.append(objItem);
    }
    Json::Value& objModes = o_objValue["userdefine"];
    objModes = Json::Value(Json::arrayValue);
    for (const MSceneModeInfo& stMode : m_vecModes)
    {
        Json::Value objItem;
        objItem["mode"] = stMode.strMode;
        objItem["maxwinsnum"] = Json::UInt(stMode.u32MaxWinsNum);
        objModes.append(objItem);
    }
    return true;
}

// The XML item keeps the name as it was read, not the device name, and writes layouts, then
// groups, then modes, before it is appended to the parent.
void MScene::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("hostname", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("hsize", m_s32HSize);
    pItem->SetAttribute("vsize", m_s32VSize);
    pItem->SetAttribute("sequence", unsigned(m_u32Sequence));
    pItem->SetAttribute("aes", m_bAes ? "true" : "false");
    tinyxml2::XMLElement* pLayouts = io_objDoc.NewElement("layouts");
    for (const auto& stPair : m_mapLayouts)
    {
        stPair.second.ToXml(io_objDoc, pLayouts);
    }
    pItem->InsertEndChild(pLayouts);
    WriteGroupsXml(m_vecGroups, io_objDoc, pItem);
    tinyxml2::XMLElement* pModes = io_objDoc.NewElement("userdefine");
    for (const MSceneModeInfo& stMode : m_vecModes)
    {
        tinyxml2::XMLElement* pMode = io_objDoc.NewElement("item");
        pMode->SetAttribute("mode", WithoutNul(stMode.strMode).c_str());
        pMode->SetAttribute("maxwinsnum", unsigned(stMode.u32MaxWinsNum));
        pModes->InsertEndChild(pMode);
    }
    pItem->InsertEndChild(pModes);
    io_pParent->InsertEndChild(pItem);
}

Bool16 MScene::IsQlntScene() const
{
    return m_pDevice != nullptr && m_pDevice->IsQlntFamily();
}

// Compares devices, not texts, so the device, true or alias name of the same receiver all match.
Bool16 MScene::IsNamed(const std::string& i_strName) const
{
    CDevice* pDevice = FindDevice(i_strName);
    return pDevice != nullptr && pDevice == m_pDevice;
}

MSceneLayout* MScene::FindLayout(const std::string& i_strName)
{
    auto it = m_mapLayouts.find(i_strName);
    if (it == m_mapLayouts.end())
    {
        UNLESS_PLANNING(
            LOG_ERROR("mscene <%s> find layout <%s> failed", m_strName.c_str(), i_strName.c_str()));
        return nullptr;
    }
    return &it->second;
}

// Legacy receivers get three texts joined by ";". For device name RX1 this gives "multiview set
// RX1 <windows>;multiview set RX1 mode <mode>;multiview set RX1 audio <audio>". The caller must
// have checked m_pDevice.
Bool16 MScene::BuildActivation(const std::string& i_strCmd, const MSceneLayout& i_objLayout,
                               std::string& o_strText, bool i_bApply)
{
    if (IsQlntScene())
    {
        o_strText = i_strCmd;
        return true;
    }
    // Every text names the receiver by its device name: the scene name may be an alias or a true name,
    // which the legacy command server does not know.
    const std::string strRx = m_pDevice->GetDevName();
    std::string strWindows = "multiview set " + strRx + " " + i_objLayout.GetWindowsText();
    std::string strMode = "multiview set " + strRx + " mode " + i_objLayout.GetMode();
    // Applying updates the receiver record (window sources and audio) before the text is returned;
    // the audio result and its text are dropped here.
    if (i_bApply)
    {
        m_pDevice->SetTxName(i_objLayout.GetWindowsTxText(), 1);
        std::string strIgnored;
        m_pDevice->SetMviewAudio(i_objLayout.GetAudioText(), strIgnored);
    }
    std::string strAudio = "multiview set " + strRx + " audio " + i_objLayout.GetAudioText();
    o_strText = strWindows + ";" + strMode + ";" + strAudio;
    return true;
}

Bool16 MScene::BuildActiveCmd(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    // Needs exactly four words, as in "mscene active RX1 L1"; word 3 is the layout name.
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() != 4 || m_pDevice == nullptr)
    {
        return false;
    }
    MSceneLayout* pLayout = FindLayout(vecWords[3]);
    return pLayout != nullptr && BuildActivation(i_strCmd, *pLayout, o_strText, i_bApply);
}

Bool16 MScene::BuildChangeCmd(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() <= 5 || m_pDevice == nullptr)
    {
        return false;
    }
    MSceneLayout* pLayout = FindLayout(vecWords[3]);
    if (pLayout == nullptr)
    {
        return false;
    }
    // The copy is made on every call; when not applying, the sources change only on it, so the
    // stored layout and the record stay as they are.
    MSceneLayout objCopy = *pLayout;
    MSceneLayout& objLayout = i_bApply ? *pLayout : objCopy;
    return objLayout.SetWindowSources(i_strCmd) && BuildActivation(i_strCmd, objLayout, o_strText, i_bApply);
}

Bool16 MScene::BuildChangeAllCmd(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    // Needs exactly five words; word 3 names the layout, as in the other forms.
    if (vecWords.size() != 5 || m_pDevice == nullptr)
    {
        return false;
    }
    MSceneLayout* pLayout = FindLayout(vecWords[3]);
    if (pLayout == nullptr)
    {
        return false;
    }
    MSceneLayout objCopy = *pLayout;
    MSceneLayout& objLayout = i_bApply ? *pLayout : objCopy;
    return objLayout.SetAllWindowSources(i_strCmd) &&
           BuildActivation(i_strCmd, objLayout, o_strText, i_bApply);
}

Bool16 MScene::SetLayoutAudio(const std::string& i_strCmd)
{
    // Needs more than five words, so the mode word (5) is present. Word 4 is the layout, and words
    // 5 on are joined as its audio.
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() <= 5)
    {
        return false;
    }
    MSceneLayout* pLayout = FindLayout(vecWords[4]);
    return pLayout != nullptr && pLayout->SetAudio(CStringSplitter::JoinFrom(vecWords, 5));
}

void MScene::SetAllLayoutsAudio(const std::string& i_strWords)
{
    // SetAudio's result is ignored; a layout that refuses the words keeps its own.
    for (auto& stPair : m_mapLayouts)
    {
        stPair.second.SetAudio(i_strWords);
    }
}

// Destroys every scene, so any MScene pointer obtained earlier from FindMScene or ListedScenes is
// invalid afterwards.
void ClearMScenes()
{
    OSMutexLocker objLocker(&s_objMutex);
    s_lstScenes.clear();
}

// The array is sized first and then filled by index; a scene whose ToJson returns false leaves a
// null element at its place. The function always returns true.
bool WriteMScenesJson(Json::Value& o_objMember)
{
    OSMutexLocker objLocker(&s_objMutex);
    o_objMember = Json::Value(Json::arrayValue);
    o_objMember.resize(Json::ArrayIndex(s_lstScenes.size()));
    Json::ArrayIndex uIndex = 0;
    for (const std::unique_ptr<MScene>& pScene : s_lstScenes)
    {
        pScene->ToJson(o_objMember[uIndex++], NAME_MODE_DEV);
    }
    return true;
}

// The loaders append and never clear, so loading twice without ClearMScenes stores every scene
// twice. Elements that fail to parse are dropped.
void LoadMScenesFromSystemJson(const Json::Value& i_objMember)
{
    if (!i_objMember.isArray())
    {
        return;
    }
    OSMutexLocker objLocker(&s_objMutex);
    for (const Json::Value& objElement : i_objMember)
    {
        std::unique_ptr<MScene> pScene(new MScene());
        if (pScene->ParseSystemJson(objElement))
        {
            s_lstScenes.push_back(std::move(pScene));
        }
    }
}

void LoadMScenesFromProjectJson(const Json::Value& i_objMember)
{
    if (!i_objMember.isArray())
    {
        return;
    }
    OSMutexLocker objLocker(&s_objMutex);
    for (const Json::Value& objElement : i_objMember)
    {
        // Null elements of the project array are skipped before a scene is built for them.
        if (objElement.isNull())
        {
            continue;
        }
        std::unique_ptr<MScene> pScene(new MScene());
        if (pScene->ParseProjectJson(objElement))
        {
            s_lstScenes.push_back(std::move(pScene));
        }
    }
}

void WriteMScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    // The lock covers only the filling of the list; an empty store still writes an empty "mscenes"
    // element.
    tinyxml2::XMLElement* pList = io_objDoc.NewElement("mscenes");
    {
        OSMutexLocker objLocker(&s_objMutex);
        for (const std::unique_ptr<MScene>& pScene : s_lstScenes)
        {
            pScene->ToXml(io_objDoc, pList);
        }
    }
    io_pRoot->InsertEndChild(pList);
}

// Returns the first scene, in store order, whose receiver is the device the name finds; null when
// the name finds no device.
MScene* FindMScene(const std::string& i_strName)
{
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice == nullptr)
    {
        return nullptr;
    }
    OSMutexLocker objLocker(&s_objMutex);
    for (const std::unique_ptr<MScene>& pScene : s_lstScenes)
    {
        if (pScene->GetDevice() == pDevice)
        {
            return pScene.get();
        }
    }
    return nullptr;
}

std::string GetMSceneList(const std::string& i_strCmd, std::string& o_strMsg)
{
    o_strMsg.clear();
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    // With fewer than two words, both the reply and the message stay empty.
    if (vecWords.size() < 2)
    {
        return std::string();
    }
    std::string strRsp;
    // Unknown names are skipped. Each line is the name followed by the layout names in sorted
    // order, each after a blank: true name RX1 with layouts "a" and "b" gives "RX1 a b\r\n".
    for (MScene* pScene : ListedScenes(vecWords, false))
    {
        std::string strLayouts;
        for (const auto& stPair : pScene->GetLayouts())
        {
            strLayouts += " " + stPair.first;
        }
        strRsp += pScene->GetDevice()->GetTrueName() + strLayouts + "\r\n";
        o_strMsg += pScene->GetDevice()->GetDisplayName() + strLayouts + "\r\n";
    }
    return strRsp;
}

std::string GetMSceneJson(const std::string& i_strCmd, SInt32 i_s32NameForm)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() < 2)
    {
        return std::string();
    }
    // Unknown names keep a slot, so the array has one entry per name and the trailing entries stay
    // null.
    std::vector<MScene*> vecScenes = ListedScenes(vecWords, true);
    Json::Value objArray(Json::arrayValue);
    objArray.resize(Json::ArrayIndex(vecScenes.size()));
    for (size_t i = 0; i < vecScenes.size(); ++i)
    {
        if (vecScenes[i] != nullptr)
        {
            vecScenes[i]->ToJson(objArray[Json::ArrayIndex(i)], i_s32NameForm);
        }
    }
    return WindowSceneJsonText(objArray);
}

std::string GetMSceneInitJson()
{
    Json::Value objArray(Json::arrayValue);
    // Start-up reads the scenes while the controller may already replace them.
    OSMutexLocker objLocker(&s_objMutex);
    // Only chip-family scenes are included, always with device names, since the chip-family path
    // takes "devname".
    for (const std::unique_ptr<MScene>& pScene : s_lstScenes)
    {
        if (pScene->IsQlntScene())
        {
            Json::Value objItem;
            pScene->ToJson(objItem, NAME_MODE_DEV);
            objArray.append(objItem);
        }
    }
    return objArray.empty() ? std::string() : Json::FastWriter().write(objArray);
}

void SendMSceneClearAll()
{
    std::string strReply;
    // Uses mode 2, the chip-family path, like SendMSceneInit; the reply is not checked.
    kxcmdTQ527("mscene clear ALL", strReply, 2);
}

void SendMSceneInit()
{
    std::string strInit = GetMSceneInitJson();
    // Nothing is sent when no stored scene is of the chip family.
    if (!strInit.empty())
    {
        std::string strReply;
        kxcmdTQ527("mscene init " + strInit, strReply, 2);
    }
}
