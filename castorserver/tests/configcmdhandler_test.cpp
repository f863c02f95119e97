// The config handler: "config get devicelist" with true names in the reply and display names in the
// message, and the answers to malformed and other config commands.
#include "configcmdhandler.h"
#include "stringsplitter.h"
#include "device_json.h"
#include "devicenames.h"
#include "qlntcmd.h"
#include "registry_fixture.h"
#include "serverproperty.h"
#include "sysinfomgr.h"
#include "systemmanager.h"

#include <cstdlib>
#include <fstream>

#include <memory>

namespace
{
struct T_ConfigRun
{
    T_RspMsg stRsp;
    bool bCfgChanged = false;
    bool bPostprocess = false;
    bool bConfigHandler = false;
};

// Builds the request, has the factory pick a handler with no sink, then splits words and
// preprocesses before process runs. The flags are read only after process, so they show what that
// call left set.
T_ConfigRun RunConfig(const std::string& i_strCmd)
{
    T_ReqMsg stReq;
    stReq.strReq = i_strCmd;
    // The unique_ptr owns the handler for the whole run. The null second argument differs from
    // ChipFamilyShareOfADeviceQuery, which passes a batch handler there.
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(stReq, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_ConfigRun stRun;
    pHandler->process(stRun.stRsp);
    stRun.bCfgChanged = pHandler->GetCfgChanged();
    stRun.bPostprocess = pHandler->GetPostprocess();
    // dynamic_cast yields null when the factory returned any other handler type, so Check can tell
    // a config row that was routed elsewhere.
    stRun.bConfigHandler = dynamic_cast<CConfigCmdHandler*>(pHandler.get()) != nullptr;
    return stRun;
}

// One row for a get query: the command text, the expected reply, the expected message and the
// expected result code.
struct T_ConfigCase
{
    std::string strCmd;
    std::string strRsp;
    std::string strMsg;
    UInt32 u32Result;
};

class ConfigCmdHandlerTest : public RegistryTest
{
  protected:
    // Besides comparing reply, message and code, it requires every row to reach the config
    // handler, leave the config-changed flag clear and set the after-reply flag. Each failure
    // streams the command, so a failing row can be identified.
    void Check(const T_ConfigCase& i_stCase)
    {
        T_ConfigRun stRun = RunConfig(i_stCase.strCmd);
        EXPECT_TRUE(stRun.bConfigHandler) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.strRsp, stRun.stRsp.strRsp) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.strMsg, stRun.stRsp.strMsg) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.u32Result, stRun.stRsp.u32Result) << i_stCase.strCmd;
        EXPECT_FALSE(stRun.bCfgChanged) << i_stCase.strCmd;
        EXPECT_TRUE(stRun.bPostprocess) << i_stCase.strCmd;
    }
};

// Three online devices and one offline device. The reply lists the TQ31 by its true name and the
// RQ387 by its own name. The message lists them by alias, "Cam" and "Hall". The unaliased RQ38
// shows as "DEC-" plus its MAC in both, and the offline "Gone" device shows in neither.
TEST_F(ConfigCmdHandlerTest, DeviceListNamesOnlineDevices)
{
    std::string strMac = NewMac();
    std::string strRx = "RQ38-" + strMac;
    std::string strTx = NewName("TQ31");
    std::string strOther = NewName("RQ387"); // a model without true-name replacement
    MakeDevice(strRx, true);
    MakeDevice(strTx, true, "Cam");
    MakeDevice(strOther, true, "Hall");
    MakeDevice(NewName("TQ31"), false, "Gone");

    // The TQ31 true name is taken from the same helper rather than written out, so the row does
    // not fix the mapping itself.
    std::string strTxTrue = TrueNameFromDevName(strTx);
    std::string strRsp = "devicelist is DEC-" + strMac + " " + strOther + " " + strTxTrue;
    std::string strMsg = "devicelist is DEC-" + strMac + " Hall Cam";
    // Extra spaces around the words still match, but any word after "devicelist", whether a device
    // name or "all", turns the query into an unknown command. Every row carries result 2.
    const T_ConfigCase aCases[] = {
        {"config get devicelist", strRsp, strMsg, 2},
        {"  config  get   devicelist ", strRsp, strMsg, 2},
        {"config get devicelist " + strTx, "unknown command", "", 2},
        {"config get devicelist all", "unknown command", "", 2},
    };
    for (const T_ConfigCase& stCase : aCases)
    {
        Check(stCase);
    }
}

