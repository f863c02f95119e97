// System configuration files: one JSON object of sections, each read and written by its store, and the
// XML companion regenerated from the same state; both are built and written by the delayed file writer.
#include "systemconfig.h"

#include "StringUtils.h"
#include "canvas.h"
#include "device.h"
#include "device_json.h"
#include "filewritetimer.h"
#include "group.h"
#include "kxlog.h"
#include "mscene.h"
#include "reportswitch.h"
#include "scene.h"
#include "videowall.h"
#include "vscene.h"
#include "wscene.h"
#include "wscene2.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <cstdio>
#include <exception>

namespace
{
const SInt64 kWriteDelayMs = 3000;

std::string s_strJsonPath;
std::string s_strXmlPath;
OSMutex s_mtxBuild;

enum E_ReadResult
{
    kReadOk,
    kReadMissing, // missing or empty file
    kReadMalformed,
};

// Reads and parses a JSON file (comments allowed); jsoncpp's own limits (nesting) end as malformed.
E_ReadResult ReadJsonFile(const std::string& i_strPath, Json::Value& o_objRoot)
{
    std::string strText;
    if (!StringUtils::FileToString(i_strPath, strText) || strText.empty())
    {
        return kReadMissing;
    }
    try
    {
        Json::Reader objReader;
        if (!objReader.parse(strText, o_objRoot, true) || !o_objRoot.isObject())
        {
            LOG_ERROR("[%s] is not a JSON object: %s", i_strPath.c_str(),
                      objReader.getFormattedErrorMessages().c_str());
            return kReadMalformed;
        }
    }
    catch (const std::exception& e)
    {
        LOG_ERROR("[%s] is not usable JSON: %s", i_strPath.c_str(), e.what());
        return kReadMalformed;
    }
    return kReadOk;
}

// A member as a loader may read it: absent members and members of the root of another type are null.
const Json::Value& Member(const Json::Value& i_objRoot, const char* i_pszName)
{
    static const Json::Value s_objNull;
    const Json::Value* pValue = i_objRoot.find(i_pszName, i_pszName + strlen(i_pszName));
    return pValue == nullptr ? s_objNull : *pValue;
}

void ClearSceneStores()
{
    ClearScenes();
    ClearWScenes();
    ClearWScene2s();
    ClearMScenes();
    ClearVScenes();
}
} // namespace

void CSystemConfig::Init(const std::string& i_strJsonPath, const std::string& i_strXmlPath)
{
    s_strJsonPath = i_strJsonPath;
    s_strXmlPath = i_strXmlPath;
    Json::Value objRoot;
    if (ReadJsonFile(s_strJsonPath, objRoot) == kReadMalformed)
    {
        // The next save replaces the file: keep the unusable one for whoever can mend it.
        std::string strBad = s_strJsonPath + ".bad";
        if (rename(s_strJsonPath.c_str(), strBad.c_str()) == 0)
        {
            LOG_ERROR("SystemConfig.json is malformed, kept as [%s]", strBad.c_str());
        }
    }
    else
    {
        LoadSystemJson(s_strJsonPath);
    }
    WriteXml();
}

bool CSystemConfig::LoadSystemJson(const std::string& i_strPath)
{
    Json::Value objRoot;
    if (ReadJsonFile(i_strPath, objRoot) != kReadOk)
    {
        return false;
    }
    ClearVideoWalls();
    ClearSceneStores();
    ClearCanvases();
    ClearGroups();
    ParseSystemDevsJson(Member(objRoot, "devicelist"));
    LoadVideoWallsFromSystemJson(Member(objRoot, "vwlist"));
    LoadScenesFromSystemJson(Member(objRoot, "scenelist"));
    LoadWScenesFromSystemJson(Member(objRoot, "wscenelist"));
    LoadWScene2sFromSystemJson(Member(objRoot, "wscene2list"));
    LoadMScenesFromSystemJson(Member(objRoot, "mscenelist"));
    LoadVScenesFromSystemJson(Member(objRoot, "vscenelist"));
    LoadCanvasesFromSystemJson(Member(objRoot, "canvaslist"));
    const Json::Value& objSysConf = Member(objRoot, "sysconf");
    if (objSysConf.isObject())
    {
        ParseDevSrEnable(Member(objSysConf, "devsrenable"));
    }
    SyncMScenes();
    return true;
}

