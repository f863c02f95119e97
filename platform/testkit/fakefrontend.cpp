// The Telnet front-end stand-in: one thread polls the listener and the connections; writes wait in a
// per-connection queue until they are due; other threads change its behaviour through calls run in it.
#include "fakefrontend.h"
#include "kxtest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest
{
const char* const FakeFrontEnd::kGreeting = "welcome to use vemo system\r\n";
const char* const FakeFrontEnd::kReplyEnd = "\r\n\r\n";

namespace
{
// Upper bound on one poll, so the loop re-checks due writes and m_bStop at least this often.
const FakeFrontEnd::Ms kMaxPollWait(100);
} // namespace

FakeFrontEnd::FakeFrontEnd(const Options& i_options) : m_options(i_options), m_u16Port(i_options.u16Port)
{
    // The eventfd lets other threads interrupt the loop's poll; without it, RunInLoop and the
    // destructor would wait up to kMaxPollWait.
    m_nWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_nWakeFd < 0 || !Listen())
        return;
    // m_u16Port already holds the bound port, so SetRefuse(false) can later listen again on the
    // same one.
    if (m_options.bRefuse)
    {
        close(m_nListenFd);
        m_nListenFd = -1;
    }
    // Without m_bOk no loop thread exists and RunInLoop returns at once instead of waiting for a
    // call that would never run.
    m_bOk = true;
    m_thread = std::thread([this] { Loop(); });
}

FakeFrontEnd::~FakeFrontEnd()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    // Stop is set under the mutex before the wake, so the loop sees it on its next check;
    // connections are closed only after the join, when no other thread touches m_vecConns.
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    for (auto& pConn : m_vecConns)
        CloseConnection(*pConn);
    if (m_nListenFd >= 0)
        close(m_nListenFd);
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
}

std::string FakeFrontEnd::Reply(const std::string& i_strText)
{
    return i_strText + kReplyEnd;
}

// Binds 127.0.0.1 on the port asked for (or a free one, then kept for re-listening).
bool FakeFrontEnd::Listen()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int nOne = 1;
    // SO_REUSEADDR lets a re-listen bind the same port while earlier connections are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    if (m_options.nRecvBufBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_options.nRecvBufBytes, sizeof(m_options.nRecvBufBytes));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_u16Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        std::fprintf(stderr, "FakeFrontEnd: cannot listen on 127.0.0.1:%u: %s\n", m_u16Port,
                     std::strerror(errno));
        close(fd);
        return false;
    }
    // With port 0 the system picks a free port; getsockname reads it back so Port() and later
    // re-listens use the real number.
    m_u16Port = ntohs(addr.sin_port);
    m_nListenFd = fd;
    return true;
}

void FakeFrontEnd::Wake()
{
    uint64_t u64One = 1;
    // EAGAIN means the eventfd counter is full, so a wake is already pending and nothing is lost.
    if (m_nWakeFd >= 0 && write(m_nWakeFd, &u64One, sizeof(u64One)) < 0 && errno != EAGAIN)
        std::fprintf(stderr, "FakeFrontEnd: wake-up failed: %s\n", std::strerror(errno));
}

void FakeFrontEnd::RunInLoop(const std::function<void()>& i_fn)
{
    // Calls run in submission order and m_u64CallsDone grows by the batch size, so done reaching
    // this call's number means it has run: asked 3 and done 2 still waits.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bOk)
        return;
    m_vecCalls.push_back(i_fn);
    uint64_t u64Mine = ++m_u64CallsAsked;
    Wake();
    // The queued function runs in the loop thread with m_mutex held, so it must not call the
    // public methods that lock it.
    m_cond.wait(lock, [&] { return m_u64CallsDone >= u64Mine || m_bStop; });
}

