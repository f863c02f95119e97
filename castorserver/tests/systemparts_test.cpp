// The system parts in-process: the LED's mode table, the network settings file, the machine operations'
// shell lines and the saving around them, the system information texts, the parameter store and the
// confinement of files named in "private" commands.
#include "OSMutex.h"
#include "canvas.h"
#include "castorer.h"
#include "filewritetimer.h"
#include "kxtest.h"
#include "linkled.h"
#include "logaction.h"
#include "loglines.h"
#include "paramcmdhandler.h"
#include "privatecmdhandler.h"
#include "qlntcmd.h"
#include "registry_fixture.h"
#include "sysinfomgr.h"
#include "systemconfig.h"
#include "systemmanager.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Wraps the kxtest helper with a fixed prefix; an empty result is recorded as a test failure, yet
// "/tmp" is returned so the paths the caller builds from it stay usable for the rest of the test.
std::string MakeTempDir()
{
    std::string strDir = kxtest::MakeTempDir("castor_sys_");
    EXPECT_NE(strDir, "");
    return strDir.empty() ? std::string("/tmp") : strDir;
}

// Runs one command text through the full handler sequence: split into words, preprocess, then
// process into the reply. The handler lives only for this call, and the changed flag is read after
// processing, so it reflects that run alone.
T_RspMsg RunCmd(const std::string& i_strCmd, bool* o_pbChanged = nullptr)
{
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    if (o_pbChanged != nullptr)
    {
        *o_pbChanged = pHandler->GetCfgChanged();
    }
    return stRsp;
}

// Values written by the LED table over ticks [i_u64From, i_u64To), one "t:v" entry per write.
std::string LedWrites(SInt32 i_s32Mode, UInt64 i_u64From, UInt64 i_u64To, SInt32* o_ps32Mode = nullptr)
{
    std::string strWrites;
    // The mode is passed as a local copy that ApplyMode may change (mode 6 becomes 0 within one
    // tick), so the mode after the last tick is handed back through o_ps32Mode.
    SInt32 s32Mode = i_s32Mode;
    for (UInt64 u64Tick = i_u64From; u64Tick < i_u64To; ++u64Tick)
    {
        // The callback captures the tick by reference, so each write is tagged with the tick it
        // happened on, as "tick:value ".
        CLinkLED::ApplyMode(s32Mode, u64Tick,
                            [&](int v)
                            { strWrites += std::to_string(u64Tick) + ":" + std::to_string(v) + " "; });
    }
    if (o_ps32Mode != nullptr)
    {
        *o_ps32Mode = s32Mode;
    }
    return strWrites;
}
} // namespace

TEST(LinkLed, ModeTable)
{
    // Modes outside -1..6 write nothing at all, even over 29 ticks.
    EXPECT_EQ(LedWrites(-2, 1, 30), "");
    EXPECT_EQ(LedWrites(7, 1, 30), "");
    // Mode -1 writes 0 on every tick and mode 0 writes 1 on every tick; they are constant levels,
    // not edges.
    EXPECT_EQ(LedWrites(-1, 1, 3), "1:0 2:0 ");
    EXPECT_EQ(LedWrites(0, 1, 3), "1:1 2:1 ");
    // Mode 1 follows tick parity: odd ticks write 0 and even ticks write 1.
    EXPECT_EQ(LedWrites(1, 1, 4), "1:0 2:1 3:0 ");
    // Mode 2 runs on an 11-tick period, writing 1 where tick % 11 is 0 and 0 where it is 10: ticks
    // 0, 11 and 22 give 1, and ticks 10 and 21 give 0.
    EXPECT_EQ(LedWrites(2, 0, 23), "0:1 10:0 11:1 21:0 22:1 ");
    // Mode 3 uses the same 11-tick period but writes 0 one tick after the 1, where tick % 11 is 1,
    // giving a short flash at ticks 0 and 11.
    EXPECT_EQ(LedWrites(3, 0, 13), "0:1 1:0 11:1 12:0 ");
    // Mode 4 taken at tick 10: 0 at once, 1 ten steps later at the next multiple of 20.
    EXPECT_EQ(LedWrites(4, 10, 31), "10:0 20:1 30:0 ");
    // Mode 5 writes only every 25 ticks, 0 at odd multiples and 1 at even ones, so ticks 1..75
    // give 0 at 25, 1 at 50 and 0 at 75.
    EXPECT_EQ(LedWrites(5, 1, 76), "25:0 50:1 75:0 ");
    SInt32 s32After = 6;
    // Mode 6 writes 0 and then 1 within the same tick, and it leaves the mode at 0 afterwards.
    EXPECT_EQ(LedWrites(6, 5, 6, &s32After), "5:0 5:1 ");
    EXPECT_EQ(s32After, 0);
}

// With neither value file present, Write goes to the second path and creates it. Once the first
// path exists, writes go there only, and the second file keeps its old "1".
TEST(LinkLed, WritesTheFirstValueFileThatExists)
{
    std::string strDir = MakeTempDir();
    std::string strFirst = strDir + "/gpio53", strSecond = strDir + "/gpio113";
    CLinkLED::SetValuePaths(strFirst, strSecond);
    CLinkLED::Write(1);
    EXPECT_EQ(kxtest::ReadFile(strSecond), "1");
    kxtest::WriteFile(strFirst, "x");
    CLinkLED::Write(0);
    EXPECT_EQ(kxtest::ReadFile(strFirst), "0");
    EXPECT_EQ(kxtest::ReadFile(strSecond), "1");
    // The value paths are static state shared by every later test, so the real sysfs paths are put
    // back.
    CLinkLED::SetValuePaths("/sys/class/gpio/gpio53/value", "/sys/class/gpio/gpio113/value");
}

