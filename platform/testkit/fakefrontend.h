// A stand-in for the Telnet front end in tests of its clients: it listens on 127.0.0.1, greets, records
// every byte it receives, answers request lines by script and can be told to refuse, close or stop reading.
#ifndef KXTEST_FAKEFRONTEND_H
#define KXTEST_FAKEFRONTEND_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest
{
class FakeFrontEnd
{
  public:
    using Ms = std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;

    static const char* const kGreeting; // "welcome to use vemo system\r\n"
    static const char* const kReplyEnd; // "\r\n\r\n"

    // How a new connection is greeted: in one write, in two writes `greetingDelay` apart (cut inside
    // the words), once `greetingDelay` has passed, or never.
    enum class Greeting
    {
        Whole,
        Split,
        Late,
        None
    };
    // Whether a new connection is closed by the front end, right after the accept or after the greeting.
    enum class Close
    {
        Never,
        BeforeGreeting,
        AfterGreeting
    };
    struct Options
    {
        uint16_t u16Port = 0; // 0: any free port (see Port())
        Greeting greeting = Greeting::Whole;
        Ms greetingDelay{200};
        Close close = Close::Never;
        bool bRefuse = false;  // start without listening: connects are refused
        bool bReading = true;  // false: received bytes stay unread in the socket
        int nRecvBufBytes = 0; // SO_RCVBUF of the connections (small to fill fast); 0 = the system's
        std::string strGreeting = kGreeting;
    };
    // One write back to the client, `delay` after the request line arrived. Each write is one send();
    // its bytes go out as given (frame replies with Reply()).
    struct Write
    {
        Ms delay{0};
        std::string strBytes;
    };
    // A request line as received: without its "\n" and a "\r" before it.
    struct Line
    {
        std::string strText;
        Clock::time_point at;
        int nConnection; // 1 for the first connection accepted, 2 for the next, ...
    };

    FakeFrontEnd() : FakeFrontEnd(Options()) {}
    explicit FakeFrontEnd(const Options& i_options);
    ~FakeFrontEnd();
    FakeFrontEnd(const FakeFrontEnd&) = delete;
    FakeFrontEnd& operator=(const FakeFrontEnd&) = delete;

    bool Ok() const { return m_bOk; } // the port was bound and the server thread runs
    uint16_t Port() const { return m_u16Port; }
    // A reply as the front end frames it: the text, then "\r\n\r\n".
    static std::string Reply(const std::string& i_strText);

    // ---- Script: what each request line gets back (lines without a script get i_writes of AnswerOthers,
    // by default nothing).
    void Answer(const std::string& i_strLine, const std::vector<Write>& i_writes);
    void Answer(const std::string& i_strLine, const std::string& i_strBytes); // one write, at once
    void AnswerOthers(const std::vector<Write>& i_writes);

    // ---- Behaviour, changed while running; each takes effect before the call returns.
    void Push(const std::string& i_strBytes); // unasked bytes (events) to every open connection now
    void SetRefuse(bool i_bRefuse);           // stop or resume listening on the same port
    void SetReading(bool i_bReading);
    void SetGreeting(Greeting i_greeting, Ms i_delay = Ms(200)); // for connections accepted later
    void SetClose(Close i_close);                                // for connections accepted later
    void CloseAll();                                             // closes the open connections

    // ---- What happened.
    std::string Received() const; // every byte received, all connections in order of arrival
    std::vector<Line> Lines() const;
    int Accepted() const;        // connections accepted so far
    int OpenConnections() const; // accepted and not yet closed by either side
    bool WaitReceived(const std::string& i_strText, Ms i_Timeout) const; // Received() contains it
    bool WaitLines(size_t i_nCount, Ms i_Timeout) const;
    bool WaitAccepted(int i_nCount, Ms i_Timeout) const;
    bool WaitOpen(int i_nCount, Ms i_Timeout) const; // exactly i_nCount connections open

  private:
    struct Pending
    {
        Clock::time_point due;
        std::string strBytes;
        bool bClose = false;
    };
    struct Connection
    {
        int nFd = -1;
        int nNumber = 0;
        std::string strLine;          // bytes of a line not yet ended
        std::string strOut;           // bytes of a write the socket did not take yet
        std::vector<Pending> pending; // in due order
    };

    bool Listen();
    void Loop();
    void RunInLoop(const std::function<void()>& i_fn);
    void Wake();
    bool WaitUntil(const std::function<bool()>& i_pred, Ms i_Timeout) const;
    void Accept(Clock::time_point i_now);
    void Schedule(Connection& io_conn, Clock::time_point i_due, const std::string& i_strBytes, bool i_bClose);
    bool ReadFrom(Connection& io_conn, Clock::time_point i_now);
    bool SendDue(Connection& io_conn, Clock::time_point i_now);
    bool Flush(Connection& io_conn);
    void CloseConnection(Connection& io_conn);

    Options m_options;
    uint16_t m_u16Port = 0;
    bool m_bOk = false;
    int m_nListenFd = -1;
    int m_nWakeFd = -1;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_bStop = false;
    std::vector<std::function<void()>> m_vecCalls;
    uint64_t m_u64CallsAsked = 0;
    uint64_t m_u64CallsDone = 0;
    std::map<std::string, std::vector<Write>> m_mapScript;
    std::vector<Write> m_vecOthers;
    std::vector<std::unique_ptr<Connection>> m_vecConns;
    std::string m_strReceived;
    std::vector<Line> m_vecLines;
    int m_nAccepted = 0;
    std::thread m_thread;
};
} // namespace kxtest

#endif
