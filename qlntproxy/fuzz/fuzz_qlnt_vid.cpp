// Fuzz target: the VID table read from a file's text.
#include "kxlog.h"
#include "qlntsettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    CVid::InitFromText(std::string(reinterpret_cast<const char*>(i_pData), i_nSize));
    CVid::GetVidInfo(103, 1).ToText();
    return 0;
}
