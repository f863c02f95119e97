// telnetfront in the lab against a small fake control API on 127.0.0.1:37000: greeting, command lines
// to request frames, replies ended by "\r\n\r\n", events passed on, other clients' replies kept out.
#include "kxtest.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kxtest;

namespace
{
// Without a line end, so a read can stop as soon as the greeting text has arrived.
const std::string kGreeting = "welcome to use vemo system";

// Echoes the request's three numbers back. The one in 0x2003 is how telnetfront pairs a reply with
// its pending request. The two extra items check that replies are read by tag, not by position or
// count.
ApiFrame ReplyTo(const ApiFrame& i_req, const std::string& i_strText)
{
    ApiFrame frame;
    frame.items = {{0x2001, i_strText},
                   {0x2002, i_req.Item(0x2002)},
                   {0x2003, i_req.Item(0x2003)},
                   {0x2004, i_req.Item(0x2004)},
                   {0x2005, "2"},
                   {0x2006, i_strText}};
    return frame;
}

// An event is a reply to numbers all "0". telnetfront's first sequence number is 1, so no client
// ever has "0" pending, and the event gets through only because its text starts with "notify".
ApiFrame Event(const std::string& i_strText)
{
    ApiFrame req;
    req.items = {{0x2002, "0"}, {0x2003, "0"}, {0x2004, "0"}};
    return ReplyTo(req, i_strText);
}

// Answers each request frame with "reply to <command>\r\n\r\n", sent to every connection as the real
// server does. The command "emit" also makes an event; "bare" is answered without the line ends.
class FakeApi
{
  public:
    // Binds loopback port 37000, where telnetfront connects. Ok() is false when the bind or listen
    // fails, and the loop thread starts either way.
    FakeApi()
    {
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        int nOne = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(37000);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bOk = bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                listen(m_nListen, 8) == 0;
        m_thread = std::thread([this] { Loop(); });
    }
    // The thread is joined before any socket is closed, so the loop never polls a descriptor that
    // is already closed.
    ~FakeApi()
    {
        m_bStop = true;
        m_thread.join();
        for (auto& conn : m_vecConns)
            if (conn.first >= 0)
                close(conn.first);
        close(m_nListen);
    }
    bool Ok() const { return m_bOk; }
    // Returns a copy made under the lock, since the loop thread appends requests at the same time.
    std::vector<ApiFrame> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_vecRequests;
    }
    size_t Connections()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        // Closed connections stay in the list with descriptor -1, so this counts every connection
        // accepted so far.
        return m_vecConns.size();
    }

  private:
    void Loop()
    {
        while (!m_bStop)
        {
            std::vector<pollfd> fds{{m_nListen, POLLIN, 0}};
            for (auto& conn : m_vecConns)
                fds.push_back({conn.first, POLLIN, 0});
            // The 50 ms timeout makes the loop check m_bStop at least that often.
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
            {
                std::lock_guard<std::mutex> lock(m_mtx);
                // An accepted connection is appended after fds was built, so it is polled only
                // from the next round; fds[i] stays paired with m_vecConns[i - 1].
                m_vecConns.push_back({accept(m_nListen, nullptr, nullptr), ""});
            }
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    Read(m_vecConns[i - 1]);
        }
    }
    void Read(std::pair<int, std::string>& io_conn)
    {
        char buf[4096];
        ssize_t n = recv(io_conn.first, buf, sizeof(buf), 0);
        if (n <= 0)
        {
            // The entry is kept with -1 rather than erased, so the indices stay aligned with fds;
            // poll ignores negative descriptors.
            close(io_conn.first);
            io_conn.first = -1;
            return;
        }
        io_conn.second.append(buf, static_cast<size_t>(n));
        ApiFrame req;
        while (DecodeFrame(&io_conn.second, &req))
        {
            {
                std::lock_guard<std::mutex> lock(m_mtx);
                m_vecRequests.push_back(req);
            }
            const std::string strCmd = req.Item(0x2001);
            // The event is broadcast before the reply, so the emitting client gets the event
            // first.
            if (strCmd == "emit")
                Broadcast(EncodeFrame(Event("notify endpoint + TX-1\r\n\r\n")));
            Broadcast(EncodeFrame(
                ReplyTo(req, strCmd == "bare" ? "bare reply" : "reply to " + strCmd + "\r\n\r\n")));
        }
    }
    void Broadcast(const std::string& i_strBytes)
    {
        for (auto& conn : m_vecConns)
            if (conn.first >= 0)
                send(conn.first, i_strBytes.data(), i_strBytes.size(), MSG_NOSIGNAL);
    }

    int m_nListen = -1;
    bool m_bOk = false;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtx;
    std::vector<std::pair<int, std::string>> m_vecConns;
    std::vector<ApiFrame> m_vecRequests;
    std::thread m_thread;
};

