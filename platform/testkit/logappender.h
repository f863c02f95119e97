// Test support: the base of the tests' appenders to the programs' log, which take each line's message
// themselves and need no layout.
#ifndef KXTEST_LOGAPPENDER_H
#define KXTEST_LOGAPPENDER_H

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Layout.hh>

#include <string>

namespace kxtest
{
class MessageAppender : public log4cpp::AppenderSkeleton
{
  public:
    explicit MessageAppender(const std::string& i_strName) : log4cpp::AppenderSkeleton(i_strName) {}
    void close() override {}
    bool reopen() override { return true; }
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* i_pLayout) override { delete i_pLayout; }
};
} // namespace kxtest

#endif