TEST_F(ConfigCmdHandlerTest, EmptyRegistryListsNoDevice)
{
    // With no devices the reply is "devicelist is" with no trailing space, and the message is
    // empty.
    Check({"config get devicelist", "devicelist is", "", 2});
}

TEST_F(ConfigCmdHandlerTest, OtherConfigCommands)
{
    // One online device is present, so these rejections are checked against a registry that is not
    // empty. Keywords match case-sensitively, as the "Get" and "Devicelist" rows show, and a stray
    // word after a complete query is refused.
    MakeDevice(NewName("TQ31"), true);
    const T_ConfigCase aCases[] = {
        // Malformed: no row can take them.
        {"config", "unknown command", "", 2},
        {"config get", "unknown command", "", 2},
        {"config set", "unknown command", "", 2},
        {"config list devicelist", "unknown command", "", 2},
        {"config Get devicelist", "unknown command", "", 2},
        {"config get Devicelist", "unknown command", "", 2},
        {"config get nosuch", "unknown command", "", 2},
        {"config get name a b", "unknown command", "", 2},
        {"config get device", "unknown command", "", 2},
        {"config get telnet alias on", "unknown command", "", 2},
        {"config get system info x", "unknown command", "", 2},
        {"config get devicelist x", "unknown command", "", 2},
        {"config get ipsetting x", "unknown command", "", 2},
        {"config get userList x", "unknown command", "", 2},
    };
    for (const T_ConfigCase& stCase : aCases)
    {
        Check(stCase);
    }
}

TEST_F(ConfigCmdHandlerTest, GetRowsAnswerTheSettings)
{
    // mkdtemp fills in the XXXXXX part of szDir in place, and returns null when it cannot create
    // the directory. In that case ASSERT_NE ends the test.
    char szDir[] = "/tmp/configgetXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szDir));
    std::string strFile = std::string(szDir) + "/kxinterface";
    // The first line has an address and netmask but no gateway, and it backs "ipsetting2", whose
    // expected reply ends in "gateway ". The second line has a gateway and backs "ipsetting". Its
    // address is taken from GetIp4Addr rather than written out, so the row does not fix how "010"
    // is shown.
    std::ofstream(strFile) << "10.9.8.7 255.255.255.0\n010.1.2.3 255.255.0.0 10.1.0.1\n";
    CSystemManager::SetNetworkFilePath(strFile);
    CSystemManager::LoadNetworkFile();

    std::string strTx = NewName("TQ31");
    MakeDevice(strTx, true, "hall");
    const CServerProperty& objProperty = CServerProperty::GetInstance();
    const std::string strVersion =
        "API version: v1.23\r\nSystem version: " + objProperty.GetSystemVersion() + "(v8.6.2.1)";
    // Only the version rows answer with code 0, and they ignore trailing words. Every other get
    // row answers with code 2.
    const T_ConfigCase aCases[] = {
        {"config get version", strVersion, "", 0},
        {"config get version extra words", strVersion, "", 0},
        {"config get truename_replacement", "truename replacement: " + GetTrueNameReplacement(), "", 2},
        {"config get ipsetting",
         "ipsetting is:ip4addr " + CStringSplitter::Words(CSystemManager::GetIp4Addr(), " ")[0] +
             " netmask 255.255.0.0 gateway 10.1.0.1",
         "", 2},
        {"config get ipsetting2", "ipsetting2 is:ip4addr 10.9.8.7 netmask 255.255.255.0 gateway ", "", 2},
        {"config get name", GetAliasList(), "", 2},
        {"config get name " + strTx, GetDeviceAlias(strTx), "", 2},
        {"config get devicejsonstring", "device json string:" + GetDevicesJsonString(), "", 2},
        {"config get scenejsonstring", "scene json string:[]\r\n", "", 2},
        {"config get areajsonstring", "area json string:[]\r\n", "", 2},
        {"config get userSceneNote", "userSceneNote " + objProperty.GetUserSceneNote(), "", 2},
        {"config get userList", "userList " + objProperty.GetUserNames(), "", 2},
        {"config get htmlLog", "htmlLog " + objProperty.GetHtmlLog(), "", 2},
        {"config get telnet alias", "telnet alias is " + objProperty.GetTelnetAliasStatus(), "", 2},
        {"config get rs-232 alias", "rs-232 alias is " + objProperty.GetUartAliasStatus(), "", 2},
        {"config get system sshservice", "system sshservice is " + objProperty.GetSshServiceStatus(), "", 2},
        {"config get system workmode", "system workmode is " + objProperty.GetWorkMode(), "", 2},
        {"config get system info", "system info:\r\n" + CSysInfoMgr::GetSysInfo(), "", 2},
    };
    for (const T_ConfigCase& stCase : aCases)
    {
        Check(stCase);
    }
    // Confirms that the alias "hall" given by MakeDevice is part of the alias list the "name" row
    // was compared against.
    EXPECT_NE(std::string::npos, GetAliasList().find("hall"));
    std::string strRm = std::string("rm -rf ") + szDir;
    EXPECT_EQ(0, system(strRm.c_str()));
    // Restores the default network settings after the directory is removed, so later tests do not
    // keep the file path and values loaded here.
    CSystemManager::ResetNetworkDefaults();
}

