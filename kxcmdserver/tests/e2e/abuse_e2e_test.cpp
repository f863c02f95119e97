// kxcmdserver under abuse: a flood of search replies from devices whose shells never answer, command
// datagrams beyond the channel's bounds, and more scripts over time than those bounds hold at once. The
// server stays up and answers its channel.
#include "kxcmdlab.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
// A 296-byte search reply carrying the device name at offset 40.
std::string SearchReply(const std::string& i_strName)
{
    std::string strReply(296, '\0');
    strReply.replace(40, i_strName.size(), i_strName);
    return strReply;
}

// On the device side: a shell port that takes connections into its backlog and never answers, and
// the search replies of i_nCount devices sent from DeviceAddr() to the multicast reply port.
class ReplyFlood
{
  public:
    explicit ReplyFlood(int i_nCount, const std::string& i_strPrefix = "FLOOD-")
        : m_nCount(i_nCount), m_strPrefix(i_strPrefix)
    {
        DeviceSide::Run(
            [&]
            {
                m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                int one = 1;
                setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(24);
                inet_pton(AF_INET, DeviceAddr().c_str(), &addr.sin_addr);
                if (bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
                    listen(m_nListen, 4096) != 0)
                {
                    close(m_nListen);
                    m_nListen = -1;
                }
                m_pUdp.reset(new Udp(DeviceAddr(), 0));
            });
    }
    ~ReplyFlood()
    {
        if (m_nListen >= 0)
        {
            close(m_nListen);
        }
    }
    bool Ready() const { return m_nListen >= 0 && m_pUdp->Fd() >= 0; }
    // One round of replies, paced so that the server's receive buffer keeps up.
    void SendRound()
    {
        for (int i = 0; i < m_nCount; ++i)
        {
            char szName[32];
            std::snprintf(szName, sizeof(szName), "%s%04d", m_strPrefix.c_str(), i);
            m_pUdp->SendTo(ProgramAddr(), 3334, SearchReply(szName));
            if (i % 100 == 99)
            {
                usleep(20000);
            }
        }
    }

  private:
    int m_nCount;
    std::string m_strPrefix;
    int m_nListen = -1;
    std::unique_ptr<Udp> m_pUdp;
};

// The channel still answers: a request gets its final reply.
void ExpectChannelAnswers(const std::vector<std::string>& i_vecReplies, const Process& i_server)
{
    ASSERT_FALSE(i_vecReplies.empty()) << i_server.Output().substr(0, 4000);
    EXPECT_EQ(i_vecReplies.back().compare(0, 3, "0bc"), 0) << i_vecReplies.back();
}

// Room on a client socket for thousands of replies: a loaded machine may leave the test unscheduled
// while they come.
void MakeRoomForReplies(Udp& io_client)
{
    const int nRoom = 32 << 20;
    if (setsockopt(io_client.Fd(), SOL_SOCKET, SO_RCVBUFFORCE, &nRoom, sizeof(nRoom)) != 0)
    {
        setsockopt(io_client.Fd(), SOL_SOCKET, SO_RCVBUF, &nRoom, sizeof(nRoom));
    }
}

// Parts of "matrix get" joined by ";".
std::string MatrixGets(int i_nParts)
{
    std::string strText;
    for (int i = 0; i < i_nParts; ++i)
    {
        strText += i == 0 ? "matrix get" : ";matrix get";
    }
    return strText;
}
} // namespace

class KxcmdAbuse : public KxcmdLab
{
  protected:
    // 50 receivers whose shells take the connection and never answer, so every script queued for them
    // stays queued (until a session gives up; the search replies bring the device back).
    void StartSilentReceivers()
    {
        m_pServer = StartServer();
        m_pReceivers.reset(new ReplyFlood(kReceivers, "RQ387-"));
        ASSERT_TRUE(m_pReceivers->Ready());
        // Sessions that gave up waiting for a login leave the map; the next round brings them back.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                m_pReceivers->SendRound();
                return DeviceNames().size() >= size_t(kReceivers);
            },
            Ms(20000)))
            << m_pServer->Output().substr(0, 4000);
    }

    static const int kReceivers = 50;
    std::unique_ptr<Process> m_pServer;
    std::unique_ptr<ReplyFlood> m_pReceivers;
};

TEST_F(KxcmdAbuse, ThousandSearchRepliesFillTheMapToItsBoundAndTheServerStaysUp)
{
    auto pServer = StartServer();
    ReplyFlood flood(1100);
    ASSERT_TRUE(flood.Ready());
    flood.SendRound();
    ASSERT_TRUE(pServer->WaitOutput("device map full (960 devices)", Ms(30000)))
        << pServer->Output().substr(0, 4000);
    flood.SendRound();
    EXPECT_TRUE(pServer->Running());
    std::vector<std::string> vec = Exchange("config get devicelist", Ms(10000));
    ExpectChannelAnswers(vec, *pServer);
    EXPECT_TRUE(pServer->Running());
}

