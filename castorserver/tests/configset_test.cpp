// "config set" in-process: every row's reply, message, result code, the commands it hands to the
// device path (collected by a sink), the after-reply flag and the saved-records flag, and the machine
// operations of the after-reply step in their order.
#include "configcmdhandler.h"
#include "devicenames.h"
#include "handlerrun.h"
#include "linkled.h"
#include "registry_fixture.h"
#include "reportswitch.h"
#include "serverproperty.h"
#include "systemmanager.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
// The outcome of one set run: the reply, the commands the sink collected and the two flags read
// after process.
struct T_SetRun
{
    T_RspMsg stRsp;
    std::vector<std::string> vecSent;
    bool bPostprocess = false;
    bool bCfgChanged = false;
};

// Same order as in configcmdhandler_test: factory, SplitWords, then Preprocess. The caller chooses
// the sink, and the handler is returned ready for process.
std::unique_ptr<CCmdHandler> MakeHandler(const std::string& i_strCmd, CCmdHandler* i_pSink)
{
    T_ReqMsg stReq;
    stReq.strReq = i_strCmd;
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(stReq, i_pSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    return pHandler;
}

// The recording sink lives on the stack for the whole run, so its commands are copied out before
// it is destroyed. The planned text is taken before process and compared with the joined sends
// afterwards, so what the handler plans must equal what it actually forwards.
T_SetRun RunSet(const std::string& i_strCmd)
{
    RecordingSink objSink("batch", nullptr);
    std::unique_ptr<CCmdHandler> pHandler = MakeHandler(i_strCmd, &objSink);
    EXPECT_NE(nullptr, dynamic_cast<CConfigCmdHandler*>(pHandler.get())) << i_strCmd;
    const std::string strPlanned = pHandler->PlannedLegacyText();
    T_SetRun stRun;
    pHandler->process(stRun.stRsp);
    stRun.vecSent = objSink.m_vecCmds;
    EXPECT_EQ(JoinedSends(stRun.vecSent), strPlanned) << "planned text of " << i_strCmd;
    stRun.bPostprocess = pHandler->GetPostprocess();
    stRun.bCfgChanged = pHandler->GetCfgChanged();
    return stRun;
}

// Reads the whole file into one string. A file that cannot be opened gives empty text.
std::string ReadText(const std::string& i_strPath)
{
    std::ifstream objFile(i_strPath);
    std::stringstream objText;
    objText << objFile.rdbuf();
    return objText.str();
}

// One set row: the command, the expected reply, message and result code, the commands expected at
// the sink, and the after-reply and saved-records flags.
struct T_SetCase
{
    std::string strCmd;
    std::string strRsp;
    std::string strMsg;
    UInt32 u32Result;
    std::vector<std::string> vecSent;
    bool bPostprocess;
    bool bCfgChanged;
};

class ConfigSetTest : public RegistryTest
{
  protected:
    // Each test gets a fresh temp directory for the network file and LED values, with default
    // network settings. A shell runner records each line and returns 0, so no real command runs.
    // There are three online devices: a TQ31 with alias "lobby", an RQ38 without alias and a TQ79
    // with alias "stage".
    void SetUp() override
    {
        RegistryTest::SetUp();
        char szDir[] = "/tmp/configsetXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strDir = szDir;
        CSystemManager::SetNetworkFilePath(m_strDir + "/kxinterface");
        CSystemManager::ResetNetworkDefaults();
        // The runner captures this, and TearDown clears it before the fixture is destroyed.
        CSystemManager::SetShellRunner(
            [this](const std::string& i_strLine)
            {
                m_vecShell.push_back(i_strLine);
                return 0;
            });
        CLinkLED::SetValuePaths(m_strDir + "/led1", m_strDir + "/led2");
        ClearAllAliases(); // records of earlier tests keep their aliases
        m_strTx = NewName("TQ31");
        m_strRx = NewName("RQ38");
        m_strChip = NewName("TQ79");
        MakeDevice(m_strTx, true, "lobby");
        MakeDevice(m_strRx, true);
        MakeDevice(m_strChip, true, "stage");
        // The true-name forms are derived from the generated names, so rows can address a device
        // either way.
        m_strTxTrue = TrueNameFromDevName(m_strTx);
        m_strRxTrue = TrueNameFromDevName(m_strRx);
    }
    void TearDown() override
    {
        CSystemManager::SetShellRunner(nullptr);
        CSystemManager::ForgetResetAndStop();
        std::string strRm = "rm -rf " + m_strDir;
        // rm -rf must exit 0, otherwise the temp directory was not removed.
        EXPECT_EQ(0, system(strRm.c_str()));
    }

    // Every field of the row is compared, and each failure is tagged with the command.
    void Check(const T_SetCase& i_stCase)
    {
        T_SetRun stRun = RunSet(i_stCase.strCmd);
        EXPECT_EQ(i_stCase.strRsp, stRun.stRsp.strRsp) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.strMsg, stRun.stRsp.strMsg) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.u32Result, stRun.stRsp.u32Result) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.vecSent, stRun.vecSent) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.bPostprocess, stRun.bPostprocess) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.bCfgChanged, stRun.bCfgChanged) << i_stCase.strCmd;
    }

    std::string m_strDir;
    std::vector<std::string> m_vecShell;
    std::string m_strTx, m_strRx, m_strChip, m_strTxTrue, m_strRxTrue;
};

