// The window engine shared by the window scene kinds: a wall of receivers in rows and columns with a
// stack of named windows; the scene record's common fields and stored forms, the window operations and
// their logs, and an insertion-ordered scene store. A kind supplies its plans, its placement test, its
// size minimum and its texts.
#ifndef WINDOWSCENE_H
#define WINDOWSCENE_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "group.h"
#include "visualscreen.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CDevice;

// Largest receiver cell of a scene, in the scene's units.
const SInt32 kMaxSceneCellSize = 16384;

class CWindowScene
{
  public:
    CWindowScene() : m_vecGroups(1) {}
    virtual ~CWindowScene() = default;
    CWindowScene& operator=(const CWindowScene&) = delete;
    // A copy that no store holds: an operation on it works out its text and changes no stored scene.
    virtual std::unique_ptr<CWindowScene> Clone() const = 0;

    const std::string& GetName() const { return m_strName; }
    SInt32 GetRows() const { return m_s32Rows; }
    SInt32 GetCols() const { return m_s32Cols; }
    SInt32 GetHSize() const { return m_s32HSize; }
    SInt32 GetVSize() const { return m_s32VSize; }
    UInt32 GetMaxLayerInRx() const { return m_u32MaxLayerInRx; }
    const CRect& GetWall() const { return m_rcWall; }
    CDevice* GetRx(SInt32 i_s32Row, SInt32 i_s32Col) const;
    const std::map<UInt32, CVisualScreen>& GetWindows() const { return m_mapWindows; }

    // Stored forms (system form in SystemConfig.json, project form of an imported project, XML form).
    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    void InitVWRect();
    // Layer sequences 1, 2, ... in stacking order, field and key.
    void RenumberLayers();
    Bool16 FindScreen(const std::string& i_strName, CVisualScreen& o_objWindow) const;

    // What a kind makes of its windows: the plans of every cell and each window's cell set, whether a
    // window of that rect may stand on the wall, the text of the whole scene (after a rebuild) and of
    // some cells (as the plans stand), and the receivers' source records.
    virtual void BuildPlans() = 0;
    virtual Bool16 CheckScreenRect(const CRect& i_objRect) const = 0;
    virtual std::string GetOverlayCmd() = 0;
    virtual std::string GetOverlayCmdForRxs(const std::set<SInt32>& i_setCells) = 0;
    virtual void UpdateRxSources() = 0;

    // Window operations from the whole command text; the text to send is set only on success.
    Bool16 ResolveVscreenOpen(const std::string& i_strCmd, std::string& o_strText);
    Bool16 ResolveVscreenClose(const std::string& i_strCmd, std::string& o_strText);
    Bool16 ResolveVscreenAdjust(const std::string& i_strCmd, std::string& o_strText);
    Bool16 ResolveVscreenMove(const std::string& i_strCmd, std::string& o_strText);
    Bool16 ResolveVscreenConnect(const std::string& i_strCmd, std::string& o_strText);
    Bool16 ResolveVscreenChange(const std::string& i_strCmd, std::string& o_strText)
    {
        return ResolveVscreenConnect(i_strCmd, o_strText);
    }
    Bool16 ResolveVscreenConnectAll(const std::string& i_strCmd, std::string& o_strText);
    Bool16 ResolveVscreenChangeTx(const std::string& i_strCmd, std::string& o_strText)
    {
        return ResolveVscreenConnectAll(i_strCmd, o_strText);
    }
    Bool16 ResolveVscreenChangeAll(const std::string& i_strCmd, std::string& o_strText);
    std::string ResolveVscreenGetSource(const std::string& i_strCmd) const;

  protected:
    CWindowScene(const CWindowScene&) = default;

    // Policy of a kind.
    // The wall on the scene's picture, from rows, cols, hsize and vsize.
    virtual CRect WallRect() const = 0;
    // Whether windows below 100 in either size are refused.
    virtual Bool16 CheckMinSize() const = 0;
    // maxlayerinrx of a new scene, and what a stored value outside 0..10 becomes.
    virtual UInt32 DefaultMaxLayerInRx() const = 0;
    // The key of the windows in the system form.
    virtual const char* SystemWindowsKey() const = 0;
    // Sizes the kind's plans to rows x cols, every cell empty.
    virtual void ResizePlans() = 0;
    // The kind's own fields of each form (the window scene's allowedit and autoapply).
    virtual void ReadProjectExtras(const Json::Value& /*i_objValue*/) {}
    virtual void ReadSystemExtras(const Json::Value& /*i_objValue*/) {}
    virtual void WriteJsonExtras(Json::Value& /*o_objValue*/) const {}
    virtual void WriteXmlExtras(tinyxml2::XMLElement* /*io_pItem*/) const {}

