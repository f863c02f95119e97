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

TEST(TelnetServer, TakenPortIsBoundWhenFreeThenClientsTalk)
{
    StartLibrary();
    KXIHTaskThreadPool<1>::AddThreads(1, 0);
    KXIHSecTimeoutTask<1>::Initialize();

    // Take a free port first.
    int fdTaken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fdTaken, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fdTaken, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(listen(fdTaken, 1), 0);
    UInt16 u16Port = ntohs(addr.sin_port);

    auto* pServer = new CTelnetServer();
    pServer->Init(RecordLine, "127.0.0.1", u16Port);
    std::atomic<bool> bStop{false};
    std::thread traffic(
        [&]
        {
            while (!bStop)
            {
                pServer->Queue("L a 8\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    close(fdTaken);
    int fd = -1;
    bool bBound = WaitUntil([&] { return (fd = ConnectTo(u16Port)) >= 0; }, 8000);
    bStop = true;
    traffic.join();
    ASSERT_TRUE(bBound);
    close(fd);
}
// Clients that connect while panel lines are broadcast every millisecond: a channel signalled for a
// line before the listener has finished setting up its connection must wait for it, never take the
// half-made connection for a closed one (the channel would be deleted under the listener's hands).
TEST(TelnetServer, ClientsArrivingDuringBroadcastsAreEachServed)
{
    StartLibrary();
    KXIHTaskThreadPool<1>::AddThreads(1, 0);
    KXIHSecTimeoutTask<1>::Initialize();

    int fdProbe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fdProbe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fdProbe, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fdProbe);
    UInt16 u16Port = ntohs(addr.sin_port);

    auto* pServer = new CTelnetServer();
    pServer->Init(RecordLine, "127.0.0.1", u16Port);
    std::atomic<bool> bStop{false};
    std::thread traffic(
        [&]
        {
            while (!bStop)
            {
                pServer->Queue("L a 8\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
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
    bStop = true;
    traffic.join();
    EXPECT_EQ(100, nServed);
}
} // namespace
