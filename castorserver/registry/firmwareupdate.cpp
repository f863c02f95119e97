// Firmware update command resolution: device, true or alias names to device names.
#include "firmwareupdate.h"

#include "commandplan.h"
#include "device.h"
#include "kxlog.h"
#include "stringsplitter.h"

Bool16 ResolveUpdateCmd(const std::string& i_strCmd, std::string& o_strResolved)
{
    CStringSplitter objWords(i_strCmd);
    objWords.Split(" ", 0);
    // Word 1 is kept as it came, and only the words from index 2 on are looked up. For example,
    // "update fw a b" becomes "update fw" plus the device names of a and b.
    std::string strResolved = "update " + objWords.Get(1);
    // The mutex is held across all lookups, so every word is resolved against the same registry
    // state.
    OSMutexLocker objLocker(GetDeviceMutex());
    for (int i = 2; i < objWords.Count(); ++i)
    {
        CDevice* pDevice = FindDevice(objWords.Get(i));
        if (pDevice == nullptr)
        {
            UNLESS_PLANNING(
                LOG_ERROR("######ResolveUpdateCmd got error device [%s]", objWords.Get(i).c_str()));
            return false;
        }
        if (!pDevice->IsQlntFamily())
        {
            return false;
        }
        strResolved += " " + pDevice->GetDevName();
    }
    o_strResolved = strResolved;
    return true;
}
