// Stand-in for the system configuration files: the sections' loaders and writers belong to the device
// registry and the scene stores; until they are wired in here, start-up keeps every store empty and a save
// writes nothing, so the files on disk stay as they are.
#include "systemconfig.h"

#include "kxlog.h"

namespace
{
std::string s_strJsonPath;
std::string s_strXmlPath;
} // namespace

void CSystemConfig::Init(const std::string& i_strJsonPath, const std::string& i_strXmlPath)
{
    s_strJsonPath = i_strJsonPath;
    s_strXmlPath = i_strXmlPath;
    LoadSystemJson(s_strJsonPath);
}

bool CSystemConfig::LoadSystemJson(const std::string& i_strPath)
{
    LOG_INFO("CSystemConfig LoadSystemJson [%s]: sections not loaded yet, stores stay empty",
             i_strPath.c_str());
    return false;
}

void CSystemConfig::WriteToFile()
{
    LOG_INFO("CSystemConfig WriteToFile: sections not written yet, files left as they are");
}

void CSystemConfig::SyncMScenes() {}

const std::string& CSystemConfig::GetJsonPath()
{
    return s_strJsonPath;
}

const std::string& CSystemConfig::GetXmlPath()
{
    return s_strXmlPath;
}