const char* const kUnknown = "unknown command";
} // namespace

// The machine rows answer at once, set the after-reply flag and send nothing. Check never calls
// postprocess, so their shell lines never run here. The webloginpasswd, telnetpasswd and
// session-alias rows answer with code 0, and every other row with 2. "config set name clear" is
// the only row that sets the saved-records flag, and the preview-fps row is the only one that
// forwards, sending its text unchanged. An unrecognised debuglog value gives an empty reply, not
// the unknown-command text.
TEST_F(ConfigSetTest, MachineAndSettingRows)
{
    const T_SetCase aCases[] = {
        {"config set reboot", "system will reboot now", "", 2, {}, true, false},
        {"config set reboot now", "system will reboot now", "", 2, {}, true, false},
        {"config set delete_all_devices_records",
         "system will delete all the device record now",
         "",
         2,
         {},
         true,
         false},
        {"config set restorefactory", "system will restore to factory settings now", "", 2, {}, true, false},
        {"config set shutdown", "system will shutdown now", "", 2, {}, true, false},
        {"config set webloginpasswd", kUnknown, "", 0, {}, true, false},
        {"config set webloginpasswd a b", kUnknown, "", 0, {}, true, false},
        {"config set telnetpasswd a b", kUnknown, "", 0, {}, true, false},
        {"config set delete telnetpasswd", "password for telnet deleted", "", 0, {}, true, false},
        {"config set delete telnetpasswd x", kUnknown, "", 0, {}, true, false},
        {"config set delete", kUnknown, "", 2, {}, true, false},
        {"config set debuglog on", "debuglog will switch on", "", 2, {}, true, false},
        {"config set debuglog off", "debuglog will switch off", "", 2, {}, true, false},
        {"config set debuglog maybe", "", "", 2, {}, true, false},
        {"config set debuglog", kUnknown, "", 2, {}, true, false},
        {"config set htmlLog true", "The htmlLog change to true", "", 2, {}, true, false},
        {"config set htmlLog yes", kUnknown, "", 2, {}, true, false},
        {"config set userSceneNote a b", "Save user Scene Note", "", 2, {}, true, false},
        {"config set userSceneNote a", kUnknown, "", 2, {}, true, false},
        {"config set session alias on", "config set session alias on", "", 0, {}, true, false},
        {"config set session alias x", kUnknown, "", 2, {}, true, false},
        {"config set telnet alias off", "config set telnet alias off", "", 2, {}, true, false},
        {"config set rs-232 alias on", "config set rs-232 alias on", "", 2, {}, true, false},
        {"config set rs-232 alias on x", kUnknown, "", 2, {}, true, false},
        {"config set system sshservice off", "config set system sshservice off", "", 2, {}, true, false},
        {"config set system sshservice x", kUnknown, "", 2, {}, true, false},
        {"config set system workmode 1", "config set system workmode 1", "", 2, {}, true, false},
        {"config set system workmode 2", kUnknown, "", 2, {}, true, false},
        {"config set system preview fps 15",
         "config set system preview fps 15",
         "",
         2,
         {"config set system preview fps 15"},
         true,
         false},
        {"config set system preview fps", kUnknown, "", 2, {}, true, false},
        {"config set name clear", "config set name clear", "", 2, {}, true, true},
        {"config set foo bar", kUnknown, "", 2, {}, true, false},
        {"config foo bar", kUnknown, "", 2, {}, true, false},
        {"config set", kUnknown, "", 2, {}, true, false},
        // A line break never reaches a device path or a setting, nor the after-reply step.
        {"config set reboot\nx", kUnknown, "", 2, {}, false, false},
        {"config set webloginpasswd a\nb", kUnknown, "", 0, {}, false, false},
        {"config set device reboot lobby\r", kUnknown, "", 2, {}, false, false},
    };
    for (const T_SetCase& stCase : aCases)
    {
        Check(stCase);
    }
    // The settings rows must already have taken effect during process. The sshservice row's
    // "/etc/init.d/ssh stop" is the only shell line recorded, and "name clear" removed the "lobby"
    // alias.
    EXPECT_EQ("true", CServerProperty::GetInstance().GetHtmlLog());
    EXPECT_EQ("off", CServerProperty::GetInstance().GetSshServiceStatus());
    EXPECT_EQ((std::vector<std::string>{"/etc/init.d/ssh stop"}), m_vecShell);
    EXPECT_EQ("a b", CServerProperty::GetInstance().GetUserSceneNote());
    EXPECT_EQ("1", CServerProperty::GetInstance().GetWorkMode());
    EXPECT_TRUE(GetAliasList().find("lobby") == std::string::npos) << GetAliasList();
}