TEST(LinkLed, ThreadQuietUntilAModeIsSetThenBlinksWithinAStep)
{
    std::string strDir = MakeTempDir();
    std::string strFirst = strDir + "/gpio53", strSecond = strDir + "/gpio113";
    CLinkLED::SetValuePaths(strFirst, strSecond);
    // SetMode takes an unsigned value; -2 cast to it is the quiet mode, which the table above
    // shows writes nothing.
    CLinkLED::SetMode(UInt32(-2));
    CLinkLED::Start();
    // 700 ms lets the started thread run many steps; the file staying empty shows the quiet mode
    // holds in the thread as well as in the table.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(kxtest::ReadFile(strSecond), ""); // nothing written in mode -2
    auto tSet = std::chrono::steady_clock::now();
    CLinkLED::SetMode(6);
    // Polls every 5 ms, for up to 5 s, for the "1" that mode 6 writes right after its 0 within a
    // single step.
    while (kxtest::ReadFile(strSecond) != "1" &&
           std::chrono::steady_clock::now() - tSet < std::chrono::seconds(5))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(kxtest::ReadFile(strSecond), "1");
    // The 1500 ms bound is the check that the new mode is taken up within about one step and not
    // after a long wait.
    EXPECT_LT(std::chrono::steady_clock::now() - tSet, std::chrono::milliseconds(1500));
    // Quiet again, so the thread writes nothing after this test.
    CLinkLED::SetMode(UInt32(-2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Restored only after the quiet period, so the thread cannot write through the temporary paths
    // into a folder another test may reuse.
    CLinkLED::SetValuePaths("/sys/class/gpio/gpio53/value", "/sys/class/gpio/gpio113/value");
}

// Each test gets a network file in its own folder and a shell runner that records every line
// instead of running it. The runner calls m_fnOnShell, which lets a test look at the disk at the
// very moment a shell line would run, and it returns m_s32ShellStatus. TearDown undoes every
// static setting, including the reset and stop state, so the next test starts out serving.
class SystemManagerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir();
        m_strFile = m_strDir + "/kxinterface";
        CSystemManager::SetNetworkFilePath(m_strFile);
        CSystemManager::ResetNetworkDefaults();
        CSystemManager::SetShellRunner(
            [this](const std::string& i_strCmd)
            {
                m_vecShell.push_back(i_strCmd);
                if (m_fnOnShell)
                {
                    m_fnOnShell();
                }
                return m_s32ShellStatus;
            });
    }
    void TearDown() override
    {
        CSystemManager::SetShellRunner(nullptr);
        CSystemManager::SetSaveHooks(nullptr, nullptr);
        CSystemManager::SetLinkSaveHooks(nullptr, nullptr);
        CSystemManager::SetNetworkFilePath("/etc/kxinterface");
        CSystemManager::ResetNetworkDefaults();
        CSystemManager::ForgetResetAndStop();
    }

    std::string m_strDir, m_strFile;
    std::vector<std::string> m_vecShell;
    std::function<void()> m_fnOnShell;
    // A nonzero status makes every shell line fail by default; the tests that need a successful
    // reset or reboot set it to 0.
    int m_s32ShellStatus = 7;
};

TEST_F(SystemManagerTest, NetworkFileLines)
{
    // A missing file makes the load return false and leaves both defaults in place.
    EXPECT_FALSE(CSystemManager::LoadNetworkFile());
    EXPECT_EQ(CSystemManager::GetIp4Addr(), "192.168.11.243 255.255.0.0 192.168.11.1");
    EXPECT_EQ(CSystemManager::GetIp4Addr2(), "169.254.1.1 255.255.0.0 169.254.1.254");

    // One line: the second interface; a save writes it first and the default first-interface line next.
    kxtest::WriteFile(m_strFile, "10.9.8.7 255.255.255.0 10.9.8.1\n");
    // A single line fills only the second interface's values, GetIp4Addr2; the first interface
    // keeps its default.
    EXPECT_TRUE(CSystemManager::LoadNetworkFile());
    EXPECT_EQ(CSystemManager::GetIp4Addr2(), "10.9.8.7 255.255.255.0 10.9.8.1");
    EXPECT_EQ(CSystemManager::GetIp4Addr(), "192.168.11.243 255.255.0.0 192.168.11.1");
    EXPECT_TRUE(CSystemManager::SaveNetworkFile());
    EXPECT_EQ(kxtest::ReadFile(m_strFile),
              "10.9.8.7 255.255.255.0 10.9.8.1\n192.168.11.243 255.255.0.0 192.168.11.1\n");

    // CR LF and empty lines.
    kxtest::WriteFile(m_strFile, "\r\n1.1.1.1 255.0.0.0 1.1.1.254\r\n\r\n2.2.2.2 255.0.0.0 2.2.2.254\r\n");
    EXPECT_TRUE(CSystemManager::LoadNetworkFile());
    // Empty lines, including a leading one, are skipped and CR is stripped: the first nonblank
    // line goes to the second interface and the next to the first.
    EXPECT_EQ(CSystemManager::GetIp4Addr2(), "1.1.1.1 255.0.0.0 1.1.1.254");
    EXPECT_EQ(CSystemManager::GetIp4Addr(), "2.2.2.2 255.0.0.0 2.2.2.254");

    // A successful set rewrites the whole file at once, with the second interface's line still
    // first and the new first-interface line after it.
    EXPECT_TRUE(CSystemManager::SetIp4Addr("10.1.2.3", "255.255.0.0", "10.1.0.1"));
    EXPECT_EQ(kxtest::ReadFile(m_strFile), "1.1.1.1 255.0.0.0 1.1.1.254\n10.1.2.3 255.255.0.0 10.1.0.1\n");
    struct stat stInfo;
    ASSERT_EQ(stat(m_strFile.c_str(), &stInfo), 0);
    // The file is written with mode 0644, whatever the temporary folder's defaults are.
    EXPECT_EQ(stInfo.st_mode & 0777, 0644u);
}

