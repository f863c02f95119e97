// The Telnet front-end stand-in as its clients meet it over 127.0.0.1: greetings, scripted answers and
// their timing, unasked events, refusing, closing and a front end that stops reading.
#include "fakefrontend.h"
#include "kxtest.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using kxtest::FakeFrontEnd;
using kxtest::Ms;
using Clock = std::chrono::steady_clock;

namespace
{
// The text every connection gets first unless the options change the greeting; tests compare whole
// reads against it.
const std::string kGreeting = "welcome to use vemo system\r\n";

// Everything the front end sends until it closes; false when it does not close in time.
bool ReadToClose(kxtest::Tcp& io_tcp, std::string* o_pstrAll, Ms i_Timeout)
{
    // Reads in 100 ms slices and checks for the close with zero wait only when a slice brought
    // nothing, so bytes sent just before the close are still gathered. A peer that keeps sending
    // without closing runs into the deadline and gives false.
    auto deadline = Clock::now() + i_Timeout;
    o_pstrAll->clear();
    while (Clock::now() < deadline)
    {
        std::string str = io_tcp.ReadSome(Ms(100));
        if (!str.empty())
            o_pstrAll->append(str);
        else if (io_tcp.WaitClosed(Ms(0)))
            return true;
    }
    return false;
}

// Whole milliseconds since i_start, truncated, so a check such as ">= 450" has no rounding in its
// favour.
long long MsSince(Clock::time_point i_start)
{
    return std::chrono::duration_cast<Ms>(Clock::now() - i_start).count();
}
} // namespace

TEST(FakeFrontEnd, GreetsRecordsEveryByteAndAnswersByScript)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    front.Answer("config get devicelist", FakeFrontEnd::Reply("ok"));
    kxtest::Tcp tcp;
    ASSERT_TRUE(tcp.Connect("127.0.0.1", front.Port(), Ms(2000)));
    std::string str;
    ASSERT_TRUE(tcp.ReadUntil(kGreeting, &str, Ms(3000)));
    EXPECT_EQ(str, kGreeting);

    // Three pieces in one send: two lines ended by CRLF, where only the first has a script, and a
    // tail with no line end.
    ASSERT_TRUE(tcp.Send("config get devicelist\r\nunknown\r\nno line end"));
    ASSERT_TRUE(tcp.ReadUntil("\r\n\r\n", &str, Ms(3000)));
    EXPECT_EQ(str, "ok\r\n\r\n");
    // Waiting for the tail makes sure every byte has arrived before Received() is compared.
    ASSERT_TRUE(front.WaitReceived("no line end", Ms(3000)));
    EXPECT_EQ(front.Received(), "config get devicelist\r\nunknown\r\nno line end");
    // Lines() holds only lines that ended, so the tail is not among them; connections are numbered
    // from 1.
    auto lines = front.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].strText, "config get devicelist");
    EXPECT_EQ(lines[1].strText, "unknown");
    EXPECT_EQ(lines[1].nConnection, 1);
    EXPECT_EQ(tcp.ReadSome(Ms(300)), "") << "a line without a script gets no answer";
}

