// The library's sockets and event loop: one-shot read events, the listener's accept loop, the
// connection state of stream sockets, and descriptors select() cannot watch.
#include "TCPListenerSocket.h"
#include "TCPSocket.h"
#include "UDPSocket.h"
#include "LibWarning.h"
#include "SelectEvents.h"
#include "cul_test_util.h"
#include "kxtest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace
{
int ConnectTo(UInt16 i_u16Port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(i_u16Port);
    addr.sin_addr.s_addr = htonl(kLoopback);
    return connect(fd, (sockaddr*)&addr, sizeof(addr)) == 0 ? fd : (close(fd), -1);
}

// A session: a task with its stream socket, as a server makes one per accepted connection.
struct Session
{
    Session() : socket(nullptr, Socket::kNonBlockingSocketType) {}
    ScopedTask<> task;
    TCPSocket socket;
};

class TestListener : public TCPListenerSocket
{
  public:
    // Stop the accept loop before the members its hook uses go.
    ~TestListener() override { Cleanup(); }

    Task* GetSessionTask(TCPSocket** o_ppSocket) override
    {
        if (m_bRefuse)
        {
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(m_mtx);
        m_vecSessions.emplace_back(new Session());
        *o_ppSocket = &m_vecSessions.back()->socket;
        return m_vecSessions.back()->task.pTask;
    }
    Session* GetSession(size_t i_uIndex)
    {
        std::lock_guard<std::mutex> guard(m_mtx);
        return i_uIndex < m_vecSessions.size() ? m_vecSessions[i_uIndex].get() : nullptr;
    }
    std::atomic<bool> m_bRefuse{false};

  private:
    std::mutex m_mtx;
    std::vector<std::unique_ptr<Session>> m_vecSessions;
};
} // namespace

TEST(UDPSocket, TwoDatagramsGiveOneReadEventUntilRequestedAgain)
{
    StartLibrary();
    ScopedTask<> task;
    UDPSocket sock(task.pTask, Socket::kNonBlockingSocketType);
    ASSERT_EQ(0, sock.Open());
    ASSERT_EQ(0, sock.Bind(kLoopback, 0));
    sock.RequestEvent(EV_RE);
    SendDatagram(sock.GetLocalPort(), "one");
    SendDatagram(sock.GetLocalPort(), "two");
    ASSERT_TRUE(task.log.WaitForRuns(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1u, task.log.Count());
    EXPECT_EQ(Task::kReadEvent, task.log.Runs()[0].u32Events);

    sock.RequestEvent(EV_RE);
    ASSERT_TRUE(task.log.WaitForRuns(2, 5000));
    char buf[16];
    UInt32 u32Addr = 0, u32Len = 0;
    UInt16 u16Port = 0;
    ASSERT_EQ(0, sock.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
    EXPECT_EQ("one", std::string(buf, u32Len));
    EXPECT_EQ(kLoopback, u32Addr);
    ASSERT_EQ(0, sock.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
    EXPECT_EQ(EAGAIN, sock.RecvFrom(&u32Addr, &u16Port, buf, sizeof(buf), &u32Len));
}

TEST(UDPSocket, JoinsAGroupOnLoopbackAndBindInUseFails)
{
    StartLibrary();
    UDPSocket sock(nullptr, Socket::kNonBlockingSocketType);
    UDPSocket other(nullptr, Socket::kNonBlockingSocketType);
    ASSERT_EQ(0, sock.Open());
    ASSERT_EQ(0, sock.Bind(kLoopback, 0));
    EXPECT_EQ(0, sock.SetMulticastInterface(kLoopback));
    EXPECT_EQ(0, sock.JoinMulticast(0xE2020000, kLoopback));
    EXPECT_EQ(0, sock.LeaveMulticast(0xE2020000, kLoopback));
    ASSERT_EQ(0, other.Open());
    EXPECT_EQ(EADDRINUSE, other.Bind(kLoopback, sock.GetLocalPort()));
    EXPECT_EQ(0, other.GetLocalPort());
    EXPECT_EQ(0u, other.GetLocalAddr());
}

TEST(TCPListenerSocket, HandsEachConnectionToASessionTaskThatReadsUntilThePeerCloses)
{
    StartLibrary();
    TestListener listener;
    ASSERT_EQ(0, listener.Initialize(kLoopback, 0));
    listener.RequestEvent(EV_RE);
    int client = ConnectTo(listener.GetLocalPort());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitUntil([&] { return listener.GetSession(0) != nullptr; }, 5000));
    Session* pSession = listener.GetSession(0);
    ASSERT_EQ(5, send(client, "hello", 5, 0));
    ASSERT_TRUE(pSession->task.log.WaitForRuns(1, 5000));
    EXPECT_TRUE(pSession->socket.IsConnected());
    EXPECT_EQ(kLoopback, pSession->socket.GetRemoteAddr());
    char buf[16];
    UInt32 u32Len = 0;
    ASSERT_EQ(0, pSession->socket.Read(buf, sizeof(buf), &u32Len));
    EXPECT_EQ("hello", std::string(buf, u32Len));
    UInt32 u32Sent = 0;
    EXPECT_EQ(0, pSession->socket.Send("back", 4, &u32Sent));
    ASSERT_EQ(4, recv(client, buf, sizeof(buf), 0));

    pSession->socket.RequestEvent(EV_RE);
    close(client);
    ASSERT_TRUE(pSession->task.log.WaitForRuns(2, 5000));
    EXPECT_EQ(ENOTCONN, pSession->socket.Read(buf, sizeof(buf), &u32Len));
    EXPECT_EQ(ENOTCONN, pSession->socket.Send("x", 1, &u32Sent));

    // A refused connection is closed at once.
    listener.m_bRefuse = true;
    client = ConnectTo(listener.GetLocalPort());
    ASSERT_GE(client, 0);
    EXPECT_EQ(0, recv(client, buf, sizeof(buf), 0));
    close(client);
    EXPECT_EQ(nullptr, listener.GetSession(1));
}

TEST(TCPSocket, ConnectsToAListenerAndSendingToAGonePeerNeverRaisesSigPipe)
{
    StartLibrary();
    signal(SIGPIPE, SIG_DFL); // the socket alone must keep the program alive
    TestListener listener;
    ASSERT_EQ(0, listener.Initialize(kLoopback, 0));
    listener.RequestEvent(EV_RE);
    ScopedTask<> task;
    TCPSocket sock(task.pTask, Socket::kNonBlockingSocketType);
    ASSERT_EQ(0, sock.Open());
    OS_Error err = sock.Connect(kLoopback, listener.GetLocalPort());
    EXPECT_TRUE(err == 0 || err == EINPROGRESS) << err;
    sock.RequestEvent(EV_WR);
    ASSERT_TRUE(task.log.WaitForRuns(1, 5000));
    ASSERT_TRUE(WaitUntil([&] { return listener.GetSession(0) != nullptr; }, 5000));
    Session* pSession = listener.GetSession(0);
    UInt32 u32Sent = 0;
    ASSERT_EQ(0, sock.Send("x", 1, &u32Sent));
    ASSERT_TRUE(pSession->task.log.WaitForRuns(1, 5000));
    char buf[8];
    UInt32 u32Len = 0;
    ASSERT_EQ(0, pSession->socket.Read(buf, sizeof(buf), &u32Len));
    pSession->socket.Cleanup(); // the server side goes away

    ASSERT_TRUE(WaitUntil([&] { return (err = sock.Send("x", 1, &u32Sent)) != 0; }, 5000));
    EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
    EXPECT_FALSE(sock.IsConnected());
    SocketUtils::IgnoreSigPipe();
}

TEST(EventContext, DescriptorsBeyondSelectAreRefusedAndClosed)
{
    DescriptorsPastSelect objLimit;
    if (!objLimit.Possible())
    {
        GTEST_SKIP() << "descriptor limit too low";
    }
    ASSERT_TRUE(objLimit.Raised());
    StartLibrary();

    int low = socket(AF_INET, SOCK_DGRAM, 0);
    int high = FD_SETSIZE + 5;
    ASSERT_EQ(high, dup2(low, high));
    close(low);
    {
        UDPSocket refused(nullptr, Socket::kNonBlockingSocketType);
        refused.InitNonBlocking(high);
        EXPECT_EQ(EMFILE, refused.RequestEvent(EV_RE));
        EXPECT_EQ(EventContext::kInvalidFileDesc, refused.GetSocketFD());
        EXPECT_EQ(-1, fcntl(high, F_GETFD));
    }

    {
        LowDescriptorsTaken objTaken;
        UDPSocket late(nullptr, Socket::kNonBlockingSocketType);
        EXPECT_EQ(EMFILE, late.Open());
        EXPECT_EQ(EventContext::kInvalidFileDesc, late.GetSocketFD());
    }
}

namespace
{
std::mutex s_mtxWarnings;
std::vector<std::string> s_vecWarnings;

void RecordWarning(const char* i_pszText)
{
    std::lock_guard<std::mutex> objLock(s_mtxWarnings);
    s_vecWarnings.push_back(i_pszText);
}

bool Warned(const std::string& i_strPart)
{
    std::lock_guard<std::mutex> objLock(s_mtxWarnings);
    return std::any_of(s_vecWarnings.begin(), s_vecWarnings.end(),
                       [&](const std::string& i_str) { return i_str.find(i_strPart) != std::string::npos; });
}
} // namespace

size_t CountWarned(const std::string& i_strPart)
{
    std::lock_guard<std::mutex> objLock(s_mtxWarnings);
    return size_t(std::count_if(s_vecWarnings.begin(), s_vecWarnings.end(),
                                [&](const std::string& i_str)
                                { return i_str.find(i_strPart) != std::string::npos; }));
}

TEST(TCPListenerSocket, HostReconnectingPastSelectsReachIsRefusedWithOneLineAMinute)
{
    DescriptorsPastSelect objLimit;
    if (!objLimit.Possible())
    {
        GTEST_SKIP() << "descriptor limit too low";
    }
    ASSERT_TRUE(objLimit.Raised());
    StartLibrary();
    {
        std::lock_guard<std::mutex> objLock(s_mtxWarnings);
        s_vecWarnings.clear();
    }
    SetLibWarningHandler(RecordWarning);
    TestListener listener;
    ASSERT_EQ(0, listener.Initialize(kLoopback, 0));
    listener.RequestEvent(EV_RE);
    {
        // Every connection the listener accepts now lands past FD_SETSIZE and is closed at once.
        LowDescriptorsTaken objTaken;
        for (int i = 0; i < 200; ++i)
        {
            int client = ConnectTo(listener.GetLocalPort());
            ASSERT_GE(client, 0);
            pollfd stPoll{client, POLLIN, 0};
            char ch;
            ASSERT_EQ(1, poll(&stPoll, 1, 5000)) << "round " << i;
            EXPECT_EQ(0, recv(client, &ch, 1, 0)) << "round " << i;
            close(client);
        }
    }
    SetLibWarningHandler(nullptr);
    EXPECT_EQ(nullptr, listener.GetSession(0));
    EXPECT_EQ(1u, CountWarned("TCPListenerSocket refused connection on descriptor"));
    EXPECT_TRUE(Warned("select() watches only 0 to 1023 (refused since the last such line: 1)"));
}

// Connects the client to the listener and sends a byte, which gives its session a read event.
bool ConnectAndSend(int i_s32Client, TestListener& i_Listener)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(i_Listener.GetLocalPort());
    addr.sin_addr.s_addr = htonl(kLoopback);
    return connect(i_s32Client, (sockaddr*)&addr, sizeof(addr)) == 0 && send(i_s32Client, "x", 1, 0) == 1;
}

// The session has had its first read event. A session is listed before the library sets its socket, so
// this shows the socket set; and by the time an event is handed out, the event thread has closed every
// descriptor given back to it before that event was asked for.
bool Served(TestListener& i_Listener, size_t i_uIndex)
{
    return WaitUntil([&] { return i_Listener.GetSession(i_uIndex) != nullptr; }, 5000) &&
           i_Listener.GetSession(i_uIndex)->task.log.WaitForRuns(1, 5000);
}

// A host reconnecting at the descriptor limit: each round its connection takes the last descriptor,
// the listener's next accept fails, and its earlier connection ends. Returns the listener's warnings.
std::vector<std::string> ReconnectAtTheLimit(int i_nRounds, SInt64 i_s64LineEveryMs)
{
    StartLibrary();
    {
        std::lock_guard<std::mutex> objLock(s_mtxWarnings);
        s_vecWarnings.clear();
    }
    TestListener listener;
    EXPECT_EQ(0, listener.Initialize(kLoopback, 0));
    listener.SetLineEveryMs(i_s64LineEveryMs);
    // The clients' sockets first: once the limit is down, the listener has one descriptor left. They
    // stay open to the end, as a descriptor they gave back would be one more to take.
    std::vector<int> vecClients;
    for (int i = 0; i <= i_nRounds; ++i)
    {
        vecClients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    int fdFree = open("/dev/null", O_RDONLY);
    close(fdFree);
    rlimit stOld{};
    getrlimit(RLIMIT_NOFILE, &stOld);
    rlimit stOne = stOld;
    stOne.rlim_cur = rlim_t(fdFree) + 1;
    EXPECT_EQ(0, setrlimit(RLIMIT_NOFILE, &stOne));
    SetLibWarningHandler(RecordWarning);
    listener.RequestEvent(EV_RE);
    // Each session is served before the next round cleans it up, so that its descriptor is closed.
    EXPECT_TRUE(ConnectAndSend(vecClients[0], listener));
    EXPECT_TRUE(Served(listener, 0));
    for (int i = 1; i <= i_nRounds && !::testing::Test::HasFailure(); ++i)
    {
        EXPECT_TRUE(ConnectAndSend(vecClients[size_t(i)], listener));
        EXPECT_TRUE(WaitUntil([&] { return Warned("accept failed, errno=24"); }, 5000));
        listener.GetSession(size_t(i - 1))->socket.Cleanup();
        EXPECT_TRUE(Served(listener, size_t(i))) << "round " << i;
    }
    setrlimit(RLIMIT_NOFILE, &stOld);
    SetLibWarningHandler(nullptr);
    for (int fd : vecClients)
    {
        close(fd);
    }
    std::lock_guard<std::mutex> objLock(s_mtxWarnings);
    return s_vecWarnings;
}

TEST(TCPListenerSocket, HostReconnectingAtTheDescriptorLimitGivesOneFailureLineAMinute)
{
    if (kxtest::Sanitized())
        GTEST_SKIP() << "the sanitizers' own descriptors make exhaustion unreliable";
    std::vector<std::string> vecWarnings = ReconnectAtTheLimit(20, LimitedLine::kEveryMs);
    ASSERT_EQ(2u, vecWarnings.size());
    EXPECT_EQ(0u,
              vecWarnings[0].find("TCPListenerSocket accept failed, errno=24, accepting paused for 100 ms "
                                  "(pauses since the last such line: 1) --[TCPListenerSocket.cpp:"))
        << vecWarnings[0];
    EXPECT_EQ(0u, vecWarnings[1].find("TCPListenerSocket accepts again --[")) << vecWarnings[1];
}

TEST(TCPListenerSocket, FailureLineCountsThePausesItStandsFor)
{
    if (kxtest::Sanitized())
        GTEST_SKIP() << "the sanitizers' own descriptors make exhaustion unreliable";
    // 20 rounds of at least 100 ms each (the listener tries again after its pause), a line at most
    // every 500 ms.
    std::vector<std::string> vecWarnings = ReconnectAtTheLimit(20, 500);
    const std::string strCount = "(pauses since the last such line: ";
    std::vector<int> vecCounts;
    for (const std::string& strLine : vecWarnings)
    {
        size_t uAt = strLine.find(strCount);
        if (strLine.find("accept failed") != std::string::npos && uAt != std::string::npos)
        {
            vecCounts.push_back(atoi(strLine.c_str() + uAt + strCount.size()));
        }
    }
    ASSERT_GE(vecCounts.size(), 2u);
    EXPECT_LE(vecCounts.size(), 6u);
    EXPECT_EQ(1, vecCounts[0]);
    EXPECT_GT(*std::max_element(vecCounts.begin(), vecCounts.end()), 1);
    // 21 pauses in all; those of the last half second may not be told yet.
    int nTold = 0;
    for (int n : vecCounts)
    {
        nTold += n;
    }
    EXPECT_LE(nTold, 21);
    EXPECT_GE(nTold, 10);
    // A told pause is followed by the line of its end; the others end silently.
    EXPECT_LE(CountWarned("TCPListenerSocket accepts again"), vecCounts.size());
}

TEST(TCPListenerSocket, ReserveLineTellsTheNextDescriptorOrThatNoneIsLeft)
{
    if (kxtest::Sanitized())
        GTEST_SKIP() << "the sanitizers' own descriptors make exhaustion unreliable";
    struct Case
    {
        const char* pszName;
        int nAboveFree; // the descriptor limit, counted from the lowest free descriptor
        const char* pszNext;
    } cases[] = {{"within the reserve", 2, "the next would be "}, {"none left", 0, "no descriptor is left"}};
    StartLibrary();
    for (const Case& c : cases)
    {
        {
            std::lock_guard<std::mutex> objLock(s_mtxWarnings);
            s_vecWarnings.clear();
        }
        TestListener listener;
        ASSERT_EQ(0, listener.Initialize(kLoopback, 0));
        listener.SetReserve(3);
        listener.RequestEvent(EV_RE);
        // A first session, served before the limit goes down: the descriptors given back before it are
        // closed by then, so the lowest free one stays the lowest.
        int first = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_TRUE(ConnectAndSend(first, listener)) << c.pszName;
        ASSERT_TRUE(Served(listener, 0)) << c.pszName;
        int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int fdFree = open("/dev/null", O_RDONLY);
        close(fdFree);
        rlimit stOld{};
        getrlimit(RLIMIT_NOFILE, &stOld);
        rlimit stLow = stOld;
        stLow.rlim_cur = rlim_t(fdFree + c.nAboveFree);
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &stLow));
        SetLibWarningHandler(RecordWarning);
        EXPECT_TRUE(ConnectAndSend(client, listener)) << c.pszName;
        EXPECT_TRUE(WaitUntil([&] { return Warned("TCPListenerSocket keeps the last"); }, 5000)) << c.pszName;
        setrlimit(RLIMIT_NOFILE, &stOld);
        // The connection waited in the listen queue and is taken once descriptors are free again.
        EXPECT_TRUE(Served(listener, 1)) << c.pszName;
        EXPECT_TRUE(WaitUntil([&] { return Warned("TCPListenerSocket accepts again"); }, 5000)) << c.pszName;
        SetLibWarningHandler(nullptr);
        close(first);
        close(client);
        std::string strNext = c.pszNext;
        if (c.nAboveFree > 0)
        {
            strNext += std::to_string(fdFree);
        }
        std::lock_guard<std::mutex> objLock(s_mtxWarnings);
        ASSERT_FALSE(s_vecWarnings.empty()) << c.pszName;
        EXPECT_EQ(0u, s_vecWarnings[0].find("TCPListenerSocket keeps the last 3 descriptors below " +
                                            std::to_string(fdFree + c.nAboveFree) +
                                            " for the program's own work: " + strNext +
                                            ", accepting paused for 100 ms (pauses since the last such "
                                            "line: 1) --[TCPListenerSocket.cpp:"))
            << c.pszName << ": " << s_vecWarnings[0];
    }
}

TEST(SelectEvents, StartedWithNoDescriptorLeftWarnsAndServesOnceOneIsFree)
{
    if (kxtest::Sanitized())
        GTEST_SKIP() << "the sanitizers' own descriptors make exhaustion unreliable";
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    SetLibWarningHandler(RecordWarning);
    SelectEvents* pEvents = new SelectEvents();
    {
        LowDescriptorsTaken objTaken;
        pEvents->Start(); // must not stop the process
    }
    EXPECT_TRUE(Warned("select event set: no wake-up pipe"));

    std::atomic<bool> bGot{false};
    SelectEvents::Event stEvent{};
    std::thread objWaiter(
        [&]
        {
            for (int i = 0; i < 100 && !bGot.load(); ++i)
            {
                if (pEvents->WaitEvent(&stEvent) == 0)
                {
                    bGot.store(true);
                }
            }
        });
    ASSERT_EQ(0, pEvents->ModifyWatch(sv[0], 7, SelectEvents::kReadable));
    ASSERT_EQ(1, write(sv[1], "x", 1));
    objWaiter.join();
    SetLibWarningHandler(nullptr);
    ASSERT_TRUE(bGot.load());
    EXPECT_EQ(sv[0], stEvent.fd);
    EXPECT_EQ(7u, stEvent.id);
    EXPECT_EQ(SelectEvents::kReadable, stEvent.bits);
    EXPECT_TRUE(Warned("select event set: wake-up pipe made"));
    close(sv[0]);
    close(sv[1]);
}

namespace
{
// A waiting thread of its own on the set: the first event it is handed, within 5 s. A waiter that
// got nothing is left behind (detached) rather than waited for.
class Waiter
{
  public:
    explicit Waiter(SelectEvents* i_pEvents)
    {
        auto pPromise = std::make_shared<std::promise<SelectEvents::Event>>();
        m_objFuture = pPromise->get_future();
        m_objThread = std::thread(
            [pPromise, i_pEvents]
            {
                SelectEvents::Event stEvent{};
                int err;
                do
                {
                    err = i_pEvents->WaitEvent(&stEvent);
                } while (err == EINTR);
                pPromise->set_value(stEvent);
            });
    }
    ~Waiter()
    {
        if (m_bGot)
        {
            m_objThread.join();
        }
        else
        {
            m_objThread.detach();
        }
    }

    bool Got(SelectEvents::Event* o_pEvent)
    {
        if (m_objFuture.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        {
            return false;
        }
        *o_pEvent = m_objFuture.get();
        m_bGot = true;
        return true;
    }

  private:
    std::thread m_objThread;
    std::future<SelectEvents::Event> m_objFuture;
    bool m_bGot = false;
};

struct SocketPair
{
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
    ~SocketPair()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

bool ClosedWithin(int i_s32Fd, int i_s32Ms)
{
    for (int i = 0; i < i_s32Ms / 5 && fcntl(i_s32Fd, F_GETFD) != -1; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fcntl(i_s32Fd, F_GETFD) == -1;
}
} // namespace

// The one-shot re-arm after each read comes from another thread while the waiting thread blocks: it
// takes effect by itself, with nothing written to the wake-up pipe.
TEST(SelectEvents, WatchArmedFromAnotherThreadReachesTheBlockedWaiterWithoutWakeUp)
{
    // Kept for the process: a waiter left behind by a failure still uses it.
    static SelectEvents* s_pEvents = new SelectEvents();
    SelectEvents* pEvents = s_pEvents;
    pEvents->Start();
    SocketPair objPair;
    int a = dup(objPair.fds[0]);
    ASSERT_EQ(1, write(objPair.fds[1], "x", 1));
    for (UInt32 u32Round = 1; u32Round <= 3; ++u32Round)
    {
        Waiter objWaiter(pEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the waiter is blocked by now
        ASSERT_EQ(0, pEvents->ModifyWatch(a, 10 + u32Round, SelectEvents::kReadable));
        SelectEvents::Event stEvent{};
        ASSERT_TRUE(objWaiter.Got(&stEvent));
        EXPECT_EQ(a, stEvent.fd);
        EXPECT_EQ(10 + u32Round, stEvent.id);
        EXPECT_EQ(SelectEvents::kReadable, stEvent.bits);
    }
    EXPECT_EQ(0u, pEvents->GetWakeUps());
    pEvents->RemoveWatch(a);
}

// An event found for a descriptor removed before its turn is never handed out; the descriptor is
// closed by the waiting thread, at once when it is blocked (the one wake-up), else before it waits
// again.
TEST(SelectEvents, RemovedDescriptorsFoundEventIsDroppedAndTheWaiterClosesIt)
{
    static SelectEvents* s_pEvents = new SelectEvents();
    SelectEvents* pEvents = s_pEvents;
    pEvents->Start();
    SocketPair objA, objB, objC;
    int b = dup(objB.fds[0]);
    ASSERT_LT(objA.fds[0], b);
    ASSERT_EQ(1, write(objA.fds[1], "x", 1));
    ASSERT_EQ(1, write(objB.fds[1], "x", 1));
    ASSERT_EQ(0, pEvents->ModifyWatch(objA.fds[0], 1, SelectEvents::kReadable));
    ASSERT_EQ(0, pEvents->ModifyWatch(b, 2, SelectEvents::kReadable));
    SelectEvents::Event stEvent{};
    int err;
    do
    {
        err = pEvents->WaitEvent(&stEvent);
    } while (err == EINTR);
    ASSERT_EQ(0, err);
    EXPECT_EQ(1u, stEvent.id); // a first; b's event is found too
    ASSERT_EQ(0, pEvents->RemoveWatch(b));
    EXPECT_EQ(0u, pEvents->GetWakeUps());
    EXPECT_NE(-1, fcntl(b, F_GETFD));

    int c = dup(objC.fds[0]);
    {
        Waiter objWaiter(pEvents);
        EXPECT_TRUE(ClosedWithin(b, 2000)); // before the waiter blocks
        ASSERT_EQ(1, write(objC.fds[1], "x", 1));
        ASSERT_EQ(0, pEvents->ModifyWatch(c, 3, SelectEvents::kReadable));
        ASSERT_TRUE(objWaiter.Got(&stEvent));
        EXPECT_EQ(c, stEvent.fd);
        EXPECT_EQ(3u, stEvent.id);
    }
    EXPECT_EQ(0u, pEvents->GetWakeUps());

    {
        Waiter objWaiter(pEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(0, pEvents->RemoveWatch(c));
        EXPECT_TRUE(ClosedWithin(c, 2000));
        EXPECT_LE(pEvents->GetWakeUps(), 1u); // none if the waiter had not blocked yet
        // The waiter goes on waiting; an event of its own ends it.
        int d = dup(objA.fds[0]);
        ASSERT_EQ(0, pEvents->ModifyWatch(d, 4, SelectEvents::kReadable));
        ASSERT_TRUE(objWaiter.Got(&stEvent));
        EXPECT_EQ(4u, stEvent.id);
        pEvents->RemoveWatch(d);
    }
}
