// The front-end link's descriptor: one that select() cannot watch is refused, told in one line a
// minute, and the link connects once a lower one is free.
#include "kxlog.h"
#include "probeclientthread.h"
#include "tasktest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(FrontEndLink, DescriptorSelectCannotWatchIsRefusedAndALowerOneConnects)
{
    DescriptorsPastSelect objLimit;
    if (!objLimit.Possible())
        GTEST_SKIP() << "descriptor limit too low";
    ASSERT_TRUE(objLimit.Raised());
    int nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(0, bind(nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    ASSERT_EQ(0, listen(nListen, 4));
    ASSERT_EQ(0, getsockname(nListen, reinterpret_cast<sockaddr*>(&addr), &len));

    CTelCliThread objLink;
    kxlog::ConfigureConsole(log4cpp::Priority::WARN);
    ::testing::internal::CaptureStderr();
    {
        LowDescriptorsTaken objTaken;
        EXPECT_EQ(CTelCliThread::kConnectFailed,
                  objLink.Set("127.0.0.1", 0, "127.0.0.1", ntohs(addr.sin_port)));
        // The link's socket got the next descriptor past the taken ones, and did not keep it.
        EXPECT_EQ(-1, fcntl(FD_SETSIZE + 1, F_GETFD));
        EXPECT_EQ(CTelCliThread::kConnectFailed, objLink.Connect());
    }
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    // One line for the first refusal; the second, within the minute, is only counted.
    const std::string strLine = "CTelCliThread refused descriptor ";
    EXPECT_NE(std::string::npos, strLog.find(strLine + "1025: select() watches only 0 to 1023 (refused since "
                                                       "the last such line: 1). --[probeclientthread.cpp:"))
        << strLog;
    EXPECT_EQ(strLog.find(strLine), strLog.rfind(strLine)) << strLog;
    EXPECT_EQ(0, objLink.Connect());
    close(nListen);
}
} // namespace
