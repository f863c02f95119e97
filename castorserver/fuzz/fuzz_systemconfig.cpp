// Fuzz target: any file content loaded as SystemConfig.json and imported as a project file. A file
// that cannot be used leaves the state (as the next save would write it) unchanged.
#include "systemconfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const std::string s_strPath = "/tmp/fuzz_systemconfig_" + std::to_string(getpid()) + ".json";
    FILE* pFile = fopen(s_strPath.c_str(), "wb");
    if (pFile == nullptr)
    {
        return 0;
    }
    fwrite(i_pData, 1, i_nSize, pFile);
    fclose(pFile);
    for (int s32Import = 0; s32Import < 2; ++s32Import)
    {
        std::string strBefore = CSystemConfig::BuildSystemJson();
        bool bTaken =
            s32Import ? CSystemConfig::ImportProject(s_strPath) : CSystemConfig::LoadSystemJson(s_strPath);
        if (!bTaken && CSystemConfig::BuildSystemJson() != strBefore)
        {
            abort();
        }
        CSystemConfig::BuildSystemXml();
    }
    unlink(s_strPath.c_str());
    return 0;
}