TEST(FakeFrontEnd, GreetsWholeSplitLateOrNever)
{
    struct Case
    {
        FakeFrontEnd::Greeting greeting;
        std::string strFirstRead; // "" when nothing comes
        long long llMinMsToAll;   // the whole greeting is there no sooner
    };
    // With a 500 ms delay, Split sends the first half at once and the rest later, and Late sends
    // everything later. The 400 ms minimum leaves slack for timers. None expects nothing at all.
    const Case cases[] = {
        {FakeFrontEnd::Greeting::Whole, kGreeting, 0},
        {FakeFrontEnd::Greeting::Split, kGreeting.substr(0, kGreeting.size() / 2), 400},
        {FakeFrontEnd::Greeting::Late, kGreeting, 400},
        {FakeFrontEnd::Greeting::None, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.greeting));
        FakeFrontEnd::Options options;
        options.greeting = c.greeting;
        options.greetingDelay = Ms(500);
        FakeFrontEnd front(options);
        ASSERT_TRUE(front.Ok());
        kxtest::Tcp tcp;
        auto start = Clock::now();
        ASSERT_TRUE(tcp.Connect("127.0.0.1", front.Port(), Ms(2000)));
        // A shorter wait when nothing is expected keeps the None case from costing three seconds.
        std::string strFirst = tcp.ReadSome(Ms(c.strFirstRead.empty() ? 1000 : 3000));
        EXPECT_EQ(strFirst, c.strFirstRead);
        if (c.strFirstRead.empty())
            continue;
        std::string strAll = strFirst;
        // Split may come in more than two reads; each read must bring something within 3 s.
        while (strAll.size() < kGreeting.size())
        {
            std::string strMore = tcp.ReadSome(Ms(3000));
            ASSERT_FALSE(strMore.empty());
            strAll += strMore;
        }
        EXPECT_EQ(strAll, kGreeting);
        // start was taken before Connect, so the delay is measured from connecting.
        EXPECT_GE(MsSince(start), c.llMinMsToAll);
    }
}

TEST(FakeFrontEnd, ClosesBeforeOrAfterTheGreeting)
{
    const std::pair<FakeFrontEnd::Close, std::string> cases[] = {
        {FakeFrontEnd::Close::BeforeGreeting, ""},
        {FakeFrontEnd::Close::AfterGreeting, kGreeting},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.second);
        FakeFrontEnd::Options options;
        options.close = c.first;
        FakeFrontEnd front(options);
        ASSERT_TRUE(front.Ok());
        kxtest::Tcp tcp;
        ASSERT_TRUE(tcp.Connect("127.0.0.1", front.Port(), Ms(2000)));
        std::string strAll;
        ASSERT_TRUE(ReadToClose(tcp, &strAll, Ms(3000)));
        EXPECT_EQ(strAll, c.second);
        // A connection closed before its greeting is still counted as accepted, and it also leaves
        // the open count.
        EXPECT_EQ(front.Accepted(), 1);
        EXPECT_TRUE(front.WaitOpen(0, Ms(3000)));
    }
}

TEST(FakeFrontEnd, RefusesUntilToldToListenAndClosesOnRequest)
{
    FakeFrontEnd::Options options;
    options.bRefuse = true;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    // The port is bound and known while refusing, so the failed Connect below is a refusal on that
    // port.
    ASSERT_NE(front.Port(), 0);
    kxtest::Tcp tcp;
    EXPECT_FALSE(tcp.Connect("127.0.0.1", front.Port(), Ms(2000)));

    front.SetRefuse(false);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", front.Port(), Ms(2000)));
    std::string str;
    ASSERT_TRUE(tcp.ReadUntil(kGreeting, &str, Ms(3000)));
    // Refusing again affects only new attempts; the connection already made stays usable.
    front.SetRefuse(true);
    kxtest::Tcp other;
    EXPECT_FALSE(other.Connect("127.0.0.1", front.Port(), Ms(2000)));
    EXPECT_EQ(front.OpenConnections(), 1) << "refusing leaves open connections alone";
    ASSERT_TRUE(tcp.Send("x\r\n"));
    ASSERT_TRUE(front.WaitLines(1, Ms(3000)));
    EXPECT_EQ(front.Lines()[0].nConnection, 1) << "refused attempts are not counted";

    // After CloseAll has ended every connection, the same port accepts again once refusing is
    // lifted.
    front.CloseAll();
    EXPECT_TRUE(tcp.WaitClosed(Ms(3000)));
    EXPECT_TRUE(front.WaitOpen(0, Ms(3000)));
    front.SetRefuse(false);
    EXPECT_TRUE(other.Connect("127.0.0.1", front.Port(), Ms(2000))) << "listens again on the same port";
}