// A setting whose file the disk refuses (a folder in its place cannot be replaced) stays set, and the file
// gets it, with the setting made after it, once the disk takes it.
TEST_F(SystemManagerTest, NetworkSettingTheDiskRefusesIsKeptAndWrittenLater)
{
    // The writer timer has to be running for a refused write to be kept as pending.
    CFileWriteTimer::Start();
    // A folder at the file's path makes every write to it fail until the folder is removed.
    ASSERT_EQ(mkdir(m_strFile.c_str(), 0755), 0);
    // The set reports false because the file could not be written, yet the new value is live and a
    // write for it is still pending.
    EXPECT_FALSE(CSystemManager::SetIp4Addr("10.1.2.3", "255.255.0.0", "10.1.0.1"));
    EXPECT_EQ(CSystemManager::GetIp4Addr(), "10.1.2.3 255.255.0.0 10.1.0.1");
    EXPECT_TRUE(CFileWriteTimer::HasPending(m_strFile));
    EXPECT_FALSE(CSystemManager::SetIp4Addr2("10.9.8.7", "255.255.255.0", "10.9.8.1"))
        << "after the kept one";
    EXPECT_EQ(CSystemManager::GetIp4Addr2(), "10.9.8.7 255.255.255.0 10.9.8.1");
    ASSERT_EQ(rmdir(m_strFile.c_str()), 0);
    // With the folder gone, the flush writes both settings together, with the second interface's
    // line first.
    EXPECT_TRUE(CFileWriteTimer::FlushAll());
    EXPECT_EQ(kxtest::ReadFile(m_strFile),
              "10.9.8.7 255.255.255.0 10.9.8.1\n10.1.2.3 255.255.0.0 10.1.0.1\n");
    // Once nothing is pending, a set writes the file directly and reports success again.
    EXPECT_TRUE(CSystemManager::SetIp4Addr("10.1.2.4", "255.255.0.0", "10.1.0.1")) << "written at once again";
}

TEST_F(SystemManagerTest, OnlyDottedQuadsReachTheFile)
{
    kxtest::WriteFile(m_strFile, "1.1.1.1 255.0.0.0 1.1.1.254\n2.2.2.2 255.0.0.0 2.2.2.254\n");
    ASSERT_TRUE(CSystemManager::LoadNetworkFile());
    // Each rejected text covers one case: a field over 255, trailing letters, three fields, a
    // trailing space, an embedded newline with a command, empty text, an empty field, a four-digit
    // field, five fields and a sign.
    for (const char* pszBad : {"10.1.2.256", "10.1.2.3x", "10.1.2", "1.2.3.4 ", "1.2.3.4\nreboot", "",
                               "1..2.3", "0001.2.3.4", "1.2.3.4.5", "-1.2.3.4"})
    {
        // Both the address argument and the mask argument are checked, through each of the two
        // setters.
        EXPECT_FALSE(CSystemManager::SetIp4Addr(pszBad, "255.255.0.0", "10.1.0.1")) << pszBad;
        EXPECT_FALSE(CSystemManager::SetIp4Addr2("10.1.2.3", pszBad, "10.1.0.1")) << pszBad;
    }
    // No rejected value changes the file or the values in memory.
    EXPECT_EQ(kxtest::ReadFile(m_strFile), "1.1.1.1 255.0.0.0 1.1.1.254\n2.2.2.2 255.0.0.0 2.2.2.254\n");
    EXPECT_EQ(CSystemManager::GetIp4Addr(), "2.2.2.2 255.0.0.0 2.2.2.254");
    EXPECT_TRUE(CSystemManager::SetIp4Addr2("0.0.0.0", "255.255.255.255", "10.0.0.1"));
}

TEST_F(SystemManagerTest, MachineOperationsRunTheirShellLines)
{
    // Each operation runs exactly one shell line, in call order, and returns the runner's status
    // unchanged, which is 7 here.
    EXPECT_EQ(CSystemManager::Reboot(), 7);
    EXPECT_EQ(CSystemManager::ResetFactory(), 7);
    EXPECT_EQ(CSystemManager::Shutdown(), 7);
    EXPECT_EQ(CSystemManager::SetSshService(1), 7);
    EXPECT_EQ(CSystemManager::SetSshService(0), 7);
    EXPECT_EQ(m_vecShell, (std::vector<std::string>{"sudo sleep 1; sudo reboot",
                                                    "/usr/local/bin/reset_to_default.sh; sync",
                                                    "sleep 1; sudo shutdown now", "/etc/init.d/ssh start",
                                                    "/etc/init.d/ssh stop"}));
}

TEST_F(SystemManagerTest, PendingTextsReachTheDiskBeforeRebootAndAreDroppedByReset)
{
    CFileWriteTimer::Start();
    std::string strPending = m_strDir + "/pending.json";
    int s32Saves = 0, s32Drops = 0;
    CSystemManager::SetSaveHooks([&] { ++s32Saves; }, [&] { ++s32Drops; });
    std::string strLink;
    CSystemManager::SetLinkSaveHooks([&](bool i_bEnd) { strLink += i_bEnd ? "save at the end " : "save "; },
                                     [&](bool i_bEnd) { strLink += i_bEnd ? "drop at the end " : "drop "; });
    std::string strSeen;
    // Reading the pending file inside the runner shows what was on disk at the moment the shell
    // line ran.
    m_fnOnShell = [&] { strSeen = kxtest::ReadFile(strPending); };

    // The 60000 delay keeps the text pending, so only a flush made by the operation itself can put
    // it on disk.
    CFileWriteTimer::WriteFile(strPending, "before reboot", 60000);
    // The reboot flushes before its shell line runs: the file already holds the text, the save
    // hook has run once, and the link save hook has run with i_bEnd false.
    CSystemManager::Reboot();
    EXPECT_EQ(strSeen, "before reboot");
    EXPECT_EQ(s32Saves, 1);
    EXPECT_EQ(strLink, "save ");

    CFileWriteTimer::WriteFile(strPending, "before shutdown", 60000);
    CSystemManager::Shutdown();
    EXPECT_EQ(strSeen, "before shutdown");

    CFileWriteTimer::WriteFile(strPending, "lost to the factory state", 60000);
    // A factory reset calls the drop hooks instead of the save hooks and discards the pending
    // text, so the later FlushAll leaves the shutdown's text on disk.
    CSystemManager::ResetFactory();
    EXPECT_EQ(s32Drops, 1);
    // The shutdown also ran a link save, which gives two saves before the reset's single drop.
    EXPECT_EQ(strLink, "save save drop ");
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(kxtest::ReadFile(strPending), "before shutdown");
}

