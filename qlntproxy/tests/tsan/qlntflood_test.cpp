// A flood of notifications on the link beside commands through the entry and plain requests, all at
// once on their own threads (run under the thread sanitizer too).
#include "fakequillon.h"
#include "kxlog.h"
#include "qlntcmd.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"
#include "sigtermcheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;

TEST(QlntFloodTest, NotificationFloodBesideCommandsAndSends)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    FakeQuillon::Options options;
    options.u16Port = 0;
    FakeQuillon objFake(options);
    ASSERT_TRUE(objFake.Start());
    QlntProxyUseTestTicks();
    CQlntCmd::Init("127.0.0.1", objFake.Port(), "/tmp/qlnt-none/");
    ASSERT_TRUE(objFake.WaitLineCount(7, Ms(10000)));

    const int kNotes = 300;
    const int kCmds = 40;
    const int kSends = 300;
    std::thread objPusher(
        [&]
        {
            for (int i = 0; i < kNotes; ++i)
            {
                objFake.PushNotification(
                    {FakeQuillon::Event("0a1b2c3d4e5f", i, "RS232_RECEIVED", 0, 1000 + i),
                     FakeQuillon::Event("0a1b2c3d4e5f", i, "SETTINGS_CHANGED"),
                     FakeQuillon::Event("", i, "REQUEST_COMPLETE", 0, i)});
            }
        });
    std::atomic<int> nAnswered{0};
    std::thread objCommands(
        [&]
        {
            for (int i = 0; i < kCmds; ++i)
            {
                std::string strReply;
                if (CQlntCmd::Do("matrix get", strReply))
                {
                    ++nAnswered;
                }
            }
        });
    std::thread objSender(
        [&]
        {
            for (int i = 0; i < kSends; ++i)
            {
                PostQlntCmd("mode async");
            }
        });
    objPusher.join();
    objCommands.join();
    objSender.join();
    EXPECT_EQ(kCmds, nAnswered.load());
    // The set-up, every plain request and one result request per RS-232 event; the settings re-read
    // follows the burst.
    EXPECT_TRUE(objFake.WaitLineCount(size_t(7 + kSends + kNotes + 1), Ms(30000)));
    EXPECT_EQ(0, objFake.EmptyLines());
    QlntClientExit();
    std::this_thread::sleep_for(Ms(100));
}
} // namespace

// The link's pool threads live for the process: it ends without running the static destructors (the
// logger's among them) under their feet.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int nResult = RUN_ALL_TESTS();
    fflush(stdout);
    fflush(stderr);
    LeakCheckBeforeQuickExit();
    _exit(nResult);
}
