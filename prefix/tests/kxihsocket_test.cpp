// Pool-bound sockets with a running event loop: one-shot read events, writable events, the
// connection state of stream sockets, ids, deferred closes and refused descriptors.
#include "KXIHTCPSocket.h"
#include "KXIHUDPSocket.h"
#include "kxih_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A plain listening socket on 127.0.0.1 with a system-chosen port.
struct Listener
{
    // Binding a zeroed port lets the system choose one. getsockname then reads the chosen port
    // back so the tests can connect to it.
    Listener()
    {
        s32Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(kLoopback);
        bind(s32Fd, (sockaddr*)&addr, sizeof(addr));
        listen(s32Fd, 4);
        socklen_t len = sizeof(addr);
        getsockname(s32Fd, (sockaddr*)&addr, &len);
        u16Port = ntohs(addr.sin_port);
    }
    ~Listener() { close(s32Fd); }
    int Accept()
    {
        int fd = -1;
        // Polls the non-blocking accept4 until a connection is queued. If none arrives within 5
        // seconds, accept4's -1 stays in fd and is returned.
        WaitUntil([&] { return (fd = accept4(s32Fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }, 5000);
        return fd;
    }
    int s32Fd;
    UInt16 u16Port;
};

// Sockets declared later in a test are destroyed before the fixture. So sockets that point at
// pTask are gone before the destructor kills the task and checks that it was deleted.
template <SInt32 N> struct TaskFixture
{
    RunLog log;
    std::atomic<bool> bDeleted{false};
    RecordingTask<N>* pTask = new RecordingTask<N>(&log, &bDeleted);
    ~TaskFixture() { EXPECT_TRUE(KillAndWait(pTask, &bDeleted)); }
};

// Connects the socket to the listener and waits for the connection (writable event).
template <SInt32 N>
int Connect(KXIHTCPSocket<N>& io_Socket, TaskFixture<N>& io_Fixture, Listener& io_Listener)
{
    EXPECT_EQ(0, io_Socket.Open());
    OS_Error err = io_Socket.Connect(kLoopback, io_Listener.u16Port);
    // The connect to loopback may finish at once (0) or report EINPROGRESS; both are accepted.
    EXPECT_TRUE(err == 0 || err == EINPROGRESS) << err;
    EXPECT_TRUE(io_Socket.IsConnected());
    // The run count is taken before the writable request, so one more run means the connection
    // completed. Only then is the peer end accepted.
    size_t uRuns = io_Fixture.log.Count();
    io_Socket.RequestEvent(2);
    EXPECT_TRUE(io_Fixture.log.WaitForRuns(uRuns + 1, 5000));
    return io_Listener.Accept();
}
} // namespace

TEST(KXIHUDPSocket, TwoDatagramsGiveOneReadEventUntilRequestedAgain)
{
    StartEventPool<31>(2);
    TaskFixture<31> fx;
    {
        KXIHUDPSocket<31> sock(fx.pTask, 1);
        ASSERT_EQ(0, sock.Open());
        ASSERT_EQ(0, sock.Bind(kLoopback, 0));
        ASSERT_TRUE(sock.IsBound());
        ASSERT_EQ(kLoopback, sock.GetLocalAddr());
        sock.RequestEvent(1);
        SendDatagram(sock.GetLocalPort(), "one");
        SendDatagram(sock.GetLocalPort(), "two");

        ASSERT_TRUE(fx.log.WaitForRuns(1, 5000));
        // The pause leaves room for a second run. The watch is one-shot, so the second datagram
        // must not cause one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(1u, fx.log.Count());
        EXPECT_EQ(KXIHBaseTask::kReadEvent, fx.log.Runs()[0].u32Events);

        sock.RequestEvent(1); // data still waits: another event
        ASSERT_TRUE(fx.log.WaitForRuns(2, 5000));

        char buf[64];
        UInt32 u32Addr = 0, u32Len = 0;
        UInt16 u16Port = 0;
        // Each RecvFrom returns one datagram, in send order. Once both are read the queue is
        // empty, so the third call gets EAGAIN.
        ASSERT_EQ(0, sock.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
        EXPECT_EQ("one", std::string(buf, u32Len));
        EXPECT_EQ(kLoopback, u32Addr);
        EXPECT_NE(0, u16Port);
        ASSERT_EQ(0, sock.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
        EXPECT_EQ("two", std::string(buf, u32Len));
        EXPECT_EQ(EAGAIN, sock.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
    }
}

TEST(KXIHUDPSocket, SendToReachesTheAddress)
{
    StartEventPool<32>(1);
    TaskFixture<32> fx;
    KXIHUDPSocket<32> receiver(fx.pTask, 1);
    KXIHUDPSocket<32> sender(nullptr, 1);
    ASSERT_EQ(0, receiver.Open());
    ASSERT_EQ(0, receiver.Bind(kLoopback, 0));
    ASSERT_EQ(0, sender.Open());
    receiver.RequestEvent(1);
    // Length 4 sends "ping" without its terminating zero, which matches the 4 bytes compared
    // below.
    ASSERT_EQ(0, sender.SendTo(kLoopback, receiver.GetLocalPort(), "ping", 4));
    ASSERT_TRUE(fx.log.WaitForRuns(1, 5000));
    char buf[16];
    UInt32 u32Addr = 0, u32Len = 0;
    UInt16 u16Port = 0;
    ASSERT_EQ(0, receiver.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
    EXPECT_EQ("ping", std::string(buf, u32Len));
}

TEST(KXIHSocket, BindToAPortInUseReturnsErrnoAndLeavesTheAddressZero)
{
    StartEventPool<33>(1);
    KXIHUDPSocket<33> first(nullptr, 1);
    KXIHUDPSocket<33> second(nullptr, 1);
    ASSERT_EQ(0, first.Open());
    ASSERT_EQ(0, first.Bind(kLoopback, 0));
    ASSERT_EQ(0, second.Open());
    // The second socket asks for the port the first already holds. So Bind fails with EADDRINUSE
    // and must leave address, port and bound state at zero.
    EXPECT_EQ(EADDRINUSE, second.Bind(kLoopback, first.GetLocalPort()));
    EXPECT_EQ(0u, second.GetLocalAddr());
    EXPECT_EQ(0, second.GetLocalPort());
    EXPECT_FALSE(second.IsBound());
}

TEST(KXIHTCPSocket, WritableRequestSignalsTheReadEvent)
{
    StartEventPool<34>(1);
    TaskFixture<34> fx;
    Listener listener;
    KXIHTCPSocket<34> sock(fx.pTask, 1);
    int peer = Connect(sock, fx, listener);
    ASSERT_GE(peer, 0);
    // Connect asked for a writable event (2), yet the last run's events are kReadEvent. The send
    // after it checks that the connection works.
    EXPECT_EQ(KXIHBaseTask::kReadEvent, fx.log.Runs().back().u32Events);
    UInt32 u32Sent = 0;
    EXPECT_EQ(0, sock.Send("x", 1, &u32Sent));
    close(peer);
}

TEST(KXIHTCPSocket, PeerCloseGivesNotConnectedFromThenOn)
{
    StartEventPool<35>(1);
    TaskFixture<35> fx;
    Listener listener;
    KXIHTCPSocket<35> sock(fx.pTask, 1);
    int peer = Connect(sock, fx, listener);
    ASSERT_GE(peer, 0);

    UInt32 u32Sent = 0;
    ASSERT_EQ(0, sock.Send("hello", 5, &u32Sent));
    EXPECT_EQ(5u, u32Sent);
    char buf[16];
    UInt32 u32Len = 0;
    // The peer sends nothing, so Read on the non-blocking socket gets EAGAIN, which keeps the
    // connection marked connected.
    EXPECT_EQ(EAGAIN, sock.Read(buf, sizeof(buf), &u32Len));
    EXPECT_TRUE(sock.IsConnected());

    // The peer reads all five bytes first, so its close leaves no unread data and ends the stream
    // in order instead of resetting it.
    ASSERT_TRUE(WaitUntil([&] { return recv(peer, buf, sizeof(buf), 0) == 5; }, 5000));
    size_t uRuns = fx.log.Count();
    // The read request is made before the close, so the end of stream raises the event that the
    // run count below waits for.
    sock.RequestEvent(1);
    close(peer); // an orderly close: the next read gets 0 bytes
    ASSERT_TRUE(fx.log.WaitForRuns(uRuns + 1, 5000));
    // A 0-byte read ends the connection: ENOTCONN is returned, the state is cleared, and every
    // later Send or Read gives ENOTCONN too.
    EXPECT_EQ(ENOTCONN, sock.Read(buf, sizeof(buf), &u32Len));
    EXPECT_FALSE(sock.IsConnected());
    EXPECT_EQ(ENOTCONN, sock.Send("x", 1, &u32Sent));
    EXPECT_EQ(ENOTCONN, sock.Read(buf, sizeof(buf), &u32Len));
}

TEST(KXIHTCPSocket, SendBlockedByAFullBufferKeepsTheConnectionOtherErrorsEndIt)
{
    StartEventPool<36>(1);
    TaskFixture<36> fx;
    Listener listener;
    KXIHTCPSocket<36> sock(fx.pTask, 1);
    int peer = Connect(sock, fx, listener);
    ASSERT_GE(peer, 0);

    std::vector<char> chunk(65536, 'x');
    UInt32 u32Sent = 0;
    OS_Error err = 0;
    // Sends up to 10000 chunks of 64 KiB until one fails. The peer never reads, so the buffers
    // fill and the non-blocking send reports EAGAIN.
    for (int i = 0; i < 10000 && err == 0; ++i)
    {
        err = sock.Send(chunk.data(), (UInt32)chunk.size(), &u32Sent);
    }
    EXPECT_EQ(EAGAIN, err);
    EXPECT_TRUE(sock.IsConnected());

    // The peer goes away with unread data (reset): the next failing send ends the connection,
    // without SIGPIPE ending the program.
    close(peer);
    // The reset reaches the socket asynchronously, so sends are retried while they still answer
    // EAGAIN.
    ASSERT_TRUE(WaitUntil([&] { return (err = sock.Send("x", 1, &u32Sent)) != EAGAIN; }, 5000));
    // Either error is accepted, because which one is reported depends on timing.
    EXPECT_TRUE(err == ECONNRESET || err == EPIPE) << err;
    EXPECT_FALSE(sock.IsConnected());
    EXPECT_EQ(ENOTCONN, sock.Send("x", 1, &u32Sent));
}

// A watched descriptor is closed by the event thread after its select() returned; the number can
// then be reused by a new socket, whose events reach the new socket's task only.
TEST(KXIHEventContext, DescriptorOfACleanedUpContextIsClosedLaterAndReusedSafely)
{
    StartEventPool<37>(1);
    TaskFixture<37> oldFx;
    TaskFixture<37> newFx;
    // The socket is deleted while its read watch is active. Its descriptor is then left to the
    // event thread to close, and the wait below sees that when fcntl fails.
    auto* pOld = new KXIHUDPSocket<37>(oldFx.pTask, 1);
    ASSERT_EQ(0, pOld->Open());
    ASSERT_EQ(0, pOld->Bind(kLoopback, 0));
    pOld->RequestEvent(1);
    int s32Fd = pOld->GetSocketFD();
    delete pOld;
    ASSERT_TRUE(WaitUntil([&] { return fcntl(s32Fd, F_GETFD) == -1; }, 5000));

    // Lower numbers that other threads (a starting thread, the sanitizer's) let go meanwhile are held,
    // so the old number is the lowest free one when the new socket opens.
    std::vector<int> vecHeld;
    int s32Spare = open("/dev/null", O_RDONLY);
    // The loop stops at the first number not below s32Fd, normally s32Fd itself. That one is
    // closed again so the new socket's Open receives it.
    for (; s32Spare >= 0 && s32Spare < s32Fd; s32Spare = open("/dev/null", O_RDONLY))
    {
        vecHeld.push_back(s32Spare);
    }
    close(s32Spare);
    KXIHUDPSocket<37> sock(newFx.pTask, 1);
    ASSERT_EQ(0, sock.Open());
    for (int s32Held : vecHeld)
    {
        close(s32Held);
    }
    EXPECT_EQ(s32Fd, sock.GetSocketFD());
    ASSERT_EQ(0, sock.Bind(kLoopback, 0));
    sock.RequestEvent(1);
    SendDatagram(sock.GetLocalPort(), "new");
    ASSERT_TRUE(newFx.log.WaitForRuns(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After the pause the old task must still have no run: the datagram for the new socket reached
    // only the new task.
    EXPECT_EQ(0u, oldFx.log.Count());
}

TEST(KXIHEventContext, IdsStartAfterOneAndWrapAtTenMillionSkippingIdsInUse)
{
    StartEventPool<38>(1);
    KXIHUDPSocket<38> first(nullptr, 1);
    ASSERT_EQ(0, first.Open());
    first.RequestEvent(1);
    EXPECT_EQ(2u, first.GetId());

    // Setting the static counter to the wrap point makes the next id wrap round. The id becomes 1
    // and the counter is left at 1.
    KXIHEventContext<38>::s_u32IdCounter = 10000000;
    KXIHUDPSocket<38> wrapped(nullptr, 1);
    ASSERT_EQ(0, wrapped.Open());
    wrapped.RequestEvent(1);
    EXPECT_EQ(1u, wrapped.GetId());
    EXPECT_EQ(1u, KXIHEventContext<38>::s_u32IdCounter);

    KXIHUDPSocket<38> next(nullptr, 1);
    ASSERT_EQ(0, next.Open());
    next.RequestEvent(1);
    EXPECT_EQ(3u, next.GetId()); // 2 is still held by the first socket
}

TEST(KXIHEventContext, DescriptorsBeyondSelectAreRefusedAndClosed)
{
    DescriptorsPastSelect objLimit;
    // The test needs descriptors numbered at or above FD_SETSIZE. When the process limit cannot
    // allow them, the test is skipped.
    if (!objLimit.Possible())
    {
        GTEST_SKIP() << "descriptor limit too low";
    }
    ASSERT_TRUE(objLimit.Raised());

    StartEventPool<39>(1);
    TaskFixture<39> fx;

    // A context handed a high descriptor: refused at its first request, descriptor closed.
    int low = socket(AF_INET, SOCK_DGRAM, 0);
    // dup2 places a socket at FD_SETSIZE + 10, a number select() cannot watch, and the low
    // original is then closed.
    int high = FD_SETSIZE + 10;
    ASSERT_EQ(high, dup2(low, high));
    close(low);
    {
        KXIHUDPSocket<39> refused(fx.pTask, 1);
        refused.InitNonBlocking(high);
        // The context got the descriptor without Open, so the refusal comes at the first
        // RequestEvent. That call also closes the descriptor and stores -1.
        EXPECT_EQ(EMFILE, refused.RequestEvent(1));
        EXPECT_EQ(-1, refused.GetSocketFD());
        EXPECT_EQ(-1, fcntl(high, F_GETFD));
    }

    // Open when every low descriptor is taken: refused, nothing left open.
    {
        LowDescriptorsTaken objTaken;
        KXIHUDPSocket<39> late(fx.pTask, 1);
        EXPECT_EQ(EMFILE, late.Open());
        EXPECT_EQ(-1, late.GetSocketFD());
    }

    // The pool still works.
    KXIHUDPSocket<39> sock(fx.pTask, 1);
    ASSERT_EQ(0, sock.Open());
    ASSERT_EQ(0, sock.Bind(kLoopback, 0));
    sock.RequestEvent(1);
    SendDatagram(sock.GetLocalPort(), "ok");
    EXPECT_TRUE(fx.log.WaitForRuns(1, 5000));
}
