// Device reports as castorserver meets them: report datagrams on 127.0.0.1:7070 and 226.2.0.0:20002 become
// "notify ..." events on every API client (true names in the reply text, display names in the message
// text), malformed or foreign datagrams give none, and legacy status reports on 226.2.0.0:10001 give
// "notify device status:" events.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;

namespace
{
const uint16_t kReportPort = 7070;
const char* const kReportGroup = "226.2.0.0";
const uint16_t kGroupPort = 20002;
const uint16_t kStatusPort = 10001;
const Ms kEventWait(5000);

// The report kinds these tests send, on the shared message layout.
using kxtest::DeviceListReport;
using kxtest::PutBe32;
using kxtest::ReportByte;
using kxtest::ReportMessage;
using kxtest::ReportString;
using kxtest::SerialReport;

std::string Video(const std::string& i_strName, int i_nStatus, const std::string& i_strPeer)
{
    return ReportMessage(0x1002, ReportString(i_strName) + ReportByte(i_nStatus) + ReportString(i_strPeer));
}
std::string Sink(const std::string& i_strName, int i_nStatus)
{
    return ReportMessage(0x1003, ReportString(i_strName) + ReportByte(i_nStatus));
}
std::string Infrared(const std::string& i_strName, const std::string& i_strData)
{
    return ReportMessage(0x2003, ReportString(i_strName) + ReportString(i_strData));
}
std::string Cec(const std::string& i_strName, const std::string& i_strData)
{
    return ReportMessage(0x2005, ReportString(i_strName) + ReportString(i_strData));
}

const std::string kTx = "TQ31-00AABBCC0001";
const std::string kRx = "RQ38-00AABBCC0002";
const std::string kTxTrue = "ENC-00AABBCC0001";
const std::string kRxTrue = "DEC-00AABBCC0002";
// Two entries in the form name@address@alias@, separated by a space: the transmitter has the alias
// lobby and the receiver has none, so message texts show lobby for the transmitter and the
// receiver's true name for the receiver.
const std::string kBothList = "devicelist is " + kTx + "@10.0.0.5@lobby@ " + kRx + "@10.0.0.6@@ \n";

class ReportsTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        // The TRUENAME_REPLACEMENT line swaps the prefixes TQ31 for ENC and RQ38 for DEC, which
        // turns kTx into kTxTrue and kRx into kRxTrue in reply texts.
        kxtest::WriteFile(kxtest::WebRoot() + "userdevice.properties",
                          "RX=RQ38\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
    }

    // Clients connect only after the server logs both report sockets as bound, so no report sent
    // later can arrive before a listener exists.
    void StartWithClients(const std::string& i_strWorkMode = "1")
    {
        if (i_strWorkMode != "1")
        {
            std::string strProps = kxtest::ReadFile(kxtest::WebRoot() + "server.properties");
            size_t nPos = strProps.find("work_mode=1");
            ASSERT_NE(std::string::npos, nPos);
            // Eleven characters is the length of "work_mode=1", so only the value changes and the
            // rest of server.properties stays as it was.
            strProps.replace(nPos, 11, "work_mode=" + i_strWorkMode);
            kxtest::WriteFile(kxtest::WebRoot() + "server.properties", strProps);
        }
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(kxtest::WaitFor(
            []
            {
                std::string strLog = ReadLog();
                return strLog.find("IP<127.0.0.1>+RemotePort<7070> bind return <0>!") != std::string::npos &&
                       strLog.find("IP<226.2.0.0>+RemotePort<20002> bind return <0>!") != std::string::npos;
            },
            Ms(5000)))
            << ReadLog();
        for (ApiClient& objClient : m_aClients)
        {
            ASSERT_TRUE(ConnectRegistered(objClient));
        }
        // Draining starts only once every client has connected, so the frames a later connection
        // brings are cleared from the earlier clients too, and ExpectNextEvent sees the report's
        // event first.
        for (ApiClient& objClient : m_aClients)
        {
            Drain(objClient);
        }
    }

