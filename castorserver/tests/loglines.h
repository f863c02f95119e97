// Test helper: every line of the program's log category while it lives (all priorities), each marked
// with whether its thread was planning a command when it was written.
#ifndef LOGLINES_H
#define LOGLINES_H

#include "commandplan.h"
#include "logappender.h"

#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

#include <mutex>
#include <string>
#include <vector>

class CLogLines : public kxtest::MessageAppender
{
  public:
    CLogLines()
        : kxtest::MessageAppender("log-lines"), m_rCategory(log4cpp::Category::getInstance("CATEGORY")),
          m_ePriority(m_rCategory.getPriority())
    {
        m_rCategory.addAppender(*this);
        m_rCategory.setPriority(log4cpp::Priority::DEBUG);
    }
    ~CLogLines() override
    {
        m_rCategory.setPriority(m_ePriority);
        m_rCategory.removeAppender(this);
    }

    // The lines written while planning (or the others) since the last call, taken out.
    std::vector<std::string> Take(bool i_bPlanning)
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        std::vector<std::string> vecLines;
        vecLines.swap(m_vecLines[i_bPlanning ? 1 : 0]);
        return vecLines;
    }

  protected:
    void _append(const log4cpp::LoggingEvent& i_stEvent) override
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        m_vecLines[IsPlanning() ? 1 : 0].push_back(i_stEvent.message);
    }

  private:
    log4cpp::Category& m_rCategory;
    log4cpp::Priority::Value m_ePriority;
    std::mutex m_mtx;
    std::vector<std::string> m_vecLines[2];
};

#endif
