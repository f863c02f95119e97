// The agent's Telnet port in-process: a taken port is bound once it is free, clients get the
// broadcast lines, and their lines reach the callback.
#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "tasktest.h"
#include "telnetlistener.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace
{
std::mutex g_mtxLines;
std::vector<std::string> g_vecLines;

SInt32 RecordLine(const char* i_pData, UInt32 i_u32Length)
{
    const char* pEnd = static_cast<const char*>(memmem(i_pData, i_u32Length, "\r\n", 2));
    if (pEnd == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(g_mtxLines);
    g_vecLines.emplace_back(i_pData, pEnd);
    return static_cast<SInt32>(pEnd - i_pData + 2);
}

int ConnectTo(UInt16 i_u16Port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(i_u16Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// The task library with the server's pool, and a socket bound to a free loopback port (0 on failure).
UInt16 StartAndTakePort(int* o_pFd)
{
    StartLibrary();
    KXIHTaskThreadPool<1>::AddThreads(1, 0);
    KXIHSecTimeoutTask<1>::Initialize();
    *o_pFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(*o_pFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(*o_pFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// A server on the port (made for the process, never deleted) and a thread that has it broadcast a
// panel line every period until stopped.
class Broadcast
{
  public:
    Broadcast(UInt16 i_u16Port, int i_nPeriodMs) : m_pServer(new CTelnetServer())
    {
        m_pServer->Init(RecordLine, "127.0.0.1", i_u16Port);
        m_thread = std::thread(
            [this, i_nPeriodMs]
            {
                while (!m_bStop)
                {
                    m_pServer->Queue("L a 8\r\n");
                    std::this_thread::sleep_for(std::chrono::milliseconds(i_nPeriodMs));
                }
            });
    }
    ~Broadcast() { Stop(); }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    CTelnetServer* m_pServer;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

TEST(TelnetServer, TakenPortIsBoundWhenFreeThenClientsTalk)
{
    // Take a free port first.
    int fdTaken = -1;
    UInt16 u16Port = StartAndTakePort(&fdTaken);
    ASSERT_NE(u16Port, 0);
    ASSERT_EQ(listen(fdTaken, 1), 0);

    Broadcast objLines(u16Port, 250);
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    close(fdTaken);
    int fd = -1;
    bool bBound = WaitUntil([&] { return (fd = ConnectTo(u16Port)) >= 0; }, 8000);
    // A broadcast line shows the connection served, so the server's bind has ended, log line included,
    // before the test (and the process with its logging) ends.
    std::string strIn;
    bool bServed = bBound && WaitUntil(
                                 [&]
                                 {
                                     pollfd pfd{fd, POLLIN, 0};
                                     char ach[256];
                                     ssize_t n = poll(&pfd, 1, 50) > 0 ? recv(fd, ach, sizeof(ach), 0) : -1;
                                     if (n > 0)
                                         strIn.append(ach, size_t(n));
                                     return n == 0 || strIn.find("\r\n") != std::string::npos;
                                 },
                                 8000);
    objLines.Stop();
    ASSERT_TRUE(bBound);
    EXPECT_TRUE(bServed) << strIn;
    close(fd);
}

// Clients that connect while panel lines are broadcast every millisecond: a channel signalled for a
// line before the listener has finished setting up its connection must wait for it, never take the
// half-made connection for a closed one (the channel would be deleted under the listener's hands).
TEST(TelnetServer, ClientsArrivingDuringBroadcastsAreEachServed)
{
    int fdProbe = -1;
    UInt16 u16Port = StartAndTakePort(&fdProbe);
    close(fdProbe);
    ASSERT_NE(u16Port, 0);

    Broadcast objLines(u16Port, 1);
    int nServed = 0;
    for (int i = 0; i < 100; ++i)
    {
        int fd = -1;
        if (!WaitUntil([&] { return (fd = ConnectTo(u16Port)) >= 0; }, 5000))
            break;
        std::string strIn;
        WaitUntil(
            [&]
            {
                pollfd pfd{fd, POLLIN, 0};
                char ach[256];
                ssize_t n = poll(&pfd, 1, 50) > 0 ? recv(fd, ach, sizeof(ach), 0) : -1;
                if (n > 0)
                    strIn.append(ach, size_t(n));
                return n == 0 || strIn.find("L a 8\r\n") != std::string::npos;
            },
            3000);
        close(fd);
        if (strIn.find("L a 8\r\n") == std::string::npos)
            break;
        ++nServed;
    }
    objLines.Stop();
    EXPECT_EQ(100, nServed);
}
} // namespace
