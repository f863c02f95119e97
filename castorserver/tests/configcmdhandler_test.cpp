// The config handler: "config get devicelist" with true names in the reply and display names in the
// message, and the answers to malformed and other config commands.
#include "configcmdhandler.h"
#include "devicenames.h"
#include "registry_fixture.h"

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

T_ConfigRun RunConfig(const std::string& i_strCmd)
{
    T_ReqMsg stReq;
    stReq.strReq = i_strCmd;
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(stReq, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_ConfigRun stRun;
    pHandler->process(stRun.stRsp);
    stRun.bCfgChanged = pHandler->GetCfgChanged();
    stRun.bPostprocess = pHandler->GetPostprocess();
    stRun.bConfigHandler = dynamic_cast<CConfigCmdHandler*>(pHandler.get()) != nullptr;
    return stRun;
}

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

TEST_F(ConfigCmdHandlerTest, DeviceListNamesOnlineDevices)
{
    std::string strMac = NewMac();
    std::string strRx = "RQ22-" + strMac;
    std::string strTx = NewName("TQ31");
    std::string strOther = NewName("RQ387"); // a model without true-name replacement
    MakeDevice(strRx, true);
    MakeDevice(strTx, true, "Cam");
    MakeDevice(strOther, true, "Hall");
    MakeDevice(NewName("TQ31"), false, "Gone");

    std::string strTxTrue = TrueNameFromDevName(strTx);
    std::string strRsp = "devicelist is DEC-" + strMac + " " + strOther + " " + strTxTrue;
    std::string strMsg = "devicelist is DEC-" + strMac + " Hall Cam";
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
    Check({"config get devicelist", "devicelist is", "", 2});
}

TEST_F(ConfigCmdHandlerTest, OtherConfigCommands)
{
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
        // Commands that the handler does not carry out yet answer as the handler base.
        {"config get version", "unknown command", "", 0},
        {"config get version extra", "unknown command", "", 0},
        {"config get name", "unknown command", "", 0},
        {"config get device info", "unknown command", "", 0},
        {"config get device status A", "unknown command", "", 0},
        {"config get system workmode", "unknown command", "", 0},
        {"config set reboot", "unknown command", "", 0},
        {"config set webloginpasswd secret", "unknown command", "", 0},
    };
    for (const T_ConfigCase& stCase : aCases)
    {
        Check(stCase);
    }
}
} // namespace
