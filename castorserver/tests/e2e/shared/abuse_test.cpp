// castorserver under abuse, also run under the thread sanitizer: a client that floods requests and
// reads nothing holds up no other client, and a batch too long to send changes nothing.
#include "../../fakekxcmdchannel.h"
#include "../castorlab.h"
#include "reportmsg.h"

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
using Fake = CFakeKxCmdChannel;

namespace
{
typedef std::chrono::steady_clock Clock;

const std::string kTx = "TQ31-00AABBCC0101";
const std::string kRx = "RQ22-00AABBCC0102";
const std::string kRxTrue = "DEC-00AABBCC0102";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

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
    timeval stTimeout{120, 0};
    setsockopt(nFd, SOL_SOCKET, SO_SNDTIMEO, &stTimeout, sizeof(stTimeout));
    if (connect(nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
    {
        close(nFd);
        return -1;
    }
    return nFd;
}

bool SendAll(int i_nFd, const std::string& i_strBytes)
{
    size_t nDone = 0;
    while (nDone < i_strBytes.size())
    {
        ssize_t n = send(i_nFd, i_strBytes.data() + nDone, i_strBytes.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return false;
        }
        nDone += size_t(n);
    }
    return true;
}

class AbuseE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ22\nTRUENAME_REPLACEMENT=TQ31:ENC RQ22:DEC\n");
        ASSERT_TRUE(m_objChannel.Start());
    }

    void StartWithDevices(const std::string& i_strLogLevel)
    {
        std::string strConf = kxtest::ReadFile("/usr/local/etc/cstserverlog.conf");
        size_t nInfo = strConf.find("CATEGORY=INFO");
        ASSERT_NE(std::string::npos, nInfo);
        kxtest::WriteFile("/usr/local/etc/cstserverlog.conf",
                          strConf.replace(nInfo, 13, "CATEGORY=" + i_strLogLevel));
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(m_objClient));
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        kxtest::Udp objReporter("127.0.0.1", 0);
        ASSERT_TRUE(
            objReporter.SendTo("127.0.0.1", 7070,
                               kxtest::DeviceListReport("devicelist is " + kTx + "@10.77.0.20@src0@ " + kRx +
                                                        "@10.77.0.21@disp1@ \n")));
        ASSERT_TRUE(kxtest::WaitFor(
            [&] { return m_objClient.Call("matrix get", Ms(5000)).find(kRxTrue) != std::string::npos; },
            Ms(5000)));
        Drain(m_objClient);
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    ApiClient m_objClient;
};

TEST_F(AbuseE2ETest, AClientThatFloodsAndReadsNothingHoldsUpNoOtherClient)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDevices("WARN"));
    long lBaseKiB = StatusKiB(m_pServer->Pid(), "VmRSS");
    ASSERT_GT(lBaseKiB, 0);

    // Requests of 64 KiB, numbered: a "matrix get" of thousands of unknown receivers, work for the
    // controller with a short answer. 100 MiB; under a sanitizer, which slows the controller down many
    // times, still well past the queue's 32 MiB, with fewer and longer names.
    const int kFrames = kSanitized ? 768 : 1600;
    const std::string strPad = kSanitized ? std::string(60, 'x') : std::string();
    std::string strCmd = "matrix get";
    for (int i = 0; strCmd.size() < 64 * 1024 - 128; ++i)
    {
        strCmd += " nx" + strPad + std::to_string(i % 10000);
    }
    int nFlood = ConnectBlocking();
    ASSERT_GE(nFlood, 0);
    std::atomic<int> nWritten{0};
    std::atomic<bool> bWriteFailed{false};
    std::thread objWriter(
        [&]()
        {
            for (int i = 1; i <= kFrames && !bWriteFailed; ++i)
            {
                bWriteFailed = !SendAll(nFlood, kxtest::EncodeRequest(strCmd, 1000 + i));
                ++nWritten;
            }
        });

    // Another client asks every 100 ms while the flood is written, and is answered within a second.
    ApiClient objAsker;
    ASSERT_TRUE(ConnectRegistered(objAsker));
    const Ms kBound = kxtest::Scaled(Ms(1000));
    int nAsked = 0;
    Ms maxWait(0);
    while (nWritten.load() < kFrames && !bWriteFailed)
    {
        Clock::time_point tmAsked = Clock::now();
        std::string strRsp = objAsker.Call("config get devicelist", Ms(20000));
        Ms wait = std::chrono::duration_cast<Ms>(Clock::now() - tmAsked);
        maxWait = std::max(maxWait, wait);
        EXPECT_NE(std::string::npos, strRsp.find("devicelist is")) << "answer " << nAsked;
        EXPECT_LE(wait.count(), kBound.count())
            << "answer " << nAsked << " after " << nWritten.load() << " frames";
        ++nAsked;
        std::this_thread::sleep_for(Ms(100));
    }
    objWriter.join();
    EXPECT_FALSE(bWriteFailed);
    EXPECT_GE(nAsked, 5);
    EXPECT_NE(std::string::npos, ReadLog().find("request queue full")) << "the flood never filled the queue";
    std::printf("%d answers while %d frames were written, longest wait %lld ms\n", nAsked, kFrames,
                (long long)maxWait.count());

    // The flooding client reads at last: every one of its requests is answered, in order.
    std::string strBuffer;
    int nNext = 1001;
    Clock::time_point tmEnd = Clock::now() + kxtest::Scaled(Ms(120000));
    char achBuf[65536];
    timeval stTimeout{1, 0};
    setsockopt(nFlood, SOL_SOCKET, SO_RCVTIMEO, &stTimeout, sizeof(stTimeout));
    while (nNext <= 1000 + kFrames && Clock::now() < tmEnd)
    {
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
    // AddressSanitizer keeps freed memory in quarantine, so a sanitizer build measures nothing useful.
    if (!kSanitized)
    {
        long lPeakKiB = StatusKiB(m_pServer->Pid(), "VmHWM");
        EXPECT_LT(lPeakKiB - lBaseKiB, 72 * 1024)
            << "base " << lBaseKiB << " KiB, peak " << lPeakKiB << " KiB";
    }
    EXPECT_TRUE(m_pServer->Running());
}

TEST_F(AbuseE2ETest, ABatchTooLongToSendChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDevices("INFO"));
    size_t nRequests = m_objChannel.Requests().size();
    std::string strBatch = "matrix set src0 disp1";
    for (int i = 1; i < 1900; ++i)
    {
        strBatch += ";matrix set src0 disp1";
    }
    ASSERT_EQ(41799u, strBatch.size());
    ApiFrame stFrame;
    EXPECT_EQ("unknown command\r\n\r\n", m_objClient.Call(strBatch, Ms(10000), &stFrame));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    EXPECT_NE(std::string::npos, m_objClient.Call("matrix get").find("null " + kRxTrue + "\r\n"));
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(nRequests, m_objChannel.Requests().size());
    EXPECT_NE(std::string::npos, ReadLog().find("refused: a datagram carries at most 65507")) << ReadLog();

    // The same switch alone still goes through.
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zuk" + kRx), Fake::Send("0bcreconnect")});
    EXPECT_EQ("matrix set src0 disp1\r\n\r\n", m_objClient.Call("matrix set src0 disp1", Ms(15000)));
    EXPECT_NE(std::string::npos, m_objClient.Call("matrix get").find("ENC-00AABBCC0101 " + kRxTrue + "\r\n"));
}
} // namespace
