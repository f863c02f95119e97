// A scripted stand-in for the Quillon Control Server's control API: answers each command line with one
// envelope line, pushes NOTIFICATION lines between answers, records what it receives, injects faults.
#include "fakequillon.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest
{
namespace
{
using Clock = std::chrono::steady_clock;

// Adds O_NONBLOCK to the descriptor's existing flags, so the recv, send, accept4 and pipe reads in
// the loop return EAGAIN instead of blocking while m_mtx is held.
void SetNonBlocking(int i_nFd)
{
    int nFlags = fcntl(i_nFd, F_GETFL, 0);
    fcntl(i_nFd, F_SETFL, nFlags | O_NONBLOCK);
}
} // namespace

FakeQuillon::FakeQuillon() : FakeQuillon(Options()) {}

FakeQuillon::FakeQuillon(const Options& i_options) : m_options(i_options) {}

// The stop flag is set under the lock and then the wake pipe is written, so a loop sleeping in
// poll sees it at once instead of after its timeout; the thread is joined before any descriptor is
// closed, so the loop is never left polling a closed one.
FakeQuillon::~FakeQuillon()
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bStop = true;
    }
    Wake();
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    CloseClientLocked();
    if (m_nListenFd >= 0)
    {
        close(m_nListenFd);
    }
    // An end is still -1 when Start failed at pipe().
    for (int nFd : m_anWakePipe)
    {
        if (nFd >= 0)
        {
            close(nFd);
        }
    }
}

// Binds and listens on a TCP socket; it runs before the thread exists (Start) or under m_mtx
// (RestartListener). A port already learned is bound again, so a restart keeps the port: options
// port 0 bound as 41234 stays 41234.
bool FakeQuillon::Listen()
{
    int nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
    {
        return false;
    }
    int nOne = 1;
    // Lets a restarted listener bind the port while earlier connections still linger in TIME_WAIT.
    setsockopt(nFd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    if (m_options.nRcvBuf > 0)
    {
        // Set on the listening socket so accepted connections start with this buffer size; a small
        // one lets a test fill the client's sending side quickly.
        setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &m_options.nRcvBuf, sizeof(m_options.nRcvBuf));
    }
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(m_u16Port != 0 ? m_u16Port : m_options.u16Port);
    inet_pton(AF_INET, m_options.strAddr.c_str(), &stAddr.sin_addr);
    if (bind(nFd, (sockaddr*)&stAddr, sizeof(stAddr)) != 0 || listen(nFd, 4) != 0)
    {
        std::fprintf(stderr, "FakeQuillon: cannot listen on %s:%u: %s\n", m_options.strAddr.c_str(),
                     (unsigned)ntohs(stAddr.sin_port), std::strerror(errno));
        close(nFd);
        return false;
    }
    socklen_t len = sizeof(stAddr);
    // Reads back the port the kernel picked when port 0 was asked for, so Port() reports the real
    // one.
    getsockname(nFd, (sockaddr*)&stAddr, &len);
    m_u16Port = ntohs(stAddr.sin_port);
    SetNonBlocking(nFd);
    m_nListenFd = nFd;
    return true;
}