void FakeFrontEnd::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop)
    {
        std::vector<std::function<void()>> vecCalls;
        vecCalls.swap(m_vecCalls);
        for (auto& fn : vecCalls)
            fn();
        // Notifying only after the batch lets each RunInLoop caller return once its own call is
        // done.
        if (!vecCalls.empty())
        {
            m_u64CallsDone += vecCalls.size();
            m_cond.notify_all();
        }

        Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = now + kMaxPollWait;
        for (auto& pConn : m_vecConns)
        {
            if (pConn->nFd >= 0 && !SendDue(*pConn, now))
                CloseConnection(*pConn);
            // A connection with bytes in strOut waits on POLLOUT instead, so only idle connections
            // bring the poll deadline forward.
            if (pConn->nFd >= 0 && pConn->strOut.empty() && !pConn->pending.empty())
                wakeAt = std::min(wakeAt, pConn->pending.front().due);
        }
        // CloseConnection only sets nFd to -1; the entry is removed here, at the top of the next
        // pass.
        m_vecConns.erase(std::remove_if(m_vecConns.begin(), m_vecConns.end(),
                                        [](const std::unique_ptr<Connection>& p) { return p->nFd < 0; }),
                         m_vecConns.end());

        // Entry 0: wake-up, 1: listener (fd -1 while refusing), then one per connection. A connection
        // that is not read and has nothing to write stays out of the poll (its hang-up would spin).
        std::vector<pollfd> vecPoll;
        vecPoll.push_back({m_nWakeFd, POLLIN, 0});
        vecPoll.push_back({m_nListenFd, POLLIN, 0});
        for (auto& pConn : m_vecConns)
        {
            short nEvents =
                static_cast<short>((m_options.bReading ? POLLIN : 0) | (pConn->strOut.empty() ? 0 : POLLOUT));
            vecPoll.push_back({nEvents ? pConn->nFd : -1, nEvents, 0});
        }
        // The extra millisecond keeps poll from waking just before a due time: 0.4 ms left
        // truncates to 0 and becomes a 1 ms wait.
        auto wait = std::chrono::duration_cast<Ms>(wakeAt - now).count() + 1;
        lock.unlock();
        int n = poll(vecPoll.data(), vecPoll.size(), static_cast<int>(std::max<long long>(wait, 0)));
        lock.lock();
        // Timeout or interrupted poll: the next pass sends whatever has come due.
        if (n <= 0)
            continue;
        now = Clock::now();
        if (vecPoll[0].revents)
        {
            uint64_t u64Count;
            // The eventfd is non-blocking, so the drain stops at EAGAIN and leaves the counter at
            // zero for the next wake.
            while (read(m_nWakeFd, &u64Count, sizeof(u64Count)) > 0)
                ;
        }
        if (vecPoll[1].revents && m_nListenFd >= 0)
            Accept(now);
        // Accept appends new connections after the poll array was built; they have no entry, so
        // the index is bounded by both sizes and older entries keep their positions.
        for (size_t i = 0; i < vecPoll.size() - 2 && i < m_vecConns.size(); ++i)
        {
            Connection& conn = *m_vecConns[i];
            short nRevents = vecPoll[i + 2].revents;
            if (conn.nFd < 0 || nRevents == 0)
                continue;
            bool bAlive = true;
            if (nRevents & POLLOUT)
                bAlive = Flush(conn);
            // Hang-up and error are also routed to ReadFrom, whose recv then returns 0 or an error
            // and reports the connection dead.
            if (bAlive && (nRevents & (POLLIN | POLLHUP | POLLERR)))
                bAlive = ReadFrom(conn, now);
            if (!bAlive)
                CloseConnection(conn);
        }
    }
    m_cond.notify_all();
}