TEST_F(ConfigSetTest, IpRowsTakeOnlyDottedQuads)
{
    const T_SetCase aCases[] = {
        {"config set ip4addr 10.1.2.3 netmask 255.255.0.0 gateway 10.1.0.1",
         "ip setting will change to: ipaddr 10.1.2.3 netmask 255.255.0.0 gateway 10.1.0.1",
         "",
         2,
         {},
         true,
         false},
        {"config set ip4addr2 010.9.008.7 netmask 255.255.255.0 gateway 10.9.8.1",
         "ip2 setting will change to: ipaddr 10.9.8.7 netmask 255.255.255.0 gateway 10.9.8.1",
         "",
         2,
         {},
         true,
         false},
        {"config set ip4addr 10.1.2.256 netmask 255.255.0.0 gateway 10.1.0.1",
         kUnknown,
         "",
         2,
         {},
         false,
         false},
        {"config set ip4addr 10.1.2.3x netmask 255.255.0.0 gateway 10.1.0.1",
         kUnknown,
         "",
         2,
         {},
         false,
         false},
        {"config set ip4addr 10.1.2 netmask 255.255.0.0 gateway 10.1.0.1", kUnknown, "", 2, {}, false, false},
        {"config set ip4addr2 10.1.2.3 netmask 255.255.0.0 gateway 10..0.1",
         kUnknown,
         "",
         2,
         {},
         false,
         false},
        {"config set ip4addr 10.1.2.3 mask 255.255.0.0 gateway 10.1.0.1", kUnknown, "", 2, {}, false, false},
        {"config set ip4addr 10.1.2.3 netmask 255.255.0.0 gateway", kUnknown, "", 2, {}, false, false},
        {"config set ip4addr2", kUnknown, "", 2, {}, false, false},
    };
    for (const T_SetCase& stCase : aCases)
    {
        Check(stCase);
    }
    // Line one holds the ip4addr2 settings and line two the ip4addr settings. The refused rows
    // left the file as the two accepted rows wrote it.
    EXPECT_EQ("10.9.8.7 255.255.255.0 10.9.8.1\n10.1.2.3 255.255.0.0 10.1.0.1\n",
              ReadText(m_strDir + "/kxinterface"));
    EXPECT_EQ("10.1.2.3 255.255.0.0 10.1.0.1", CSystemManager::GetIp4Addr());
}