// The wake pipe is made before the listener and the thread because both Wake and the loop's poll
// use it; on a false return no thread runs.
bool FakeQuillon::Start()
{
    if (pipe(m_anWakePipe) != 0)
    {
        return false;
    }
    SetNonBlocking(m_anWakePipe[0]);
    SetNonBlocking(m_anWakePipe[1]);
    if (!Listen())
    {
        return false;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

// One byte makes the loop's poll return; when the nonblocking pipe is full the write just fails,
// which is harmless since an unread byte already wakes the loop.
void FakeQuillon::Wake()
{
    if (m_anWakePipe[1] >= 0)
    {
        char c = 1;
        ssize_t n = write(m_anWakePipe[1], &c, 1);
        (void)n;
    }
}

// Each pass builds the poll set under m_mtx, polls without the lock so test threads can script and
// observe meanwhile, then retakes the lock to accept, read and write.
void FakeQuillon::Loop()
{
    for (;;)
    {
        pollfd aPfd[3];
        int nCount = 0;
        int nTimeout = 50;
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            if (m_bStop)
            {
                return;
            }
            aPfd[nCount++] = pollfd{m_anWakePipe[0], POLLIN, 0};
            // The listener is polled only while no client is connected, so a second client waits
            // in the backlog until the first connection closes.
            if (m_nClientFd < 0 && m_nListenFd >= 0)
            {
                aPfd[nCount++] = pollfd{m_nListenFd, POLLIN, 0};
            }
            if (m_nClientFd >= 0)
            {
                // With reading stopped, POLLIN is left out and incoming bytes pile up in kernel
                // buffers, which is how back pressure on the client is produced.
                short nEvents = m_bStopReading ? 0 : POLLIN;
                bool bPending = !m_strCurrent.empty() || !m_dqPushes.empty() || !m_dqAnswers.empty();
                // POLLOUT is asked for only with something to write; otherwise a writable socket
                // would make every poll return at once.
                if (bPending)
                {
                    nEvents |= POLLOUT;
                    nTimeout = 2; // delayed answers and split pieces are timed by the loop
                }
                aPfd[nCount++] = pollfd{m_nClientFd, nEvents, 0};
            }
        }
        // The result is not examined: every step below is tried anyway and each is nonblocking, so
        // a timeout or EINTR just costs one idle pass.
        poll(aPfd, nCount, nTimeout);
        char szDrain[64];
        // Drains all wake bytes so the next poll does not return at once on stale ones.
        while (read(m_anWakePipe[0], szDrain, sizeof(szDrain)) > 0)
        {
        }
        std::lock_guard<std::mutex> lock(m_mtx);
        if (m_bStop)
        {
            return;
        }
        if (m_nClientFd < 0 && m_nListenFd >= 0)
        {
            // Tried without checking revents; with no client waiting the nonblocking listener
            // fails with EAGAIN and nothing changes.
            int nFd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (nFd >= 0)
            {
                SetNonBlocking(nFd);
                m_nClientFd = nFd;
                // Connection n gets slots at index n-1 of the per-connection records, as LinesOf
                // and BytesOf read them; the armed CloseAfterAnswers count moves to this
                // connection and is disarmed, so it applies once.
                ++m_nConnections;
                m_vecLinesByConn.emplace_back();
                m_vecBytesByConn.emplace_back();
                m_strInput.clear();
                m_nAnswersLeft = m_nCloseAfter;
                m_nCloseAfter = -1;
                m_cond.notify_all();
            }
        }
        if (m_nClientFd >= 0 && !m_bStopReading)
        {
            // Reading is attempted on every pass, not only after POLLIN; EAGAIN ends it at once.
            OnReadable();
        }
        if (m_nClientFd >= 0)
        {
            WriteSome();
        }
    }
}

// Reads until EAGAIN, then cuts the buffer at each CR LF; a partial line waits for more bytes,
// e.g. "a\r\nb" handles "a" and keeps "b".
void FakeQuillon::OnReadable()
{
    char szBuf[65536];
    bool bClosed = false;
    for (;;)
    {
        ssize_t n = recv(m_nClientFd, szBuf, sizeof(szBuf), 0);
        if (n > 0)
        {
            if (m_options.bRecord)
            {
                m_vecBytesByConn.back().append(szBuf, size_t(n));
            }
            m_strInput.append(szBuf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero is the peer's orderly close; any error other than EAGAIN ends the connection as
        // well.
        bClosed = n == 0 || errno != EAGAIN;
        break;
    }
    const Clock::time_point now = Clock::now(); // the lines of one read arrived together
    size_t uPos = 0;
    for (;;)
    {
        size_t uEnd = m_strInput.find("\r\n", uPos);
        if (uEnd == std::string::npos)
        {
            break;
        }
        std::string strLine = m_strInput.substr(uPos, uEnd - uPos);
        uPos = uEnd + 2;
        // A bare CR LF is counted but neither recorded nor answered.
        if (strLine.empty())
        {
            ++m_nEmptyLines;
        }
        else
        {
            OnLine(strLine, now);
        }
    }
    // Consumed lines are erased once after the loop, so a burst of many lines is not shifted again
    // per line.
    m_strInput.erase(0, uPos);
    if (bClosed)
    {
        // Lines completed before the close were recorded above, but CloseClientLocked drops the
        // answers they queued.
        CloseClientLocked();
    }
    m_cond.notify_all();
}

// m_uLineCount counts every non-empty line, recorded or not.
void FakeQuillon::OnLine(const std::string& i_strLine, Clock::time_point i_now)
{
    ++m_uLineCount;
    if (m_options.bRecord)
    {
        m_vecLines.push_back(i_strLine);
        if (!m_vecLinesByConn.empty())
        {
            m_vecLinesByConn.back().push_back(i_strLine);
        }
    }
    // With the CloseAfterAnswers budget spent the line is still recorded but queues nothing;
    // WriteSome closes once the answer queue is empty.
    if (m_nAnswersLeft == 0)
    {
        return; // the connection is about to be closed
    }
    static const std::string s_strList = Success("{\"devices\":[]}");
    static const std::string s_strSuccess = Success();
    const std::string* pAnswer = i_strLine == "get ALL list" ? &s_strList : &s_strSuccess;
    Ms delay(0);
    // Rules are tried in the order added and the first match with uses left wins; -1 never counts
    // down, 0 means spent, so a limited rule shadows later ones until used up.
    for (Rule& rule : m_vecRules)
    {
        // A prefix rule compares only the first strRequest.size() characters, e.g. rule "get "
        // matches "get ALL list".
        bool bMatch = rule.bPrefix ? i_strLine.compare(0, rule.strRequest.size(), rule.strRequest) == 0
                                   : i_strLine == rule.strRequest;
        if (!bMatch || rule.nTimes == 0)
        {
            continue;
        }
        if (rule.nTimes > 0)
        {
            --rule.nTimes;
        }
        pAnswer = &rule.strAnswer;
        delay = rule.delay;
        break;
    }
    // An empty answer (NoAnswer) queues nothing, yet the line still uses one of the
    // CloseAfterAnswers budget below.
    if (!pAnswer->empty())
    {
        Clock::time_point due = i_now + delay;
        if (!m_dqAnswers.empty() && m_dqAnswers.back().due >= due && m_uSplit == 0)
        {
            // Due with the answer before it: written together with it anyway.
            m_dqAnswers.back().strBytes += *pAnswer;
            m_dqAnswers.back().strBytes += "\r\n";
        }
        else
        {
            // With split writes on, e.g. an answer delayed 200 ms followed by an immediate one:
            // the second is queued due at the first's time, so it cannot overtake it.
            if (!m_dqAnswers.empty() && m_dqAnswers.back().due > due)
            {
                due = m_dqAnswers.back().due; // answers keep the order of the commands
            }
            m_dqAnswers.push_back(Out{*pAnswer + "\r\n", due});
        }
    }
    // -1 means no limit; e.g. CloseAfterAnswers(2) lets two lines through and closes once their
    // answers are written.
    if (m_nAnswersLeft > 0)
    {
        --m_nAnswersLeft;
    }
}

// Pushes go first, then due answers; it returns when nothing is ready, the socket would block, or
// after one piece in split mode. An item already begun in m_strCurrent is finished before anything
// else starts, so a push never lands inside an answer.
void FakeQuillon::WriteSome()
{
    for (;;)
    {
        if (m_strCurrent.empty())
        {
            if (!m_dqPushes.empty())
            {
                m_strCurrent = m_dqPushes.front();
                m_dqPushes.pop_front();
            }
            else if (!m_dqAnswers.empty() && m_dqAnswers.front().due <= Clock::now())
            {
                // Whole answers that are due go out together (unless writes are split).
                do
                {
                    m_strCurrent += m_dqAnswers.front().strBytes;
                    m_dqAnswers.pop_front();
                } while (m_uSplit == 0 && !m_dqAnswers.empty() && m_dqAnswers.front().due <= Clock::now());
            }
            else
            {
                // The CloseAfterAnswers close waits until every queued answer, delayed ones
                // included, has been written.
                if (m_nAnswersLeft == 0 && m_dqAnswers.empty())
                {
                    CloseClientLocked();
                }
                return;
            }
        }
        size_t uLen = m_strCurrent.size();
        // With split 5, a 12-byte item goes out as 5, 5 and 2 bytes over three passes, roughly 2
        // ms apart by the short poll timeout.
        if (m_uSplit > 0 && uLen > m_uSplit)
        {
            uLen = m_uSplit;
        }
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE
        // in the test process.
        ssize_t n = send(m_nClientFd, m_strCurrent.data(), uLen, MSG_NOSIGNAL);
        if (n < 0)
        {
            // On EAGAIN the unsent rest stays in m_strCurrent for the next POLLOUT; other errors
            // drop the client.
            if (errno != EAGAIN && errno != EINTR)
            {
                CloseClientLocked();
            }
            return;
        }
        m_strCurrent.erase(0, size_t(n));
        if (m_uSplit > 0)
        {
            return; // the next piece in a later pass, as a segment of its own
        }
    }
}

// Callers hold m_mtx. Queued output and partial input are dropped so nothing carries into the next
// connection and the budget returns to -1; recorded lines, bytes and counters are kept.
void FakeQuillon::CloseClientLocked()
{
    if (m_nClientFd >= 0)
    {
        close(m_nClientFd);
        m_nClientFd = -1;
    }
    m_dqAnswers.clear();
    m_dqPushes.clear();
    m_strCurrent.clear();
    m_strInput.clear();
    m_nAnswersLeft = -1;
    m_cond.notify_all();
}

// Rules are appended, so a new rule never overrides an earlier one matching the same line.
void FakeQuillon::Answer(const std::string& i_strRequest, const std::string& i_strAnswer, Ms i_Delay,
                         bool i_bPrefix, int i_nTimes)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_vecRules.push_back(Rule{i_strRequest, i_strAnswer, i_Delay, i_bPrefix, i_nTimes});
}

void FakeQuillon::NoAnswer(const std::string& i_strRequest, bool i_bPrefix, int i_nTimes)
{
    Answer(i_strRequest, std::string(), Ms(0), i_bPrefix, i_nTimes);
}

// Affects only the next accepted connection; with 0 that connection gets no answers and is closed
// on its first write pass.
void FakeQuillon::CloseAfterAnswers(int i_nAnswers)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_nCloseAfter = i_nAnswers;
}

// Plain concatenation without escaping: status is quoted here, while request id, result and error
// must already be JSON text such as "null".
std::string FakeQuillon::Envelope(const std::string& i_strStatus, const std::string& i_strRequestId,
                                  const std::string& i_strResult, const std::string& i_strError)
{
    return "{\"status\":\"" + i_strStatus + "\",\"request_id\":" + i_strRequestId +
           ",\"result\":" + i_strResult + ",\"error\":" + i_strError + "}";
}

std::string FakeQuillon::Success(const std::string& i_strResult)
{
    return Envelope("SUCCESS", "null", i_strResult);
}

// E.g. Event("", 3, "X") gives device_id null, event_id 3, timestamp 0 and request_id null.
std::string FakeQuillon::Event(const std::string& i_strDeviceId, int i_nEventId, const std::string& i_strType,
                               long long i_llTimestamp, long long i_llRequestId)
{
    return "{\"device_id\":" + (i_strDeviceId.empty() ? std::string("null") : "\"" + i_strDeviceId + "\"") +
           ",\"event_id\":" + std::to_string(i_nEventId) + ",\"event_type\":\"" + i_strType +
           "\",\"timestamp\":" + std::to_string(i_llTimestamp) +
           ",\"request_id\":" + (i_llRequestId < 0 ? std::string("null") : std::to_string(i_llRequestId)) +
           "}";
}

// Events are joined with commas; an empty list gives "events":[].
std::string FakeQuillon::Notification(const std::vector<std::string>& i_vecEvents)
{
    std::string strEvents;
    for (const std::string& strEvent : i_vecEvents)
    {
        strEvents += (strEvents.empty() ? "" : ",") + strEvent;
    }
    return Envelope("NOTIFICATION", "null", "{\"events\":[" + strEvents + "]}");
}

bool FakeQuillon::PushNotification(const std::vector<std::string>& i_vecEvents)
{
    return SendRaw(Notification(i_vecEvents) + "\r\n");
}

// Bytes are queued as given, with no CR LF added, so partial or malformed lines can be sent; the
// wake sends them without waiting out the 50 ms poll.
bool FakeQuillon::SendRaw(const std::string& i_strBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (m_nClientFd < 0)
        {
            return false;
        }
        m_dqPushes.push_back(i_strBytes);
    }
    Wake();
    return true;
}

