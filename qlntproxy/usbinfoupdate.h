// Stand-in for the chip-family registry's UpdateUSBInfo until the registry exists: it logs the MAC and
// calls the hook that was set (tests act as the registry through it).
#ifndef USBINFOUPDATE_H
#define USBINFOUPDATE_H

#include <functional>
#include <string>

typedef std::function<void(const std::string& i_strMac)> UpdateUSBInfoHook;

// Called by the USB-extender discovery, without its table lock, for a new or changed extender.
void UpdateUSBInfo(const std::string& i_strMac);

// Replaces the hook (an empty function removes it).
void SetUpdateUSBInfoHook(const UpdateUSBInfoHook& i_fnHook);

#endif
