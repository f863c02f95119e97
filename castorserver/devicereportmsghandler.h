// Device status reports of the legacy work mode: turns a report datagram of a legacy device into the
// "notify device status:" event.
#ifndef DEVICEREPORTMSGHANDLER_H
#define DEVICEREPORTMSGHANDLER_H

#include "OSHeaders.h"

#include <string>

// The event monitor's callback: one datagram.
void OnDeviceStatusReport(const char* i_pData, SInt32 i_s32Len);

#endif