bool CSystemConfig::ImportProject(const std::string& i_strPath)
{
    Json::Value objRoot;
    if (ReadJsonFile(i_strPath, objRoot) != kReadOk)
    {
        return false;
    }
    ClearVideoWalls();
    ClearSceneStores();
    PurgeOfflineDevices();
    ClearCanvases();
    ClearGroups();
    ParseProjectDevsJson(Member(objRoot, "devices"));
    LoadScenesFromProjectJson(Member(objRoot, "scenes"));
    LoadWScenesFromProjectJson(Member(objRoot, "wscenes"));
    LoadWScene2sFromProjectJson(Member(objRoot, "wscene2s"));
    LoadMScenesFromProjectJson(Member(objRoot, "mscenes"));
    LoadVScenesFromProjectJson(Member(objRoot, "videowalls"));
    LoadCanvasesFromProjectJson(Member(objRoot, "canvas"));
    SyncMScenes();
    return true;
}

std::string CSystemConfig::BuildSystemJson()
{
    Json::Value objRoot(Json::objectValue);
    WriteDevicesJson(objRoot["devicelist"]);
    WriteVideoWallsJson(objRoot["vwlist"]);
    WriteScenesJson(objRoot["scenelist"]);
    WriteWScenesJson(objRoot["wscenelist"]);
    WriteWScene2sJson(objRoot["wscene2list"]);
    WriteMScenesJson(objRoot["mscenelist"]);
    WriteVScenesJson(objRoot["vscenelist"]);
    WriteCanvasesJson(objRoot["canvaslist"]);
    Json::Value objSwitches(Json::objectValue);
    WriteDevSrEnable(objSwitches);
    objRoot["sysconf"]["devsrenable"] = objSwitches;
    Json::FastWriter objWriter;
    return objWriter.write(objRoot);
}

std::string CSystemConfig::BuildSystemXml()
{
    tinyxml2::XMLDocument objDoc;
    objDoc.InsertEndChild(objDoc.NewDeclaration());
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("qzo");
    pRoot->SetAttribute("ver", "1.0");
    pRoot->SetAttribute("custom_multicast_ip", "0");
    objDoc.InsertEndChild(pRoot);
    WriteDevicesXml(objDoc, pRoot);
    WriteScenesXml(objDoc, pRoot);
    WriteWScenesXml(objDoc, pRoot);
    WriteWScene2sXml(objDoc, pRoot);
    WriteMScenesXml(objDoc, pRoot);
    WriteVScenesXml(objDoc, pRoot);
    WriteCanvasesXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter;
    objDoc.Print(&objPrinter);
    return objPrinter.CStr();
}

namespace
{
// The texts are built between requests, never beside one.
std::string BuildLockedJson()
{
    OSMutexLocker objLock(&s_mtxBuild);
    return CSystemConfig::BuildSystemJson();
}

std::string BuildLockedXml()
{
    OSMutexLocker objLock(&s_mtxBuild);
    return CSystemConfig::BuildSystemXml();
}
} // namespace

void CSystemConfig::WriteXml()
{
    if (!s_strXmlPath.empty())
    {
        CFileWriteTimer::WriteFileBuilt(s_strXmlPath, BuildLockedXml, kWriteDelayMs);
    }
}

void CSystemConfig::WriteToFile()
{
    WriteXml();
    if (!s_strJsonPath.empty())
    {
        LOG_INFO("CSystemConfig WriteToFile");
        CFileWriteTimer::WriteFileBuilt(s_strJsonPath, BuildLockedJson, kWriteDelayMs);
    }
}

OSMutex* CSystemConfig::GetBuildMutex()
{
    return &s_mtxBuild;
}

void CSystemConfig::SyncMScenes()
{
    SendMSceneClearAll();
    SendMSceneInit();
}

const std::string& CSystemConfig::GetJsonPath()
{
    return s_strJsonPath;
}

const std::string& CSystemConfig::GetXmlPath()
{
    return s_strXmlPath;
}

std::string CSystemConfig::GetConfigDir()
{
    size_t nSlash = s_strJsonPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : s_strJsonPath.substr(0, nSlash + 1);
}