    static void SendLocal(const std::string& i_strData)
    {
        kxtest::Udp objUdp("127.0.0.1");
        ASSERT_TRUE(objUdp.SendTo("127.0.0.1", kReportPort, i_strData));
    }

    // Sends from the device side of the lab to a multicast group and port.
    static void SendFromDevice(const std::string& i_strGroup, uint16_t i_u16Port,
                               const std::string& i_strData)
    {
        kxtest::DeviceSide::Run(
            [&]
            {
                kxtest::Udp objUdp;
                // The datagram has to leave from the device address, because the group traffic is
                // meant to come from the device side rather than from the program's interface.
                EXPECT_TRUE(objUdp.SetMulticastInterface(kxtest::DeviceAddr()));
                EXPECT_TRUE(objUdp.SendTo(i_strGroup, i_u16Port, i_strData));
            });
    }

    // Both devices are registered and each client's endpoint event is consumed, so later
    // expectations start from an empty stream.
    void AddBoth()
    {
        SendLocal(DeviceListReport(kBothList));
        ApiFrame stFrame;
        ASSERT_TRUE(m_aClients[0].WaitEvent("notify endpoint + ", &stFrame, kEventWait));
        ASSERT_TRUE(m_aClients[1].WaitEvent("notify endpoint + ", &stFrame, kEventWait));
    }

    // The next frame on every client is this event (nothing came before it).
    void ExpectNextEvent(const std::string& i_strRsp, const std::string& i_strMsg,
                         const std::string& i_strCase = "")
    {
        for (ApiClient& objClient : m_aClients)
        {
            ApiFrame stFrame;
            ASSERT_TRUE(objClient.Next(&stFrame, kEventWait)) << i_strCase << " no event";
            // Both texts end in a blank line, "\r\n\r\n", which the expected values append.
            EXPECT_EQ(i_strRsp + "\r\n\r\n", stFrame.Item(0x2001)) << i_strCase;
            EXPECT_EQ(i_strMsg + "\r\n\r\n", stFrame.Item(0x2006)) << i_strCase;
            EXPECT_EQ("2", stFrame.Item(0x2005)) << i_strCase;
        }
    }

    // A valid report after ignored ones: its event must be the next frame.
    void ExpectOnlyMarker(const std::string& i_strCase)
    {
        // Frames arrive in order, so if an ignored report had produced an event, that event would
        // be the next frame and would fail this comparison.
        SendLocal(Sink(kTx, 1));
        ExpectNextEvent("notify sink found " + kTxTrue, "notify sink found lobby", i_strCase);
    }

    std::unique_ptr<kxtest::Process> m_pServer;
    ApiClient m_aClients[2];
};
} // namespace

TEST_F(ReportsTest, DeviceListReportNotifiesEveryClientOnce)
{
    StartWithClients();
    SendLocal(DeviceListReport(kBothList));
    // The reply lists both true names, while the message shows lobby for the transmitter and the
    // receiver's true name because it has no alias.
    ExpectNextEvent("notify endpoint + " + kTxTrue + " " + kRxTrue, "notify endpoint + lobby " + kRxTrue);

    // The same list a second time changes nothing in the registry, so the marker must be the next
    // frame.
    SendLocal(DeviceListReport(kBothList));
    ExpectOnlyMarker("the same list again");

    // The registry holds both: a list without the transmitter takes it away by name.
    SendLocal(DeviceListReport("devicelist is " + kRx + "@10.0.0.6@@ \n"));
    ExpectNextEvent("notify endpoint - " + kTxTrue, "notify endpoint - lobby");
    SendLocal(DeviceListReport(kBothList));
    // Only the transmitter is new, so only it is announced, while the receiver stays.
    ExpectNextEvent("notify endpoint + " + kTxTrue, "notify endpoint + lobby");

    ApiFrame stFrame;
    // The receiver comes first because it stayed in the registry, and the transmitter was re-added
    // after it.
    EXPECT_EQ("devicelist is " + kRxTrue + " " + kTxTrue + "\r\n\r\n",
              m_aClients[0].Call("config get devicelist", kEventWait, &stFrame));
    EXPECT_EQ("devicelist is " + kRxTrue + " lobby\r\n\r\n", stFrame.Item(0x2006));
    EXPECT_EQ("2", stFrame.Item(0x2005));
}