TEST_F(KxcmdAbuse, SessionsWithoutDescriptorsAreNotAvailableAndTheServerStaysUp)
{
    // Few descriptors: most sessions cannot have a socket.
    auto pServer = Start({"prlimit", "--nofile=200:200", KXCMDSERVER_PATH});
    ASSERT_TRUE(pServer->WaitOutput("Strat kxcmdserver version: <v8.6.2.1>", Ms(5000))) << pServer->Output();
    ReplyFlood flood(1100);
    ASSERT_TRUE(flood.Ready());
    flood.SendRound();
    ASSERT_TRUE(pServer->WaitOutput("session not available", Ms(30000))) << pServer->Output().substr(0, 4000);
    flood.SendRound();
    EXPECT_TRUE(pServer->Running());
    std::vector<std::string> vec = Exchange("config get devicelist", Ms(10000));
    ExpectChannelAnswers(vec, *pServer);
    EXPECT_TRUE(pServer->Running());
}

TEST_F(KxcmdAbuse, DatagramOfTooManyPartsIsRefusedWhole)
{
    auto pServer = StartServer();
    // The channel opens shortly after the start line.
    ASSERT_TRUE(WaitFor([&] { return !Exchange("config get devicelist", Ms(1000)).empty(); }, Ms(20000)));
    std::string strLate;
    while (m_channel.Recv(&strLate, Ms(500)))
    {
    }
    std::string strMany;
    for (int i = 0; i < 6000; ++i)
    {
        strMany += "x;";
    }
    std::vector<std::string> vec = Exchange(strMany, Ms(10000));
    ASSERT_EQ(vec.size(), 2u) << pServer->Output().substr(0, 4000);
    EXPECT_EQ(vec[0].compare(0, 3, "seq"), 0) << vec[0];
    EXPECT_EQ(vec[1], "0bcbad arguments.\n");
    EXPECT_TRUE(pServer->WaitOutput("command datagram of 6000 parts refused: at most 1024", Ms(10000)));
    // At the bound the datagram is served part by part, not refused.
    std::string strBound;
    for (int i = 0; i < 1024; ++i)
    {
        strBound += "x;";
    }
    vec = Exchange(strBound, Ms(3000));
    ASSERT_FALSE(vec.empty());
    EXPECT_EQ(vec.front().compare(0, 3, "seq"), 0) << vec.front();
    EXPECT_NE(vec.back(), "0bcbad arguments.\n");
    EXPECT_TRUE(pServer->Running());
}

TEST_F(KxcmdAbuse, ScriptFloodOverAllSessionsIsRefusedAndTheChannelKeepsAnswering)
{
    StartSilentReceivers();
    if (HasFatalFailure())
    {
        return;
    }
    // The search replies keep coming, so sessions that gave up come back.
    std::atomic<bool> bRun{true};
    std::thread resender(
        [&]
        {
            while (bRun)
            {
                m_pReceivers->SendRound();
                usleep(500000);
            }
        });
    // 20 datagrams of 1,024 parts each (the most one datagram may carry), each a script per receiver.
    Udp flood("127.0.0.1", 0);
    const std::string strFlood = MatrixGets(1024);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(flood.SendTo("127.0.0.1", 7441, strFlood));
    }
    // The channel answers within a second; sanitizer builds refuse the flood several times slower.
    std::vector<std::string> vec =
        Exchange("config get devicelist", kxtest::Scaled(Ms(kxtest::Sanitized() ? 5000 : 1000)));
    bRun = false;
    resender.join();
    ASSERT_FALSE(vec.empty()) << m_pServer->Output().substr(0, 4000);
    EXPECT_EQ(vec.back().compare(0, 17, "0bcdevicelist is "), 0) << vec.back();
    long lKiB = kxtest::StatusKiB(m_pServer->Pid(), "VmRSS");
    EXPECT_GT(lKiB, 0);
    if (!kxtest::Sanitized()) // a sanitizer's shadow memory and quarantine dwarf the figure
    {
        EXPECT_LT(lKiB, 30 * 1024);
    }
    EXPECT_TRUE(m_pServer->WaitOutput("queued on all sessions, at most 16384", Ms(3000)));
    EXPECT_TRUE(m_pServer->Running());
}