class TelnetFront : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Waits for the loopback listening line, so connects in the tests do not race the
        // program's start.
        m_front = Start({TELNETFRONT_BIN});
        ASSERT_NE(m_front, nullptr);
        ASSERT_TRUE(m_front->WaitOutput("listening on 127.0.0.1:23000", Ms(5000))) << m_front->Output();
    }
    // Connects and reads the greeting.
    void Open(Tcp& io_tcp, uint16_t i_u16Port = 23000)
    {
        ASSERT_TRUE(io_tcp.ConnectRetry("127.0.0.1", i_u16Port, Ms(3000)));
        std::string strGreeting;
        ASSERT_TRUE(io_tcp.ReadUntil(kGreeting, &strGreeting, Ms(3000))) << strGreeting;
    }
    std::unique_ptr<Process> m_front;
};
} // namespace

TEST_F(TelnetFront, GreetsAndForwardsACommandAsOneRequestFrame)
{
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    Tcp tcp;
    Open(tcp);
    ASSERT_TRUE(tcp.Send("matrix get\r\n"));
    std::string strReply;
    ASSERT_TRUE(tcp.ReadUntil("\r\n\r\n", &strReply, Ms(3000))) << strReply;
    // Leading line ends are skipped before the comparison, since they can remain after the
    // greeting.
    EXPECT_EQ(strReply.substr(strReply.find_first_not_of("\r\n")), "reply to matrix get\r\n\r\n");
    std::vector<ApiFrame> reqs = api.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].u32Type, 0x1001u);
    // One command line gives exactly one request, of four items tagged 0x2001 to 0x2004, with the
    // command's CRLF stripped.
    ASSERT_EQ(reqs[0].items.size(), 4u);
    EXPECT_EQ(reqs[0].items[0], std::make_pair(0x2001u, std::string("matrix get")));
    EXPECT_EQ(reqs[0].items[1].first, 0x2002u);
    EXPECT_EQ(reqs[0].items[2].first, 0x2003u);
    EXPECT_EQ(reqs[0].items[3].first, 0x2004u);
}

TEST_F(TelnetFront, ControlSystemsOnTheNetworkReachPort23Only)
{
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    std::string strReply;
    bool bLocalRefused = false;
    DeviceSide::Run(
        [&]
        {
            Tcp tcp;
            ASSERT_TRUE(tcp.ConnectRetry(ProgramAddr(), 23, Ms(3000)));
            ASSERT_TRUE(tcp.ReadUntil(kGreeting, nullptr, Ms(3000)));
            ASSERT_TRUE(tcp.Send("config get version\r\n"));
            tcp.ReadUntil("version\r\n\r\n", &strReply, Ms(3000));
            Tcp local;
            bLocalRefused = !local.Connect(ProgramAddr(), 23000, Ms(1000));
        });
    EXPECT_NE(strReply.find("reply to config get version\r\n\r\n"), std::string::npos) << strReply;
    EXPECT_TRUE(bLocalRefused);
}

TEST_F(TelnetFront, LinesAreCutFromTheStreamInOrder)
{
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    Tcp tcp;
    Open(tcp);
    // Split over writes, joined in one write, bare "\n", empty lines, Telnet negotiation bytes.
    ASSERT_TRUE(tcp.Send("mat"));
    // The pause makes "mat" arrive in a separate read, so it must wait in the line buffer.
    usleep(50000);
    // Holds an empty line, a line ended by a bare "\n", an IAC WILL option inside "zone get", and
    // a subnegotiation followed by CRLF. Once the negotiation bytes are filtered out, that last
    // part is an empty line.
    ASSERT_TRUE(
        tcp.Send("rix set A B\r\n\r\nscene get\nzone \xff\xfb\x01get\r\n\xff\xfa\x18\x01\xff\xf0\r\n"));
    std::string strAll;
    for (int i = 0; i < 3; ++i)
    {
        std::string strOne;
        ASSERT_TRUE(tcp.ReadUntil("\r\n\r\n", &strOne, Ms(3000))) << strAll << strOne;
        strAll += strOne;
    }
    EXPECT_EQ(strAll.substr(strAll.find_first_not_of("\r\n")),
              "reply to matrix set A B\r\n\r\nreply to scene get\r\n\r\nreply to zone get\r\n\r\n");
    EXPECT_EQ(tcp.ReadSome(Ms(300)), "");
    // Three requests only: the empty lines reach the API as nothing.
    EXPECT_EQ(api.Requests().size(), 3u);
}