TEST_F(ReportsTest, DeviceReportsGiveTheirEvents)
{
    StartWithClients();
    AddBoth();
    struct T_Case
    {
        const char* pszName;
        std::string strReport;
        std::string strRsp;
        std::string strMsg;
    } aCases[] = {
        {"serial ascii", SerialReport(kTx, 0, "abc"), "notify serialinfo " + kTxTrue + " ascii 3:\r\nabc\r\n",
         "notify serialinfo lobby ascii 3:\r\nabc\r\n"},
        {"serial hex by true name", SerialReport(kTxTrue, 1, "0d0a"),
         "notify serialinfo " + kTxTrue + " hex 4:\r\n0d0a\r\n",
         "notify serialinfo lobby hex 4:\r\n0d0a\r\n"},
        {"serial with a zero byte", SerialReport("lobby", 0, std::string("ab\0c", 4)),
         "notify serialinfo " + kTxTrue + " ascii 2:\r\nab\r\n",
         "notify serialinfo lobby ascii 2:\r\nab\r\n"},
        {"video lost", Video(kRx, 0, ""), "notify video lost " + kRxTrue, "notify video lost " + kRxTrue},
        {"video found with peer", Video(kRx, 1, kTx), "notify video found " + kRxTrue + " (" + kTxTrue + ")",
         "notify video found " + kRxTrue + " (lobby)"},
        {"video found, unknown peer", Video(kRx, 1, "other"), "notify video found " + kRxTrue + " (other)",
         "notify video found " + kRxTrue + " (other)"},
        {"sink lost", Sink(kRx, 0), "notify sink lost " + kRxTrue, "notify sink lost " + kRxTrue},
        {"sink found", Sink(kTx, 1), "notify sink found " + kTxTrue, "notify sink found lobby"},
        {"infrared", Infrared(kTx, "0000 \"1\" 006d"), "notify irinfo " + kTxTrue + " \"0000 \"1\" 006d\"",
         "notify irinfo lobby \"0000 \"1\" 006d\""},
    };
    // Each case must produce the very next frame, so an extra or missing event from one case shows
    // up under that case's name.
    for (const T_Case& stCase : aCases)
    {
        SendLocal(stCase.strReport);
        ExpectNextEvent(stCase.strRsp, stCase.strMsg, stCase.pszName);
    }
}

