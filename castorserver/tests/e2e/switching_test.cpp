// Switching as API clients meet it: "matrix", "mv" and "mview" requests to the real castorserver, the
// commands it sends to a scripted legacy command channel on 127.0.0.1:7441, the switching messages that
// reach the device side of the lab, and the waits of the legacy path (8 s of silence, restarted by
// partial answers).
#include "../fakekxcmdchannel.h"
#include "../switchobserver.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <chrono>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
// A steady clock, so the times that Seconds measures are not moved by changes to the wall clock.
typedef std::chrono::steady_clock Clock;

// These are the names as devices report them. With the TRUENAME_REPLACEMENT that SetUp writes,
// TQ31 and RQ38 names reach API clients as ENC and DEC. So replies carry kTxTrue and kRxTrue,
// while the channel is sent kTx and kRx.
const std::string kTx = "TQ31-00AABBCC0101";
const std::string kRx = "RQ38-00AABBCC0102";
const std::string kMrx = "MQ31-00AABBCC0103";
// It is reported in SetUp's first device list and left out of the second, so its alias Gone names
// a known receiver that is offline.
const std::string kOffMrx = "MQ31-00AABBCC0104";
const std::string kTxTrue = "ENC-00AABBCC0101";
const std::string kRxTrue = "DEC-00AABBCC0102";

double Seconds(Clock::time_point i_tmFrom)
{
    return std::chrono::duration<double>(Clock::now() - i_tmFrom).count();
}

// Each test starts with the fake channel, the observer and the server running, a registered
// client, and records that already list the multiview receiver and the plain receiver.
class SwitchingE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38 MQ31\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
        ASSERT_TRUE(m_objChannel.Start());
        ASSERT_TRUE(m_objObserver.Start());
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(m_objClient));
        // Both multiview receivers known, then the second one gone.
        SendDeviceList("devicelist is " + kTx + "@10.77.0.20@Cam@ " + kRx + "@10.77.0.21@@ " + kMrx +
                       "@10.77.0.22@Multi@ " + kOffMrx + "@10.77.0.23@Gone@ \n");
        SendDeviceList("devicelist is " + kTx + "@10.77.0.20@Cam@ " + kRx + "@10.77.0.21@@ " + kMrx +
                       "@10.77.0.22@Multi@ \n");
        // The lists reach the server over UDP with no reply, so both records are polled until they
        // name the receiver. Each query gets its own 5 s limit.
        ASSERT_TRUE(kxtest::WaitFor(
            [&] { return m_objClient.Call("mview get", Ms(5000)).find(kMrx) != std::string::npos; },
            Ms(5000)))
            << ReadLog();
        ASSERT_TRUE(kxtest::WaitFor(
            [&] { return m_objClient.Call("matrix get", Ms(5000)).find(kRxTrue) != std::string::npos; },
            Ms(5000)));
        Drain(m_objClient);
    }

    // The list goes out from a port the system picks (port 0) to 7070. The 100 ms pause after it
    // keeps SetUp's two lists from arriving back to back.
    void SendDeviceList(const std::string& i_strText)
    {
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        kxtest::Udp objReporter("127.0.0.1", 0);
        ASSERT_TRUE(objReporter.SendTo("127.0.0.1", 7070, DeviceListReport(i_strText)));
        std::this_thread::sleep_for(Ms(100));
    }

    Fake m_objChannel;
    CSwitchObserver m_objObserver;
    std::unique_ptr<kxtest::Process> m_pServer;
    ApiClient m_objClient;
};

// The receiver is given by its true name and the transmitter by its alias, yet the channel gets
// one request that names both as reported.
TEST_F(SwitchingE2ETest, MatrixSetGoesToTheChannelAndIsAnnounced)
{
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zuk" + kRx), Fake::Send("0bcreconnect")});
    ApiFrame stFrame;
    std::string strCmd = "matrix set Cam " + kRxTrue;
    EXPECT_EQ(strCmd + "\r\n\r\n", m_objClient.Call(strCmd, Ms(10000), &stFrame));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    EXPECT_EQ(std::vector<std::string>{"matrix set " + kTx + " " + kRx},
              m_objChannel.RequestsWith("matrix set"));

    // The message carries the sequence the fake gave this request minus its first three
    // characters, then ":1" and the receiver. It must reach every destination of the observer
    // within 3 s.
    std::string strSeq = m_objChannel.SeqFor("matrix set");
    ASSERT_FALSE(strSeq.empty());
    std::string strText = "msg_b_reconnect " + kTx + ":" + strSeq.substr(3) + ":1 " + kRx;
    for (const std::string& strDest : CSwitchObserver::AllDestinations())
    {
        EXPECT_TRUE(m_objObserver.WaitFor(strDest, strText, Ms(3000)))
            << strText << " not at " << strDest << "\n"
            << m_objObserver.Dump();
    }
    // The records follow.
    EXPECT_NE(std::string::npos, m_objClient.Call("matrix get").find(kTxTrue + " " + kRxTrue + "\r\n"));
}

