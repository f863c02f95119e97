// The config, pass-through, audio and canvas commands as API clients meet them: the real castorserver in
// the lab, a scripted legacy command channel on 127.0.0.1:7441, the network settings file, the server
// properties, SystemConfig.json and the lab's machine-operation stubs.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <sys/stat.h>

#include <csignal>
#include <sstream>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
const std::string kTx = "TQ31-00AABBCC0301";
const std::string kRx = "RQ38-00AABBCC0302";
const std::string kTxTrue = "ENC-00AABBCC0301";
const std::string kRxTrue = "DEC-00AABBCC0302";
const std::string kUnknown = "unknown command";

class ConfigSetE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        // The properties file is written before Start launches the server; its
        // TRUENAME_REPLACEMENT line is what makes replies show kTx as kTxTrue and kRx as kRxTrue,
        // as Start's wait for kRxTrue relies on.
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
        // The channel is started in SetUp, before any test's Start, so it is already listening
        // when the server's first requests are sent.
        ASSERT_TRUE(m_objChannel.Start());
    }

    // Launches the server and connects m_objClient; with i_bDevices it also reports the
    // transmitter under the alias lobby and the receiver with no alias, which the device tests
    // name. Drain runs last, after every frame the setup caused.
    void Start(bool i_bDevices = true)
    {
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(m_objClient));
        if (i_bDevices)
        {
            // The report is sent only once the server's report port is bound, since a UDP datagram
            // sent to a port nobody has bound yet is dropped.
            ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
            kxtest::Udp objReporter("127.0.0.1", 0);
            ASSERT_TRUE(objReporter.SendTo(
                "127.0.0.1", 7070,
                DeviceListReport("devicelist is " + kTx + "@10.77.0.20@lobby@ " + kRx + "@10.77.0.21@@ \n")));
            // The report is not shown at once; the list is polled until the receiver appears under
            // its replaced name kRxTrue, for up to 5 s.
            ASSERT_TRUE(kxtest::WaitFor(
                [&] {
                    return m_objClient.Call("config get devicelist", Ms(5000)).find(kRxTrue) !=
                           std::string::npos;
                },
                Ms(5000)))
                << ReadLog();
        }
        Drain(m_objClient);
    }

    // Checks the whole reply, which the server ends with an empty line, and item 0x2005 of its
    // frame: "2" unless a test passes another value, as the web password test passes "0".
    void Expect(const std::string& i_strCmd, const std::string& i_strRsp,
                const std::string& i_strResult = "2")
    {
        ApiFrame stFrame;
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_objClient.Call(i_strCmd, Ms(10000), &stFrame)) << i_strCmd;
        EXPECT_EQ(i_strResult, stFrame.Item(0x2005)) << i_strCmd;
    }

    // The messages of the log lines written from the source file, in order.
    static std::vector<std::string> LinesFrom(const std::string& i_strFile)
    {
        std::vector<std::string> vecLines;
        std::istringstream objLog(ReadLog());
        const std::string strEnd = " --[" + i_strFile + ":";
        for (std::string strLine; std::getline(objLog, strLine);)
        {
            // rfind takes the last " --[file:" marker, and the message runs from just after the
            // first "] " up to it: "...] Reboot system. --[systemmanager.cpp:88]" gives "Reboot
            // system.". Lines of other files, or with the two marks in the wrong order, are
            // skipped.
            const size_t uEnd = strLine.rfind(strEnd);
            const size_t uBegin = strLine.find("] ");
            if (uEnd != std::string::npos && uBegin != std::string::npos && uBegin < uEnd)
            {
                vecLines.push_back(strLine.substr(uBegin + 2, uEnd - uBegin - 2));
            }
        }
        return vecLines;
    }

    // Machine operations may come after the reply has been sent, so their lines are polled for,
    // for up to 10 s.
    static bool WaitMachineLog(const std::string& i_strText)
    {
        return kxtest::WaitFor([&] { return kxtest::MachineLog().find(i_strText) != std::string::npos; },
                               Ms(10000));
    }

    // The scripted channel records each request the server sends, so tests check forwarded
    // commands with WaitRequest and RequestsWith.
    Fake m_objChannel;
    // Owned here so the SIGTERM test can signal the process, wait for it and reset it between its
    // rows.
    std::unique_ptr<kxtest::Process> m_pServer;
    ApiClient m_objClient;
};
} // namespace