TEST_F(ReportsTest, JunkUnknownDevicesAndForeignListsGiveNoEvent)
{
    StartWithClients();
    AddBoth();
    // 32768 minus 24, minus 21 (4 plus the 17 characters of kTx), minus 1 and minus 4 leaves 32718
    // bytes of data, so the whole serial report is exactly 32768 bytes, as the next line checks.
    std::string strBigData(32768 - 24 - (4 + kTx.size()) - 1 - 4, 'z');
    std::string strExact = SerialReport(kTx, 0, strBigData);
    ASSERT_EQ(32768u, strExact.size());
    SendLocal(strExact);
    ExpectNextEvent("notify serialinfo " + kTxTrue + " ascii " + std::to_string(strBigData.size()) + ":\r\n" +
                        strBigData + "\r\n",
                    "notify serialinfo lobby ascii " + std::to_string(strBigData.size()) + ":\r\n" +
                        strBigData + "\r\n",
                    "a datagram of 32768 bytes is read whole");

    // Every entry is followed by the marker, so a single stray event fails at the case that caused
    // it.
    const std::pair<const char*, std::string> aIgnored[] = {
        {"ten bytes of junk", "0123456789"},
        {"unknown id", ReportMessage(0x2002, ReportString(kTx) + ReportString("x"))},
        {"string longer than the datagram", ReportMessage(0x2003, PutBe32(0xFFFFFFF0) + kTx)},
        {"string length word below 4", ReportMessage(0x2005, PutBe32(2) + "ab")},
        {"video report without peer", ReportMessage(0x1002, ReportString(kRx) + ReportByte(0))},
        {"unknown device", Video("TQ31-00AABBCC0FFF", 0, "")},
        {"unknown status", Sink(kRx, 7)},
        {"serial in an unknown format", SerialReport(kTx, 5, "abc")},
        {"cec while its notify is off", Cec(kRx, "40 04")},
        {"a datagram cut at 32768 bytes", SerialReport(kTx, 0, strBigData + "z")},
    };
    for (const auto& stCase : aIgnored)
    {
        SendLocal(stCase.second);
        std::this_thread::sleep_for(Ms(100)); // the big one is read before the marker arrives
        ExpectOnlyMarker(stCase.first);
    }

    // Device lists come from kxcmdserver on 127.0.0.1 only.
    {
        // The sender is bound to the program address instead of loopback, so this list comes from
        // another sender even though it is sent to 127.0.0.1.
        kxtest::Udp objFromEth1(kxtest::ProgramAddr());
        ASSERT_TRUE(objFromEth1.SendTo("127.0.0.1", kReportPort, DeviceListReport("devicelist is \n")));
    }
    ExpectOnlyMarker("device list from another sender");
    kxtest::Udp objMember;
    // Joining the group on the program interface makes the group's datagrams arrive at this host,
    // as they do when a controller is a member.
    ASSERT_TRUE(objMember.JoinGroup(kReportGroup, kxtest::ProgramAddr()));
    SendFromDevice(kReportGroup, kGroupPort, DeviceListReport("devicelist is \n"));
    std::this_thread::sleep_for(Ms(200));
    ExpectOnlyMarker("device list on the multicast channel");
    std::string strLog = ReadLog();
    // Three of the malformed cases each leave their own log line: the string longer than the
    // datagram under 2003, the unknown id under 2002, and the length word below 4 under 2005.
    EXPECT_NE(std::string::npos, strLog.find("parse msg got error <1>, ID <2003>!")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("parse msg got error <10>, ID <2002>!"));
    EXPECT_NE(std::string::npos, strLog.find("parse msg got error <7>, ID <2005>!"));
    EXPECT_NE(std::string::npos,
              strLog.find("receive cec info from device[" + kRx + "], but device's cec notify is disabled"));
}

TEST_F(ReportsTest, MulticastChannelTakesDeviceReports)
{
    StartWithClients();
    AddBoth();
    // The controller is a member of the group on eth1 (kxcmdserver or the event monitor joins it).
    kxtest::Udp objMember;
    ASSERT_TRUE(objMember.JoinGroup(kReportGroup, kxtest::ProgramAddr()));
    // A video report sent on the group is handled like a local one: the peer appears in
    // parentheses, as a true name in the reply and as the receiver's true name in the message,
    // since the receiver has no alias.
    SendFromDevice(kReportGroup, kGroupPort, Video(kTx, 0, kRx));
    ExpectNextEvent("notify video lost " + kTxTrue + " (" + kRxTrue + ")",
                    "notify video lost lobby (" + kRxTrue + ")");
    // Junk sent on the group must not hold back the sink report that follows it.
    SendFromDevice(kReportGroup, kGroupPort, "junk");
    SendFromDevice(kReportGroup, kGroupPort, Sink(kRx, 0));
    ExpectNextEvent("notify sink lost " + kRxTrue, "notify sink lost " + kRxTrue, "after junk on the group");
}

TEST_F(ReportsTest, CecReportsAfterTheSwitchIsOn)
{
    // The switch is also passed on to the device: the legacy channel answers it.
    CFakeKxCmdChannel objChannel;
    // The fake channel is started before the server so that the switch can be passed on to the
    // device.
    ASSERT_TRUE(objChannel.Start());
    StartWithClients();
    AddBoth();
    SendLocal(Cec(kRx, "40 04"));
    ExpectOnlyMarker("cec while its notify is off");
    // The reply echoes the command with its blank line.
    EXPECT_EQ("config set device cec notify on " + kRxTrue + std::string("\r\n\r\n"),
              m_aClients[0].Call("config set device cec notify on " + kRxTrue));
    // The reply frames are drained from every client so that the cecinfo event is the next frame
    // on each one.
    for (ApiClient& objClient : m_aClients)
    {
        Drain(objClient);
    }
    SendLocal(Cec(kRx, "40 04"));
    ExpectNextEvent("notify cecinfo " + kRxTrue + " \"40 04\"", "notify cecinfo " + kRxTrue + " \"40 04\"");
}

