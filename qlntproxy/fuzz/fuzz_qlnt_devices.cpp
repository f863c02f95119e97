// Fuzz target: QlntDevice.json read into the registry, then the file and list written from it.
#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntregistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    LoadQlntDevicesFromJsonText(std::string(reinterpret_cast<const char*>(i_pData), i_nSize));
    std::string strText = QlntDevicesToJsonText();
    if (strText.empty() || strText.back() != '\n')
        abort();
    std::string strList = GetQlntDeviceListText();
    if (strList.compare(0, 13, "devicelist is") != 0)
        abort();
    return 0;
}