TEST(FakeFrontEnd, AnswersLateInSeveralWritesAndPushesEventsToAll)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // Three timed writes. The first holds several complete replies at once. The others follow 500
    // and 900 ms after the request, checked below with 50 ms of slack.
    front.Answer("matrix get", {{Ms(0), "a\r\n\r\n\r\nb\r\n\r\n"}, {Ms(500), "la"}, {Ms(900), "te\r\n\r\n"}});
    // Lines without a script of their own get this answer.
    front.AnswerOthers({{Ms(0), "\r\n"}});
    kxtest::Tcp first, second;
    std::string str;
    ASSERT_TRUE(first.Connect("127.0.0.1", front.Port(), Ms(2000)));
    ASSERT_TRUE(first.ReadUntil(kGreeting, &str, Ms(3000)));
    ASSERT_TRUE(second.Connect("127.0.0.1", front.Port(), Ms(2000)));
    ASSERT_TRUE(second.ReadUntil(kGreeting, &str, Ms(3000)));

    auto start = Clock::now();
    ASSERT_TRUE(first.Send("matrix get\r\n"));
    EXPECT_EQ(first.ReadSome(Ms(3000)), "a\r\n\r\n\r\nb\r\n\r\n") << "several replies in one write";
    EXPECT_EQ(first.ReadSome(Ms(3000)), "la");
    EXPECT_GE(MsSince(start), 450);
    EXPECT_EQ(first.ReadSome(Ms(3000)), "te\r\n\r\n");
    EXPECT_GE(MsSince(start), 850);

    // A bare LF also ends a line, so this line reaches the script lookup.
    ASSERT_TRUE(second.Send("other\n"));
    EXPECT_EQ(second.ReadSome(Ms(3000)), "\r\n") << "a stray line end";

    // Push writes to every open connection, without any request.
    front.Push("notify endpoint +\r\n\r\n");
    EXPECT_EQ(first.ReadSome(Ms(3000)), "notify endpoint +\r\n\r\n");
    EXPECT_EQ(second.ReadSome(Ms(3000)), "notify endpoint +\r\n\r\n");
}

TEST(FakeFrontEnd, StopsReadingUntilToldToReadAgain)
{
    FakeFrontEnd::Options options;
    options.bReading = false;
    // A small receive buffer makes the client's writes stall sooner.
    options.nRecvBufBytes = 4096;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    kxtest::Tcp tcp;
    ASSERT_TRUE(tcp.Connect("127.0.0.1", front.Port(), Ms(2000)));
    std::string str;
    ASSERT_TRUE(tcp.ReadUntil(kGreeting, &str, Ms(3000)));

    // The client's writes stall once both socket buffers are full.
    const std::string strChunk(65536, 'x');
    size_t nSent = 0;
    bool bStalled = false;
    auto deadline = Clock::now() + Ms(10000);
    // The byte and time bounds end the loop even if no stall ever shows.
    while (!bStalled && nSent < (256u << 20) && Clock::now() < deadline)
    {
        // MSG_DONTWAIT gives EAGAIN instead of blocking, and MSG_NOSIGNAL keeps a closed peer from
        // raising SIGPIPE.
        ssize_t n = send(tcp.Fd(), strChunk.data(), strChunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            nSent += static_cast<size_t>(n);
        else if (n < 0 && errno == EAGAIN)
        {
            usleep(50000); // the stall holds on a second look
            n = send(tcp.Fd(), strChunk.data(), strChunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            // A send that succeeds after the pause means the buffers drained, so filling goes on.
            if (n > 0)
                nSent += static_cast<size_t>(n);
            else
                bStalled = n < 0 && errno == EAGAIN;
        }
        else
            break;
    }
    ASSERT_TRUE(bStalled);
    // While stopped, the front end records nothing.
    EXPECT_EQ(front.Received(), "");

    front.SetReading(true);
    // Once reading resumes, the front end ends up with exactly the bytes the client sent, with
    // none lost.
    EXPECT_TRUE(kxtest::WaitFor([&] { return front.Received().size() == nSent; }, Ms(10000)));
}