// All slots are set to "null" first. Slot numbers count from 1, so slot 2 is the second name and
// slot 5 the fifth, while 0 and 6 are refused. Saving a name already used in another slot is
// refused, but saving it again in its own slot with a new password is accepted. The delete row
// puts "null" back in slot 2.
TEST_F(ConfigSetTest, UserSlots)
{
    CServerProperty& objProperty = CServerProperty::GetInstance();
    for (SInt32 i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        objProperty.SetUser(i, "null", "null");
    }
    const T_SetCase aCases[] = {
        {"config set userList 2 bob pw1", "User save successfully\r\n", "", 2, {}, true, false},
        {"config set userList 3 bob x", "This name already exists\r\n", "", 2, {}, true, false},
        {"config set userList 2 bob pw2", "User save successfully\r\n", "", 2, {}, true, false},
        {"config set userList 6 eve x", kUnknown, "", 2, {}, true, false},
        {"config set userList 0 delete", kUnknown, "", 2, {}, true, false},
        {"config set userList x eve pw", kUnknown, "", 2, {}, true, false},
        {"config set userList 4 eve", kUnknown, "", 2, {}, true, false},
        {"config set userList 4", kUnknown, "", 2, {}, true, false},
        {"config set userList", kUnknown, "", 2, {}, true, false},
        {"config set userList 5 eve pw", "User save successfully\r\n", "", 2, {}, true, false},
    };
    for (const T_SetCase& stCase : aCases)
    {
        Check(stCase);
    }
    EXPECT_EQ("null bob null null eve ", objProperty.GetUserNames());
    Check({"config set userList 2 delete", "Delete User successfully\r\n", "", 2, {}, true, false});
    EXPECT_EQ("null null null null eve ", objProperty.GetUserNames());
}

// Aliases and true names in forwarded commands are replaced by device names, and unknown names
// such as "nosuch" pass through unchanged. The reply echoes the user's text. Lists in the message
// use display names, so "hdcp n" given the TQ31 device name shows "lobby". ALL_RX becomes the RQ38
// name and ALL_TX the TQ31 and TQ79 names, each after a double space. No row here sets the
// saved-records flag.
TEST_F(ConfigSetTest, DeviceRowsForwardAndList)
{
    const std::string strTx = m_strTx, strRx = m_strRx, strTxT = m_strTxTrue, strRxT = m_strRxTrue;
    const T_SetCase aCases[] = {
        {"config set device reboot lobby nosuch",
         "the following device will reboot now:\r\nlobby\r\nnosuch\r\n",
         "the following device will reboot now:\r\nlobby\r\nnosuch\r\n",
         2,
         {"config set device reboot " + strTx + " nosuch"},
         true,
         false},
        {"config set device reboot " + strRxT,
         "the following device will reboot now:\r\n" + strRxT + "\r\n",
         "the following device will reboot now:\r\n" + strRxT + "\r\n",
         2,
         {"config set device reboot " + strRx},
         true,
         false},
        {"config set device reboot", kUnknown, "", 2, {}, true, false},
        {"config set device ip lobby 10.0.0.9, " + strRxT + " dhcp",
         "Devices's ipsetting will change to:\r\nlobby 10.0.0.9\r\n" + strRxT + " dhcp ",
         "Devices's ipsetting will change to:\r\nlobby 10.0.0.9\r\n" + strRxT + " dhcp ",
         2,
         {"config set device ip " + strTx + " 10.0.0.9, " + strRx + " dhcp"},
         true,
         false},
        {"config set device hdcp y lobby",
         "the following device hdcp will switch on :\r\nlobby\r\n",
         "the following device hdcp will switch on :\r\nlobby\r\n",
         2,
         {"config set device hdcp y " + strTx},
         true,
         false},
        {"config set device hdcp n " + strTx,
         "the following device hdcp will switch off :\r\n" + strTx + "\r\n",
         "the following device hdcp will switch off :\r\nlobby\r\n",
         2,
         {"config set device hdcp n " + strTx},
         true,
         false},
        {"config set device hdcp x lobby", kUnknown, "", 2, {}, true, false},
        {"config set device hdcp y", kUnknown, "", 2, {}, true, false},
        {"config set device info lobby \"a b\" lobby",
         "config set device info lobby \"a b\" lobby",
         "config set device info lobby \"a b\" lobby",
         2,
         {"config set device info lobby " + EncodeQuotedPayload("\"a b\"") + " " + strTx},
         true,
         false},
        {"config set device cec standby ALL_RX",
         "config set device cec standby ALL_RX",
         "config set device cec standby ALL_RX",
         2,
         {"config set device cec standby  " + strRx},
         true,
         false},
        {"config set device cec foo lobby", kUnknown, "", 2, {}, true, false},
        {"config set device sinkpower on lobby",
         "config set device sinkpower on lobby",
         "config set device sinkpower on lobby",
         2,
         {"config set device sinkpower on " + strTx},
         true,
         false},
        {"config set device sinkpower up lobby", kUnknown, "", 2, {}, true, false},
        {"config set device audio input type hdmi lobby",
         "config set device audio input type hdmi lobby",
         "config set device audio input type hdmi lobby",
         2,
         {"config set device audio input type hdmi " + strTx},
         true,
         false},
        {"config set device audio input type", kUnknown, "", 2, {}, true, false},
        {"config set device videosource lobby hdmi1",
         "config set device videosource lobby hdmi1",
         "config set device videosource lobby hdmi1",
         2,
         {"config set device videosource " + strTx + " hdmi1"},
         true,
         false},
        {"config set device audio2source " + strTx + " a",
         "config set device audio2source " + strTx + " a",
         "config set device audio2source lobby a",
         2,
         {"config set device audio2source " + strTx + " a"},
         true,
         false},
        {"config set device audio volume 5 x y ALL_TX",
         "config set device audio volume 5 x y ALL_TX",
         "config set device audio volume 5 x y ALL_TX",
         2,
         {"config set device audio volume 5 x y  " + strTx + " " + m_strChip},
         true,
         false},
        {"config set device engineering on ALL_DEV",
         "config set device engineering on ALL_DEV",
         "config set device engineering on ALL_DEV",
         2,
         {ExpandAllRx("config set device engineering on ALL_DEV", 5)},
         true,
         false},
        {"config set device engineering on lobby",
         "config set device engineering on lobby",
         "config set device engineering on lobby",
         2,
         {"config set device engineering on " + strTx},
         true,
         false},
        {"config set device engineering maybe lobby", kUnknown, "", 2, {}, true, false},
        {"config set device nosuch lobby", kUnknown, "", 2, {}, true, false},
    };
    for (const T_SetCase& stCase : aCases)
    {
        Check(stCase);
    }
}

