// Fuzz target: the answer envelope parser and the NOTIFICATION event parser on arbitrary lines.
#include "qlntcmdnotify.h"

#include "kxlog.h"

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
    std::string strLine(reinterpret_cast<const char*>(i_pData), i_nSize);
    T_QlntRsp stRsp;
    bool bParsed = ParseRsp(strLine, stRsp);
    if (!bParsed && (stRsp.eStatus != e_status_UNKNOWN || !stRsp.strResult.empty()))
    {
        abort(); // a failed parse leaves the defaults
    }
    if (stRsp.eStatus < e_status_UNKNOWN || stRsp.eStatus > e_status_NOTIFICATION)
    {
        abort();
    }
    CQlntCmdNotifyHandler objHandler;
    if (objHandler.ParseEvents(strLine) && stRsp.eStatus != e_status_NOTIFICATION)
    {
        abort();
    }
    return 0;
}
