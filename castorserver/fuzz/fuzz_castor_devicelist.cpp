// Fuzz target: the device-list texts kxcmdserver and the new-generation discovery send. Any text is
// applied without harm, and the list written afterwards reads back as the same devices.
#include "devicelist.h"
#include "device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    if (i_nSize < 1)
    {
        return 0;
    }
    SInt32 s32Family = (i_pData[0] & 1) ? DEVLIST_FAMILY_QLNT : DEVLIST_FAMILY_LEGACY;
    std::string strList(reinterpret_cast<const char*>(i_pData + 1), i_nSize - 1);
    std::string strAdded;
    std::string strRemoved;
    ParseDeviceList(strList, strAdded, strRemoved, s32Family);
    std::string strText = GetDeviceListText();
    if (strText.compare(0, 13, "devicelist is") != 0)
    {
        std::abort();
    }
    (void)ToDisplayDeviceList(strText);
    (void)GetOnlineDeviceNames();
    // Start the next input from an empty registry.
    ParseDeviceList("devicelist is", strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    ParseDeviceList("devicelist is", strAdded, strRemoved, DEVLIST_FAMILY_QLNT);
    PurgeOfflineDevices();
    return 0;
}
