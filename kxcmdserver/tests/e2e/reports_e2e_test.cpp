// kxcmdserver in the lab: what it writes to castorserver's report channel on 127.0.0.1:7070 (device-list
// pushes after changes of the device map, rate-limited; the devices' feedback relayed byte for byte),
// "restartmulticast" on 127.0.0.1:7844 and the IGMP membership reports of the feedback group.
#include "kxcmdlab.h"
#include "reportmsg.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
typedef std::chrono::steady_clock Clock;

uint32_t Be32(const std::string& i_str, size_t i_nOffset)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(i_str.data()) + i_nOffset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The serial feedback a device sends: name, content type, content (message version 1).
std::string SerialFeedback(const std::string& i_strDevice, const std::string& i_strContent)
{
    return SerialReport(i_strDevice, 0, i_strContent, 1);
}

// The device-list text of a push; "" when the datagram is not a well-formed device-list message.
std::string DeviceListText(const std::string& i_strMsg)
{
    if (i_strMsg.size() < 28 || Be32(i_strMsg, 0) != i_strMsg.size() || Be32(i_strMsg, 4) != 0x1A01 ||
        Be32(i_strMsg, 8) != 0 || Be32(i_strMsg, 12) != 0 || Be32(i_strMsg, 16) != 0 ||
        Be32(i_strMsg, 20) != 0 || Be32(i_strMsg, 24) != i_strMsg.size() - 24)
    {
        return "";
    }
    return i_strMsg.substr(28);
}

class ReportLab : public KxcmdLab
{
  protected:
    // castorserver's report channel, bound before the server starts.
    Udp m_castor{"127.0.0.1", 7070, false};
};

// Sends from the device side to the feedback group until the relay delivers (it joins after start-up).
bool SendUntilRelayed(Udp& io_device, Udp& io_castor, const std::string& i_strGroup, uint16_t i_u16Port,
                      const std::string& i_strMsg, std::string* o_pstrGot)
{
    return WaitFor(
        [&]
        {
            io_device.SendTo(i_strGroup, i_u16Port, i_strMsg);
            return io_castor.Recv(o_pstrGot, Ms(100));
        },
        Ms(6000));
}

// Nothing but IGMP reports for this group, from this program's own reporter: an IPv4 header without
// options and an IGMPv2 membership report (the kernel's own reports carry options).
bool IsOwnReport(const unsigned char* i_p, ssize_t i_nLen, const std::string& i_strGroup)
{
    if (i_nLen != 28 || i_p[0] != 0x45 || i_p[9] != 2 || i_p[20] != 0x16)
    {
        return false;
    }
    char szGroup[16];
    inet_ntop(AF_INET, i_p + 24, szGroup, sizeof(szGroup));
    return i_strGroup == szGroup;
}
} // namespace

TEST_F(ReportLab, DeviceMapChangesArePushedAsOneDeviceListMessage)
{
    ASSERT_GE(m_castor.Fd(), 0);
    auto pA = StartDevice("161", "TQ31-00aabbcc0161", "kxparam", {"--extra1", "lobby"});
    auto pServer = StartServer();
    std::string strMsg;
    ASSERT_TRUE(m_castor.Recv(&strMsg, Ms(5000))) << pServer->Output();
    const std::string strText = "devicelist is TQ31-00aabbcc0161@" + SubnetPrefix() + "161@lobby@ \n";
    EXPECT_EQ(strMsg, PutBe32(uint32_t(28 + strText.size())) + PutBe32(0x1A01) + std::string(16, '\0') +
                          PutBe32(uint32_t(4 + strText.size())) + strText);

    // A second device: the next push lists both, in name order.
    auto pB = StartDevice("162", "RQ31-00aabbcc0162", "kxparam");
    std::string strBoth = "devicelist is RQ31-00aabbcc0162@" + SubnetPrefix() + "162@@ TQ31-00aabbcc0161@" +
                          SubnetPrefix() + "161@lobby@ \n";
    ASSERT_TRUE(WaitFor([&] { return m_castor.Recv(&strMsg, Ms(100)) && DeviceListText(strMsg) == strBoth; },
                        Ms(5000)));
    // A device that goes away is pushed too.
    pA->Stop();
    std::string strOne = "devicelist is RQ31-00aabbcc0162@" + SubnetPrefix() + "162@@ \n";
    ASSERT_TRUE(WaitFor([&] { return m_castor.Recv(&strMsg, Ms(100)) && DeviceListText(strMsg) == strOne; },
                        Ms(12000)));
    // The map is quiet now: nothing more is pushed.
    EXPECT_FALSE(m_castor.Recv(&strMsg, Ms(2500))) << DeviceListText(strMsg);
}