TEST_F(KxcmdAbuse, QueuedScriptsOfAllSessionsShareOneBound)
{
    // A silent receiver's session gives up 8 s after it connects and takes its queued scripts along: a
    // run so slow that a session ended before both datagrams were handled is played again on a fresh server.
    std::string strFirst;
    std::vector<std::string> vecSecond;
    bool bAllStayed = false;
    for (int nRun = 0; nRun < 3 && !bAllStayed; ++nRun)
    {
        m_pReceivers.reset();
        m_pServer.reset();
        StartSilentReceivers();
        if (HasFatalFailure())
        {
            return;
        }
        Udp first("127.0.0.1", 0);
        Udp second("127.0.0.1", 0);
        Udp probe("127.0.0.1", 0);
        MakeRoomForReplies(second);
        // 2 parts for 50 receivers: 100 scripts, within the bound, queued.
        ASSERT_TRUE(first.SendTo("127.0.0.1", 7441, MatrixGets(2)));
        // 327 parts: 16,350 scripts, within the bound alone and with room in each session, but past it
        // with the 100 queued: refused whole.
        ASSERT_TRUE(second.SendTo("127.0.0.1", 7441, MatrixGets(327)));
        // Datagrams are handled in turn and no search reply brings a receiver back now: a device list
        // that still names every receiver shows that no session ended before both were handled.
        bAllStayed = DeviceNames(probe, Scaled(Ms(10000))).size() >= size_t(kReceivers);
        ASSERT_TRUE(first.Recv(&strFirst, Ms(3000)));
        vecSecond = Replies(second, Scaled(Ms(10000)));
    }
    ASSERT_TRUE(bAllStayed) << "sessions ended before the datagrams were handled, in every run";
    EXPECT_EQ(strFirst.compare(0, 3, "seq"), 0) << strFirst;
    ASSERT_FALSE(vecSecond.empty());
    EXPECT_EQ(vecSecond.back(), "0bcbad arguments.\n");
    // One refusal in all, which counts the first datagram's scripts as queued.
    EXPECT_TRUE(m_pServer->WaitOutput("refused: 100 queued on all sessions, at most 16384", Ms(3000)))
        << m_pServer->Output().substr(0, 4000);
    EXPECT_EQ(CountOf(m_pServer->Output(), "queued on all sessions, at most 16384"), 1u);
    EXPECT_TRUE(m_pServer->Running());
}

TEST_F(KxcmdAbuse, AnsweredScriptsGiveTheirPlaceBackUnderTheBoundOfAllSessions)
{
    // Receivers that answer every script at once.
    const int kAnswering = 8;
    std::vector<std::unique_ptr<Process>> vecDevices;
    std::vector<std::string> vecNames;
    for (int i = 0; i < kAnswering; ++i)
    {
        char szName[32];
        std::snprintf(szName, sizeof(szName), "RQ31-00aabbcc02%02d", i);
        vecNames.push_back(szName);
        vecDevices.push_back(StartDevice(std::to_string(130 + i), szName, "kxparam"));
    }
    m_pServer = StartServer();
    WaitLoggedIn(*m_pServer, vecNames);
    if (HasFatalFailure())
    {
        return;
    }
    MakeRoomForReplies(m_channel);
    // Datagrams of 1,024 parts, one script per receiver each, until the receivers have answered as many
    // scripts as all sessions may hold queued at once.
    const size_t kQueuedBound = 16384;
    const std::string strRound = MatrixGets(1024);
    size_t uAnswered = 0;
    while (uAnswered < kQueuedBound)
    {
        std::vector<std::string> vec = Exchange(strRound, Scaled(Ms(30000)));
        ASSERT_FALSE(vec.empty()) << "after " << uAnswered << " answered scripts";
        ASSERT_EQ(vec.back().compare(0, 3, "0bc"), 0) << "after " << uAnswered << ": " << vec.back();
        ASSERT_NE(vec.back(), "0bcbad arguments.\n") << "after " << uAnswered << " answered scripts";
        uAnswered += 1024 * kAnswering;
    }
    size_t uRun = 0;
    for (const std::string& strName : vecNames)
    {
        uRun += Lines(ReadFile(RecordPath(strName))).size();
    }
    EXPECT_EQ(uRun, uAnswered);
    // The next command is still served: each receiver answers it.
    std::vector<std::string> vec = Exchange("matrix get", Scaled(Ms(5000)));
    ASSERT_EQ(vec.size(), size_t(2 + kAnswering)) << (vec.empty() ? "" : vec.back());
    EXPECT_EQ(vec[1], "*bcmatrix information:\n");
    EXPECT_EQ(vec.back().compare(0, 3, "0bc"), 0) << vec.back();
    EXPECT_NE(vec.back().find(" RQ31-00aabbcc02"), std::string::npos) << vec.back();
    EXPECT_TRUE(m_pServer->Running());
}