// The end by SIGTERM: the request controller stops before its pending save is taken, then every pending
// text is written.
TEST_F(SystemManagerTest, EndBySigtermStopsTheRequestsThenWritesWhatIsPending)
{
    CFileWriteTimer::Start();
    std::string strPending = m_strDir + "/pending.json";
    std::string strSteps;
    CSystemManager::SetSaveHooks(
        [&] { strSteps += CSystemManager::RequestsStopped() ? "save after the stop " : "save "; },
        [&] { strSteps += "drop "; });
    CSystemManager::SetLinkSaveHooks([&](bool i_bEnd)
                                     { strSteps += i_bEnd ? "link save at the end " : "link save "; },
                                     [&](bool) { strSteps += "link drop "; });
    CFileWriteTimer::WriteFile(strPending, "before the end", 60000);
    // The controller's save hook already sees RequestsStopped as true. It runs before the link's
    // save, which gets i_bEnd true because this is the end.
    EXPECT_TRUE(CSystemManager::StopRequestsAndFlush());
    EXPECT_EQ(strSteps, "save after the stop link save at the end ");
    EXPECT_TRUE(CSystemManager::RequestsStopped());
    EXPECT_EQ(kxtest::ReadFile(strPending), "before the end");
}

// After a factory reset, what is handed in later (a report's prescenes, say) is dropped by the reboot's
// flush and by the end by SIGTERM that follows, instead of replacing what the reset left.
TEST_F(SystemManagerTest, AfterAFactoryResetFlushesDropWhatIsHandedIn)
{
    CFileWriteTimer::Start();
    std::string strFile = m_strDir + "/prescene.json";
    kxtest::WriteFile(strFile, "factory");
    int s32Saves = 0, s32Drops = 0;
    std::string strLinkDrops;
    CSystemManager::SetSaveHooks([&] { ++s32Saves; }, [&] { ++s32Drops; });
    CSystemManager::SetLinkSaveHooks([&](bool) { ++s32Saves; },
                                     [&](bool i_bEnd)
                                     {
                                         ++s32Drops;
                                         strLinkDrops += i_bEnd ? "at the end " : "drop ";
                                     });
    std::string strSeen;
    m_fnOnShell = [&] { strSeen = kxtest::ReadFile(strFile); };
    // Shell status 0 lets the reset count as having run, so the reboot and the end that follow
    // treat pending texts as things to drop.
    m_s32ShellStatus = 0;
    CSystemManager::ResetFactory();

    CFileWriteTimer::WriteFile(strFile, "handed in before the reboot", 60000);
    // The reboot's flush drops the text handed in after the reset: the shell line sees the file as
    // the reset left it, and nothing stays pending.
    CSystemManager::Reboot();
    EXPECT_EQ(strSeen, "factory");
    EXPECT_FALSE(CFileWriteTimer::HasPending(strFile));

    CFileWriteTimer::WriteFile(strFile, "handed in before the end", 60000);
    // The end drops as well. Across the reset, the reboot and the end no save hook runs at all;
    // only drops are counted.
    EXPECT_TRUE(CSystemManager::StopRequestsAndFlush());
    EXPECT_EQ(kxtest::ReadFile(strFile), "factory");
    EXPECT_FALSE(CFileWriteTimer::HasPending(strFile));
    EXPECT_EQ(s32Saves, 0);
    EXPECT_EQ(s32Drops, 6) << "the reset, the reboot, the end; each of the controller and the link";
    // Only the end stops the link's commands: the machine may yet go on serving after a failed reboot.
    EXPECT_EQ(strLinkDrops, "drop drop at the end ");
    EXPECT_TRUE(CSystemManager::RequestsStopped());
}

// A reboot that could not be started after a factory reset leaves the server serving: its changes are
// written again.
TEST_F(SystemManagerTest, AFailedRebootAfterAFactoryResetWritesAgain)
{
    CFileWriteTimer::Start();
    std::string strFile = m_strDir + "/prescene.json";
    // Here every shell line returns 7, so the reset and the reboot both fail, and the flush that
    // follows writes normally.
    CSystemManager::ResetFactory();
    EXPECT_EQ(CSystemManager::Reboot(), 7);
    // FactoryResetRan being false after the failed reboot is what lets the later flush write.
    EXPECT_FALSE(CSystemManager::FactoryResetRan());
    CFileWriteTimer::WriteFile(strFile, "after the failed reboot", 60000);
    EXPECT_TRUE(CSystemManager::FlushPendingWrites());
    EXPECT_EQ(kxtest::ReadFile(strFile), "after the failed reboot");
}

// The end's flush at the very moment a change is answered (its reply's log line, written just before the
// reply is sent): the change is noted by then, and written.
TEST_F(SystemManagerTest, AFlushRightAtTheReplyWritesTheAnsweredChange)
{
    // The registry fixture and a fresh registry are needed so that MakeDevice and the alias
    // command have a device to act on.
    LoadFixtureProperties();
    ResetRegistry();
    CFileWriteTimer::Start();
    const std::string strJson = m_strDir + "/SystemConfig.json";
    // Points the configuration's JSON and .qzo files into this test's folder, so the flush below
    // writes there.
    CSystemConfig::Init(strJson, m_strDir + "/SystemConfig.qzo");
    const std::string strTx = NewName("TQ31");
    MakeDevice(strTx, true);
    CCastorer objCastorer; // the owner of the pending save
    CLogLines objLines;    // lets the reply's line through
    std::string strOnDisk;
    {
        // The action runs while that request's log line is being written; it flushes and reads the
        // JSON file right then, before the call returns.
        kxtest::ActionAtLogLine objAtReply("ReqMsg:[config set device alias",
                                           [&]
                                           {
                                               CSystemManager::FlushPendingWrites();
                                               strOnDisk = kxtest::ReadFile(strJson);
                                           });
        T_ReqMsg stReq;
        stReq.strReq = "config set device alias " + strTx + " answered";
        objCastorer.ProcessReqMsg(stReq);
        // Waits up to 5 s for the action to have run; the guard's scope ends right after, before
        // the file's content is checked.
        ASSERT_TRUE(kxtest::WaitFor([&] { return objAtReply.Done(); }, kxtest::Ms(5000)));
    }
    // The new alias being in the file read at that moment shows the change was already pending
    // when its reply line was logged.
    EXPECT_NE(std::string::npos, strOnDisk.find("\"answered\"")) << strOnDisk;
}

