// Sending to one API connection whose peer stops reading: what the socket cannot take waits in the
// client's send buffer and goes out whole and in order once the peer reads again; frames that would
// take the buffer past 2 MiB are lost whole; sending goes on after the peer has caught up; a peer that
// leaves the buffer full without reading is closed after the bound.
#include "castorserver.h"

#include "OS.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "tasktest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
const UInt32 kLoopback = 0x7F000001;
const size_t kFrameLen = 1000;
const UInt32 kSmallSocketBuf = 16384;

// The API listener on a free loopback port, with small socket buffers so that they fill at once.
class SmallBufListener : public CCastorSrvListener
{
  public:
    ~SmallBufListener() override { Cleanup(); }
    Task* GetSessionTask(TCPSocket** o_ppSocket) override
    {
        CCastorCli* pClient = static_cast<CCastorCli*>(NewClientTask(o_ppSocket));
        m_pClient.store(pClient);
        return pClient;
    }
    std::atomic<CCastorCli*> m_pClient{nullptr};
};

// A frame of kFrameLen bytes: its number (4 bytes, big-endian), then a filler that depends on it.
std::string Frame(uint32_t i_u32Seq)
{
    std::string strFrame(kFrameLen, char('a' + i_u32Seq % 26));
    for (int i = 0; i < 4; ++i)
    {
        strFrame[size_t(i)] = char(i_u32Seq >> (24 - 8 * i));
    }
    return strFrame;
}

// The peer: a blocking loopback connection with a small receive buffer.
class Peer
{
  public:
    ~Peer() { Close(); }
    bool Connect(UInt16 i_u16Port)
    {
        m_nFd = socket(AF_INET, SOCK_STREAM, 0);
        int nSize = int(kSmallSocketBuf);
        setsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &nSize, sizeof(nSize));
        sockaddr_in stAddr{};
        stAddr.sin_family = AF_INET;
        stAddr.sin_port = htons(i_u16Port);
        stAddr.sin_addr.s_addr = htonl(kLoopback);
        return connect(m_nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) == 0;
    }
    // Reads whole frames until the one numbered i_u32Last has come (numbers must rise); false on a
    // broken frame, a number out of order, or 10 s without it.
    bool ReadUntil(uint32_t i_u32Last, std::vector<uint32_t>* o_pvecSeqs)
    {
        m_nRead.store(0);
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            pollfd stPoll{m_nFd, POLLIN, 0};
            if (poll(&stPoll, 1, 100) <= 0)
            {
                continue;
            }
            char achBuf[65536];
            ssize_t n = recv(m_nFd, achBuf, sizeof(achBuf), 0);
            if (n <= 0)
            {
                return false;
            }
            m_strBuf.append(achBuf, size_t(n));
            for (; m_strBuf.size() >= kFrameLen; m_strBuf.erase(0, kFrameLen))
            {
                uint32_t u32Seq = (uint32_t(uint8_t(m_strBuf[0])) << 24) |
                                  (uint32_t(uint8_t(m_strBuf[1])) << 16) |
                                  (uint32_t(uint8_t(m_strBuf[2])) << 8) | uint32_t(uint8_t(m_strBuf[3]));
                if (m_strBuf.compare(0, kFrameLen, Frame(u32Seq)) != 0 ||
                    (!o_pvecSeqs->empty() && u32Seq <= o_pvecSeqs->back()))
                {
                    return false;
                }
                o_pvecSeqs->push_back(u32Seq);
                m_nRead.store(o_pvecSeqs->size());
                if (u32Seq == i_u32Last)
                {
                    return true;
                }
            }
        }
        return false;
    }
    void Close()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
            m_nFd = -1;
        }
    }

    // Frames read so far by ReadUntil (any thread).
    size_t FramesRead() const { return m_nRead.load(); }

  private:
    int m_nFd = -1;
    std::string m_strBuf;
    std::atomic<size_t> m_nRead{0};
};

