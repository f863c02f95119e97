// castorserver's start-up as an operator meets it: the options and the usage text, the single instance
// guarded by the pid file, fatal start-up errors under the watchdog, and the configuration directory.
#include "castorlab.h"

#include <csignal>
#include <thread>

using namespace castorlab;

namespace
{
// Starts the castorserver binary the ways an operator would and checks exit codes, printed usage,
// the pid file, the processes left running and the log. The tests rely on CastorLabTest's
// StartServer, ReadLog and LabServerPids; the fixture adds nothing of its own. Several tests write
// into the web root or fixed system paths before the server starts. Two tests loop over cases and
// start a fresh server for each, and the chip-file test puts back what it overwrote.
class StartupTest : public CastorLabTest
{
};

TEST_F(StartupTest, UnknownOptionPrintsUsageAndExitsOne)
{
    std::string strOut;
    // An unknown option exits with 1, prints the usage and leaves no pid file.
    EXPECT_EQ(1, kxtest::RunToEnd({CASTORSERVER_BIN, "-x"}, Ms(10000), &strOut));
    EXPECT_NE(std::string::npos, strOut.find(UsageText(CASTORSERVER_BIN))) << strOut;
    EXPECT_FALSE(kxtest::FileExists(kPidFile));
}

TEST_F(StartupTest, HelpPrintsUsageAndStartsAnyway)
{
    // Unlike -x, -h prints the usage and the server goes on running.
    std::unique_ptr<kxtest::Process> pServer = StartServer({"-h"});
    ASSERT_TRUE(pServer);
    EXPECT_TRUE(pServer->WaitOutput(UsageText(CASTORSERVER_BIN), Ms(5000))) << pServer->Output();
    EXPECT_TRUE(pServer->Running());
}

TEST_F(StartupTest, SecondInstanceIsRefusedAndPidFileKept)
{
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    // Waits until the pid file holds the first server's pid, so the second start meets a claimed
    // pid file.
    ASSERT_TRUE(kxtest::WaitFor([&] { return kxtest::ReadFile(kPidFile) == std::to_string(pServer->Pid()); },
                                Ms(5000)));

    std::string strOut;
    EXPECT_EQ(1, kxtest::RunToEnd({CASTORSERVER_BIN}, Ms(10000), &strOut));
    // The text must match the server's output letter for letter.
    EXPECT_NE(std::string::npos, strOut.find("process allready started")) << strOut;
    EXPECT_EQ(std::to_string(pServer->Pid()), kxtest::ReadFile(kPidFile));
    EXPECT_TRUE(pServer->Running());
}

// Under "-D" a fatal start-up error must end the watchdog too, not start the server again every second.
TEST_F(StartupTest, FatalErrorsUnderDaemonStopTheWatchdog)
{
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    // Exactly one lab server must run before the cases, or the pid comparisons below would prove
    // nothing.
    ASSERT_EQ(std::vector<int>{pServer->Pid()}, LabServerPids());

    const std::vector<std::vector<std::string>> vecCases = {
        {CASTORSERVER_BIN, "-D"},       // second instance
        {CASTORSERVER_BIN, "-D", "-x"}, // bad option after detaching
    };
    for (const std::vector<std::string>& vecArgv : vecCases)
    {
        // Under -D the launching process exits 0 after detaching, so the failure shows only in
        // which processes remain.
        EXPECT_EQ(0, kxtest::RunToEnd(vecArgv, Ms(10000))) << vecArgv.back();
        auto OnlyFirst = [&] { return LabServerPids() == std::vector<int>{pServer->Pid()}; };
        EXPECT_TRUE(kxtest::WaitFor(OnlyFirst, Ms(5000))) << vecArgv.back();
        // A restarting watchdog would stay and bring a new server every second.
        std::this_thread::sleep_for(Ms(2500));
        // 2.5 s spans more than two one-second restarts, so a restarting watchdog would have added
        // a pid by now.
        EXPECT_TRUE(OnlyFirst()) << vecArgv.back();
    }
    EXPECT_EQ(std::to_string(pServer->Pid()), kxtest::ReadFile(kPidFile));
}

TEST_F(StartupTest, DaemonStartsDetachedAndServes)
{
    EXPECT_EQ(0, kxtest::RunToEnd({CASTORSERVER_BIN, "-D"}, Ms(10000)));
    kxtest::ApiClient objClient;
    ASSERT_TRUE(objClient.Connect(Ms(10000)));
    // An exact answer from the detached server shows it is serving requests.
    EXPECT_EQ("unknown command\r\n\r\n", objClient.Call("Config get version"));
    // Watchdog and server.
    std::vector<int> vecPids = LabServerPids();
    EXPECT_EQ(2u, vecPids.size());
    for (int nPid : vecPids)
    {
        // Both get SIGKILL, so the watchdog cannot bring up a new server once the first dies; the
        // wait below confirms that none remain.
        kill(nPid, SIGKILL);
    }
    EXPECT_TRUE(kxtest::WaitFor([] { return LabServerPids().empty(); }, Ms(5000)));
}

TEST_F(StartupTest, WebRootWithoutTrailingSlashIsUsed)
{
    // The directory is given with no trailing slash; finding the marker value from its
    // server.properties in the log shows the files were read from it.
    kxtest::WriteFile("/tmp/castorcfg/server.properties", "userSceneNote=slashmarker42\n");
    kxtest::WriteFile("/tmp/castorcfg/version.properties", "api_version=v1.2\n");
    std::unique_ptr<kxtest::Process> pServer = StartServer({"-w", "/tmp/castorcfg"});
    ASSERT_TRUE(pServer);
    EXPECT_TRUE(kxtest::WaitFor(
        [] { return ReadLog().find("userSceneNote<slashmarker42>") != std::string::npos; }, Ms(5000)))
        << ReadLog();
}

TEST_F(StartupTest, UnusableLogConfigurationFallsBackToTheConsole)
{
    const char* const kConf = "/usr/local/etc/cstserverlog.conf";
    // The missing case runs first, then a configuration that names an appender that does not
    // exist.
    const std::string aConfs[] = {
        "",                                                                       // missing
        "log4cpp.category.CATEGORY=INFO, x\nlog4cpp.appender.x=NoSuchAppender\n", // broken
    };
    for (const std::string& strConf : aConfs)
    {
        // Removes any file left by earlier runs, so the missing case really has none.
        unlink(kConf);
        if (!strConf.empty())
        {
            kxtest::WriteFile(kConf, strConf);
        }
        std::unique_ptr<kxtest::Process> pServer = StartServer();
        ASSERT_TRUE(pServer) << strConf;
        ASSERT_TRUE(pServer->WaitOutput("CCastorServer Init.", Ms(5000))) << pServer->Output();
        std::string strOut = pServer->Output();
        // The fallback must be announced exactly once: found at nFirst and not again after it.
        size_t nFirst = strOut.find("logging to the console");
        EXPECT_NE(std::string::npos, nFirst) << strOut;
        EXPECT_EQ(std::string::npos, strOut.find("logging to the console", nFirst + 1)) << strOut;
        EXPECT_NE(std::string::npos, strOut.find("CastorServer[v8.6.2.1] Start...")) << strOut;
        // Ends this case's server before the next case starts another.
        pServer.reset();
    }
}

TEST_F(StartupTest, DeliveredConfigurationLoadsCleanly)
{
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    ASSERT_TRUE(
        kxtest::WaitFor([] { return ReadLog().find("CCastorServer Init.") != std::string::npos; }, Ms(5000)));
    std::string strLog = ReadLog();
    EXPECT_NE(std::string::npos, strLog.find("CastorServer[v8.6.2.1] Start...")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("Version: v3.1.6")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("CCastorServer bind <0x7f000001:37000> success.")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("work_mode<1>")) << strLog;
    // No line is logged at ERROR level while the delivered files load.
    EXPECT_EQ(std::string::npos, strLog.find("[ERROR]")) << strLog;
    // The console fallback from the previous test must not occur with the delivered log
    // configuration.
    EXPECT_EQ(std::string::npos, pServer->Output().find("missing, logging to the console"))
        << pServer->Output();
}

TEST_F(StartupTest, LeftoversOfInterruptedSavesAreRemovedAtStart)
{
    const std::string strWeb = kxtest::WebRoot();
    // Each leftover is a saved file's name plus ".tmp" and six letters or digits, in the web root
    // or in fixed system paths.
    const std::vector<std::string> vecLeftovers = {
        strWeb + "server.properties.tmpAb12Cd",       strWeb + "SystemConfig.json.tmpXy34Zw",
        strWeb + "param.properties.tmp000000",        "/etc/kxinterface.tmpQw3rTy",
        "/usr/local/etc/qlnt_preview.conf.tmpZZZZZZ", strWeb + "QlntDevice.json.tmpQd1Ev2",
        strWeb + "QlntLayout.json.tmpLy9Ou8"};
    // Not a leftover of a file the server saves, or not of the writer's form.
    const std::vector<std::string> vecOthers = {strWeb + "server.properties.tmp12345",
                                                strWeb + "server.properties.bak",
                                                strWeb + "other.json.tmpAbCdEf"};
    for (const std::string& strPath : vecLeftovers)
    {
        kxtest::WriteFile(strPath, "admin_password=left over\n");
    }
    // "tmp12345" has five characters after ".tmp", ".bak" is no temporary form, and other.json is
    // no file the server saves, so all three must stay.
    for (const std::string& strPath : vecOthers)
    {
        kxtest::WriteFile(strPath, "kept\n");
    }
    // server.properties must survive byte for byte while its leftover beside it is removed.
    std::string strProperties = kxtest::ReadFile(strWeb + "server.properties");

    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    std::string strLog = ReadLog();
    for (const std::string& strPath : vecLeftovers)
    {
        EXPECT_FALSE(kxtest::FileExists(strPath)) << strPath;
        EXPECT_NE(std::string::npos, strLog.find("left-over temporary file [" + strPath + "] removed"))
            << strLog;
    }
    for (const std::string& strPath : vecOthers)
    {
        EXPECT_EQ("kept\n", kxtest::ReadFile(strPath)) << strPath;
    }
    EXPECT_EQ(strProperties, kxtest::ReadFile(strWeb + "server.properties"));
}

TEST_F(StartupTest, ChipFilesNestedTooDeepAreRefusedAndStartGoesOn)
{
    const std::string strWeb = kxtest::WebRoot();
    // 1001 opening and 1001 closing brackets: arrays nested 1001 deep inside an otherwise valid
    // object.
    const std::string strDeep = std::string(1001, '[') + std::string(1001, ']');
    struct Case
    {
        std::string strFile;
        std::string strText;
        std::string strLogLine;
    };
    const Case aCases[] = {
        {"qlntconf.json", "{\"preview_fps\":" + strDeep + "}",
         "qlntconf [" + strWeb + "qlntconf.json] is not a JSON object"},
        {"QlntDevice.json", "{\"qlntdevices\":" + strDeep + "}", "QlntDevice.json does not parse"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.strFile);
        // Records whether the file existed and what it held, so the case can put it back
        // afterwards.
        bool bExisted = kxtest::FileExists(strWeb + c.strFile);
        std::string strKept = kxtest::ReadFile(strWeb + c.strFile);
        kxtest::WriteFile(strWeb + c.strFile, c.strText);
        std::unique_ptr<kxtest::Process> pServer = StartServer();
        ASSERT_TRUE(pServer);
        // The log line proves the deep file was refused; the server must still answer, keep
        // running and reach work_mode<1>.
        ASSERT_TRUE(
            kxtest::WaitFor([&] { return ReadLog().find(c.strLogLine) != std::string::npos; }, Ms(10000)))
            << ReadLog();
        kxtest::ApiClient objClient;
        ASSERT_TRUE(ConnectRegistered(objClient));
        EXPECT_NE(std::string::npos, objClient.Call("config get devicelist").find("devicelist is"));
        EXPECT_TRUE(pServer->Running());
        EXPECT_NE(std::string::npos, ReadLog().find("work_mode<1>"));
        pServer.reset();
        // Restores the original file, or removes the one written here, so later tests start from
        // the delivered web root.
        if (bExisted)
        {
            kxtest::WriteFile(strWeb + c.strFile, strKept);
        }
        else
        {
            unlink((strWeb + c.strFile).c_str());
        }
    }
}
} // namespace