// Gets are answered from the records, so the request count taken first must not change. A receiver
// that was never switched shows "null".
TEST_F(SwitchingE2ETest, GetsAnswerFromTheRecordsAndMalformedCommandsAreUnknown)
{
    size_t nRequests = m_objChannel.Requests().size();
    std::string strInfo = m_objClient.Call("matrix get");
    EXPECT_EQ(0u, strInfo.find("matrix information:\r\n")) << strInfo;
    EXPECT_NE(std::string::npos, strInfo.find("null " + kRxTrue + "\r\n")) << strInfo;
    // Missing words, extra words and a capitalised verb are all unknown, with the same 0x2005 item
    // as an accepted switch.
    for (const char* pszCmd : {"matrix", "matrix video set X", "matrix Set A B", "mview", "mv set"})
    {
        ApiFrame stFrame;
        EXPECT_EQ("unknown command\r\n\r\n", m_objClient.Call(pszCmd, Ms(5000), &stFrame)) << pszCmd;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << pszCmd;
    }
    EXPECT_EQ(nRequests, m_objChannel.Requests().size());
}

// Each " " + kRxTrue adds 17 bytes until the text is at least 65600 long. That is above the 65507
// the log names, and the records still show nothing switched.
TEST_F(SwitchingE2ETest, SwitchLongerThanADatagramIsRefusedBeforeAnythingChanges)
{
    size_t nRequests = m_objChannel.Requests().size();
    std::string strCmd = "matrix set Cam";
    while (strCmd.size() < 65600)
    {
        strCmd += " " + kRxTrue;
    }
    ApiFrame stFrame;
    EXPECT_EQ("unknown command\r\n\r\n", m_objClient.Call(strCmd, Ms(10000), &stFrame));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    EXPECT_EQ(nRequests, m_objChannel.Requests().size());
    EXPECT_NE(std::string::npos, m_objClient.Call("matrix get").find("null " + kRxTrue + "\r\n"));
    EXPECT_NE(std::string::npos, ReadLog().find("refused: a datagram carries at most 65507")) << ReadLog();
}

// The head, then "x" up to the size, then the tail.
std::string Filled(const std::string& i_strHead, size_t i_nSize, const std::string& i_strTail = "")
{
    // Head and tail must fit in i_nSize, since the count of "x" is what is left. For example,
    // Filled("ab", 5, "c") gives "abxxc".
    return i_strHead + std::string(i_nSize - i_strHead.size() - i_strTail.size(), 'x') + i_strTail;
}

// "command" sends its whole line on the legacy path, and "serial" fits neither path once longer than a
// datagram, whatever devices the text names: each is refused before it runs, with its length in one log
// line.
TEST_F(SwitchingE2ETest, OverLongCommandAndSerialAreUnknownAndSendNothing)
{
    // No device list here reports this name, and device.properties does not list its family.
    const std::string kChipRx = "RQ66-001122334455";
    // Every length differs (65519 to 65522, 70037, 70038), so each case's "command of N bytes
    // refused" line can occur exactly once.
    const struct
    {
        const char* pszName;
        std::string strCmd;
    } aCases[] = {
        {"command, legacy words", Filled("command " + kRx + " echo ", 65519)},
        {"command naming a chip-family model", Filled("command " + kRx + " echo " + kChipRx + " ", 65520)},
        {"longer command naming a chip-family model",
         Filled("command " + kRx + " echo " + kChipRx + " ", 70037)},
        {"serial, legacy words", Filled("serial \"", 65521, "\" " + kRx)},
        {"serial data naming a chip-family model", Filled("serial \"" + kChipRx + " ", 70038, "\" " + kRx)},
        {"serial to a chip-family receiver", Filled("serial \"", 65522, "\" " + kChipRx)},
    };
    // This counts the refusals so far. The log must hold exactly that many refusal lines, which
    // catches a case that logged twice or not at all.
    size_t nRefused = 0;
    for (const auto& stCase : aCases)
    {
        size_t nRequests = m_objChannel.Requests().size();
        ApiFrame stFrame;
        // A wrong reply may echo the whole text: only its start is shown.
        EXPECT_EQ("unknown command\r\n\r\n",
                  m_objClient.Call(stCase.strCmd, Ms(10000), &stFrame).substr(0, 80))
            << stCase.pszName;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << stCase.pszName;
        ++nRefused;
        const std::string strLine = "command of " + std::to_string(stCase.strCmd.size()) + " bytes refused";
        // The log line may trail the reply, so it is waited for. The 300 ms after it gives a
        // second line for the same command time to appear.
        EXPECT_TRUE(kxtest::WaitFor([&] { return kxtest::CountOf(ReadLog(), "bytes refused") >= nRefused; },
                                    Ms(3000)))
            << stCase.pszName;
        std::this_thread::sleep_for(Ms(300));
        const std::string strLog = ReadLog();
        EXPECT_EQ(1u, kxtest::CountOf(strLog, strLine)) << stCase.pszName;
        EXPECT_EQ(nRefused, kxtest::CountOf(strLog, "bytes refused")) << stCase.pszName;
        EXPECT_EQ(nRequests, m_objChannel.Requests().size()) << stCase.pszName;
    }
    // No refusal line carries the legacy path's "kxcmdLegacy" prefix.
    EXPECT_EQ(0u, kxtest::CountOf(ReadLog(), "kxcmdLegacy: command of"));
}

