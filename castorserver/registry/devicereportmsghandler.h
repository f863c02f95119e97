// Device status reports of the legacy work mode: turns a report datagram of a legacy device into the
// "notify device status:" event, unless the device's status reports are switched off.
#ifndef DEVICEREPORTMSGHANDLER_H
#define DEVICEREPORTMSGHANDLER_H

#include "OSHeaders.h"

#include <string>

// The event monitor's callback: one datagram; only texts that begin with "device status report" count.
void OnDeviceStatusReport(const char* i_pData, SInt32 i_s32Len);

// Converts one status report and sends it.
void HandleStatusReport(const std::string& i_strReport);

#endif