TEST_F(ConfigSetTest, DeviceRecordRows)
{
    // Row order matters in this test: the RQ38 first gets alias "hall", and "alias hall" then
    // looks it up by that alias and clears it, which the reply "hall's alias is " shows. The TQ79
    // alias change is also forwarded, and every accepted alias change sets the saved-records flag.
    const std::string strTx = m_strTx, strRx = m_strRx, strTxT = m_strTxTrue, strRxT = m_strRxTrue;
    // Aliases.
    const T_SetCase aAliasCases[] = {
        {"config set device alias nosuch x", "device nosuch does not exist", "", 2, {}, true, false},
        {"config set device alias lobby a_b", "Alias name can't contains ", "", 2, {}, true, false},
        {"config set device alias " + strRxT + " lobby",
         "Alias name lobby has been used",
         "",
         2,
         {},
         true,
         false},
        {"config set device alias " + strRxT + " hall", strRxT + "'s alias is hall", "", 2, {}, true, true},
        {"config set device alias stage spot",
         "stage's alias is spot",
         "",
         2,
         {"config set device alias " + m_strChip + " spot"},
         true,
         true},
        {"config set device alias hall", "hall's alias is ", "", 2, {}, true, true},
        {"config set device alias lobby a b", kUnknown, "", 2, {}, true, false},
    };
    // Rows are copied so that the one invalid-character row can have CheckAliasName's own error
    // text appended, which keeps that expectation tied to the validator.
    for (T_SetCase stCase : aAliasCases)
    {
        if (stCase.strRsp == "Alias name can't contains ")
        {
            std::string strError;
            CheckAliasName("a_b", strError);
            stCase.strRsp += strError;
        }
        Check(stCase);
    }
    EXPECT_EQ("", FindDevice(strRx)->GetAliasName());
    EXPECT_EQ("spot", FindDevice(m_strChip)->GetAliasName());
    // A removed device's alias may be taken.
    FindDevice(m_strChip)->FlagRemoved();
    Check(
        {"config set device alias " + strRxT + " spot", strRxT + "'s alias is spot", "", 2, {}, true, true});

    // Factory reset clears the aliases (display names after the reset) and is saved.
    Check({"config set device restorefactory lobby nosuch",
           "the following device will restore to factory settings now:\r\nlobby\r\nnosuch\r\n",
           "the following device will restore to factory settings now:\r\n" + strTxT + " nosuch ",
           2,
           {"config set device restorefactory " + strTx + " nosuch"},
           true,
           true});
    EXPECT_EQ("", FindDevice(strTx)->GetAliasName());

    // Removal lists only known names, by their display names before the removal.
    Check({"config set device remove spot nosuch",
           "the following devices's record will be removed:\r\nspot\r\n",
           "the following devices's record will be removed:\r\nspot\r\n",
           2,
           {},
           true,
           true});
    EXPECT_TRUE(FindDevice(strRx)->IsRemoved());

    // Report switches.
    Check({"config set device cec notify on " + strTxT,
           "config set device cec notify on " + strTxT,
           "config set device cec notify on " + strTxT,
           2,
           {"config set device cec notify on " + strTx},
           true,
           true});
    Check({"config set device cec notify on", kUnknown, "", 2, {}, true, false});
    Check({"config set device cec notify maybe " + strTxT, kUnknown, "", 2, {}, true, false});
    Check({"config set device status notify on ALL_TX",
           "config set device status notify on ALL_TX",
           "config set device status notify on ALL_TX",
           2,
           {},
           true,
           true});
    Check({"config set device status notify on", kUnknown, "", 2, {}, true, false});
}

