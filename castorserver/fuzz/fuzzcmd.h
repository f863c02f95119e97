// Shared set-up of the command fuzz targets: a device models file loaded once; a command runs through
// its handler with the tests' recording sink (RunCmd), so device texts stay in the process.
#ifndef FUZZCMD_H
#define FUZZCMD_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A command whose planned text differs from what it sent could pass the batch's size check: a finding.
#define HANDLERRUN_EXPECT_PLANNED(i_strSent, i_strPlanned, i_strCmd)                                         \
    do                                                                                                       \
    {                                                                                                        \
        if ((i_strSent) != (i_strPlanned))                                                                   \
        {                                                                                                    \
            fprintf(stderr, "planned text of [%s] differs from the sent one\n", (i_strCmd).c_str());         \
            abort();                                                                                         \
        }                                                                                                    \
    } while (0)

#include "../tests/handlerrun.h"
#include "deviceproperties.h"

// The models of most targets: one transmitter and two receiver models.
const char* const kFuzzModels = "TX=TQ31\nRX=RQ38 MQ31\n";

// Loads the device models from i_pszModels through a file of the target's own in /tmp; always true.
inline bool FuzzLoadModels(const char* i_pszTarget, const char* i_pszModels)
{
    std::string strPath = std::string("/tmp/") + i_pszTarget + "_" + std::to_string(getpid()) + ".properties";
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (pFile != nullptr)
    {
        fputs(i_pszModels, pFile);
        fclose(pFile);
        LoadDeviceProperties(strPath);
        unlink(strPath.c_str());
    }
    return true;
}

#endif
