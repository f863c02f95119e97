// System information sampler: a plain thread that samples the CPU counters every 3 seconds and answers
// the CPU usage and memory figures as JSON text.
#ifndef SYSINFOMGR_H
#define SYSINFOMGR_H

#include <string>

class CSysInfoMgr
{
  public:
    // Creates and starts the sampler thread, once.
    static void Start();
    // The JSON text; empty while the sampler does not exist.
    static std::string GetSysInfo();
};

#endif