void FakeFrontEnd::Accept(Clock::time_point i_now)
{
    for (;;)
    {
        int fd = accept4(m_nListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener is non-blocking, so accepting continues until the backlog is empty.
        if (fd < 0)
            return;
        ++m_nAccepted;
        // Closed at once but still counted in m_nAccepted, so connection numbers skip it.
        if (m_options.close == Close::BeforeGreeting)
        {
            close(fd);
            continue;
        }
        int nOne = 1;
        // Disables Nagle's delay so each small scheduled write leaves promptly as its own segment.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
        auto pConn = std::make_unique<Connection>();
        pConn->nFd = fd;
        pConn->nNumber = m_nAccepted;
        const std::string& strGreeting = m_options.strGreeting;
        Clock::time_point last = i_now;
        switch (m_options.greeting)
        {
        case Greeting::Whole:
            Schedule(*pConn, i_now, strGreeting, false);
            break;
        case Greeting::Split:
            last = i_now + m_options.greetingDelay;
            // The cut is at half the length: the 28-byte kGreeting goes out as "welcome to use"
            // and then " vemo system\r\n".
            Schedule(*pConn, i_now, strGreeting.substr(0, strGreeting.size() / 2), false);
            Schedule(*pConn, last, strGreeting.substr(strGreeting.size() / 2), false);
            break;
        case Greeting::Late:
            last = i_now + m_options.greetingDelay;
            Schedule(*pConn, last, strGreeting, false);
            break;
        case Greeting::None:
            break;
        }
        if (m_options.close == Close::AfterGreeting)
            Schedule(*pConn, last, "", true);
        m_vecConns.push_back(std::move(pConn));
    }
}

void FakeFrontEnd::Schedule(Connection& io_conn, Clock::time_point i_due, const std::string& i_strBytes,
                            bool i_bClose)
{
    // upper_bound keeps pending in due order and puts a new entry after any with the same time, so
    // writes due together go out in the order asked.
    auto it = std::upper_bound(io_conn.pending.begin(), io_conn.pending.end(), i_due,
                               [](Clock::time_point t, const Pending& p) { return t < p.due; });
    io_conn.pending.insert(it, Pending{i_due, i_strBytes, i_bClose});
}

// Reads what is there; every completed line is recorded and answered by the script.
bool FakeFrontEnd::ReadFrom(Connection& io_conn, Clock::time_point i_now)
{
    char buf[65536];
    ssize_t n = recv(io_conn.nFd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    if (n == 0)
        return false;
    // Every byte is recorded, including those of lines not yet ended.
    m_strReceived.append(buf, static_cast<size_t>(n));
    io_conn.strLine.append(buf, static_cast<size_t>(n));
    size_t pos;
    while ((pos = io_conn.strLine.find('\n')) != std::string::npos)
    {
        std::string strText = io_conn.strLine.substr(0, pos);
        io_conn.strLine.erase(0, pos + 1);
        if (!strText.empty() && strText.back() == '\r')
            strText.pop_back();
        m_vecLines.push_back(Line{strText, i_now, io_conn.nNumber});
        auto it = m_mapScript.find(strText);
        // Lookup is by exact text after the "\r" is stripped; unscripted lines get m_vecOthers.
        const std::vector<Write>& writes = it != m_mapScript.end() ? it->second : m_vecOthers;
        for (const Write& w : writes)
            Schedule(io_conn, i_now + w.delay, w.strBytes, false);
    }
    m_cond.notify_all();
    return true;
}

// Starts the writes that are due, one send() each; false when the connection is to be closed.
bool FakeFrontEnd::SendDue(Connection& io_conn, Clock::time_point i_now)
{
    // A new write starts only when the previous one has fully left, so writes never interleave; a
    // partial send leaves strOut filled and POLLOUT finishes it.
    while (io_conn.strOut.empty() && !io_conn.pending.empty() && io_conn.pending.front().due <= i_now)
    {
        Pending next = std::move(io_conn.pending.front());
        io_conn.pending.erase(io_conn.pending.begin());
        // The close entry ends the connection; writes scheduled after it are dropped with the
        // connection.
        if (next.bClose)
            return false;
        io_conn.strOut = std::move(next.strBytes);
        if (!Flush(io_conn))
            return false;
    }
    return true;
}

bool FakeFrontEnd::Flush(Connection& io_conn)
{
    while (!io_conn.strOut.empty())
    {
        ssize_t n =
            send(io_conn.nFd, io_conn.strOut.data(), io_conn.strOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            io_conn.strOut.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno == EAGAIN;
    }
    return true;
}

void FakeFrontEnd::CloseConnection(Connection& io_conn)
{
    if (io_conn.nFd >= 0)
        close(io_conn.nFd);
    io_conn.nFd = -1;
    // Waiters on WaitOpen are woken by every close.
    m_cond.notify_all();
}

void FakeFrontEnd::Answer(const std::string& i_strLine, const std::vector<Write>& i_writes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier script for the same line; it applies to lines read after the call.
    m_mapScript[i_strLine] = i_writes;
}

void FakeFrontEnd::Answer(const std::string& i_strLine, const std::string& i_strBytes)
{
    Answer(i_strLine, std::vector<Write>{Write{Ms(0), i_strBytes}});
}

void FakeFrontEnd::AnswerOthers(const std::vector<Write>& i_writes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecOthers = i_writes;
}

void FakeFrontEnd::Push(const std::string& i_strBytes)
{
    RunInLoop(
        [this, &i_strBytes]
        {
            Clock::time_point now = Clock::now();
            for (auto& pConn : m_vecConns)
            {
                if (pConn->nFd < 0)
                    continue;
                // Queued behind writes already pending at the same time, and sent now unless an
                // earlier write is still in strOut.
                Schedule(*pConn, now, i_strBytes, false);
                if (!SendDue(*pConn, now))
                    CloseConnection(*pConn);
            }
        });
}

void FakeFrontEnd::SetRefuse(bool i_bRefuse)
{
    RunInLoop(
        [this, i_bRefuse]
        {
            m_options.bRefuse = i_bRefuse;
            if (i_bRefuse && m_nListenFd >= 0)
            {
                close(m_nListenFd);
                m_nListenFd = -1;
            }
            else if (!i_bRefuse && m_nListenFd < 0)
                Listen();
        });
}

void FakeFrontEnd::SetReading(bool i_bReading)
{
    RunInLoop([this, i_bReading] { m_options.bReading = i_bReading; });
}

void FakeFrontEnd::SetGreeting(Greeting i_greeting, Ms i_delay)
{
    RunInLoop(
        [this, i_greeting, i_delay]
        {
            m_options.greeting = i_greeting;
            // Read by Accept only, so open connections keep their greeting.
            m_options.greetingDelay = i_delay;
        });
}

void FakeFrontEnd::SetClose(Close i_close)
{
    RunInLoop([this, i_close] { m_options.close = i_close; });
}

void FakeFrontEnd::CloseAll()
{
    RunInLoop(
        [this]
        {
            for (auto& pConn : m_vecConns)
                CloseConnection(*pConn);
        });
}

std::string FakeFrontEnd::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strReceived;
}

std::vector<FakeFrontEnd::Line> FakeFrontEnd::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecLines;
}

int FakeFrontEnd::Accepted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nAccepted;
}

