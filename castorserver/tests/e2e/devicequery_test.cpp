// The device query as castorserver runs it: "config get devicelist" on the legacy command channel at
// start and again about 30 s later, its answers turned into "notify endpoint +" and "-" events.
#include "castorlab.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;

namespace
{
typedef std::chrono::steady_clock Clock;

// A stand-in for kxcmdserver's command channel on 127.0.0.1:7441 that records each request; the test
// answers a request itself with the "seq" acknowledgement and a final "0bc" answer.
class CLegacyChannel
{
  public:
    struct T_Request
    {
        Clock::time_point tmWhen;
        std::string strText;
        std::string strFrom; // "a.b.c.d:port"
    };

    CLegacyChannel() : m_objUdp("127.0.0.1", 7441) {}
    ~CLegacyChannel()
    {
        m_bStop = true;
        if (m_objThread.joinable())
        {
            m_objThread.join();
        }
    }

    bool Start()
    {
        if (m_objUdp.Fd() < 0)
        {
            return false;
        }
        m_objThread = std::thread([this] { Loop(); });
        return true;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        return m_vecRequests.size();
    }
    T_Request Get(size_t i_nIndex)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        return m_vecRequests.at(i_nIndex);
    }

    // Answers request i as the command server does: "seq", the digit count and the counter, then "0bc".
    bool Answer(size_t i_nIndex, const std::string& i_strText)
    {
        T_Request stRequest = Get(i_nIndex);
        size_t nColon = stRequest.strFrom.rfind(':');
        std::string strAddr = stRequest.strFrom.substr(0, nColon);
        uint16_t u16Port = uint16_t(std::stoi(stRequest.strFrom.substr(nColon + 1)));
        std::string strCounter = std::to_string(i_nIndex + 1);
        return m_objUdp.SendTo(strAddr, u16Port, "seq" + std::to_string(strCounter.size()) + strCounter) &&
               m_objUdp.SendTo(strAddr, u16Port, "0bc" + i_strText);
    }

  private:
    void Loop()
    {
        while (!m_bStop)
        {
            T_Request stRequest;
            if (m_objUdp.Recv(&stRequest.strText, Ms(100), &stRequest.strFrom))
            {
                stRequest.tmWhen = Clock::now();
                std::lock_guard<std::mutex> objLock(m_mtx);
                m_vecRequests.push_back(stRequest);
            }
        }
    }

    kxtest::Udp m_objUdp;
    std::thread m_objThread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtx;
    std::vector<T_Request> m_vecRequests;
};

const std::string kTx = "TQ31-00AABBCC0011";
const std::string kTx2 = "TQ31-00AABBCC0013";
const std::string kRx = "RQ38-00AABBCC0012";
const std::string kTxTrue = "ENC-00AABBCC0011";
const std::string kTx2True = "ENC-00AABBCC0013";
const std::string kRxTrue = "DEC-00AABBCC0012";

class DeviceQueryTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "userdevice.properties",
                          "RX=RQ38\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
    }

    void ExpectNextEvent(const std::string& i_strRsp, const std::string& i_strMsg)
    {
        for (ApiClient& objClient : m_aClients)
        {
            ApiFrame stFrame;
            ASSERT_TRUE(objClient.Next(&stFrame, Ms(15000))) << "no event " << i_strRsp;
            EXPECT_EQ(i_strRsp + "\r\n\r\n", stFrame.Item(0x2001));
            EXPECT_EQ(i_strMsg + "\r\n\r\n", stFrame.Item(0x2006));
            EXPECT_EQ("2", stFrame.Item(0x2005));
        }
    }

    CLegacyChannel m_objChannel;
    ApiClient m_aClients[2];
};
} // namespace

TEST_F(DeviceQueryTest, QueriesAtStartAndEveryThirtySeconds)
{
    ASSERT_TRUE(m_objChannel.Start());
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    // Bounded waits are generous: a loaded CI machine starts the server slowly.
    ASSERT_TRUE(kxtest::WaitFor([&] { return m_objChannel.Count() >= 1; }, Ms(15000))) << ReadLog();
    EXPECT_EQ("config get devicelist", m_objChannel.Get(0).strText);
    // The query waits for its answer while the clients connect.
    for (ApiClient& objClient : m_aClients)
    {
        ASSERT_TRUE(ConnectRegistered(objClient));
    }
    for (ApiClient& objClient : m_aClients)
    {
        Drain(objClient);
    }
    ASSERT_TRUE(
        m_objChannel.Answer(0, "devicelist is " + kTx + "@10.0.0.5@lobby@ " + kRx + "@10.0.0.6@@ \n"));
    ExpectNextEvent("notify endpoint + " + kTxTrue + " " + kRxTrue, "notify endpoint + lobby " + kRxTrue);

    // The next pass about 30 s later: one device came, one went; "+" comes before "-".
    ASSERT_TRUE(kxtest::WaitFor([&] { return m_objChannel.Count() >= 2; }, Ms(45000)));
    double dGap =
        std::chrono::duration<double>(m_objChannel.Get(1).tmWhen - m_objChannel.Get(0).tmWhen).count();
    EXPECT_GE(dGap, 29.5);
    EXPECT_LE(dGap, 40.0);
    EXPECT_EQ("config get devicelist", m_objChannel.Get(1).strText);
    ASSERT_TRUE(
        m_objChannel.Answer(1, "devicelist is " + kRx + "@10.0.0.6@@ " + kTx2 + "@10.0.0.7@hall@ \n"));
    ExpectNextEvent("notify endpoint + " + kTx2True, "notify endpoint + hall");
    ExpectNextEvent("notify endpoint - " + kTxTrue, "notify endpoint - lobby");
    for (ApiClient& objClient : m_aClients)
    {
        ApiFrame stFrame;
        EXPECT_FALSE(objClient.Next(&stFrame, Ms(300))) << stFrame.Item(0x2001);
    }
    EXPECT_EQ(2u, m_objChannel.Count());
}