TEST_F(ReportLab, PushesAreSpacedByDevlistmsgtime)
{
    struct T_Case
    {
        const char* pszLimit; // "" for no setting
        int nMinMs;
        int nMaxMs;
    };
    // The second push waits until the limit's count of search ticks has passed since the first; a
    // limit below 1 counts as 1.
    const T_Case aCases[] = {{"4", 2900, 4600}, {"", 0, 1600}, {"0", 0, 1600}};
    int nHost = 170;
    for (const T_Case& c : aCases)
    {
        std::string strXml = "<CONFIGURATION></CONFIGURATION>";
        if (*c.pszLimit != '\0')
        {
            strXml = std::string("<CONFIGURATION><VAR><PARAM NAME=\"devlistmsgtime\" TYPE=\"string\">") +
                     c.pszLimit + "</PARAM></VAR></CONFIGURATION>";
        }
        WriteFile("/usr/local/etc/kxcmdserver.xml", strXml, 0600);
        std::string strA = "TQ31-00aabbcc0" + std::to_string(++nHost);
        auto pA = StartDevice(std::to_string(nHost), strA, "kxparam");
        auto pServer = StartServer();
        std::string strMsg;
        ASSERT_TRUE(m_castor.Recv(&strMsg, Ms(5000))) << c.pszLimit;
        auto first = Clock::now();
        std::string strB = "RQ31-00aabbcc0" + std::to_string(++nHost);
        auto pB = StartDevice(std::to_string(nHost), strB, "kxparam");
        ASSERT_TRUE(m_castor.Recv(&strMsg, Ms(6000))) << c.pszLimit;
        int nGapMs = int(std::chrono::duration_cast<Ms>(Clock::now() - first).count());
        EXPECT_NE(DeviceListText(strMsg).find(strB), std::string::npos) << c.pszLimit;
        EXPECT_GE(nGapMs, c.nMinMs) << c.pszLimit;
        // The upper bound is the program's speed, which a sanitizer build does not have.
        if (TimeFactor() == 1)
        {
            EXPECT_LE(nGapMs, c.nMaxMs) << c.pszLimit;
        }
        pServer->Stop();
        while (m_castor.Recv(&strMsg, Ms(200)))
        {
        }
    }
}

TEST_F(ReportLab, FeedbackIsRelayedByteForByte)
{
    auto pServer = StartServer();
    std::unique_ptr<Udp> pDevice;
    DeviceSide::Run([&] { pDevice.reset(new Udp(DeviceAddr(), 0)); });
    std::string strGot;
    const std::string strSerial = SerialFeedback("TQ31-00aabbcc0181", "abc\r\n\x01\xff");
    ASSERT_TRUE(SendUntilRelayed(*pDevice, m_castor, "226.2.0.0", 10000, strSerial, &strGot))
        << pServer->Output();
    EXPECT_EQ(strGot, strSerial);
    while (m_castor.Recv(&strGot, Ms(100)))
    {
    }

    struct T_Case
    {
        std::string strData;
        bool bRelayed;
    };
    const T_Case aCases[] = {
        {ReportMessage(0x1003, ReportString("RQ31-00aabbcc0182") + ReportByte(1), 1), true},
        {std::string(5120, 'x'), true},
        {std::string(5121, 'y'), false},                           // longer than the relay takes
        {DeviceListReport("devicelist is X@1.2.3.4@@ \n"), false}, // only kxcmdserver's own
        {"abc", true},
    };
    for (const T_Case& c : aCases)
    {
        ASSERT_TRUE(pDevice->SendTo("226.2.0.0", 10000, c.strData));
        bool bGot = m_castor.Recv(&strGot, Ms(c.bRelayed ? 2000 : 500));
        EXPECT_EQ(bGot, c.bRelayed) << c.strData.size();
        if (bGot)
        {
            EXPECT_EQ(strGot, c.strData);
        }
    }
    // Datagrams to another group or port are not the feedback.
    ASSERT_TRUE(pDevice->SendTo("226.2.0.1", 10000, strSerial));
    ASSERT_TRUE(pDevice->SendTo("226.2.0.0", 10001, strSerial));
    EXPECT_FALSE(m_castor.Recv(&strGot, Ms(500)));
}

