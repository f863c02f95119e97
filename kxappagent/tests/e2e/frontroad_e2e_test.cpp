// The agent's command through the real Telnet front end (telnetfront) to a recording control API on
// 127.0.0.1:37000: the code 123456 reaches the API as the request "matrix set IN-456 OUT-123".
#include "agentlab.h"

#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace agentlab;

namespace
{
// Records the command text of every request frame and answers "reply to <command>".
class RecordingApi
{
  public:
    // The listener binds only loopback port 37000, and SO_REUSEADDR lets a port still in TIME_WAIT
    // from an earlier run be bound again. If bind or listen fails, m_bOk is false, and the thread
    // starts all the same.
    RecordingApi()
    {
        m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int nOne = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(37000);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bOk = bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                listen(m_nListen, 4) == 0;
        m_thread = std::thread([this] { Loop(); });
    }
    // The loop checks m_bStop at least once per 50 ms poll timeout, so join returns soon after.
    // The listen socket is closed only after the thread ends, so Loop never polls a closed
    // descriptor.
    ~RecordingApi()
    {
        m_bStop = true;
        m_thread.join();
        close(m_nListen);
    }
    bool Ok() const { return m_bOk; }
    // Returns a copy taken under the mutex, so the test thread can read while Loop appends.
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_vecCommands;
    }

  private:
    // Serves one connection at a time. While none is open it polls the listen socket and accepts.
    // Once one is open it polls only that connection, so a second client waits in the backlog
    // until the first closes.
    void Loop()
    {
        int nConn = -1;
        std::string strBuf;
        while (!m_bStop)
        {
            pollfd pfd{nConn >= 0 ? nConn : m_nListen, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0)
                continue;
            if (nConn < 0)
            {
                nConn = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char buf[4096];
            ssize_t n = recv(nConn, buf, sizeof(buf), 0);
            if (n <= 0)
            {
                // Clearing strBuf keeps an unfinished frame from one connection from joining the
                // next connection's bytes.
                close(nConn);
                nConn = -1;
                strBuf.clear();
                continue;
            }
            // Bytes accumulate across recv calls, so a request frame split over several reads is
            // handled once DecodeFrame can yield it.
            strBuf.append(buf, static_cast<size_t>(n));
            ApiFrame req;
            while (DecodeFrame(&strBuf, &req))
            {
                std::string strCmd = req.Item(0x2001);
                {
                    std::lock_guard<std::mutex> lock(m_mtx);
                    m_vecCommands.push_back(strCmd);
                }
                ApiFrame rsp;
                // Items 0x2002 to 0x2004 are echoed from the request, and 0x2001 and 0x2006 both
                // carry "reply to <command>".
                rsp.items = {{0x2001, "reply to " + strCmd},
                             {0x2002, req.Item(0x2002)},
                             {0x2003, req.Item(0x2003)},
                             {0x2004, req.Item(0x2004)},
                             {0x2005, "2"},
                             {0x2006, "reply to " + strCmd}};
                std::string strOut = EncodeFrame(rsp);
                // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE
                // that would end the test process. The result is ignored.
                send(nConn, strOut.data(), strOut.size(), MSG_NOSIGNAL);
            }
        }
        if (nConn >= 0)
            close(nConn);
    }

    int m_nListen = -1;
    bool m_bOk = false;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtx;
    std::vector<std::string> m_vecCommands;
    std::thread m_thread;
};

// The API listens before telnetfront starts. The code 123456 lights a:1 to f:6, and pressing "11"
// sends it.
TEST_F(AgentTest, CodeReachesTheApiThroughTheFrontEnd)
{
    RecordingApi api;
    ASSERT_TRUE(api.Ok());
    std::unique_ptr<Process> front = Start({ProgramPath("telnetfront")});
    ASSERT_NE(front, nullptr);
    StartAgent();
    WaitLocked();
    Unlock();
    Type("123456");
    ASSERT_TRUE(WaitLights("a:1 b:2 c:3 d:4 e:5 f:6", Ms(3000))) << m_panel->LightsText();
    m_panel->Press("11");
    // EXPECT rather than ASSERT lets the size check below report how many commands arrived.
    EXPECT_TRUE(WaitFor([&] { return !api.Commands().empty(); }, Ms(5000)));
    std::vector<std::string> vecCommands = api.Commands();
    // Exactly one: a repeated send of the same code fails here.
    ASSERT_EQ(vecCommands.size(), 1u);
    EXPECT_EQ(vecCommands[0], "matrix set IN-456 OUT-123");
    EXPECT_TRUE(WaitLights("a:B1 b:B2 c:B3 d:B4 e:B5 f:B6", Ms(2000))) << m_panel->LightsText();
}
} // namespace
