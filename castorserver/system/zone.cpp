// Zones: the fixed zone file's folder and zonecfg.json. The zone store itself is not built yet: a zone
// update checks the file and hands its text to zonecfg.json.
#include "zone.h"

#include "StringUtils.h"
#include "filewritetimer.h"
#include "kxlog.h"

#include <json/json.h>

#include <exception>

namespace
{
// Delay in milliseconds given to the delayed file writer for zonecfg.json.
const SInt64 kWriteDelayMs = 3000;

// Both paths stay empty until InitZoneInfo; UpdateZoneJson refuses while the config path is empty.
std::string s_strZoneCfgPath;
std::string s_strZonePath;
} // namespace

// Only stores the two paths and logs them; neither file is read here.
void InitZoneInfo(const std::string& i_strCfgPath, const std::string& i_strZonePath)
{
    s_strZoneCfgPath = i_strCfgPath;
    s_strZonePath = i_strZonePath;
    LOG_INFO("InitZoneInfo [%s] [%s]: zone store not built yet, no zones loaded", i_strCfgPath.c_str(),
             i_strZonePath.c_str());
}

// Everything up to and including the last slash, e.g. "a/b/zone.json" gives "a/b/"; a path without
// any slash, including the empty one before InitZoneInfo, gives "".
std::string GetZoneFolder()
{
    size_t nSlash = s_strZonePath.rfind('/');
    return nSlash == std::string::npos ? std::string() : s_strZonePath.substr(0, nSlash + 1);
}

// The file only has to parse as JSON (comments allowed); its text is passed on unchanged, not
// re-serialized. True means it was handed to the writer, not that it is on disk.
bool UpdateZoneJson(const std::string& i_strPath)
{
    std::string strText;
    if (!StringUtils::FileToString(i_strPath, strText) || strText.empty())
    {
        LOG_ERROR("UpdateZoneJson [%s]: missing or empty", i_strPath.c_str());
        return false;
    }
    Json::Value objZones;
    // The reader can throw as well as return false; both end in a logged false.
    try
    {
        Json::Reader objReader;
        if (!objReader.parse(strText, objZones, true))
        {
            LOG_ERROR("UpdateZoneJson [%s] (%zu bytes): not JSON", i_strPath.c_str(), strText.size());
            return false;
        }
    }
    catch (const std::exception& e)
    {
        LOG_ERROR("UpdateZoneJson [%s] (%zu bytes): %s", i_strPath.c_str(), strText.size(), e.what());
        return false;
    }
    // Checked after parsing, so an unparsable file is logged even before InitZoneInfo; this
    // refusal is silent.
    if (s_strZoneCfgPath.empty())
    {
        return false;
    }
    CFileWriteTimer::WriteFile(s_strZoneCfgPath, strText, kWriteDelayMs);
    LOG_INFO("UpdateZoneJson [%s] (%zu bytes) to [%s]", i_strPath.c_str(), strText.size(),
             s_strZoneCfgPath.c_str());
    return true;
}
