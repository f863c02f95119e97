// Device query thread: asks for the device list every 30 seconds and tells the API clients which
// devices came and went ("notify endpoint +", "notify endpoint -").
#ifndef DEVICEQUERY_H
#define DEVICEQUERY_H

#include "OSThread.h"

class CDeviceQueryThread : public OSThread
{
  public:
    ~CDeviceQueryThread() override;
    void Entry() override;
};

#endif
