// Stand-in for the chip-family registry's UpdateUSBInfo: log line and hook.
#include "usbinfoupdate.h"

#include "OSMutex.h"
#include "kxlog.h"

namespace
{
// The mutex is created once on the heap and never deleted, so it still exists when UpdateUSBInfo
// or SetUpdateUSBInfoHook is called during static destruction.
OSMutex& HookMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

UpdateUSBInfoHook& Hook()
{
    static UpdateUSBInfoHook* s_pHook = new UpdateUSBInfoHook();
    return *s_pHook;
}
} // namespace

void UpdateUSBInfo(const std::string& i_strMac)
{
    LOG_INFO("UpdateUSBInfo[%s]", i_strMac.c_str());
    // The hook is copied under the lock and called after the lock is released, so a concurrent
    // SetUpdateUSBInfoHook cannot replace the function while it runs.
    UpdateUSBInfoHook fnHook;
    {
        OSMutexLocker objLocker(&HookMutex());
        fnHook = Hook();
    }
    if (fnHook)
    {
        fnHook(i_strMac);
    }
}

void SetUpdateUSBInfoHook(const UpdateUSBInfoHook& i_fnHook)
{
    OSMutexLocker objLocker(&HookMutex());
    Hook() = i_fnHook;
}
