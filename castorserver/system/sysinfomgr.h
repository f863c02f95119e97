// System information sampler: a plain thread that samples the CPU counters every 3 seconds and answers
// the CPU usage and memory figures as JSON text.
#ifndef SYSINFOMGR_H
#define SYSINFOMGR_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSThread.h"

#include <string>

class CSysInfoMgr : public OSThread
{
  public:
    // Creates and starts the sampler thread, once.
    static void Start();
    // The JSON text; empty while the sampler does not exist.
    static std::string GetSysInfo();
    // The counter files (/proc/stat, /proc/meminfo); tests point them at fixtures.
    static void SetProcPaths(const std::string& i_strStat, const std::string& i_strMemInfo);

    CSysInfoMgr();
    void Entry() override;
    // One CPU sample: the usage of the interval since the previous one.
    void Sample();
    // The text of GetSysInfo for this sampler (memory read now).
    std::string BuildInfo();

  private:
    enum
    {
        kCounters = 7,
    };
    struct T_CpuCounters
    {
        UInt64 au64Value[kCounters] = {};
    };
    static T_CpuCounters ReadCpuCounters();
    void ComputeCpuUsage(const T_CpuCounters& i_stNow);
    void ReadMemInfo();

    OSMutex m_mtxUsage;
    T_CpuCounters m_stPrev;
    float m_afUsage[6] = {}; // user, sys, idle, wait, hi, si
    SInt32 m_s32Total = 0, m_s32Used = 0, m_s32Free = 0, m_s32Shared = 0, m_s32Buffers = 0, m_s32Cached = 0;
};

#endif
