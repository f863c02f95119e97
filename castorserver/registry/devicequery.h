// Device query thread: asks for the device list every 30 seconds through the device-family router and
// tells the API clients which devices came and went ("notify endpoint +", "notify endpoint -").
#ifndef DEVICEQUERY_H
#define DEVICEQUERY_H

#include "OSHeaders.h"
#include "OSThread.h"

#include <string>

class CDeviceQueryThread : public OSThread
{
  public:
    enum : UInt32
    {
        kQueryIntervalMs = 30000,
    };

    ~CDeviceQueryThread() override;
    void Entry() override;
    SInt32 GetTemplateID() override { return -1; }

    // One pass: the query, the registry update and the events.
    static void QueryDevices();
    // Applies a device-list answer of the legacy families and sends the "+" line, then the "-" line.
    static void ApplyDeviceList(const std::string& i_strAnswer);
};

#endif
