// System configuration files: one JSON object of sections, each read and written by its store, and the
// XML companion regenerated from the same state; a save's texts are built by the delayed file writer
// when it writes them, the XML of start-up from the state just loaded.
#include "systemconfig.h"

#include "StringUtils.h"
#include "canvas.h"
#include "device.h"
#include "device_json.h"
#include "filewritetimer.h"
#include "group.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "mscene.h"
#include "reportswitch.h"
#include "scene.h"
#include "utf8text.h"
#include "videowall.h"
#include "vscene.h"
#include "wscene.h"
#include "wscene2.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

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

// The reader passes bytes that are no UTF-8 through: repaired before the stores take the texts, the
// stores, the replies and both files written later agree on one text, and a restart gives back the same.
void RepairTexts(const std::string& i_strPath, Json::Value& io_objRoot)
{
    size_t uRepaired = RepairJsonTexts(io_objRoot);
    if (uRepaired > 0)
    {
        LOG_WARN("[%s]: %zu texts hold bytes that are no UTF-8; each bad byte run is read as U+FFFD",
                 i_strPath.c_str(), uRepaired);
    }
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
    RepairTexts(i_strPath, objRoot);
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
    RepairTexts(i_strPath, objRoot);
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

namespace
{
// What the two files show, taken between two requests: the device records as copies, the other
// sections (small beside the devices) as the JSON values and XML elements their stores write.
struct T_SystemState
{
    std::vector<T_DeviceForm> vecDevices;
    Json::Value objJsonSections{Json::objectValue};      // every member but "devicelist"
    std::unique_ptr<tinyxml2::XMLDocument> pXmlSections; // a "qzo" holding the sections after "devices"
};

void TakeJsonSections(Json::Value& o_objRoot)
{
    WriteVideoWallsJson(o_objRoot["vwlist"]);
    WriteScenesJson(o_objRoot["scenelist"]);
    WriteWScenesJson(o_objRoot["wscenelist"]);
    WriteWScene2sJson(o_objRoot["wscene2list"]);
    WriteMScenesJson(o_objRoot["mscenelist"]);
    WriteVScenesJson(o_objRoot["vscenelist"]);
    WriteCanvasesJson(o_objRoot["canvaslist"]);
    Json::Value& objSwitches = o_objRoot["sysconf"]["devsrenable"] = Json::Value(Json::objectValue);
    WriteDevSrEnable(objSwitches);
}

std::unique_ptr<tinyxml2::XMLDocument> TakeXmlSections()
{
    std::unique_ptr<tinyxml2::XMLDocument> pDoc(new tinyxml2::XMLDocument());
    tinyxml2::XMLElement* pRoot = pDoc->NewElement("qzo");
    pDoc->InsertEndChild(pRoot);
    WriteScenesXml(*pDoc, pRoot);
    WriteWScenesXml(*pDoc, pRoot);
    WriteWScene2sXml(*pDoc, pRoot);
    WriteMScenesXml(*pDoc, pRoot);
    WriteVScenesXml(*pDoc, pRoot);
    WriteCanvasesXml(*pDoc, pRoot);
    return pDoc;
}

// Under the build lock, which the request controller holds while a request runs: the copies show the
// state between two requests. The texts are built from them afterwards, without the lock.
T_SystemState TakeState(bool i_bJson, bool i_bXml)
{
    T_SystemState stState;
    OSMutexLocker objLock(&s_mtxBuild);
    stState.vecDevices = CopyDeviceForms();
    if (i_bJson)
    {
        TakeJsonSections(stState.objJsonSections);
    }
    if (i_bXml)
    {
        stState.pXmlSections = TakeXmlSections();
    }
    return stState;
}

// The fast writer's text of the whole object: the sections through the writer, the device records
// one at a time.
std::string JsonText(T_SystemState& io_stState)
{
    // The intakes let no bytes that are no UTF-8 in; should a text hold them anyway, the writer would
    // turn them into replacement characters that swallow valid neighbours. The sections are the state's
    // own copies, so they are mended here, outside the build lock.
    RepairJsonTexts(io_stState.objJsonSections);
    const Json::Value& objSections = io_stState.objJsonSections;
    Json::FastWriter objWriter;
    objWriter.omitEndingLineFeed();
    std::vector<std::string> vecNames = objSections.getMemberNames();
    vecNames.push_back("devicelist");
    std::sort(vecNames.begin(), vecNames.end());
    std::string strText = "{";
    for (size_t i = 0; i < vecNames.size(); ++i)
    {
        strText += i > 0 ? "," : "";
        strText += Json::valueToQuotedString(vecNames[i].c_str());
        strText += ':';
        if (vecNames[i] == "devicelist")
        {
            AppendDevicesJson(io_stState.vecDevices, strText);
        }
        else
        {
            strText += objWriter.write(objSections[vecNames[i]]);
        }
    }
    strText += "}\n";
    return strText;
}

// The printer's text of the whole document: declaration, root, "devices", then the other sections.
std::string XmlText(const T_SystemState& i_stState)
{
    tinyxml2::XMLPrinter objPrinter;
    objPrinter.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    objPrinter.OpenElement("qzo");
    objPrinter.PushAttribute("ver", "1.0");
    objPrinter.PushAttribute("custom_multicast_ip", "0");
    PrintDevicesXml(i_stState.vecDevices, objPrinter);
    for (const tinyxml2::XMLElement* pSection = i_stState.pXmlSections->RootElement()->FirstChildElement();
         pSection != nullptr; pSection = pSection->NextSiblingElement())
    {
        pSection->Accept(&objPrinter);
    }
    objPrinter.CloseElement();
    // The printer writes texts byte for byte: what XML cannot carry becomes U+FFFD.
    return ToWellFormedXml(std::string_view(objPrinter.CStr(), size_t(objPrinter.CStrSize() - 1)));
}

// Both files from one state, written one right after the other, the JSON file first.
std::vector<CFileWriteTimer::T_FileText> BuildFiles()
{
    bool bJson = !s_strJsonPath.empty();
    bool bXml = !s_strXmlPath.empty();
    T_SystemState stState = TakeState(bJson, bXml);
    std::vector<CFileWriteTimer::T_FileText> vecFiles;
    if (bJson)
    {
        vecFiles.push_back({s_strJsonPath, JsonText(stState)});
    }
    if (bXml)
    {
        vecFiles.push_back({s_strXmlPath, XmlText(stState)});
    }
    return vecFiles;
}

// The pending write of the configuration's files, one for both: a save replaces the XML's regeneration
// at start-up (so an older text never follows it), and a cancel of the JSON path drops both.
const std::string& SaveKey()
{
    return s_strJsonPath.empty() ? s_strXmlPath : s_strJsonPath;
}
} // namespace

std::string CSystemConfig::BuildSystemJson()
{
    T_SystemState stState = TakeState(true, false);
    return JsonText(stState);
}

std::string CSystemConfig::BuildSystemXml()
{
    return XmlText(TakeState(false, true));
}

void CSystemConfig::WriteXml()
{
    if (s_strXmlPath.empty())
    {
        return;
    }
    // Built now: at start-up the file must show what was loaded, not what reports changed since.
    std::vector<CFileWriteTimer::T_FileText> vecFiles{{s_strXmlPath, BuildSystemXml()}};
    CFileWriteTimer::WriteFilesBuilt(
        SaveKey(), [vecFiles = std::move(vecFiles)] { return vecFiles; }, kWriteDelayMs);
}

void CSystemConfig::WriteToFile(SInt64 i_s64AgeMs)
{
    if (s_strJsonPath.empty())
    {
        WriteXml();
        return;
    }
    LOG_INFO("CSystemConfig WriteToFile");
    CFileWriteTimer::WriteFilesBuilt(
        SaveKey(), [] { return BuildFiles(); }, kWriteDelayMs, i_s64AgeMs);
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
