// System manager: the network settings file "/etc/kxinterface" and the machine operations of the
// controller board (reboot, factory reset, shutdown, ssh service).
#ifndef SYSTEMMANAGER_H
#define SYSTEMMANAGER_H

#include "OSHeaders.h"

class CSystemManager
{
  public:
    // Loads the network settings and starts the link LED; false when the settings file is unusable.
    static bool Init();
};

#endif