TEST_F(ConfigSetE2ETest, VersionFrameAndMalformedCommands)
{
    Start(false);
    // The three numbers sent with the command come back in items 0x2002 to 0x2004, and item 0x2005
    // of this reply is "0".
    ASSERT_TRUE(m_objClient.Send("config get version", 7, 8, 9));
    ApiFrame stFrame;
    ASSERT_TRUE(m_objClient.Next(&stFrame, Ms(5000)));
    const std::string strText = "API version: v1.23\r\nSystem version: v3.1.6(v8.6.2.1)\r\n\r\n";
    EXPECT_EQ(172u, kxtest::EncodeFrame(stFrame).size());
    // The version text is carried twice, in items 0x2001 and 0x2006.
    EXPECT_EQ(strText, stFrame.Item(0x2001));
    EXPECT_EQ(strText, stFrame.Item(0x2006));
    EXPECT_EQ("7", stFrame.Item(0x2002));
    EXPECT_EQ("8", stFrame.Item(0x2003));
    EXPECT_EQ("9", stFrame.Item(0x2004));
    EXPECT_EQ("0", stFrame.Item(0x2005));
    // A trailing extra word, a missing one and an unknown subcommand are each refused with
    // kUnknown.
    for (const char* pszCmd : {"config get devicelist x", "config get", "config foo bar"})
    {
        Expect(pszCmd, kUnknown);
    }
    // No online device: the empty-list text, and only device-list queries reach the channel.
    Expect("config get device info", "devices json info:\r\n{\r\n\t\"devices\":\r\n\t[]\r\n}\r\n");
    EXPECT_TRUE(m_objChannel.RequestsWith("config get device info").empty());
}

TEST_F(ConfigSetE2ETest, NetworkSettings)
{
    // One line per interface, holding address, netmask and gateway: the second line is what
    // ipsetting reports, and the first is what ipsetting2 reports.
    const std::string strFile = "10.9.8.7 255.255.255.0 10.9.8.1\n10.1.2.3 255.255.0.0 10.1.0.1\n";
    kxtest::WriteFile("/etc/kxinterface", strFile);
    Start(false);
    Expect("config get ipsetting", "ipsetting is:ip4addr 10.1.2.3 netmask 255.255.0.0 gateway 10.1.0.1");
    Expect("config get ipsetting2", "ipsetting2 is:ip4addr 10.9.8.7 netmask 255.255.255.0 gateway 10.9.8.1");

    // An octet over 255 and trailing letters are both refused, and each logs the three values it
    // was given in brackets.
    for (const char* pszAddr : {"10.1.2.256", "10.1.2.3x"})
    {
        Expect(std::string("config set ip4addr ") + pszAddr + " netmask 255.255.0.0 gateway 10.1.0.1",
               kUnknown);
        EXPECT_NE(std::string::npos, ReadLog().find(std::string("ProcessCmd4Setip4addr error: [") + pszAddr +
                                                    "] [255.255.0.0] [10.1.0.1]"))
            << ReadLog();
    }
    Expect("config set ip4addr2 1.2.3.4 netmask 255.0.0.0 gateway 1.2.3.999", kUnknown);
    // After 1.5 s, an empty machine log and an unchanged file show that none of the three refused
    // settings started a reboot or wrote anything.
    std::this_thread::sleep_for(Ms(1500));
    EXPECT_EQ("", kxtest::MachineLog());
    EXPECT_EQ(strFile, kxtest::ReadFile("/etc/kxinterface"));

    // An accepted setting rewrites only the second line of the file, then reboots.
    Expect("config set ip4addr 10.1.2.4 netmask 255.255.0.0 gateway 10.1.0.1",
           "ip setting will change to: ipaddr 10.1.2.4 netmask 255.255.0.0 gateway 10.1.0.1");
    EXPECT_TRUE(WaitMachineLog("reboot"));
    EXPECT_EQ("10.9.8.7 255.255.255.0 10.9.8.1\n10.1.2.4 255.255.0.0 10.1.0.1\n",
              kxtest::ReadFile("/etc/kxinterface"));
}

