// Device lists: the "devicelist is ..." texts of the device families, read into the registry (new,
// changed and vanished devices, hybrid transmitter pairing), and the device-list texts the server writes.
#ifndef DEVICELIST_H
#define DEVICELIST_H

#include <string>

#include "OSHeaders.h"

// Device-list families of ParseDeviceList.
enum
{
    DEVLIST_FAMILY_LEGACY = 0,
    DEVLIST_FAMILY_QLNT = 1,
};

// Applies a device list of one family; o_strAdded and o_strRemoved get the true names of the devices
// that came online and went offline, separated by blanks.
void ParseDeviceList(const std::string& i_strList, std::string& o_strAdded, std::string& o_strRemoved,
                     SInt32 i_s32Family);
// Records the registry holds at most; names of new devices beyond it are refused (logged).
const size_t kMaxDeviceRecords = 4096;
// Sets the record stored under the device name online, made first when none is (false for a name of no
// known model or a full registry); a record that only carries the name as its alias is left alone.
Bool16 AddOnlineDevice(const std::string& i_strName);
// "TQ527-" and the MAC digits of a TQ527M sub-transmitter's name.
std::string HybridTxNameOfSubTx(const std::string& i_strName);

// "devicelist is" and the device names of the online, not removed records.
std::string GetDeviceListText();
// Both in one pass over the registry: the text of GetDeviceListText, and in o_strDisplay what
// ToDisplayDeviceList makes of it.
std::string GetDeviceListTexts(std::string& o_strDisplay);
// A device-list text with the names turned into display names; words that name no device are dropped.
std::string ToDisplayDeviceList(const std::string& i_strText);
// Device names of the online records without parent device that are not hybrid transmitters.
std::string GetOnlineDeviceNames();

#endif
