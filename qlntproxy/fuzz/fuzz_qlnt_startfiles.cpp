// Fuzz target: the chip link's start-up files, any content: qlntconf.json through its loader,
// QlntDevice.json into the registry and the multiview scene list that QlntLayout.json holds. Each
// refuses what it cannot use and never throws.
#include "kxlog.h"
#include "qlntconf.h"
#include "qlntmscene.h"
#include "qlntregistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const std::string s_strConf = "/tmp/fuzz_qlntconf." + std::to_string(getpid()) + ".json";
    const std::string strText(reinterpret_cast<const char*>(i_pData), i_nSize);
    {
        std::ofstream out(s_strConf, std::ios::binary | std::ios::trunc);
        out << strText;
    }
    QlntConfLoad(s_strConf);
    unlink(s_strConf.c_str());
    LoadQlntDevicesFromJsonText(strText);
    LoadQlntMScenes(strText);
    if (QlntConfToJson().compare(0, 15, "{\"preview_fps\":") != 0)
        abort();
    std::string strDevices = QlntDevicesToJsonText();
    if (strDevices.empty() || strDevices.back() != '\n')
        abort();
    return 0;
}
