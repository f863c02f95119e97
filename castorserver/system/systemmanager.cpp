// Stand-in for the system manager: until the network settings are built, initialisation keeps the built-in
// defaults and leaves the link LED dark.
#include "systemmanager.h"

#include "kxlog.h"

bool CSystemManager::Init()
{
    LOG_INFO("CSystemManager Init: network settings not loaded yet, defaults kept");
    return true;
}
