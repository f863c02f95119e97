// "config get devicelist" as an API client meets it: the devices that a device-list report on
// 127.0.0.1:7070 brought online are listed by true name in the reply text and by display name in the
// message text.
#include "castorlab.h"
#include "reportmsg.h"

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;

namespace
{
const uint16_t kReportPort = 7070;

const std::string kTx = "TQ31-00AABBCC0201";
const std::string kRx = "RQ31-00AABBCC0202";
const std::string kTxTrue = "ENC-00AABBCC0201";
const std::string kRxTrue = "DEC-00AABBCC0202";

class ConfigGetTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "userdevice.properties",
                          "TRUENAME_REPLACEMENT=TQ31:ENC RQ31:DEC\n");
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(kxtest::WaitFor(
            [] {
                return ReadLog().find("IP<127.0.0.1>+RemotePort<7070> bind return <0>!") != std::string::npos;
            },
            Ms(5000)))
            << ReadLog();
        ASSERT_TRUE(ConnectRegistered(m_objClient));
        Drain(m_objClient);
    }

    // The reply frame of a command: reply text, message text and result code.
    void ExpectReply(const std::string& i_strCmd, const std::string& i_strRsp, const std::string& i_strMsg,
                     const std::string& i_strResult = "2")
    {
        ApiFrame stFrame;
        EXPECT_EQ(i_strRsp + "\r\n\r\n", m_objClient.Call(i_strCmd, Ms(5000), &stFrame)) << i_strCmd;
        EXPECT_EQ(i_strMsg + "\r\n\r\n", stFrame.Item(0x2006)) << i_strCmd;
        EXPECT_EQ(i_strResult, stFrame.Item(0x2005)) << i_strCmd;
    }

    std::unique_ptr<kxtest::Process> m_pServer;
    ApiClient m_objClient;
};
} // namespace

TEST_F(ConfigGetTest, DeviceListNamesTheReportedDevices)
{
    // Nothing known yet: the empty message text is filled with the reply.
    ExpectReply("config get devicelist", "devicelist is", "devicelist is");

    {
        kxtest::Udp objReporter("127.0.0.1");
        ASSERT_TRUE(objReporter.SendTo(
            "127.0.0.1", kReportPort,
            DeviceListReport("devicelist is " + kTx + "@10.0.0.5@lobby@ " + kRx + "@10.0.0.6@@ \n")));
    }
    ApiFrame stEvent;
    ASSERT_TRUE(m_objClient.WaitEvent("notify endpoint + ", &stEvent, Ms(5000))) << ReadLog();

    std::string strTrue = "devicelist is " + kRxTrue + " " + kTxTrue;
    std::string strDisplay = "devicelist is " + kRxTrue + " lobby";
    ExpectReply("config get devicelist", strTrue, strDisplay);
    ExpectReply("config get devicelist " + kTxTrue, "unknown command", "unknown command");
    const std::string strVersion = "API version: v1.23\r\nSystem version: v3.1.6(v8.6.2.1)";
    ExpectReply("config get version", strVersion, strVersion, "0");

    std::string strLog = ReadLog();
    EXPECT_NE(std::string::npos, strLog.find("CConfigCmdHandler process Msg:[config get devicelist]"))
        << strLog;
    EXPECT_NE(std::string::npos, strLog.find("True name:[" + strTrue + "]")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("Alias name:[" + strDisplay + "]")) << strLog;
}