    // The cell of row r and column c in the wall's units.
    CRect CellRect(SInt32 i_s32Row, SInt32 i_s32Col) const;
    // Row and column of a cell index, logged as the cell-text builders address it.
    void LogCell(SInt32 i_s32Index, SInt32& o_s32Row, SInt32& o_s32Col) const;

    std::string m_strName;
    SInt32 m_s32Rows = 0;
    SInt32 m_s32Cols = 0;
    SInt32 m_s32HSize = 1920;
    SInt32 m_s32VSize = 1080;
    UInt32 m_u32Sequence = 0;
    UInt32 m_u32LayoutSeq = 0;
    UInt32 m_u32MaxLayerInRx = 4;
    CRect m_rcWall;
    std::vector<CGroup> m_vecGroups;
    std::vector<std::vector<CDevice*>> m_vecRx;
    std::map<UInt32, CVisualScreen> m_mapWindows;

  private:
    void ResizeGrids();
    // Replaces the windows by the named ones of a system or project ("@" keys) window array.
    void ReadWindows(const Json::Value& i_objWindows, bool i_bProject);
    void ClampMaxLayerInRx();
    // The layer sequence of the first window of that name in stacking order; false when none.
    bool FindLayer(const std::string& i_strName, UInt32& o_u32Layer) const;
    // Sets the sources of the (window, transmitter) pairs from word 4 on; the covered cells.
    bool ConnectPairs(const std::vector<std::string>& i_vecWords, std::set<SInt32>& o_setCells);
};

// Scenes in insertion order, owned, under one mutex that guards the list only (scenes are read and
// changed on the request controller's thread).
template <class T> class CWindowSceneStore
{
  public:
    T* Find(const std::string& i_strName)
    {
        OSMutexLocker objLocker(&m_mtx);
        for (const std::unique_ptr<T>& pScene : m_lstScenes)
        {
            if (pScene->GetName() == i_strName)
            {
                return pScene.get();
            }
        }
        return nullptr;
    }
    std::string GetNames()
    {
        OSMutexLocker objLocker(&m_mtx);
        std::string strNames;
        for (const std::unique_ptr<T>& pScene : m_lstScenes)
        {
            strNames += " " + pScene->GetName();
        }
        return strNames;
    }
    void Add(T* i_pScene)
    {
        OSMutexLocker objLocker(&m_mtx);
        m_lstScenes.emplace_back(i_pScene);
    }
    void Remove(const std::string& i_strName)
    {
        OSMutexLocker objLocker(&m_mtx);
        for (auto it = m_lstScenes.begin(); it != m_lstScenes.end(); ++it)
        {
            if ((*it)->GetName() == i_strName)
            {
                m_lstScenes.erase(it);
                return;
            }
        }
    }
    void Clear()
    {
        OSMutexLocker objLocker(&m_mtx);
        m_lstScenes.clear();
    }
    T* AddFromProjectJson(const Json::Value& i_objElement)
    {
        std::unique_ptr<T> pScene(new T());
        if (!pScene->ParseProjectJson(i_objElement))
        {
            return nullptr;
        }
        Add(pScene.get());
        return pScene.release();
    }
    T* AddFromSystemJson(const Json::Value& i_objElement)
    {
        std::unique_ptr<T> pScene(new T());
        if (!pScene->ParseSystemJson(i_objElement))
        {
            return nullptr;
        }
        Add(pScene.get());
        return pScene.release();
    }
    void LoadFromProjectJson(const Json::Value& i_objArray)
    {
        if (!i_objArray.isArray())
        {
            return;
        }
        for (const Json::Value& objElement : i_objArray)
        {
            if (!objElement.isNull())
            {
                AddFromProjectJson(objElement);
            }
        }
    }
    void LoadFromSystemJson(const Json::Value& i_objArray)
    {
        if (!i_objArray.isArray())
        {
            return;
        }
        for (const Json::Value& objElement : i_objArray)
        {
            AddFromSystemJson(objElement);
        }
    }
    bool WriteJson(Json::Value& o_objArray)
    {
        OSMutexLocker objLocker(&m_mtx);
        o_objArray = Json::Value(Json::arrayValue);
        o_objArray.resize(Json::ArrayIndex(m_lstScenes.size()));
        Json::ArrayIndex uIndex = 0;
        for (const std::unique_ptr<T>& pScene : m_lstScenes)
        {
            pScene->ToJson(o_objArray[uIndex++], 0);
        }
        return true;
    }
    void WriteXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot, const char* i_pszElement)
    {
        tinyxml2::XMLElement* pList = io_objDoc.NewElement(i_pszElement);
        {
            OSMutexLocker objLocker(&m_mtx);
            for (const std::unique_ptr<T>& pScene : m_lstScenes)
            {
                pScene->ToXml(io_objDoc, pList);
            }
        }
        io_pRoot->InsertEndChild(pList);
    }
    // The getjson text: every scene for two words, else one element per word from word 2 (found scenes
    // from the front, nulls at the end); indented, CR LF line ends, tabs.
    std::string GetJsonText(const std::string& i_strCmd, SInt32 i_s32NameForm);
    // Texts of scenes given inline as a JSON array after the first "["; the store is not touched.
    Bool16 ApplyJson(const std::string& i_strCmd, std::string& o_strText);
    // Replaces stored scenes by the given ones of the same name (moved to the end); never adds one. With
    // i_bApply false nothing is replaced: only the text is worked out.
    Bool16 UpdateJson(const std::string& i_strCmd, std::string& o_strText, bool i_bApply = true);

  private:
    OSMutex m_mtx;
    std::list<std::unique_ptr<T>> m_lstScenes;
};

