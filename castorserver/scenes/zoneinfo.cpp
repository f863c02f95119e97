// Zone files: the paths, reading a zone file into the zone list and writing zonecfg.json.
#include "zoneinfo.h"

#include "filewritetimer.h"
#include "kxlog.h"
#include "storejson.h"
#include "zone.h"

namespace
{
// Delay handed to CFileWriteTimer::WriteFile for each zonecfg.json write.
const SInt64 kWriteDelayMs = 3000;

std::string s_strZoneCfgPath;
std::string s_strZonePath;

// The zone file's array, read the one safe way for both forms; false when it is unusable.
bool ReadZoneArray(const std::string& i_strPath, bool i_bLogInfo, Json::Value& o_objRoot)
{
    std::string strText;
    // A file that cannot be read, is over kMaxZoneFileBytes or is empty yields false before any
    // parsing, so the zones stay as they were.
    if (!ReadRegularFile(i_strPath, kMaxZoneFileBytes, strText) || strText.empty())
    {
        return false;
    }
    if (i_bLogInfo)
    {
        LOG_INFO("Zone info [%s] (%zu bytes)", i_strPath.c_str(), strText.size());
    }
    return ParseStoredJson(strText, i_strPath, o_objRoot);
}

void ReplaceZones(const Json::Value& i_objRoot, bool i_bWithDevices)
{
    // Clearing happens before the array check, so a file that parses to a non-array leaves no
    // zones at all.
    ClearZones();
    if (!i_objRoot.isArray())
    {
        return;
    }
    for (const Json::Value& objElement : i_objRoot)
    {
        // Null elements are skipped; CreateZone also drops elements that give no name.
        if (!objElement.isNull())
        {
            CreateZone(objElement, i_bWithDevices);
        }
    }
}
} // namespace

void InitZoneInfo(const std::string& i_strCfgPath, const std::string& i_strZonePath)
{
    s_strZoneCfgPath = i_strCfgPath;
    s_strZonePath = i_strZonePath;
    LOG_INFO("Zone path [%s]", i_strCfgPath.c_str());
    // The load result is ignored; a failed load leaves the zone list as it was.
    LoadZoneFile(i_strZonePath);
}

bool LoadZoneFile(const std::string& i_strPath)
{
    Json::Value objRoot;
    if (!ReadZoneArray(i_strPath, false, objRoot))
    {
        return false;
    }
    ReplaceZones(objRoot, false);
    return true;
}

bool UpdateZoneJson(const std::string& i_strPath)
{
    LOG_INFO("Zone file paths [%s]", i_strPath.c_str());
    Json::Value objRoot;
    if (!ReadZoneArray(i_strPath, true, objRoot))
    {
        return false;
    }
    ReplaceZones(objRoot, true);
    // Only the private-command path writes zonecfg.json; LoadZoneFile never writes it.
    WriteZoneConfig();
    return true;
}

void WriteZoneConfig()
{
    std::string strText = GetZonesJson();
    LOG_INFO("Zone file [%s]", strText.c_str());
    // Before InitZoneInfo sets the path, the zones are logged but nothing is written.
    if (!s_strZoneCfgPath.empty())
    {
        CFileWriteTimer::WriteFile(s_strZoneCfgPath, strText, kWriteDelayMs);
    }
}

std::string GetZoneFolder()
{
    size_t nSlash = s_strZonePath.rfind('/');
    // Example: "/etc/zones/zone.json" gives "/etc/zones/"; a path with no "/" gives an empty
    // folder.
    return nSlash == std::string::npos ? std::string() : s_strZonePath.substr(0, nSlash + 1);
}