TEST_F(ConfigSetE2ETest, UsersAndPasswordsStayOutOfTheLog)
{
    Start(false);
    // Five user slots, each shown as null while empty; slot 2 appears in the second place.
    Expect("config get userList", "userList null null null null null ");
    Expect("config set userList 2 bob Pq1w", "User save successfully\r\n");
    Expect("config get userList", "userList null bob null null null ");
    // A name already held in one slot is refused for another slot.
    Expect("config set userList 3 bob x", "This name already exists\r\n");
    // Slot 6 lies past the five slots and is refused.
    Expect("config set userList 6 eve x", kUnknown);
    Expect("config set webloginpasswd Zq9x", "password for web modified", "0");
    const std::string strPath = kxtest::WebRoot() + "server.properties";
    EXPECT_NE(std::string::npos, kxtest::ReadFile(strPath).find("adminPassWord=Zq9x"));
    struct stat stInfo;
    ASSERT_EQ(0, stat(strPath.c_str(), &stInfo));
    // After the password is saved, server.properties is readable and writable by its owner only.
    EXPECT_EQ(0600u, stInfo.st_mode & 0777);

    // In a batch too.
    m_objClient.Call("config set webloginpasswd Zq8y;config set userList 4 eve Rr5t;config get userList",
                     Ms(10000));
    EXPECT_TRUE(kxtest::WaitFor(
        []
        {
            return kxtest::ReadFile(kxtest::WebRoot() + "server.properties").find("adminPassWord=Zq8y") !=
                   std::string::npos;
        },
        Ms(5000)));
    std::string strLog = ReadLog();
    // None of the four passwords, whether set alone or in the batch, appears anywhere in the log.
    for (const char* pszSecret : {"Zq9x", "Zq8y", "Pq1w", "Rr5t"})
    {
        EXPECT_EQ(std::string::npos, strLog.find(pszSecret)) << pszSecret;
    }
}

TEST_F(ConfigSetE2ETest, DeviceRowsReachTheChannel)
{
    Start();
    // The alias lobby resolves to the transmitter, and the channel gets its raw reported name kTx,
    // not its alias or its replaced name.
    Expect("config set device reboot lobby", "the following device will reboot now:\r\nlobby\r\n");
    ASSERT_TRUE(m_objChannel.WaitRequest("config set device reboot", Ms(5000)));
    EXPECT_EQ((std::vector<std::string>{"config set device reboot " + kTx}),
              m_objChannel.RequestsWith("config set device reboot"));

    Expect("config set device alias nosuch x", "device nosuch does not exist");
    // lobby is already the transmitter's alias, so the receiver cannot take it.
    Expect("config set device alias " + kRxTrue + " lobby", "Alias name lobby has been used");
    Expect("config set device alias " + kRxTrue + " hall", kRxTrue + "'s alias is hall");
    Expect("config get name " + kRxTrue, kRxTrue + "'s alias is hall");
    // Among the names given for removal, the unknown one is passed over and only hall is listed.
    Expect("config set device remove hall nosuch",
           "the following devices's record will be removed:\r\nhall\r\n");
    // A removed device's alias may be taken.
    Expect("config set device alias lobby hall", "lobby's alias is hall");
}

TEST_F(ConfigSetE2ETest, RebootSavesTheAliasFirst)
{
    Start();
    Expect("config set device alias lobby frontdesk", "lobby's alias is frontdesk");
    Expect("config set reboot", "system will reboot now");
    // SystemConfig.json is read only after the reboot line appears, so the alias set just before
    // must already be saved by then.
    ASSERT_TRUE(WaitMachineLog("reboot"));
    EXPECT_NE(std::string::npos, kxtest::ReadFile(kxtest::WebRoot() + "SystemConfig.json").find("frontdesk"));
}