// The JSON array after the first "[" of a command; false when there is none, it does not parse or it is
// not an array.
bool ParseInlineSceneArray(const std::string& i_strCmd, Json::Value& o_objArray);
// The styled text of a value with CR LF line ends and tabs.
std::string WindowSceneJsonText(const Json::Value& i_objValue);
// A truth value of the system form when the key is present: a boolean, or a number other than 0.
bool ReadSystemTruth(const Json::Value& i_objValue, const char* i_pszKey, Bool16& o_bValue);
// The words of a command, split at blanks.
std::vector<std::string> CommandWords(const std::string& i_strCmd);

template <class T>
std::string CWindowSceneStore<T>::GetJsonText(const std::string& i_strCmd, SInt32 i_s32NameForm)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    if (vecWords.size() < 2)
    {
        return std::string();
    }
    Json::Value objArray(Json::arrayValue);
    if (vecWords.size() == 2)
    {
        OSMutexLocker objLocker(&m_mtx);
        objArray.resize(Json::ArrayIndex(m_lstScenes.size()));
        Json::ArrayIndex uIndex = 0;
        for (const std::unique_ptr<T>& pScene : m_lstScenes)
        {
            pScene->ToJson(objArray[uIndex++], i_s32NameForm);
        }
    }
    else
    {
        objArray.resize(Json::ArrayIndex(vecWords.size() - 2));
        Json::ArrayIndex uIndex = 0;
        for (size_t i = 2; i < vecWords.size(); ++i)
        {
            T* pScene = Find(vecWords[i]);
            if (pScene != nullptr)
            {
                pScene->ToJson(objArray[uIndex++], i_s32NameForm);
            }
        }
    }
    return WindowSceneJsonText(objArray);
}

template <class T> Bool16 CWindowSceneStore<T>::ApplyJson(const std::string& i_strCmd, std::string& o_strText)
{
    Json::Value objArray;
    if (!ParseInlineSceneArray(i_strCmd, objArray))
    {
        return false;
    }
    std::string strText;
    for (const Json::Value& objElement : objArray)
    {
        if (objElement.isNull())
        {
            continue;
        }
        T objScene;
        if (!objScene.ParseSystemJson(objElement))
        {
            continue;
        }
        std::string strPart = objScene.GetOverlayCmd();
        if (!strPart.empty())
        {
            strText += (strText.empty() ? "" : ";") + strPart;
        }
    }
    o_strText = strText;
    return true;
}

template <class T>
Bool16 CWindowSceneStore<T>::UpdateJson(const std::string& i_strCmd, std::string& o_strText, bool i_bApply)
{
    Json::Value objArray;
    if (!ParseInlineSceneArray(i_strCmd, objArray))
    {
        return false;
    }
    std::string strText;
    for (const Json::Value& objElement : objArray)
    {
        if (objElement.isNull())
        {
            continue;
        }
        std::unique_ptr<T> pScene(new T());
        if (!pScene->ParseSystemJson(objElement) || Find(pScene->GetName()) == nullptr)
        {
            continue;
        }
        std::string strPart = pScene->GetOverlayCmd();
        if (i_bApply)
        {
            Remove(pScene->GetName());
            Add(pScene.release());
        }
        if (!strPart.empty())
        {
            strText += (strText.empty() ? "" : ";") + strPart;
        }
    }
    o_strText = strText;
    return true;
}

#endif
