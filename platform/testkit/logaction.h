// Unit-test support for the programs' log (the log4cpp category "CATEGORY"): an action run on a thread of
// its own at a given log line, while the thread that writes the line waits for it.
#ifndef KXTEST_LOGACTION_H
#define KXTEST_LOGACTION_H

#include "logappender.h"

#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kxtest
{
// At the first line that begins with the prefix, runs the action on a thread of its own and holds the
// writing thread until the action is done, or half a second has passed: the action comes between what
// that thread did before the line and what it does after. A line the action writes waits for the writing
// thread (the category's lock), so only what the action does before its first line is sure to come in
// between. The category must let the line through.
class ActionAtLogLine : public MessageAppender
{
  public:
    ActionAtLogLine(const std::string& i_strPrefix, const std::function<void()>& i_fnAction)
        : MessageAppender("action-at-line"), m_strPrefix(i_strPrefix), m_fnAction(i_fnAction),
          m_rCategory(log4cpp::Category::getInstance("CATEGORY"))
    {
        m_rCategory.addAppender(*this);
    }
    ~ActionAtLogLine() override
    {
        m_rCategory.removeAppender(this);
        if (m_objThread.joinable())
        {
            m_objThread.join();
        }
    }
    bool Done()
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        return m_bDone;
    }

  protected:
    void _append(const log4cpp::LoggingEvent& i_stEvent) override
    {
        if (m_objThread.joinable() || i_stEvent.message.compare(0, m_strPrefix.size(), m_strPrefix) != 0)
        {
            return;
        }
        m_objThread = std::thread(
            [this]
            {
                m_fnAction();
                std::lock_guard<std::mutex> objGuard(m_mtx);
                m_bDone = true;
                m_cvDone.notify_all();
            });
        std::unique_lock<std::mutex> objLock(m_mtx);
        m_cvDone.wait_for(objLock, std::chrono::milliseconds(500), [this] { return m_bDone; });
    }

  private:
    std::string m_strPrefix;
    std::function<void()> m_fnAction;
    log4cpp::Category& m_rCategory;
    std::thread m_objThread; // started under the category's appender lock, joined after the removal
    std::mutex m_mtx;
    std::condition_variable m_cvDone;
    bool m_bDone = false;
};
} // namespace kxtest

#endif