TEST_F(ConfigSetE2ETest, RestoreFactoryDeletesTheConfiguration)
{
    Start();
    Expect("config set device alias lobby frontdesk", "lobby's alias is frontdesk");
    Expect("config set restorefactory", "system will restore to factory settings now");
    // The reboot comes last: the alias's pending save has been dropped and the file deleted before it,
    // and the writer had nothing left to write when the reboot step flushed it. Nothing can write the
    // file after, so it is checked at once.
    ASSERT_TRUE(WaitMachineLog("reboot"));
    // The whole machine log is compared: exactly these three steps, in this order, and nothing
    // else.
    EXPECT_EQ("reset_to_default.sh\nsync\nreboot\n", kxtest::MachineLog());
    EXPECT_FALSE(kxtest::FileExists(kxtest::WebRoot() + "SystemConfig.json"));
    // The machine operations write their own lines only.
    EXPECT_EQ((std::vector<std::string>{"ResetFactory.", "DeleteSysConfigFile", "Reboot system."}),
              LinesFrom("systemmanager.cpp"))
        << ReadLog();
}

// SIGTERM during the LED flash that follows the reply of a factory reset or a deletion of the records:
// the sequence runs to its reboot (its shell lines in order, SystemConfig.json deleted), the alias changed
// before it is not written over it, and then the server ends by SIGTERM.
TEST_F(ConfigSetE2ETest, SigtermDuringAFactoryResetLetsItRunToItsReboot)
{
    struct T_Row
    {
        const char* pszCmd;
        const char* pszRsp;
        const char* pszMachine; // the shell lines the sequence runs
        const char* pszEnd;     // the end's line
    };
    // The two rows differ in what happens to pending saves on SIGTERM: after the factory reset
    // they are dropped, while after the record deletion they are written.
    const T_Row aRows[] = {
        {"config set restorefactory", "system will restore to factory settings now",
         "reset_to_default.sh\nsync\nreboot\n",
         "SIGTERM: the server ends (pending files dropped after the factory reset)"},
        {"config set delete_all_devices_records", "system will delete all the device record now", "reboot\n",
         "SIGTERM: pending files written, the server ends"},
    };
    for (const T_Row& stRow : aRows)
    {
        SCOPED_TRACE(stRow.pszCmd);
        Start();
        const std::string strMachineBefore = kxtest::MachineLog();
        Expect("config set device alias lobby frontdesk", "lobby's alias is frontdesk");
        Expect(stRow.pszCmd, stRow.pszRsp);
        std::this_thread::sleep_for(Ms(500)); // within the 2 s the LED flashes
        m_pServer->Signal(SIGTERM);
        // A process killed by a signal is reported as 128 plus the signal number, the shell
        // convention; TermSignal confirms the signal was SIGTERM.
        EXPECT_EQ(128 + SIGTERM, m_pServer->Wait(Ms(15000))) << ReadLog();
        EXPECT_EQ(SIGTERM, m_pServer->TermSignal());
        // The machine log grows across rows, so only the part written since this row's Start is
        // compared.
        EXPECT_EQ(stRow.pszMachine, kxtest::MachineLog().substr(strMachineBefore.size())) << ReadLog();
        EXPECT_FALSE(kxtest::FileExists(kxtest::WebRoot() + "SystemConfig.json")) << ReadLog();
        // The end line must appear exactly once; the log file is removed at the end of each row so
        // the next row starts from a new one.
        EXPECT_EQ(1, kxtest::CountOf(ReadLog(), stRow.pszEnd)) << ReadLog();
        // The finished process is released before the next row's Start launches a new server.
        m_pServer.reset();
        unlink(kLogFile);
    }
}

