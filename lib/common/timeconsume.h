// Scope timer: notes the time when made and logs how long the scope took when that reached its
// threshold, as "[what][file:line] consume [ms]".
#ifndef TIMECONSUME_H
#define TIMECONSUME_H

#include "OS.h"
#include "OSHeaders.h"
#include "kxlog.h"

#include <string>

class CTimeConsume
{
  public:
    CTimeConsume(const std::string& i_strWhat, SInt64 i_s64ThresholdMs, const std::string& i_strFile,
                 SInt32 i_s32Line)
        : m_strWhat(i_strWhat), m_strFile(i_strFile), m_s32Line(i_s32Line), m_s64StartMs(OS::Milliseconds()),
          m_s64ThresholdMs(i_s64ThresholdMs)
    {
    }
    ~CTimeConsume()
    {
        SInt64 s64Elapsed = OS::Milliseconds() - m_s64StartMs;
        if (s64Elapsed >= m_s64ThresholdMs)
        {
            LOG_INFO("[%s][%s:%d] consume [%lld]", m_strWhat.c_str(), m_strFile.c_str(), (int)m_s32Line,
                     (long long)s64Elapsed);
        }
    }
    CTimeConsume(const CTimeConsume&) = delete;
    CTimeConsume& operator=(const CTimeConsume&) = delete;

  private:
    std::string m_strWhat;
    std::string m_strFile;
    SInt32 m_s32Line;
    SInt64 m_s64StartMs;
    SInt64 m_s64ThresholdMs;
};

#endif
