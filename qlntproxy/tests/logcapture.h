// Test helper: records the log lines of the program's category while it lives (and lets them through
// at the given priority), so tests can see the requests that were queued without a proxy.
#ifndef QLNT_LOGCAPTURE_H
#define QLNT_LOGCAPTURE_H

#include "kxlog.h"
#include "logappender.h"

#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

#include <mutex>
#include <string>
#include <vector>

class CLogCapture
{
  public:
    explicit CLogCapture(log4cpp::Priority::Value i_ePriority = log4cpp::Priority::INFO)
        : m_pAppender(new Appender(this)), m_rCategory(log4cpp::Category::getInstance("CATEGORY"))
    {
        kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
        m_rCategory.removeAllAppenders();
        m_rCategory.addAppender(m_pAppender);
        m_rCategory.setPriority(i_ePriority);
    }
    ~CLogCapture() { kxlog::ConfigureConsole(log4cpp::Priority::FATAL); }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        return m_vecLines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        m_vecLines.clear();
    }
    // The message of every line that begins with the prefix, the prefix and " --[file:line]" cut off.
    std::vector<std::string> Matching(const std::string& i_strPrefix, const std::string& i_strEnd = "")
    {
        std::vector<std::string> vecOut;
        for (const std::string& strLine : Lines())
        {
            if (strLine.compare(0, i_strPrefix.size(), i_strPrefix) != 0)
                continue;
            std::string strRest = strLine.substr(i_strPrefix.size());
            size_t uPos = strRest.rfind(" --[");
            if (uPos != std::string::npos)
                strRest.erase(uPos);
            if (!i_strEnd.empty() && strRest.size() >= i_strEnd.size() &&
                strRest.compare(strRest.size() - i_strEnd.size(), i_strEnd.size(), i_strEnd) == 0)
                strRest.erase(strRest.size() - i_strEnd.size());
            vecOut.push_back(strRest);
        }
        return vecOut;
    }
    // The requests queued while no proxy runs (each is logged as dropped).
    std::vector<std::string> Requests() { return Matching("QlntProxy not started: dropping request [", "]"); }

  private:
    class Appender : public kxtest::MessageAppender
    {
      public:
        explicit Appender(CLogCapture* i_pOwner) : kxtest::MessageAppender("capture"), m_pOwner(i_pOwner) {}

      protected:
        void _append(const log4cpp::LoggingEvent& i_stEvent) override
        {
            std::lock_guard<std::mutex> objGuard(m_pOwner->m_mtx);
            m_pOwner->m_vecLines.push_back(i_stEvent.message);
        }

      private:
        CLogCapture* m_pOwner;
    };

    std::mutex m_mtx;
    std::vector<std::string> m_vecLines;
    Appender* m_pAppender;
    log4cpp::Category& m_rCategory;
};

#endif
