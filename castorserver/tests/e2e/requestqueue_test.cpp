// The bounded request queue as clients meet it: while the controller waits on a silent legacy channel a
// client writes over 100 MiB of requests; castorserver's memory stays bounded, and once the queue
// drains every request is answered in order and other clients are answered too.
#include "castorlab.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;

namespace
{
class RequestQueueE2ETest : public CastorLabTest
{
};

TEST_F(RequestQueueE2ETest, FloodWhileTheControllerWaitsKeepsMemoryBoundedAndLosesNothing)
{
    kxtest::Udp objSilentChannel("127.0.0.1", 7441); // the legacy channel: takes requests, never answers
    ASSERT_GE(objSilentChannel.Fd(), 0);
    // Warnings only: the flood's request lines would take the log's time, not the queue's.
    ASSERT_TRUE(SetLogCategory("WARN"));
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    ApiClient objOther;
    ASSERT_TRUE(ConnectRegistered(objOther));
    long lBaseKiB = kxtest::StatusKiB(pServer->Pid(), "VmRSS");
    ASSERT_GT(lBaseKiB, 0);

    // The controller waits 8 s for the silent channel, twice.
    ApiClient objWaiter;
    ASSERT_TRUE(objWaiter.Connect());
    ASSERT_TRUE(objWaiter.Send("mv get", 1));
    ASSERT_TRUE(objWaiter.Send("mv get", 2));
    std::this_thread::sleep_for(Ms(300));

    // 400 requests of 256 KiB each (100 MiB), numbered, from a client that reads nothing meanwhile.
    const int kFrames = 400;
    const std::string strPad(256 * 1024 - 64, 'p');
    int nFlood = ConnectBlocking(60);
    ASSERT_GE(nFlood, 0);
    std::atomic<int> nWritten{0};
    std::atomic<bool> bWriteFailed{false};
    std::thread objWriter(
        [&]()
        {
            for (int i = 1; i <= kFrames && !bWriteFailed; ++i)
            {
                bWriteFailed = !SendAll(nFlood, kxtest::EncodeRequest("flood " + strPad, 1000 + i));
                ++nWritten;
            }
        });
    // While the controller waits, the server stops reading: the writer is held back.
    auto tmFlood = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        kxtest::WaitFor([] { return ReadLog().find("request queue full") != std::string::npos; }, Ms(15000)))
        << nWritten.load() << " frames written in "
        << std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - tmFlood).count() << " ms, RSS "
        << kxtest::StatusKiB(pServer->Pid(), "VmRSS") << " KiB\n"
        << ReadLog().substr(0, 4000);
    EXPECT_LT(nWritten.load(), kFrames);
    objWriter.join();
    EXPECT_FALSE(bWriteFailed);
    EXPECT_EQ(kFrames, nWritten.load());

    // Every flood request is answered, in order.
    int nNext = ReadNumberedAnswers(nFlood, 1001, 1000 + kFrames, Ms(150000));
    close(nFlood);
    EXPECT_EQ(1001 + kFrames, nNext);

    // The other client is answered once the queue drained, and the server kept its memory bounded: the
    // queue holds at most 32 MiB of requests, far below the 100 MiB written.
    EXPECT_FALSE(objOther.Call("castorlab ping", Ms(60000)).empty());
    // AddressSanitizer keeps freed memory in quarantine, so a sanitizer build measures nothing useful.
    if (!kxtest::Sanitized())
    {
        long lPeakKiB = kxtest::StatusKiB(pServer->Pid(), "VmHWM");
        EXPECT_LT(lPeakKiB - lBaseKiB, 72 * 1024)
            << "base " << lBaseKiB << " KiB, peak " << lPeakKiB << " KiB";
    }
    EXPECT_TRUE(pServer->Running());
}
} // namespace