// A machine sequence under way when the end comes: the end stops the requests at once, but flushes only
// once the sequence has returned, so what the factory reset dropped is not written over it.
TEST_F(SystemManagerTest, TheEndWaitsForAMachineSequenceUnderWay)
{
    CFileWriteTimer::Start();
    std::string strFile = m_strDir + "/prescene.json";
    kxtest::WriteFile(strFile, "before the reset");
    std::atomic<int> s32Saves{0};
    CSystemManager::SetSaveHooks([&] { ++s32Saves; }, nullptr);
    m_s32ShellStatus = 0;
    // Marks a reset and reboot sequence as under way; the end called below has to wait until
    // EndMachineSequence.
    CSystemManager::BeginMachineSequence();
    CFileWriteTimer::WriteFile(strFile, "pending when the end comes", 60000);
    std::atomic<bool> bEnded{false};
    // The end runs on its own thread because StopRequestsAndFlush blocks for as long as the
    // sequence is under way.
    std::thread objEnd(
        [&]
        {
            EXPECT_TRUE(CSystemManager::StopRequestsAndFlush());
            bEnded = true;
        });
    // RequestsStopped is read with the configuration's build mutex held, and it must turn true
    // while the end is still blocked.
    EXPECT_TRUE(kxtest::WaitFor(
        []
        {
            OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
            return CSystemManager::RequestsStopped();
        },
        kxtest::Ms(5000)));
    // After 300 ms the end has still not returned and no save has run, which shows the flush is
    // held back until the sequence ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(bEnded);
    EXPECT_EQ(s32Saves, 0);
    // The reset and the reboot succeed with status 0 inside the sequence; the reset drops the text
    // that was pending.
    CSystemManager::ResetFactory();
    CSystemManager::Reboot();
    // Ending the sequence lets the blocked end finish, and its flush then finds nothing to write
    // over the file.
    CSystemManager::EndMachineSequence();
    objEnd.join();
    EXPECT_EQ(kxtest::ReadFile(strFile), "before the reset");
    EXPECT_EQ(s32Saves, 0);
}

TEST_F(SystemManagerTest, DeletedConfigurationStaysGone)
{
    CFileWriteTimer::Start();
    std::string strJson = m_strDir + "/SystemConfig.json";
    CSystemConfig::Init(strJson, m_strDir + "/SystemConfig.qzo");
    kxtest::WriteFile(strJson, "{}");
    int s32Drops = 0;
    CSystemManager::SetSaveHooks(nullptr, [&] { ++s32Drops; });
    // A pending write with a 100 delay would recreate the file on the writer's next pass if it
    // survived the delete.
    CFileWriteTimer::WriteFile(strJson, "{\"pending\":1}", 100);
    // The delete calls the drop hook once and removes the file at once.
    CSystemManager::DeleteSysConfigFile();
    EXPECT_EQ(s32Drops, 1);
    EXPECT_FALSE(kxtest::FileExists(strJson));
    // The wait is far longer than the 100 delay, so a surviving pending write would have brought
    // the file back before this check.
    usleep(1200 * 1000); // two passes of the writer
    CFileWriteTimer::FlushAll();
    EXPECT_FALSE(kxtest::FileExists(strJson));
}

class SysInfoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir();
        // Both sample sources are read from files in the test's folder instead of /proc.
        CSysInfoMgr::SetProcPaths(m_strDir + "/stat", m_strDir + "/meminfo");
    }
    void TearDown() override { CSysInfoMgr::SetProcPaths("/proc/stat", "/proc/meminfo"); }
    // The aggregate "cpu " line sits between per-CPU lines with different numbers, so the expected
    // figures can only come from the line chosen by name, not by position.
    void Stat(const std::string& i_strCpu)
    {
        kxtest::WriteFile(m_strDir + "/stat",
                          "cpu0 9 9 9 9 9 9 9 9\n" + i_strCpu + "\ncpu1 1 1 1 1 1 1 1 1\n");
    }
    std::string m_strDir;
};

TEST_F(SysInfoTest, CpuUsageAndMemoryFigures)
{
    // The meminfo text has tabs, CR LF and a key that is not used; used is total minus free, 1000
    // - 400 = 600, with buffers and cached not subtracted.
    kxtest::WriteFile(m_strDir + "/meminfo", "MemTotal:\t 1000 kB\r\nMemFree:  400 kB\nSwapCached:  77 kB\n"
                                             "Buffers: 30 kB\nCached: 200 kB\n");
    CSysInfoMgr objMgr;
    // Before the first sample: zeros.
    std::string strText = objMgr.BuildInfo();
    EXPECT_NE(strText.find("\"idle\" : 0.0,\r\n"), std::string::npos) << strText;

    // First sample: usage since boot (per-mille / 10, "%.2g").
    Stat("cpu  100 0 50 800 25 15 10 0 0 0");
    objMgr.Sample();
    strText = objMgr.BuildInfo();
    const std::string strExpected = "{\r\n"
                                    "\t\"cpuinfo\" : {\r\n"
                                    "\t\t\"hi\" : 1.5,\r\n"
                                    "\t\t\"idle\" : 80.0,\r\n"
                                    "\t\t\"si\" : 1.0,\r\n"
                                    "\t\t\"sys\" : 5.0,\r\n"
                                    "\t\t\"user\" : 10.0,\r\n"
                                    "\t\t\"wait\" : 2.5\r\n"
                                    "\t},\r\n"
                                    "\t\"meminfo\" : {\r\n"
                                    "\t\t\"buffers\" : 30,\r\n"
                                    "\t\t\"cached\" : 200,\r\n"
                                    "\t\t\"free\" : 400,\r\n"
                                    "\t\t\"shared\" : 0,\r\n"
                                    "\t\t\"total\" : 1000,\r\n"
                                    "\t\t\"used\" : 600\r\n"
                                    "\t}\r\n"
                                    "}\r\n";
    EXPECT_EQ(strText, strExpected);

    // Equal totals keep the figures of the interval before.
    objMgr.Sample();
    EXPECT_EQ(objMgr.BuildInfo(), strExpected);

    // The next interval alone: 200 more ticks, all user.
    Stat("cpu  300 0 50 800 25 15 10 0 0 0");
    objMgr.Sample();
    strText = objMgr.BuildInfo();
    EXPECT_NE(strText.find("\"user\" : 1e+02"), std::string::npos) << strText;
    EXPECT_NE(strText.find("\"idle\" : 0.0"), std::string::npos) << strText;
}