TEST_F(ConfigSetTest, AfterReplyStepsInOrder)
{
    const std::string kReboot = "sudo sleep 1; sudo reboot";
    const std::string kReset = "/usr/local/bin/reset_to_default.sh; sync";
    struct T_PostCase
    {
        const char* pszCmd;
        std::vector<std::string> vecShell;
        bool bSequence; // a machine sequence that the end by SIGTERM lets finish
    };
    // "reboot x" still reboots, and an address row leads to a reboot only when the whole row is
    // accepted. A line with two commands joined by ';' runs the step of its set command, and only
    // the delete and factory-reset rows count as machine sequences.
    const T_PostCase aCases[] = {
        {"config set reboot x", {kReboot}, false},
        {"config set shutdown", {"sleep 1; sudo shutdown now"}, false},
        {"config set ip4addr 10.1.2.3 netmask 255.255.0.0 gateway 10.1.0.1", {kReboot}, false},
        {"config set ip4addr 10.1.2.3 netmask 255.255.0.0 gateway 10.1.0.1x", {}, false},
        {"config set delete_all_devices_records", {kReboot}, true},
        {"config set restorefactory", {kReset, kReboot}, true},
        {"config set webloginpasswd x", {}, false},
        {"config get reboot", {}, false},
        {"config get version;config set restorefactory", {kReset, kReboot}, true},
        {"config get version;config set reboot", {kReboot}, false},
    };
    for (const T_PostCase& stCase : aCases)
    {
        // Cleared for every case, so each case's expected lines cover only its own run.
        m_vecShell.clear();
        RecordingSink objSink("batch", nullptr);
        std::unique_ptr<CCmdHandler> pHandler = MakeHandler(stCase.pszCmd, &objSink);
        T_RspMsg stRsp;
        pHandler->process(stRsp);
        EXPECT_EQ(stCase.bSequence, pHandler->GetPostprocess() && pHandler->RunsMachineSequence())
            << stCase.pszCmd;
        // postprocess runs only when process asked for it, as a server would do after sending the
        // reply.
        if (pHandler->GetPostprocess())
        {
            pHandler->postprocess();
        }
        EXPECT_EQ(stCase.vecShell, m_vecShell) << stCase.pszCmd;
    }
}
