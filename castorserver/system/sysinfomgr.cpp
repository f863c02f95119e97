// Stand-in for the system information sampler: until it is built no thread is started and the text is
// empty.
#include "sysinfomgr.h"

#include "kxlog.h"

void CSysInfoMgr::Start()
{
    LOG_INFO("CSysInfoMgr Start: system information sampler not built yet");
}

std::string CSysInfoMgr::GetSysInfo()
{
    return std::string();
}
