// The control API on 127.0.0.1:37000 as clients meet it: reply frames, the broadcast to every client,
// frames cut from the byte stream however it arrives, bad and oversized frames, the connection cap,
// batches (one whose replies no frame could carry among them), passwords kept out of the log, and a port
// that is taken at start.
#include "castorlab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <thread>
#include <vector>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;

namespace
{
const Ms kNoReply(1000);

class ApiServerTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
    }

    // Reads the one reply frame a request gets and checks that no second one follows.
    static bool OneFrame(ApiClient& io_client, ApiFrame* o_pFrame)
    {
        if (!io_client.Next(o_pFrame, Ms(5000)))
        {
            ADD_FAILURE() << "no reply frame";
            return false;
        }
        ApiFrame stExtra;
        if (io_client.Next(&stExtra, Ms(300)))
        {
            ADD_FAILURE() << "second frame: " << stExtra.Item(0x2001);
            return false;
        }
        return true;
    }

    static std::string Frame(const std::string& i_strCmd) { return kxtest::EncodeRequest(i_strCmd, 7, 8, 9); }

    std::unique_ptr<kxtest::Process> m_pServer;
};

struct ReplyCase
{
    const char* pszName;
    std::string strFrame;
    const char* pszParam;
    const char* pszParam1;
    const char* pszParam2;
};

TEST_F(ApiServerTest, UnknownCommandsGetOneReplyFrameWithNumbersEchoed)
{
    const ReplyCase aCases[] = {
        {"capital C", kxtest::EncodeRequest("Config get version", 7, 8, 9), "7", "8", "9"},
        {"no usable item", kxtest::EncodeFrame(ApiFrame{0x1001, {{0x2001, ""}}}), "0", "0", "0"},
        {"bytes that form no item",
         std::string("\x00\x00\x10\x01\x00\x00\x00\x0c"
                     "abcd",
                     12),
         "0", "0", "0"},
        {"blanks only", kxtest::EncodeRequest("   ", -1, -2, 3000000000LL), "4294967295", "-2", "3000000000"},
    };
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    for (const ReplyCase& stCase : aCases)
    {
        ASSERT_TRUE(objClient.SendRaw(stCase.strFrame));
        ApiFrame stFrame;
        ASSERT_TRUE(OneFrame(objClient, &stFrame)) << stCase.pszName;
        EXPECT_EQ(0x1001u, stFrame.u32Type);
        EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2001)) << stCase.pszName;
        EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2006)) << stCase.pszName;
        EXPECT_EQ(stCase.pszParam, stFrame.Item(0x2002)) << stCase.pszName;
        EXPECT_EQ(stCase.pszParam1, stFrame.Item(0x2003)) << stCase.pszName;
        EXPECT_EQ(stCase.pszParam2, stFrame.Item(0x2004)) << stCase.pszName;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << stCase.pszName;
    }
}

TEST_F(ApiServerTest, EveryClientGetsTheSameReplyOnce)
{
    ApiClient objA;
    ApiClient objB;
    ASSERT_TRUE(ConnectRegistered(objA));
    ASSERT_TRUE(ConnectRegistered(objB));
    Drain(objA);
    Drain(objB);

    ASSERT_TRUE(objA.SendRaw(Frame("Config get version")));
    ApiFrame stOfA;
    ApiFrame stOfB;
    ASSERT_TRUE(OneFrame(objA, &stOfA));
    ASSERT_TRUE(OneFrame(objB, &stOfB));
    EXPECT_EQ(kxtest::EncodeFrame(stOfA), kxtest::EncodeFrame(stOfB));
    EXPECT_EQ("7", stOfB.Item(0x2002));

    // A client that left no longer counts; the other still gets its replies.
    objA.Socket().Close();
    EXPECT_EQ("unknown command\r\n\r\n", objB.Call("Matrix get"));
}

