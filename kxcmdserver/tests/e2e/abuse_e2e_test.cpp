// kxcmdserver under abuse: a flood of search replies from devices whose shells never answer, and
// command datagrams beyond the channel's bounds. The server stays up and answers its channel.
#include "kxcmdlab.h"

#include <arpa/inet.h>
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
    explicit ReplyFlood(int i_nCount) : m_nCount(i_nCount)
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
            std::snprintf(szName, sizeof(szName), "FLOOD-%04d", i);
            m_pUdp->SendTo(ProgramAddr(), 3334, SearchReply(szName));
            if (i % 100 == 99)
            {
                usleep(20000);
            }
        }
    }

  private:
    int m_nCount;
    int m_nListen = -1;
    std::unique_ptr<Udp> m_pUdp;
};

// The channel still answers: a request gets its final reply.
void ExpectChannelAnswers(const std::vector<std::string>& i_vecReplies, const Process& i_server)
{
    ASSERT_FALSE(i_vecReplies.empty()) << i_server.Output().substr(0, 4000);
    EXPECT_EQ(i_vecReplies.back().compare(0, 3, "0bc"), 0) << i_vecReplies.back();
}
} // namespace

class KxcmdAbuse : public KxcmdLab
{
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