TEST_F(TelnetFront, EventsPassOnAndOtherClientsRepliesStayOut)
{
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    Tcp a, b;
    Open(a);
    Open(b);
    // Both API connections must exist before "emit", so b is already connected when the event is
    // broadcast.
    ASSERT_TRUE(WaitFor([&] { return api.Connections() == 2; }, Ms(3000)));
    ASSERT_TRUE(a.Send("emit\r\n"));
    std::string strA, strB;
    ASSERT_TRUE(a.ReadUntil("reply to emit\r\n\r\n", &strA, Ms(3000))) << strA;
    EXPECT_NE(strA.find("notify endpoint + TX-1\r\n\r\n"), std::string::npos);
    ASSERT_TRUE(b.ReadUntil("notify endpoint + TX-1\r\n\r\n", &strB, Ms(3000))) << strB;
    ASSERT_TRUE(b.Send("bare\r\n"));
    ASSERT_TRUE(b.ReadUntil("\r\n\r\n", &strB, Ms(3000)));
    // A reply without the line ends gets them.
    EXPECT_EQ(strB, "bare reply\r\n\r\n");
    // a receives nothing of the reply to b's "bare", even though the fake server broadcast it to
    // a's API connection too.
    EXPECT_EQ(a.ReadSome(Ms(300)), "");
}

TEST_F(TelnetFront, ApiDownGivesAnErrorReplyAndLaterCommandsGetThrough)
{
    Tcp tcp;
    Open(tcp);
    // No FakeApi is running yet, so the connect fails and the client gets the error reply.
    ASSERT_TRUE(tcp.Send("matrix get\r\n"));
    std::string strReply;
    ASSERT_TRUE(tcp.ReadUntil("\r\n\r\n", &strReply, Ms(3000)));
    EXPECT_NE(strReply.find("control api not reachable\r\n\r\n"), std::string::npos) << strReply;
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    // The next line connects again, now that the API is up.
    ASSERT_TRUE(tcp.Send("matrix get\r\n"));
    ASSERT_TRUE(tcp.ReadUntil("\r\n\r\n", &strReply, Ms(3000)));
    EXPECT_EQ(strReply, "reply to matrix get\r\n\r\n");
}

TEST_F(TelnetFront, StopsOnSigtermAndRefusesBadOptions)
{
    m_front->Signal(SIGTERM);
    // The exit status 128 + SIGTERM is what the harness reports for a run ended by the signal. The
    // unknown option -x gives exit status 1 and the usage text.
    EXPECT_EQ(m_front->Wait(Ms(3000)), 128 + SIGTERM);
    std::string strOut;
    EXPECT_EQ(RunToEnd({TELNETFRONT_BIN, "-x"}, Ms(3000), &strOut), 1);
    EXPECT_NE(strOut.find("-p port"), std::string::npos);
}

// A line over 64 KiB gets one "line too long"; no part of it reaches the API, and the next line does.
TEST_F(TelnetFront, OverlongLineIsAnsweredOnceAndDroppedToItsEnd)
{
    FakeApi api;
    ASSERT_TRUE(api.Ok());
    Tcp tcp;
    Open(tcp);
    const std::string strLong(70000, 'x');
    // Pieces of 1000 bytes with pauses, so the 65536-byte limit is crossed while the line is still
    // open. That is the discard path, not the check on a whole line.
    for (size_t pos = 0; pos < strLong.size(); pos += 1000)
    {
        ASSERT_TRUE(tcp.Send(strLong.substr(pos, 1000)));
        usleep(1000);
    }
    // This CRLF ends the dropped line, so "matrix get" after it must be forwarded normally.
    ASSERT_TRUE(tcp.Send("\r\nmatrix get\r\n"));
    std::string strAll;
    ASSERT_TRUE(tcp.ReadUntil("reply to matrix get\r\n\r\n", &strAll, Ms(5000))) << strAll;
    EXPECT_EQ(strAll.substr(strAll.find_first_not_of("\r\n")),
              "line too long\r\n\r\nreply to matrix get\r\n\r\n");
    EXPECT_EQ(tcp.ReadSome(Ms(300)), "");
    ASSERT_EQ(api.Requests().size(), 1u);
    EXPECT_EQ(api.Requests()[0].Item(0x2001), "matrix get");
}