std::vector<std::string> FakeQuillon::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecLines;
}

// Connections count from 1; an out-of-range number gives an empty list, as does any connection
// while recording is off.
std::vector<std::string> FakeQuillon::LinesOf(int i_nConnection) const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (i_nConnection < 1 || size_t(i_nConnection) > m_vecLinesByConn.size())
    {
        return {};
    }
    return m_vecLinesByConn[size_t(i_nConnection) - 1];
}

std::string FakeQuillon::BytesOf(int i_nConnection) const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (i_nConnection < 1 || size_t(i_nConnection) > m_vecBytesByConn.size())
    {
        return {};
    }
    return m_vecBytesByConn[size_t(i_nConnection) - 1];
}

int FakeQuillon::EmptyLines() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nEmptyLines;
}

int FakeQuillon::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nConnections;
}

bool FakeQuillon::Connected() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nClientFd >= 0;
}

// Counts since the last ClearLines; a count already reached returns true at once.
bool FakeQuillon::WaitLineCount(size_t i_uCount, Ms i_Timeout) const
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cond.wait_for(lock, KitWait(i_Timeout).Timeout(), [&] { return m_uLineCount >= i_uCount; });
}

// Rescans from i_uFrom on each wake; the index is stored only on success and refers to Lines(),
// which ClearLines restarts.
bool FakeQuillon::WaitLine(const std::string& i_strLine, Ms i_Timeout, size_t i_uFrom,
                           size_t* o_puIndex) const
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cond.wait_for(lock, KitWait(i_Timeout).Timeout(),
                           [&]
                           {
                               for (size_t i = i_uFrom; i < m_vecLines.size(); ++i)
                               {
                                   if (m_vecLines[i] == i_strLine)
                                   {
                                       if (o_puIndex != nullptr)
                                       {
                                           *o_puIndex = i;
                                       }
                                       return true;
                                   }
                               }
                               return false;
                           });
}

