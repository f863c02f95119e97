// Stand-in for the matrix presets: until the preset stores are built nothing is read and every preset stays
// empty.
#include "preset.h"

#include "kxlog.h"

void LoadPresets(const std::string& i_strPath)
{
    LOG_INFO("LoadPresets [%s]: preset store not built yet, presets empty", i_strPath.c_str());
}

void LoadPreScenes(const std::string& i_strPath)
{
    LOG_INFO("LoadPreScenes [%s]: preset scenes not loaded yet, scenes empty", i_strPath.c_str());
}
