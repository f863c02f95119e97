// probeclient on the legacy road in one lab: telnetfront in front of castorserver (legacy work mode),
// kxcmdserver and a simulated legacy transmitter and receiver. Both test requests get their replies
// through the front end's public port 23 (the default) and its local port 23000.
#include "kxcmdlab.h"

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kRx = "RQ31-0011223344b1";
const std::string kCases = "/tmp/roadcases.json";

class ProbeRoad : public KxcmdLab
{
  protected:
    // The base setup runs first. The properties text must contain "work_mode=1"; replacing its 11
    // characters (the length of that text) with "work_mode=0" sets the mode before any server
    // starts, and the assertion stops the test if the text is not there.
    void SetUp() override
    {
        KxcmdLab::SetUp();
        InstallDefaultConfig();
        std::string strProps = ReadFile(WebRoot() + "server.properties");
        size_t pos = strProps.find("work_mode=1");
        ASSERT_NE(pos, std::string::npos);
        strProps.replace(pos, 11, "work_mode=0");
        WriteFile(WebRoot() + "server.properties", strProps);
    }
};
} // namespace

TEST_F(ProbeRoad, DeviceListAndMatrixGetAreAnsweredOnBothPorts)
{
    // Start-up order: both devices, castorserver, which must accept an API connection,
    // kxcmdserver, which must log both devices in, and last the front end listening on 23000. Only
    // then are requests sent.
    auto pTx = StartDevice("201", kTx, "kxparam");
    auto pRx = StartDevice("202", kRx, "kxparam");
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, kRx});
    auto pFront = Start({TELNETFRONT_PATH});
    ASSERT_NE(pFront, nullptr);
    ASSERT_TRUE(pFront->WaitOutput("listening on 127.0.0.1:23000", Ms(5000))) << pFront->Output();

    // The case file holds a // comment, which the test-case reader accepts, as TestCaseFile shows.
    WriteFile(kCases, R"([
        // what the device list and the switching state look like
        {"casename": "devices", "request": "config get devicelist", "msaftercase": 100},
        {"casename": "matrix", "request": "matrix get"}
    ])");
    // The first run leaves out -p, so the default port 23 is used; the second names 23000.
    const std::vector<std::vector<std::string>> runs = {
        {PROBECLIENT_PATH, "-s", "127.0.0.1", "-t", kCases},
        {PROBECLIENT_PATH, "-s", "127.0.0.1", "-p", "23000", "-t", kCases},
    };
    for (const auto& argv : runs)
    {
        SCOPED_TRACE(argv.size());
        // The log is emptied before each run so that the searches below see only this run's lines.
        WriteFile("/tmp/probeclient.log", "");
        std::string strOutput;
        // The 90-second timeout stays above the 60-second wait limit, so a run with unanswered
        // cases ends with its own status instead of timing out.
        EXPECT_EQ(RunToEnd(argv, Ms(90000), &strOutput), 0) << strOutput << ReadFile("/tmp/probeclient.log");
        std::string strLog = ReadFile("/tmp/probeclient.log");
        EXPECT_NE(strLog.find("get welcome msg:[welcome to use vemo system]"), std::string::npos) << strLog;
        EXPECT_NE(strLog.find("parse msg [devicelist is "), std::string::npos) << strLog;
        EXPECT_NE(strLog.find("All Test case finish!"), std::string::npos) << strLog;
        std::fprintf(stderr, "%s", strLog.c_str());
    }
}