TEST_F(ReportsTest, StatusReportsInWorkModeZero)
{
    StartWithClients("0");
    AddBoth();
    // The device id is kTx without its prefix, which is why the log line names kTx and the event
    // names kTxTrue with the alias lobby.
    std::string strReport =
        "device status report\ndevice id: 00AABBCC0001\nvideo: on\nresolution: 1920x1080\n";
    // Switched off (the default): no event, one log line.
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            // The report is sent again on each try, and each try waits up to 500 ms for the log
            // line, for up to 10 s in all; a single datagram could come before anything is
            // listening on the status port.
            SendFromDevice(kReportGroup, kStatusPort, strReport);
            return kxtest::WaitFor(
                [] {
                    return ReadLog().find("HandleStatusReport, device <" + kTx + "> disable SR") !=
                           std::string::npos;
                },
                Ms(500));
        },
        Ms(10000)))
        << ReadLog();
    ExpectOnlyMarker("status report switched off");

    // ALL_TX switches status notification on, and the reply echoes the command.
    EXPECT_EQ("config set device status notify on ALL_TX" + std::string("\r\n\r\n"),
              m_aClients[0].Call("config set device status notify on ALL_TX"));
    for (ApiClient& objClient : m_aClients)
    {
        Drain(objClient);
    }
    SendFromDevice(kReportGroup, kStatusPort, strReport);
    // The event holds the status report's fields as indented JSON with CRLF line ends: the alias,
    // the true name and the reported resolution and video state.
    std::string strEvent = "notify device status:\r\n{\r\n"
                           "\t\"devices status\" : [\r\n"
                           "\t\t{\r\n"
                           "\t\t\t\"aliasname\" : \"lobby\",\r\n"
                           "\t\t\t\"name\" : \"" +
                           kTxTrue +
                           "\",\r\n"
                           "\t\t\t\"resolution\" : \"1920x1080\",\r\n"
                           "\t\t\t\"video\" : \"on\"\r\n"
                           "\t\t}\r\n"
                           "\t]\r\n"
                           "}\r\n";
    ExpectNextEvent(strEvent, strEvent);
}

TEST_F(ReportsTest, TakenPortIsBoundOnceItIsFree)
{
    std::unique_ptr<kxtest::Udp> pSquatter(new kxtest::Udp("127.0.0.1", kReportPort, false));
    ASSERT_GE(pSquatter->Fd(), 0);
    m_pServer = StartServer();
    ASSERT_TRUE(m_pServer);
    ASSERT_TRUE(kxtest::WaitFor(
        []
        { return ReadLog().find("IP<127.0.0.1>+RemotePort<7070> bind return <98>!") != std::string::npos; },
        Ms(5000)))
        << ReadLog();
    // Freeing the port lets the server bind it on a later attempt, and this must happen within 4
    // s.
    pSquatter.reset();
    ASSERT_TRUE(kxtest::WaitFor(
        [] { return ReadLog().find("IP<127.0.0.1>+RemotePort<7070> bind return <0>!") != std::string::npos; },
        Ms(4000)))
        << ReadLog();
    for (ApiClient& objClient : m_aClients)
    {
        ASSERT_TRUE(ConnectRegistered(objClient));
    }
    for (ApiClient& objClient : m_aClients)
    {
        Drain(objClient);
    }
    // After the delayed bind, reports on the port produce the same first device-list event as in
    // DeviceListReportNotifiesEveryClientOnce.
    SendLocal(DeviceListReport(kBothList));
    ExpectNextEvent("notify endpoint + " + kTxTrue + " " + kRxTrue, "notify endpoint + lobby " + kRxTrue);
}
