// Fuzz target: the short RS-232 settings text ("115200-8n1") and its round trip.
#include "kxlog.h"
#include "qlntsettings.h"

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
    std::string strText(reinterpret_cast<const char*>(i_pData), i_nSize);
    T_QlntUartConf st;
    if (!st.Parse(strText))
        return 0;
    T_QlntUartConf stBack;
    if (!stBack.Parse(st.ToText()) || stBack.ToText() != st.ToText())
        abort();
    return 0;
}