int FakeFrontEnd::OpenConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_vecConns.begin(), m_vecConns.end(),
                                          [](const std::unique_ptr<Connection>& p) { return p->nFd >= 0; }));
}

// The loop notifies on every received byte and closed connection; the bounded wait also polls.
bool FakeFrontEnd::WaitUntil(const std::function<bool()>& i_pred, Ms i_Timeout) const
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!i_pred())
    {
        if (Clock::now() >= deadline)
            return false;
        // Accept does not notify, so WaitAccepted sees a new connection through the 10 ms re-check
        // at the latest.
        m_cond.wait_until(lock, std::min(deadline, Clock::now() + Ms(10)));
    }
    return true;
}

bool FakeFrontEnd::WaitReceived(const std::string& i_strText, Ms i_Timeout) const
{
    return WaitUntil([&] { return m_strReceived.find(i_strText) != std::string::npos; }, i_Timeout);
}

bool FakeFrontEnd::WaitLines(size_t i_nCount, Ms i_Timeout) const
{
    return WaitUntil([&] { return m_vecLines.size() >= i_nCount; }, i_Timeout);
}

bool FakeFrontEnd::WaitAccepted(int i_nCount, Ms i_Timeout) const
{
    return WaitUntil([&] { return m_nAccepted >= i_nCount; }, i_Timeout);
}

bool FakeFrontEnd::WaitOpen(int i_nCount, Ms i_Timeout) const
{
    return WaitUntil(
        [&]
        {
            // Closed entries still in m_vecConns have nFd -1 and do not count; more open
            // connections than asked also fails.
            return std::count_if(m_vecConns.begin(), m_vecConns.end(),
                                 [](const std::unique_ptr<Connection>& p)
                                 { return p->nFd >= 0; }) == i_nCount;
        },
        i_Timeout);
}
} // namespace kxtest