TEST_F(ReportLab, RestartmulticastRejoinsTheConfiguredGroup)
{
    // The monitor's port is taken at start: the relay works all the same, and the monitor binds later.
    auto pHolder = std::make_unique<Udp>("127.0.0.1", 7844, false);
    ASSERT_GE(pHolder->Fd(), 0);
    auto pServer = StartServer();
    std::unique_ptr<Udp> pDevice;
    DeviceSide::Run([&] { pDevice.reset(new Udp(DeviceAddr(), 0)); });
    std::string strGot;
    const std::string strMsg = SerialFeedback("TQ31-00aabbcc0191", "1");
    ASSERT_TRUE(SendUntilRelayed(*pDevice, m_castor, "226.2.0.0", 10000, strMsg, &strGot))
        << pServer->Output();
    pHolder.reset();

    WriteFile("/usr/local/etc/kxcmdserver.xml",
              "<CONFIGURATION><IPADDR><PARAM NAME=\"ip\" TYPE=\"string\">226.2.0.9</PARAM>"
              "<PARAM NAME=\"port\" TYPE=\"string\">10009</PARAM></IPADDR></CONFIGURATION>",
              0600);
    Udp monitor("127.0.0.1", 0);
    // Only the exact word restarts. The monitor binds its port again within a second.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            monitor.SendTo("127.0.0.1", 7844, "restartmulticast\n");
            return pServer->WaitOutput("receive a message, <restartmulticast\n>", Ms(100));
        },
        Ms(3000)))
        << pServer->Output();
    // Bound without address reuse: a second socket cannot take the port, even one that asks for reuse.
    Udp intruder("127.0.0.1", 7844, true);
    EXPECT_LT(intruder.Fd(), 0);
    while (m_castor.Recv(&strGot, Ms(100)))
    {
    }
    ASSERT_TRUE(pDevice->SendTo("226.2.0.0", 10000, strMsg));
    EXPECT_TRUE(m_castor.Recv(&strGot, Ms(1000)));

    ASSERT_TRUE(monitor.SendTo("127.0.0.1", 7844, "restartmulticast"));
    const std::string strNew = SerialFeedback("TQ31-00aabbcc0191", "2");
    ASSERT_TRUE(SendUntilRelayed(*pDevice, m_castor, "226.2.0.9", 10009, strNew, &strGot))
        << pServer->Output();
    EXPECT_EQ(strGot, strNew);
    while (m_castor.Recv(&strGot, Ms(100)))
    {
    }
    ASSERT_TRUE(pDevice->SendTo("226.2.0.0", 10000, strMsg));
    EXPECT_FALSE(m_castor.Recv(&strGot, Ms(700)));
}

TEST_F(ReportLab, IgmpReportsFollowTheConfiguredInterval)
{
    int nCapture = -1;
    DeviceSide::Run([&] { nCapture = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)); });
    ASSERT_GE(nCapture, 0);
    auto start = Clock::now();
    auto pServer = StartServer({{"KX_IGMP_INTERVAL", "30"}});
    // Reports come 21 to 30 s apart (30 s less up to 9 s drawn anew each time), counted from start-up.
    std::vector<int> vecAtMs;
    while (vecAtMs.size() < 2 && Clock::now() - start < std::chrono::seconds(65))
    {
        struct pollfd stPoll = {nCapture, POLLIN, 0};
        if (poll(&stPoll, 1, 1000) != 1)
        {
            continue;
        }
        unsigned char au8Packet[2048];
        ssize_t nLen = recv(nCapture, au8Packet, sizeof(au8Packet), 0);
        if (IsOwnReport(au8Packet, nLen, "226.2.0.0"))
        {
            char szSrc[16];
            inet_ntop(AF_INET, au8Packet + 12, szSrc, sizeof(szSrc));
            EXPECT_EQ(std::string(szSrc), ProgramAddr());
            vecAtMs.push_back(int(std::chrono::duration_cast<Ms>(Clock::now() - start).count()));
        }
    }
    close(nCapture);
    ASSERT_EQ(vecAtMs.size(), 2u) << pServer->Output();
    EXPECT_GE(vecAtMs[0], 20500);
    EXPECT_LE(vecAtMs[0], 31500);
    EXPECT_GE(vecAtMs[1] - vecAtMs[0], 20500);
    EXPECT_LE(vecAtMs[1] - vecAtMs[0], 30500);
}
