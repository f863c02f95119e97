// In the lab: the event monitor joins 226.2.0.0:10001 on eth1 and receives what the device side sends;
// the IGMP reporter's membership report, captured on the device side, is a valid IGMPv2 report.
#include "commeventmonitor.h"
#include "igmpreporter.h"
#include "ifaddr.h"

#include "EventContext.h"
#include "OS.h"
#include "OSThread.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "kxtest.h"
#include "tasktest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <mutex>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kxtest;

namespace
{
std::mutex g_mtxReceived;
std::vector<std::string> g_vecReceived;

// The callback gets the datagram and a zero byte after it.
void OnDatagram(char* i_pData, int i_s32Len)
{
    std::lock_guard<std::mutex> objLock(g_mtxReceived);
    g_vecReceived.push_back(std::string(i_pData, size_t(i_s32Len) + 1));
}

size_t ReceivedCount()
{
    std::lock_guard<std::mutex> objLock(g_mtxReceived);
    return g_vecReceived.size();
}

UInt16 Checksum(const unsigned char* i_p, size_t i_nLen)
{
    UInt32 u32Sum = 0;
    for (size_t i = 0; i + 1 < i_nLen; i += 2)
    {
        u32Sum += UInt32(i_p[i] << 8 | i_p[i + 1]);
    }
    while (u32Sum >> 16)
    {
        u32Sum = (u32Sum & 0xFFFF) + (u32Sum >> 16);
    }
    return UInt16(u32Sum);
}
} // namespace

TEST(CommEventMonitor, JoinsGroupOnEth1AndDeliversDatagrams)
{
    ASSERT_TRUE(InLab());
    StartLibrary();
    CCommEventMonitorTask* pMonitor = new CCommEventMonitorTask(&OnDatagram, "226.2.0.0", 10001);

    std::unique_ptr<Udp> pDevice;
    DeviceSide::Run([&] { pDevice.reset(new Udp()); });
    // The monitor joins shortly after it starts; until then the group is not delivered here.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            pDevice->SendTo("226.2.0.0", 10001, "video: on\r\n");
            return WaitFor([] { return ReceivedCount() > 0; }, Ms(100));
        },
        Ms(5000)));
    {
        std::lock_guard<std::mutex> objLock(g_mtxReceived);
        EXPECT_EQ(g_vecReceived[0], std::string("video: on\r\n\0", 12));
        g_vecReceived.clear();
    }
    // The largest datagram arrives whole, followed by a zero byte.
    std::string strLarge(4096, 'x');
    strLarge[0] = 'L';
    ASSERT_TRUE(pDevice->SendTo("226.2.0.0", 10001, strLarge));
    ASSERT_TRUE(pDevice->SendTo("226.2.0.0", 10001, "after"));
    ASSERT_TRUE(WaitFor([] { return ReceivedCount() >= 2; }, Ms(3000)));
    {
        std::lock_guard<std::mutex> objLock(g_mtxReceived);
        EXPECT_EQ(g_vecReceived[0], strLarge + std::string(1, '\0'));
        EXPECT_EQ(g_vecReceived[1], std::string("after\0", 6));
    }
    pMonitor->Kill();
    pDevice.reset();
}

TEST(IgmpReporter, MembershipReportSeenOnDeviceSide)
{
    ASSERT_TRUE(InLab());
    int nCapture = -1;
    DeviceSide::Run([&] { nCapture = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)); });
    ASSERT_GE(nCapture, 0);

    UInt32 u32Eth1 = GetIfAddr("eth1");
    ASSERT_EQ(u32Eth1, ntohl(inet_addr(ProgramAddr().c_str())));
    CIgmpReporter objReporter;
    objReporter.Init(u32Eth1, 0xE2020000); // 226.2.0.0
    ASSERT_TRUE(objReporter.IsOpen());
    objReporter.Send();

    unsigned char au8Packet[2048];
    ssize_t nLen = -1;
    for (int i = 0; i < 50; ++i)
    {
        struct pollfd stPoll = {nCapture, POLLIN, 0};
        ASSERT_EQ(poll(&stPoll, 1, 3000), 1) << "no report captured";
        nLen = recv(nCapture, au8Packet, sizeof(au8Packet), 0);
        if (nLen >= 21 && au8Packet[9] == 2 && au8Packet[20] == 0x16)
        {
            break; // the kernel's own IGMP traffic is of another type or carries options
        }
    }
    close(nCapture);
    ASSERT_EQ(nLen, 28);
    EXPECT_EQ(au8Packet[0], 0x45) << "IPv4 without options";
    EXPECT_EQ(au8Packet[2] << 8 | au8Packet[3], 28);
    EXPECT_EQ(au8Packet[8], 1) << "TTL";
    EXPECT_EQ(au8Packet[9], 2) << "IGMP";
    EXPECT_EQ(Checksum(au8Packet, 20), 0xFFFF) << "IP header checksum";
    EXPECT_EQ(Checksum(au8Packet + 20, 8), 0xFFFF) << "IGMP checksum";
    char szSrc[16], szDst[16], szGroup[16];
    inet_ntop(AF_INET, au8Packet + 12, szSrc, sizeof(szSrc));
    inet_ntop(AF_INET, au8Packet + 16, szDst, sizeof(szDst));
    inet_ntop(AF_INET, au8Packet + 24, szGroup, sizeof(szGroup));
    EXPECT_EQ(std::string(szSrc), ProgramAddr());
    EXPECT_STREQ(szDst, "226.2.0.0");
    EXPECT_EQ(au8Packet[21], 0) << "max response time";
    EXPECT_STREQ(szGroup, "226.2.0.0");
}

TEST(IgmpReporter, UnicastGroupPreparesNothing)
{
    CIgmpReporter objReporter;
    objReporter.Init(0x0A4D0001, 0x0A4D0002);
    EXPECT_FALSE(objReporter.IsOpen());
    objReporter.Send(); // nothing to send, no failure
}