bool FakeQuillon::WaitConnections(int i_nCount, Ms i_Timeout) const
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cond.wait_for(lock, KitWait(i_Timeout).Timeout(), [&] { return m_nConnections >= i_nCount; });
}

// The line count restarts at zero, so WaitLineCount counts from here; per-connection lines,
// empty-line and connection counts are left alone.
void FakeQuillon::ClearLines()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_vecLines.clear();
    m_uLineCount = 0;
}

// Nonzero also stops due answers from being merged into one item, so each answer is split on its
// own.
void FakeQuillon::SplitWrites(size_t i_uBytes)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_uSplit = i_uBytes;
}

// The wake rebuilds the poll set with or without POLLIN at once.
void FakeQuillon::StopReading(bool i_bStop)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bStopReading = i_bStop;
    }
    Wake();
}

// The listener stays open, so the client may reconnect on the next pass.
void FakeQuillon::CloseClient()
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        CloseClientLocked();
    }
    Wake();
}

// Until RestartListener, connection attempts are refused; the learned port is kept for that
// restart.
void FakeQuillon::StopListener()
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        CloseClientLocked();
        if (m_nListenFd >= 0)
        {
            close(m_nListenFd);
            m_nListenFd = -1;
        }
    }
    Wake();
}

// Returns true without rebinding while the listener is still open.
bool FakeQuillon::RestartListener()
{
    bool bOk;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        bOk = m_nListenFd >= 0 || Listen();
    }
    Wake();
    return bOk;
}
} // namespace kxtest