// The text expected whenever no usable device JSON is available: an empty "devices" array.
const char* const kNoDevices = "devices json info:\r\n{\r\n\t\"devices\":\r\n\t[]\r\n}\r\n";

TEST_F(ConfigCmdHandlerTest, DeviceQueriesWithoutOnlineDevices)
{
    std::vector<std::string> vecChip;
    // The lambda records each command sent to the chip path and leaves the reply untouched. So
    // only the query that names a TQ79 device is sent, while the nameless info and status queries
    // send nothing.
    CQlntCmd::SetDoHandler([&](const std::string& i_strCmd, std::string&) { vecChip.push_back(i_strCmd); });
    Check({"config get device info", kNoDevices, "", 2});
    Check({"config get device status", kNoDevices, "", 2});
    // Chip-family names that do not answer: no usable JSON, the empty-list text.
    Check({"config get device status TQ79-00AABBCC0001", kNoDevices, "", 2});
    // The handler is cleared before vecChip goes out of scope, because the lambda holds it by
    // reference.
    CQlntCmd::SetDoHandler(nullptr);
    EXPECT_EQ((std::vector<std::string>{"config get device status TQ79-00AABBCC0001"}), vecChip);
}

// The alias "stage" is turned into the TQ79 device name, and both names go out in one chip
// command. The flat reply is reshaped into the indented "devices status" block, with an
// "aliasname" field taken from the registry. Preprocess is not called on this path.
TEST_F(ConfigCmdHandlerTest, ChipFamilyShareOfADeviceQuery)
{
    std::string strChip = NewName("TQ79");
    std::string strChip2 = NewName("RQ66");
    MakeDevice(strChip, true, "stage");
    MakeDevice(strChip2, true);
    std::vector<std::string> vecChip;
    CQlntCmd::SetDoHandler(
        [&](const std::string& i_strCmd, std::string& io_strReply)
        {
            vecChip.push_back(i_strCmd);
            // The fake reply covers only the TQ79 device, yet the output still gains its alias
            // "stage".
            io_strReply = "{\"devices status\":[{\"name\":\"" + strChip + "\",\"video\":\"on\"}]}";
        });
    // Inside a batch too: the answer is the reply.
    CCmdHandler objSink("batch", nullptr);
    T_ReqMsg stReq;
    stReq.strReq = "config get device status stage " + strChip2;
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(stReq, &objSink));
    pHandler->SplitWords();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    CQlntCmd::SetDoHandler(nullptr);
    EXPECT_EQ((std::vector<std::string>{"config get device status " + strChip + " " + strChip2}), vecChip);
    // find returning 0 means the reply starts with this header.
    EXPECT_EQ(0u, stRsp.strRsp.find("devices status info:\r\n{\r\n\t\"devices status\" : [")) << stRsp.strRsp;
    EXPECT_NE(std::string::npos, stRsp.strRsp.find("\"aliasname\" : \"stage\"")) << stRsp.strRsp;
    EXPECT_EQ(2u, stRsp.u32Result);
}
} // namespace