TEST_F(ConfigSetE2ETest, DeleteRecordsShutdownAndSsh)
{
    Start();
    Expect("config set device alias lobby frontdesk", "lobby's alias is frontdesk");
    Expect("config set delete_all_devices_records", "system will delete all the device record now");
    ASSERT_TRUE(WaitMachineLog("reboot"));
    // Three more seconds with no file confirm that nothing rewrites SystemConfig.json after the
    // reboot step.
    std::this_thread::sleep_for(Ms(3000));
    EXPECT_FALSE(kxtest::FileExists(kxtest::WebRoot() + "SystemConfig.json"));

    Expect("config set shutdown", "system will shutdown now");
    EXPECT_TRUE(WaitMachineLog("shutdown now"));
    // The reply to the ssh setting repeats the command.
    Expect("config set system sshservice off", "config set system sshservice off");
    EXPECT_TRUE(WaitMachineLog("ssh stop"));
    Expect("config get system sshservice", "system sshservice is off");
}

TEST_F(ConfigSetE2ETest, SystemInfo)
{
    Start(false);
    std::string strInfo = m_objClient.Call("config get system info", Ms(5000));
    // Only the opening, up to the first cpuinfo key, and the presence of a meminfo key are
    // checked.
    EXPECT_EQ(0u, strInfo.find("system info:\r\n{\r\n\t\"cpuinfo\" : {\r\n\t\t\"hi\" : ")) << strInfo;
    EXPECT_NE(std::string::npos, strInfo.find("\"meminfo\"")) << strInfo;
}

TEST_F(ConfigSetE2ETest, PassThroughAudioAndCanvas)
{
    Start();
    // Scripted answer to every "command" request: the "seq" acknowledgement, then "0bctotal 0\n",
    // whose text comes back to the client as "total 0\r\n".
    m_objChannel.On("command", {Fake::Seq(), Fake::Send("0bctotal 0\n")});
    // The quoted argument holding ';' and a space stays one argument and is not split into a
    // batch; lobby is sent to the channel as kTx.
    Expect("serial \"ab;c d\" lobby", "serial command received:\r\nserial \"ab;c d\" lobby");
    ASSERT_TRUE(m_objChannel.WaitRequest("serial", Ms(5000)));
    EXPECT_EQ((std::vector<std::string>{"serial \"ab;c d\" " + kTx}), m_objChannel.RequestsWith("serial"));
    // Unlike serial, infrared reaches the channel with the alias lobby left unchanged.
    Expect("infrared 0000 lobby", "infrared 0000 lobby");
    ASSERT_TRUE(m_objChannel.WaitRequest("infrared", Ms(5000)));
    EXPECT_EQ((std::vector<std::string>{"infrared 0000 lobby"}), m_objChannel.RequestsWith("infrared"));
    ApiFrame stFrame;
    m_objClient.Call("cec \"0102\" ALL_RX", Ms(10000), &stFrame);
    EXPECT_EQ("cec \"0102\" ALL_RX\r\n\r\n", stFrame.Item(0x2006));
    ASSERT_TRUE(m_objChannel.WaitRequest("cec", Ms(5000)));
    // ALL_RX reaches the channel as a request that names the receiver's raw name kRx.
    EXPECT_NE(std::string::npos, m_objChannel.RequestsWith("cec")[0].find(kRx));
    Expect("command lobby ls -l", "total 0\r\n");
    Expect("command lobby", kUnknown);
    // A line break inside the quotes is refused, and the count below shows it was never forwarded.
    Expect("serial \"a\nb\" lobby", kUnknown);
    EXPECT_EQ(1u, m_objChannel.RequestsWith("serial").size());

    // Both audio commands are refused before any request reaches the channel.
    Expect("audio set " + kRxTrue + " 1", kUnknown);
    Expect("audio get lobby x y", kUnknown);
    EXPECT_TRUE(m_objChannel.RequestsWith("audio").empty());

    // With no canvas configured, each query returns its heading with an empty list.
    Expect("canvas get", "canvas layout list:\r\n");
    Expect("canvas getjson", "canvas json string:\r\n[]\r\n");
    Expect("canvas active nosuch l1", "nosuch does not exist");
    Expect("canvas layout", kUnknown);
    Expect("canvas get a b", kUnknown);
}
