// The bounded request queue as clients meet it: while the controller waits on a silent legacy channel a
// client writes over 100 MiB of requests; castorserver's memory stays bounded, and once the queue
// drains every request is answered in order and other clients are answered too.
#include "castorlab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;

namespace
{
// One figure ("VmHWM", "VmRSS") of /proc/PID/status in KiB, -1 when missing.
long StatusKiB(int i_nPid, const std::string& i_strKey)
{
    std::string strStatus = kxtest::ReadFile("/proc/" + std::to_string(i_nPid) + "/status");
    size_t nPos = strStatus.find(i_strKey + ":");
    return nPos == std::string::npos ? -1 : atol(strStatus.c_str() + nPos + i_strKey.size() + 1);
}

// A blocking connection that may wait long for the server to read.
int ConnectBlocking()
{
    int nFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(kApiPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval stTimeout{60, 0};
    setsockopt(nFd, SOL_SOCKET, SO_SNDTIMEO, &stTimeout, sizeof(stTimeout));
    if (connect(nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
    {
        close(nFd);
        return -1;
    }
    return nFd;
}

class RequestQueueE2ETest : public CastorLabTest
{
};

TEST_F(RequestQueueE2ETest, FloodWhileTheControllerWaitsKeepsMemoryBoundedAndLosesNothing)
{
    kxtest::Udp objSilentChannel("127.0.0.1", 7441); // the legacy channel: takes requests, never answers
    ASSERT_GE(objSilentChannel.Fd(), 0);
    // Warnings only: the flood's request lines would take the log's time, not the queue's.
    std::string strConf = kxtest::ReadFile("/usr/local/etc/cstserverlog.conf");
    size_t nInfo = strConf.find("CATEGORY=INFO");
    ASSERT_NE(std::string::npos, nInfo);
    kxtest::WriteFile("/usr/local/etc/cstserverlog.conf", strConf.replace(nInfo, 13, "CATEGORY=WARN"));
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    ApiClient objOther;
    ASSERT_TRUE(ConnectRegistered(objOther));
    long lBaseKiB = StatusKiB(pServer->Pid(), "VmRSS");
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
    int nFlood = ConnectBlocking();
    ASSERT_GE(nFlood, 0);
    std::atomic<int> nWritten{0};
    std::atomic<bool> bWriteFailed{false};
    std::thread objWriter(
        [&]()
        {
            for (int i = 1; i <= kFrames && !bWriteFailed; ++i)
            {
                std::string strFrame = kxtest::EncodeRequest("flood " + strPad, 1000 + i);
                size_t nDone = 0;
                while (nDone < strFrame.size())
                {
                    ssize_t n = send(nFlood, strFrame.data() + nDone, strFrame.size() - nDone, MSG_NOSIGNAL);
                    if (n <= 0)
                    {
                        bWriteFailed = true;
                        break;
                    }
                    nDone += size_t(n);
                }
                ++nWritten;
            }
        });
    // While the controller waits, the server stops reading: the writer is held back.
    auto tmFlood = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        kxtest::WaitFor([] { return ReadLog().find("request queue full") != std::string::npos; }, Ms(15000)))
        << nWritten.load() << " frames written in "
        << std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - tmFlood).count() << " ms, RSS "
        << StatusKiB(pServer->Pid(), "VmRSS") << " KiB\n"
        << ReadLog().substr(0, 4000);
    EXPECT_LT(nWritten.load(), kFrames);
    objWriter.join();
    EXPECT_FALSE(bWriteFailed);
    EXPECT_EQ(kFrames, nWritten.load());

    // Every flood request is answered, in order.
    std::string strBuffer;
    int nNext = 1001;
    auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    char achBuf[65536];
    while (nNext <= 1000 + kFrames && std::chrono::steady_clock::now() < tmEnd)
    {
        timeval stTimeout{1, 0};
        setsockopt(nFlood, SOL_SOCKET, SO_RCVTIMEO, &stTimeout, sizeof(stTimeout));
        ssize_t n = recv(nFlood, achBuf, sizeof(achBuf), 0);
        if (n == 0)
        {
            break;
        }
        if (n > 0)
        {
            strBuffer.append(achBuf, size_t(n));
        }
        ApiFrame stFrame;
        while (kxtest::DecodeFrame(&strBuffer, &stFrame))
        {
            int nParam = atoi(stFrame.Item(0x2002).c_str());
            if (nParam > 1000)
            {
                EXPECT_EQ(nNext, nParam);
                nNext = nParam + 1;
            }
        }
    }
    close(nFlood);
    EXPECT_EQ(1001 + kFrames, nNext);

    // The other client is answered once the queue drained, and the server kept its memory bounded: the
    // queue holds at most 32 MiB of requests, far below the 100 MiB written.
    EXPECT_FALSE(objOther.Call("castorlab ping", Ms(60000)).empty());
    // AddressSanitizer keeps freed memory in quarantine, so a sanitizer build measures nothing useful.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    long lPeakKiB = StatusKiB(pServer->Pid(), "VmHWM");
    EXPECT_LT(lPeakKiB - lBaseKiB, 72 * 1024) << "base " << lBaseKiB << " KiB, peak " << lPeakKiB << " KiB";
#else
    (void)lBaseKiB;
#endif
    EXPECT_TRUE(pServer->Running());
}
} // namespace