TEST_F(SysInfoTest, EmptyBeforeTheSamplerExists)
{
    EXPECT_EQ(CSysInfoMgr::GetSysInfo(), "");
}

class ParamTest : public ::testing::Test
{
  protected:
    // Every test starts with its own file and an empty store.
    void SetUp() override
    {
        m_strFile = MakeTempDir() + "/param.properties";
        InitParamStore(m_strFile);
        ClearParams();
    }
    std::string m_strFile;
};

TEST_F(ParamTest, Commands)
{
    struct T_Case
    {
        const char* pszCmd;
        const char* pszRsp;
    } aCases[] = {
        {"param set k1 v1", "param set k1 v1 success"},
        {"param set k2 v2", "param set k2 v2 success"},
        {"param get k1 nokey k2", "param info:\r\nk1 v1\r\nk2 v2\r\n"},
        {"param delete k1 zz", "delete param: k1 zz"},
        {"param get k1", "param info:\r\n"},
        {"param set a=b c", "unknown command"},
        {"param set a", "unknown command"},
        {"param set a b c", "unknown command"},
        {"param clear x", "unknown command"},
        {"param", "unknown command"},
        {"param foo a", "unknown command"},
        {"param get", "unknown command"},
        {"param clear", "param clear"},
    };
    for (const T_Case& stCase : aCases)
    {
        bool bChanged = true;
        T_RspMsg stRsp = RunCmd(stCase.pszCmd, &bChanged);
        EXPECT_EQ(stRsp.strRsp, stCase.pszRsp) << stCase.pszCmd;
        EXPECT_EQ(stRsp.u32Result, 2u) << stCase.pszCmd;
        // No param command flags the configuration as changed, and each one reports result 2, the
        // same for success and for the refusals above.
        EXPECT_FALSE(bChanged) << stCase.pszCmd;
    }
    // After the clear, the file holds just "1\n".
    EXPECT_EQ(kxtest::ReadFile(m_strFile), "1\n");
}

TEST_F(ParamTest, DeleteIsSavedWithoutAClear)
{
    RunCmd("param set k1 v1");
    RunCmd("param set k2 v2");
    EXPECT_EQ(RunCmd("param delete k1").strRsp, "delete param: k1");
    // A delete rewrites the file without the key; reloading it shows only k2.
    EXPECT_EQ(kxtest::ReadFile(m_strFile), "k2=v2\n");
    InitParamStore(m_strFile);
    std::string strValue;
    EXPECT_FALSE(GetParam("k1", strValue));
    EXPECT_TRUE(GetParam("k2", strValue));
    EXPECT_EQ(strValue, "v2");
}

TEST_F(ParamTest, FileAndLimit)
{
    EXPECT_EQ(RunCmd("param set k1 v1").strRsp, "param set k1 v1 success");
    EXPECT_EQ(kxtest::ReadFile(m_strFile), "k1=v1\n");
    // Together with k1 this makes 1001 entries.
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_TRUE(SetParam("key" + std::to_string(i), "v"));
    }
    // 1001 entries: any further set fails, an existing key too.
    EXPECT_EQ(RunCmd("param set more v").strRsp, "param set more v fail");
    EXPECT_EQ(RunCmd("param set k1 v2").strRsp, "param set k1 v2 fail");
    // Reloading shows that the refused set of k1 changed neither the file nor the stored value.
    InitParamStore(m_strFile);
    std::string strValue;
    EXPECT_TRUE(GetParam("k1", strValue));
    EXPECT_EQ(strValue, "v1");
}