TEST_F(SwitchingE2ETest, SilentChannelGivesAnEmptyAnswerAfterEightSeconds)
{
    // An empty script leaves the channel silent. The call's 15 s limit is well past the 8 s wait,
    // and the 7.5 to 10.5 s window allows for scheduling.
    m_objChannel.On("mv get", {});
    Clock::time_point tmStart = Clock::now();
    EXPECT_EQ("\r\n\r\n", m_objClient.Call("mv get", Ms(15000)));
    double dElapsed = Seconds(tmStart);
    EXPECT_GE(dElapsed, 7.5);
    EXPECT_LE(dElapsed, 10.5);
    EXPECT_NE(std::string::npos, ReadLog().find("kxcmd: req[mv get] rsp[]")) << ReadLog();
}

TEST_F(SwitchingE2ETest, PartialAnswersExtendTheWait)
{
    // The last line comes after two delays of 6000, and the call must take at least 11.5 s, longer
    // than one 8 s silence. So the reply is whole only if each partial answer restarted the wait.
    // The answer's 0x00AABBCC0101 comes back as kTxTrue.
    m_objChannel.On("mv get", {Fake::Seq(), Fake::Send("*bcmv information:\n"),
                               Fake::Send("1bc" + kRx + " 0x00AABBCC0101\n", 6000), Fake::Send("0bc", 6000)});
    Clock::time_point tmStart = Clock::now();
    EXPECT_EQ("mv information:\r\n" + kRxTrue + " " + kTxTrue + "\r\n\r\n\r\n",
              m_objClient.Call("mv get", Ms(20000)));
    EXPECT_GE(Seconds(tmStart), 11.5);
}

TEST_F(SwitchingE2ETest, LateAnswersAfterTheEndAreHarmless)
{
    // The script answers in full and then keeps sending. Over ten calls, each reply must still be
    // the first answer alone.
    m_objChannel.On("mv get", {Fake::Seq(), Fake::Send("0bcmv information:\n"), Fake::Send("*bclate"),
                               Fake::Send("0multiview ", 2), Fake::Send("0bclater", 15)});
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ("mv information:\r\n\r\n\r\n", m_objClient.Call("mv get"));
    }
    m_objChannel.On("mv set", {Fake::Seq(), Fake::Send("0bc")});
    EXPECT_EQ("Multi 1 2\r\n\r\n", m_objClient.Call("mv set Multi 1 2"));
    EXPECT_EQ(std::vector<std::string>{"mv set " + kMrx + " 1 2"}, m_objChannel.RequestsWith("mv set"));
    EXPECT_TRUE(m_pServer->Running());
}

// Aliases go in and reported names go out. The channel gets one request holding two multiview
// commands joined by ';': Cam becomes kTx with ":1" before its rectangle, and the mode comes last.
TEST_F(SwitchingE2ETest, MviewSetSendsTheMultiviewCommandsAndGetReadsThemBack)
{
    m_objChannel.On("multiview set", {Fake::Seq(), Fake::Send("0multiview ")});
    ApiFrame stFrame;
    EXPECT_EQ("mview set Multi tile Cam:0:0:960:540 success\r\n\r\n",
              m_objClient.Call("mview set Multi tile Cam:0:0:960:540", Ms(10000), &stFrame));
    EXPECT_EQ(std::vector<std::string>{"multiview set " + kMrx + " " + kTx + ":1:0:0:960:540;multiview set " +
                                       kMrx + " mode tile"},
              m_objChannel.RequestsWith("multiview set"));
    EXPECT_TRUE(m_objObserver.WaitFor(CSwitchObserver::kRxGroup, "msg_b_mv_change " + kMrx, Ms(3000)))
        << m_objObserver.Dump();

    // The reply text shows the receiver's reported name and the transmitter's true name. The
    // frame's 0x2006 item repeats the settings in aliases.
    std::string strInfo = m_objClient.Call("mview get", Ms(5000), &stFrame);
    EXPECT_NE(std::string::npos, strInfo.find("MQ31-00AABBCC0103 tile " + kTxTrue + ":0:0:960:540\r\n"))
        << strInfo;
    EXPECT_NE(std::string::npos, stFrame.Item(0x2006).find("Multi tile Cam:0:0:960:540\r\n"))
        << stFrame.Item(0x2006);

    // An offline receiver: failure, nothing sent.
    size_t nRequests = m_objChannel.Requests().size();
    EXPECT_EQ("mview set Gone tile Cam failure\r\n\r\n", m_objClient.Call("mview set Gone tile Cam"));
    EXPECT_EQ(nRequests, m_objChannel.Requests().size());
}
} // namespace