// Several clients ask at once beside clients that only listen: the asker that asked last gets a reply
// from the controller's thread, the others from their own runs, yet every client gets every reply once,
// all in the one order in which they were sent, each asker's in the order it asked.
TEST_F(ApiServerTest, ManyClientsGetEveryReplyOnceInOneOrder)
{
    const int kClients = 16;
    const int kAskers = 4;
    const int kRequests = 40;
    std::vector<std::unique_ptr<ApiClient>> vecClients;
    for (int i = 0; i < kClients; ++i)
    {
        vecClients.push_back(std::make_unique<ApiClient>());
        ASSERT_TRUE(ConnectRegistered(*vecClients.back())) << i;
    }
    for (auto& pClient : vecClients)
    {
        Drain(*pClient);
    }
    // Asker a sends its requests back to back, numbered a * 1000 + n.
    std::vector<std::thread> vecAskers;
    for (int a = 0; a < kAskers; ++a)
    {
        vecAskers.emplace_back(
            [&, a]
            {
                for (int n = 0; n < kRequests; ++n)
                {
                    vecClients[size_t(a)]->Send("Config get version", a * 1000 + n, 0, 0);
                }
            });
    }
    for (std::thread& objAsker : vecAskers)
    {
        objAsker.join();
    }
    std::vector<std::string> vecFirstOrder;
    for (int i = 0; i < kClients; ++i)
    {
        std::vector<std::string> vecOrder;
        std::vector<int> vecNext(kAskers, 0);
        ApiFrame stFrame;
        while (vecOrder.size() < size_t(kAskers * kRequests) &&
               vecClients[size_t(i)]->Next(&stFrame, Ms(5000)))
        {
            int nTag = std::stoi(stFrame.Item(0x2002));
            int nAsker = nTag / 1000;
            ASSERT_TRUE(nAsker >= 0 && nAsker < kAskers) << "client " << i << " tag " << nTag;
            EXPECT_EQ(vecNext[size_t(nAsker)], nTag % 1000) << "client " << i << " asker " << nAsker;
            vecNext[size_t(nAsker)] = nTag % 1000 + 1;
            vecOrder.push_back(stFrame.Item(0x2002));
        }
        ASSERT_EQ(size_t(kAskers * kRequests), vecOrder.size()) << "client " << i;
        EXPECT_FALSE(vecClients[size_t(i)]->Next(&stFrame, Ms(300))) << "client " << i << ": a reply twice";
        if (i == 0)
        {
            vecFirstOrder = vecOrder;
        }
        EXPECT_EQ(vecFirstOrder, vecOrder) << "client " << i;
    }
}

TEST_F(ApiServerTest, BadFrameStartDropsWhatIsBuffered)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    const std::string aBad[] = {
        std::string("\x00\x00\x00\x07", 4) + Frame("abc"), // garbage before a frame in one write
        std::string("\x00\x00\x10\x01\x00\x00\x00\x04", 8) + Frame("abc"), // length below the head
    };
    for (const std::string& strBytes : aBad)
    {
        ASSERT_TRUE(objClient.SendRaw(strBytes));
        ApiFrame stFrame;
        EXPECT_FALSE(objClient.Next(&stFrame, kNoReply)) << stFrame.Item(0x2001);
        ASSERT_TRUE(objClient.SendRaw(Frame("abc")));
        ASSERT_TRUE(OneFrame(objClient, &stFrame));
        EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2001));
    }
    EXPECT_NE(std::string::npos, ReadLog().find("bad frame start [0x00000007]")) << ReadLog();
}

// Frames that cannot be decoded as requests (another type, a bare head) are dropped without a reply;
// the frames after them are served.
TEST_F(ApiServerTest, UndecodableFramesGetNoReply)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    ApiFrame stOther;
    stOther.u32Type = 0x1011;
    stOther.items = {{0x2001, "Config get version"}};
    ASSERT_TRUE(
        objClient.SendRaw(kxtest::EncodeFrame(stOther) + kxtest::EncodeFrame(ApiFrame{}) + Frame("next")));
    ApiFrame stFrame;
    ASSERT_TRUE(OneFrame(objClient, &stFrame));
    EXPECT_EQ("7", stFrame.Item(0x2002));
}

TEST_F(ApiServerTest, FramesAreCutHoweverTheBytesArrive)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    // One frame in many small writes: answered once, after its last byte.
    std::string strFrame = Frame("Config get version");
    for (size_t i = 0; i < strFrame.size(); i += 3)
    {
        ASSERT_TRUE(objClient.SendRaw(strFrame.substr(i, 3)));
        std::this_thread::sleep_for(Ms(2));
    }
    ApiFrame stFrame;
    ASSERT_TRUE(OneFrame(objClient, &stFrame));

    // Several frames in one write: answered in order.
    ASSERT_TRUE(objClient.SendRaw(kxtest::EncodeRequest("a", 1) + kxtest::EncodeRequest("b", 2) +
                                  kxtest::EncodeRequest("c", 3)));
    for (const char* pszParam : {"1", "2", "3"})
    {
        ASSERT_TRUE(objClient.Next(&stFrame, Ms(5000)));
        EXPECT_EQ(pszParam, stFrame.Item(0x2002));
    }
}

