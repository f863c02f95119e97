// Fuzz target: any file content read as prescene.json, preset.json and a zone file (both forms), then
// the stores' texts written again.
#include "prescene.h"
#include "preset.h"
#include "zone.h"
#include "zoneinfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const std::string s_strPath = "/tmp/fuzz_scenestores_" + std::to_string(getpid()) + ".json";
    FILE* pFile = fopen(s_strPath.c_str(), "wb");
    if (pFile == nullptr)
    {
        return 0;
    }
    fwrite(i_pData, 1, i_nSize, pFile);
    fclose(pFile);
    LoadPreScenes(s_strPath);
    GetPreScenesJson();
    BuildPreSceneText(1);
    LoadPresets(s_strPath);
    GetPresetInfo("preset get", 1);
    BuildPresetText(1);
    LoadZoneFile(s_strPath);
    UpdateZoneJson(s_strPath);
    CZone::GetZone("zone get a b");
    GetZonesJson();
    unlink(s_strPath.c_str());
    return 0;
}