bool WaitFor(const std::function<bool()>& i_fnDone)
{
    for (int i = 0; i < 1000 && !i_fnDone(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return i_fnDone();
}

// Send queues for the client's own run, SendNow sends from the caller's thread: the same bytes.
class ClientSendTest : public ::testing::TestWithParam<bool>
{
  protected:
    void Send(CCastorCli* i_pClient, uint32_t i_u32Seq)
    {
        std::string strFrame = Frame(i_u32Seq);
        if (GetParam())
        {
            i_pClient->SendNow(strFrame.data(), UInt32(strFrame.size()));
        }
        else
        {
            i_pClient->Send(strFrame.data(), UInt32(strFrame.size()));
        }
    }
};

TEST_P(ClientSendTest, StalledPeerGetsWholeFramesInOrderAndLosesWhatPassesTwoMiB)
{
    StartLibrary();
    SmallBufListener objListener;
    ASSERT_EQ(0, objListener.Initialize(kLoopback, 0));
    objListener.SetSocketBufSize(kSmallSocketBuf); // the accepted connection inherits it
    objListener.RequestEvent(EV_RE);
    Peer objPeer;
    ASSERT_TRUE(objPeer.Connect(objListener.GetLocalPort()));
    ASSERT_TRUE(WaitFor([&] { return objListener.m_pClient.load() != nullptr; }));
    CCastorCli* pClient = objListener.m_pClient.load();

    // 3 MB while the peer does not read: the sockets take a few dozen KiB, the send buffer 2 MiB, the
    // rest is lost. Then 100 more frames once the peer has read half of it, so that they fit.
    const uint32_t u32Stalled = 3000;
    for (uint32_t u32Seq = 0; u32Seq < u32Stalled; ++u32Seq)
    {
        Send(pClient, u32Seq);
    }
    std::vector<uint32_t> vecSeqs;
    std::thread objLater(
        [&]
        {
            WaitFor([&] { return objPeer.FramesRead() * kFrameLen >= DYNAMIC_BUFFER_MAX / 2; });
            for (uint32_t u32Seq = u32Stalled; u32Seq < u32Stalled + 100; ++u32Seq)
            {
                Send(pClient, u32Seq);
            }
        });
    bool bRead = objPeer.ReadUntil(u32Stalled + 99, &vecSeqs);
    objLater.join();
    ASSERT_TRUE(bRead) << vecSeqs.size() << " frames read";

    // Whole frames in rising order (checked while reading): at least 2 MiB of them from the first on
    // without a gap, some lost, and all 100 sent after the stall.
    size_t nKept = 0;
    while (nKept < vecSeqs.size() && vecSeqs[nKept] == nKept)
    {
        ++nKept;
    }
    EXPECT_GE(nKept * kFrameLen, size_t(DYNAMIC_BUFFER_MAX) - kFrameLen);
    ASSERT_LT(vecSeqs.size(), size_t(u32Stalled) + 100);
    ASSERT_GE(vecSeqs.size(), 100u);
    EXPECT_EQ(u32Stalled, vecSeqs[vecSeqs.size() - 100]);

    // A closed peer ends the client, which leaves the client list.
    objPeer.Close();
    EXPECT_TRUE(WaitFor([] { return CCastorServer::GetClientCount() == 0; }));
}

TEST_P(ClientSendTest, PeerThatReadsNothingWithAFullBufferIsClosedAfterTheBound)
{
    StartLibrary();
    SmallBufListener objListener;
    ASSERT_EQ(0, objListener.Initialize(kLoopback, 0));
    objListener.SetSocketBufSize(kSmallSocketBuf);
    objListener.RequestEvent(EV_RE);
    Peer objPeer;
    ASSERT_TRUE(objPeer.Connect(objListener.GetLocalPort()));
    ASSERT_TRUE(WaitFor([&] { return objListener.m_pClient.load() != nullptr; }));
    CCastorCli* pClient = objListener.m_pClient.load();
    ASSERT_EQ(1u, CCastorServer::GetClientCount());

    // Past the 2 MiB limit: frames are lost from here on, and nothing more is sent to the client.
    for (uint32_t u32Seq = 0; u32Seq < 3000; ++u32Seq)
    {
        Send(pClient, u32Seq);
    }
    auto tmFull = std::chrono::steady_clock::now();
    auto fnElapsed = [&]
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - tmFull).count(); };
    std::this_thread::sleep_for(std::chrono::milliseconds(CCastorCli::kStallMs - 1500));
    EXPECT_EQ(1u, CCastorServer::GetClientCount()) << "closed early";
    while (CCastorServer::GetClientCount() != 0 && fnElapsed() < 20.0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(0u, CCastorServer::GetClientCount());
    EXPECT_LT(fnElapsed(), CCastorCli::kStallMs / 1000.0 + 5.0);
}

INSTANTIATE_TEST_SUITE_P(SendAndSendNow, ClientSendTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i_info)
                         { return i_info.param ? "SendNow" : "Send"; });
} // namespace