TEST(PrivateFiles, ConfinedToTheirFolders)
{
    std::string strRoot = MakeTempDir();
    std::string strCfg = strRoot + "/classes", strOther = strRoot + "/other";
    // classes is the allowed folder; other is a folder beside it that holds a file with the same
    // name.
    ASSERT_EQ(mkdir(strCfg.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(strOther.c_str(), 0755), 0);
    kxtest::WriteFile(strCfg + "/project.json", "{}");
    kxtest::WriteFile(strOther + "/project.json", "{}");
    // A link inside the allowed folder that points outside it, to check that links are followed
    // before the folder test.
    ASSERT_EQ(symlink((strOther + "/project.json").c_str(), (strCfg + "/link.json").c_str()), 0);
    ASSERT_EQ(mkdir((strCfg + "/sub").c_str(), 0755), 0);
    kxtest::WriteFile(strCfg + "/sub/p.json", "{}");
    // One byte over 16 MiB, the smallest size the limit refuses.
    ASSERT_EQ(truncate((strCfg + "/sub/p.json").c_str(), 16 * 1024 * 1024 + 1), 0);
    std::string strReal, strReason;
    std::vector<std::string> vecFolders{strCfg + "/"};
    EXPECT_TRUE(
        CPrivateCmdHandler::ResolveConfinedFile(strCfg + "/project.json", vecFolders, strReal, strReason));
    // A path that leaves through another folder and comes back with ".." is accepted, because what
    // counts is where it resolves.
    EXPECT_TRUE(CPrivateCmdHandler::ResolveConfinedFile(strOther + "/../classes/project.json", vecFolders,
                                                        strReal, strReason));
    struct T_Refusal
    {
        std::string strPath;
        const char* pszReason;
    } aRefused[] = {
        {strOther + "/project.json", "outside the configuration folder"},
        {strCfg + "/../other/project.json", "outside the configuration folder"},
        {strCfg + "/link.json", "outside the configuration folder"},
        {strCfg + "/missing.json", "no such file"},
        {strCfg + "/sub", "not a regular file"},
        {strCfg + "/sub/p.json", "larger than 16 MiB"},
    };
    for (const T_Refusal& stCase : aRefused)
    {
        // Each refusal sets strReason to the text for its case; a file the link leads outside the
        // folder counts as outside too.
        EXPECT_FALSE(CPrivateCmdHandler::ResolveConfinedFile(stCase.strPath, vecFolders, strReal, strReason))
            << stCase.strPath;
        EXPECT_EQ(strReason, stCase.pszReason) << stCase.strPath;
    }
    // A folder whose name begins like the configuration folder's is not inside it.
    ASSERT_EQ(mkdir((strCfg + "2").c_str(), 0755), 0);
    kxtest::WriteFile(strCfg + "2/p.json", "{}");
    // The resolved path must lie under the folder as a whole path component, not just begin with
    // the same characters.
    EXPECT_FALSE(
        CPrivateCmdHandler::ResolveConfinedFile(strCfg + "2/p.json", vecFolders, strReal, strReason));
}

namespace
{
class UpdateHandlerTest : public RegistryTest
{
  protected:
    // The chip handler is static, so it is cleared after each test.
    void TearDown() override { CQlntCmd::SetDoHandler(nullptr); }
};
} // namespace

TEST_F(UpdateHandlerTest, ChipFamilyUpdateGoesToTheChipPath)
{
    std::string strRx = NewName("RQ66");
    MakeDevice(strRx, true, "RX1");
    std::vector<std::string> vecChip;
    // Stands in for the chip path by recording each command it is given.
    CQlntCmd::SetDoHandler([&](const std::string& i_strCmd, std::string&) { vecChip.push_back(i_strCmd); });
    // The name given in the command is resolved to the device's own name before it goes to the
    // chip path, and the reply is "processing" with result 0.
    T_RspMsg stRsp = RunCmd("update fw RX1");
    EXPECT_EQ(stRsp.strRsp, "update fw RX1 processing");
    EXPECT_EQ(stRsp.strMsg, "update fw RX1 processing");
    EXPECT_EQ(stRsp.u32Result, 0u);
    EXPECT_EQ(vecChip, std::vector<std::string>{"update fw " + strRx});

    vecChip.clear();
    // An unknown name fails and a missing name gives result 2; in neither case does anything reach
    // the chip path.
    EXPECT_EQ(RunCmd("update fw NOSUCH").strRsp, "update fw NOSUCH fail");
    EXPECT_EQ(RunCmd("update fw").u32Result, 2u);
    // A CR LF followed by another word makes the whole command unknown, so no text after a line
    // break is passed on.
    EXPECT_EQ(RunCmd("update fw RX1\r\nreboot").strRsp, "unknown command");
    EXPECT_TRUE(vecChip.empty());
}

class SystemConfigTextTest : public RegistryTest
{
};

// The configuration texts, put together from copies record by record, are what the JSON library's fast
// writer and the XML library's printer make of the whole content.
TEST_F(SystemConfigTextTest, TextsAreTheLibrariesFormsOfTheStores)
{
    std::string strDir = MakeTempDir();
    std::string strJson = strDir + "/stored.json";
    std::string strTx = NewName("TQ31"), strRx = NewName("RQ38"), strHtx = NewName("TQ527");
    // The alias holds &, quotes and angle brackets so both writers' escaping is tested; one
    // receiver refers to the transmitter by txName and one device carries a txinfo list.
    kxtest::WriteFile(strJson,
                      "{\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"c1\"}]},\"devicelist\":["
                      "{\"devName\":\"" +
                          strTx +
                          "\",\"aliasName\":\"A & \\\"B\\\" <c>\",\"pos\":{\"x\":1,"
                          "\"y\":2,\"n\":3,\"m\":4},\"group\":[{\"name\":\"stage\",\"sequence\":3}]},"
                          "{\"devName\":\"" +
                          strRx + "\",\"txName\":\"" + strTx +
                          "\"},"
                          "{\"devName\":\"" +
                          strHtx + "\",\"txinfo\":[{\"name\":\"TQ527Y-" + NewMac() + "\"}]}]}");
    ASSERT_TRUE(CSystemConfig::LoadSystemJson(strJson));
    std::string strText = CSystemConfig::BuildSystemJson();
    Json::Value objRoot;
    ASSERT_TRUE(Json::Reader().parse(strText, objRoot)) << strText;
    // The built JSON is byte for byte what the library's fast writer makes of the parsed content,
    // so the two cannot differ in order or spacing.
    EXPECT_EQ(Json::FastWriter().write(objRoot), strText);
    EXPECT_EQ(objRoot["devicelist"].size(), 3u);
    EXPECT_EQ(objRoot["canvaslist"]["item"][0]["name"].asString(), "c1");

    std::string strXml = CSystemConfig::BuildSystemXml();
    tinyxml2::XMLDocument objDoc;
    ASSERT_EQ(objDoc.Parse(strXml.c_str()), tinyxml2::XML_SUCCESS) << strXml;
    tinyxml2::XMLPrinter objPrinter;
    objDoc.Print(&objPrinter);
    // The same holds for the XML: printing the parsed document reproduces the built text exactly.
    EXPECT_EQ(std::string(objPrinter.CStr()), strXml);
    // The alias appears with all four characters escaped as entities, followed by the device's
    // name as hostname.
    EXPECT_NE(strXml.find("name=\"A &amp; &quot;B&quot; &lt;c&gt;\" hostname=\"" + strTx + "\""),
              std::string::npos)
        << strXml;
    ClearCanvases(); // the store's records live until cleared
    unlink(strJson.c_str());
    rmdir(strDir.c_str());
}

// Texts of any bytes in a loaded file: what is no UTF-8 is read as one U+FFFD per bad run, so the JSON
// text keeps every valid character; the XML text replaces what XML cannot carry and keeps line breaks
// inside values as character references.
TEST_F(SystemConfigTextTest, TextsOfAnyBytesAreCarriedOrReplaced)
{
    const std::string kFffd = "\xEF\xBF\xBD";
    std::string strDir = MakeTempDir();
    std::string strJson = strDir + "/stored.json";
    std::string strTx = NewName("TQ31"), strTx2 = NewName("TQ31");
    kxtest::WriteFile(strJson, "{\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"c\xFF\xFE\"}]},"
                               "\"devicelist\":[{\"devName\":\"" +
                                   strTx + std::string("\",\"aliasName\":\"\xFF\xFE\x80") +
                                   "ab\",\"group\":[{\"name\":\"g\\u0001\","
                                   "\"sequence\":3}]},{\"devName\":\"" +
                                   strTx2 + "\",\"aliasName\":\"x\\ny\\uffff\"}]}");
    ASSERT_TRUE(CSystemConfig::LoadSystemJson(strJson));
    // The repair happens at load time: the record already holds one U+FFFD followed by "ab".
    EXPECT_EQ(FindDevice(strTx)->GetAliasName(), kFffd + "ab");

    Json::Value objRoot;
    std::string strText = CSystemConfig::BuildSystemJson();
    ASSERT_TRUE(Json::Reader().parse(strText, objRoot)) << strText;
    EXPECT_EQ(objRoot["devicelist"][0]["aliasName"].asString(), kFffd + "ab");
    EXPECT_EQ(objRoot["devicelist"][0]["group"][0]["name"].asString(), "g\x01");
    EXPECT_EQ(objRoot["devicelist"][1]["aliasName"].asString(), "x\ny\xEF\xBF\xBF");
    EXPECT_EQ(objRoot["canvaslist"]["item"][0]["name"].asString(), "c" + kFffd);

    std::string strXml = CSystemConfig::BuildSystemXml();
    EXPECT_NE(strXml.find("<item name=\"" + kFffd + "ab\" hostname=\"" + strTx + "\""), std::string::npos)
        << strXml;
    EXPECT_NE(strXml.find("<item name=\"g" + kFffd + "\""), std::string::npos) << strXml;
    EXPECT_NE(strXml.find("<item name=\"x&#10;y" + kFffd + "\" hostname=\"" + strTx2 + "\""),
              std::string::npos)
        << strXml;
    EXPECT_NE(strXml.find("name=\"c" + kFffd + "\""), std::string::npos) << strXml;
    // No byte below 0x20 other than the newline reaches the XML text, so no tab, CR or control
    // byte can get through.
    for (unsigned char ch : strXml)
    {
        ASSERT_TRUE(ch >= 0x20 || ch == '\n') << strXml;
    }

    // A text that reached a record some other way is written with the same repair: the JSON writer alone
    // would make three replacement characters and "b" of it.
    FindDevice(strTx2)->SetAliasName(std::string("\xFF\xFE\x80") + "ab");
    ASSERT_TRUE(Json::Reader().parse(CSystemConfig::BuildSystemJson(), objRoot));
    EXPECT_EQ(objRoot["devicelist"][1]["aliasName"].asString(), kFffd + "ab");
    EXPECT_NE(
        CSystemConfig::BuildSystemXml().find("<item name=\"" + kFffd + "ab\" hostname=\"" + strTx2 + "\""),
        std::string::npos);
    ClearCanvases();
    unlink(strJson.c_str());
    rmdir(strDir.c_str());
}

// A zero byte in a loaded text (JSON's "\u0000") stays in the JSON text; the XML library takes C strings,
// so the XML text has U+FFFD for it and keeps what follows it, in each store's items.
TEST_F(SystemConfigTextTest, ZeroBytesKeepWhatFollowsThemInBothTexts)
{
    const std::string kFffd = "\xEF\xBF\xBD";
    std::string strDir = MakeTempDir();
    std::string strJson = strDir + "/stored.json";
    std::string strTx = NewName("TQ31");
    kxtest::WriteFile(strJson, "{\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"c\\u0000d\"}]},"
                               "\"devicelist\":[{\"devName\":\"" +
                                   strTx +
                                   "\",\"aliasName\":\"a\\u0000b\\u0000\",\"group\":[{\"name\":\"g\\u0000h\","
                                   "\"sequence\":3}]}]}");
    ASSERT_TRUE(CSystemConfig::LoadSystemJson(strJson));
    // The alias keeps both zero bytes, including the trailing one, for a length of 4.
    EXPECT_EQ(FindDevice(strTx)->GetAliasName(), std::string("a\0b\0", 4));

    Json::Value objRoot;
    std::string strText = CSystemConfig::BuildSystemJson();
    ASSERT_TRUE(Json::Reader().parse(strText, objRoot)) << strText;
    EXPECT_EQ(objRoot["devicelist"][0]["aliasName"].asString(), std::string("a\0b\0", 4));
    EXPECT_EQ(objRoot["devicelist"][0]["group"][0]["name"].asString(), std::string("g\0h", 3));
    EXPECT_EQ(objRoot["canvaslist"]["item"][0]["name"].asString(), std::string("c\0d", 3));

    std::string strXml = CSystemConfig::BuildSystemXml();
    tinyxml2::XMLDocument objDoc;
    // Parsed with the explicit length, so any zero byte in the text would be caught and not
    // silently cut the text short.
    EXPECT_EQ(objDoc.Parse(strXml.c_str(), strXml.size()), tinyxml2::XML_SUCCESS) << strXml;
    EXPECT_EQ(strXml.find('\0'), std::string::npos) << strXml;
    // Each zero has become U+FFFD, and the characters after it are still there in the device,
    // group and canvas items alike.
    for (const std::string& strItem :
         {"<item name=\"a" + kFffd + "b" + kFffd + "\" hostname=\"" + strTx + "\"",
          "<item name=\"g" + kFffd + "h\" sequence=\"3\"", "name=\"c" + kFffd + "d\""})
    {
        EXPECT_NE(strXml.find(strItem), std::string::npos) << strItem << "\n" << strXml;
    }
    ClearCanvases();
    unlink(strJson.c_str());
    rmdir(strDir.c_str());
}