TEST_F(ApiServerTest, LargeFramesBackToBackLoseNoByte)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    // Together more than one client buffer holds: the first must be taken out to make room.
    std::string strBig(1500000, 'x');
    ASSERT_TRUE(objClient.SendRaw(kxtest::EncodeRequest(strBig, 1) + kxtest::EncodeRequest(strBig, 2)));
    for (const char* pszParam : {"1", "2"})
    {
        ApiFrame stFrame;
        ASSERT_TRUE(objClient.Next(&stFrame, Ms(10000))) << pszParam;
        EXPECT_EQ(pszParam, stFrame.Item(0x2002));
        EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2001));
    }
}

TEST_F(ApiServerTest, OversizedFrameIsDroppedWithItsBuffer)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    std::string strHead("\x00\x00\x10\x01\x00\x30\x00\x00", 8); // announces 3 MiB
    ASSERT_TRUE(objClient.SendRaw(strHead + std::string(5000, 'y')));
    ApiFrame stFrame;
    EXPECT_FALSE(objClient.Next(&stFrame, kNoReply));
    EXPECT_TRUE(kxtest::WaitFor(
        [] { return ReadLog().find("frame of [3145728] bytes refused") != std::string::npos; }, Ms(3000)))
        << ReadLog();
    ASSERT_TRUE(objClient.SendRaw(Frame("after")));
    ASSERT_TRUE(OneFrame(objClient, &stFrame));
    EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2001));
}

TEST_F(ApiServerTest, BatchOfUnknownWordsJoinsTheReplies)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    ApiFrame stFrame;
    EXPECT_EQ("unknown command;unknown command\r\n\r\n", objClient.Call("abc;def", Ms(5000), &stFrame));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    EXPECT_EQ("unknown command;unknown command\r\n\r\n", stFrame.Item(0x2006));
    // Empty parts are dropped; a part of blanks is a command of its own.
    EXPECT_EQ("unknown command;unknown command\r\n\r\n", objClient.Call(";abc;;def;"));
    EXPECT_EQ("unknown command;unknown command;unknown command\r\n\r\n", objClient.Call("abc; ;def"));
}

TEST_F(ApiServerTest, BatchWhoseRepliesPassTheFrameLimitIsAnsweredAndSoIsTheNextRequest)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    // 70,000 replies "unknown command" joined by ";", in the reply and the message: more than a frame
    // carries (2 MiB).
    std::string strBatch = "a";
    for (int i = 1; i < 70000; ++i)
    {
        strBatch += ";a";
    }
    ASSERT_TRUE(objClient.SendRaw(Frame(strBatch)));
    ApiFrame stFrame;
    ASSERT_TRUE(objClient.Next(&stFrame, kxtest::Scaled(Ms(30000))));
    EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2001));
    EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2006));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    EXPECT_EQ("7", stFrame.Item(0x2002));
    EXPECT_EQ("8", stFrame.Item(0x2003));
    EXPECT_EQ("9", stFrame.Item(0x2004));
    // 56 + 2 * (70,000 * 16 - 1 + 4) + the four numbers' 4 bytes
    const std::string strLine =
        "[ERROR] reply frame of [2240066] bytes too long, answered \"unknown command\" --[castorer.cpp:";
    EXPECT_TRUE(kxtest::WaitFor([&] { return ReadLog().find(strLine) != std::string::npos; }, Ms(3000)));
    EXPECT_EQ(1u, kxtest::CountOf(ReadLog(), "bytes too long"));
    ASSERT_TRUE(objClient.SendRaw(Frame("after")));
    ASSERT_TRUE(OneFrame(objClient, &stFrame));
    EXPECT_EQ("unknown command\r\n\r\n", stFrame.Item(0x2001));
}

