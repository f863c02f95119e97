// Stand-in for the zone store: until it is built the paths are only remembered and no zone is loaded.
#include "zone.h"

#include "kxlog.h"

namespace
{
std::string s_strZoneCfgPath;
std::string s_strZonePath;
} // namespace

void InitZoneInfo(const std::string& i_strCfgPath, const std::string& i_strZonePath)
{
    s_strZoneCfgPath = i_strCfgPath;
    s_strZonePath = i_strZonePath;
    LOG_INFO("InitZoneInfo [%s] [%s]: zone store not built yet, no zones loaded", i_strCfgPath.c_str(),
             i_strZonePath.c_str());
}