TEST_F(ApiServerTest, ConnectionsAreCapped)
{
    const size_t nCap = 256;
    std::vector<std::unique_ptr<kxtest::Tcp>> vecConns;
    for (size_t i = 0; i < nCap; ++i)
    {
        vecConns.push_back(std::make_unique<kxtest::Tcp>());
        ASSERT_TRUE(vecConns.back()->Connect("127.0.0.1", kApiPort, Ms(5000))) << i;
    }
    kxtest::Tcp objOneMore;
    ASSERT_TRUE(objOneMore.Connect("127.0.0.1", kApiPort, Ms(5000)));
    EXPECT_TRUE(objOneMore.WaitClosed(Ms(5000)));
    EXPECT_NE(std::string::npos, ReadLog().find("CCastorServer refuse client")) << ReadLog();

    // The connected ones are served; a place freed is taken again.
    ASSERT_TRUE(vecConns[0]->Send(Frame("x")));
    std::string strData;
    EXPECT_TRUE(vecConns[0]->ReadUntil("unknown command\r\n\r\n", &strData, Ms(5000)));
    vecConns[1]->Close();
    EXPECT_TRUE(kxtest::WaitFor(
        [&]
        {
            ApiClient objTry;
            return objTry.Connect(Ms(1000)) && !objTry.Call("late", Ms(1000)).empty();
        },
        Ms(10000)));
}

TEST_F(ApiServerTest, PasswordsNeverReachTheLog)
{
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect());
    EXPECT_FALSE(objClient.Call("config set webloginpasswd Secret123").empty());
    EXPECT_FALSE(objClient.Call("config set telnetpasswd Pw456;config set userList 1 bob Pw789").empty());
    // A ";" text holding "serial" or "command" is no batch: the matrix and mv handlers echo it whole, so
    // the reply half of the request line carries the password too.
    EXPECT_FALSE(objClient.Call("matrix set a b;config set webloginpasswd Zq9xMk7 serial").empty());
    EXPECT_FALSE(objClient.Call("mv set a 0 0;config set telnetpasswd Tn4Rw8p command").empty());
    std::string strLog = ReadLog();
    for (const char* pszRotated : {".1", ".2"})
    {
        strLog += kxtest::ReadFile(std::string(kLogFile) + pszRotated);
    }
    for (const char* pszSecret : {"Secret123", "Pw456", "Pw789", "Zq9xMk7", "Tn4Rw8p"})
    {
        EXPECT_EQ(std::string::npos, strLog.find(pszSecret)) << pszSecret << "\n" << strLog;
    }
    EXPECT_NE(std::string::npos, strLog.find("RspMsg:[matrix set a b;config set webloginpasswd ******]"))
        << strLog;
    EXPECT_NE(std::string::npos, strLog.find("RspMsg:[a 0 0;config set telnetpasswd ******]")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("Get Msg: config set webloginpasswd ******")) << strLog;
    EXPECT_NE(std::string::npos,
              strLog.find("config set telnetpasswd ******;config set userList 1 bob ******"))
        << strLog;
}

// A listening socket that holds the API port; closed with the object.
class PortSquatter
{
  public:
    PortSquatter()
    {
        // Not inherited by castorserver, or the port would stay taken.
        m_nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int nOn = 1; // connections of earlier tests may linger in TIME_WAIT
        setsockopt(m_nFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        sockaddr_in stAddr{};
        stAddr.sin_family = AF_INET;
        stAddr.sin_port = htons(kApiPort);
        stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bHeld = m_nFd >= 0 && bind(m_nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) == 0 &&
                  listen(m_nFd, 4) == 0;
    }
    ~PortSquatter()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
    }
    PortSquatter(const PortSquatter&) = delete;
    PortSquatter& operator=(const PortSquatter&) = delete;
    bool Held() const { return m_bHeld; }

  private:
    int m_nFd = -1;
    bool m_bHeld = false;
};

class ApiPortTest : public CastorLabTest
{
};

TEST_F(ApiPortTest, TakenPortIsBoundOnceItIsFree)
{
    std::unique_ptr<PortSquatter> pSquatter(new PortSquatter());
    ASSERT_TRUE(pSquatter->Held());
    std::unique_ptr<kxtest::Process> pServer = kxtest::Start({CASTORSERVER_BIN});
    ASSERT_TRUE(pServer);
    ASSERT_TRUE(kxtest::WaitFor(
        []
        { return ReadLog().find("CCastorServer bind <0x7f000001:37000> fail. errno=") != std::string::npos; },
        Ms(10000)))
        << ReadLog();
    pSquatter.reset();
    // Retried every 2 seconds.
    ASSERT_TRUE(kxtest::WaitFor(
        [] { return ReadLog().find("CCastorServer bind <0x7f000001:37000> success.") != std::string::npos; },
        Ms(5000)))
        << ReadLog();
    ApiClient objClient;
    ASSERT_TRUE(objClient.Connect(Ms(5000)));
    EXPECT_EQ("unknown command\r\n\r\n", objClient.Call("Matrix get"));
}
} // namespace
