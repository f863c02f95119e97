// The watchdog restarts a crashed daemon a second later and ends with the daemon's clean or fatal exit.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct WatchdogRun
{
    int nExit = -1; // exit status of the watchdog, -1 when it had to be killed
    std::string strOutput;
    std::vector<long long> vecStarts; // monotonic ms of each daemon start
};

// Runs the stand-in daemon under the watchdog in its own process group; every process of the group is
// killed when the run takes longer than the limit.
WatchdogRun RunUnderWatchdog(const std::string& i_strMode)
{
    char szFolder[] = "/tmp/watchdog_testXXXXXX";
    EXPECT_NE(mkdtemp(szFolder), nullptr);
    std::string strFolder = szFolder;
    std::string strOut = strFolder + "/output";
    pid_t pid = fork();
    if (pid == 0)
    {
        setpgid(0, 0);
        int nFd = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(nFd, 1);
        dup2(nFd, 2);
        execl(WATCHDOG_CHILD_BIN, WATCHDOG_CHILD_BIN, i_strMode.c_str(), szFolder, (char*)nullptr);
        _exit(127);
    }
    WatchdogRun stRun;
    int nStatus = 0;
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &nStatus, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > tEnd)
        {
            kill(-pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
            nStatus = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL); // nothing of the run outlives it
    if (nStatus != -1 && WIFEXITED(nStatus))
    {
        stRun.nExit = WEXITSTATUS(nStatus);
    }
    stRun.strOutput = kxtest::ReadFile(strOut);
    std::istringstream objStarts(kxtest::ReadFile(strFolder + "/starts"));
    long long llMs = 0;
    while (objStarts >> llMs)
    {
        stRun.vecStarts.push_back(llMs);
    }
    unlink((strFolder + "/starts").c_str());
    unlink(strOut.c_str());
    rmdir(szFolder);
    return stRun;
}

bool Has(const std::string& i_strText, const std::string& i_strPart)
{
    return i_strText.find(i_strPart) != std::string::npos;
}
} // namespace

TEST(Watchdog, RestartsAfterSegfaultAndEndsOnCleanExit)
{
    WatchdogRun r = RunUnderWatchdog("crash-once");
    EXPECT_EQ(r.nExit, 0) << r.strOutput;
    ASSERT_EQ(r.vecStarts.size(), 2u) << r.strOutput;
    long long llGap = r.vecStarts[1] - r.vecStarts[0];
    EXPECT_GE(llGap, 950);
    EXPECT_LE(llGap, 2500);
    EXPECT_TRUE(Has(r.strOutput, "child was signalled, 11.\n")) << r.strOutput;
    EXPECT_TRUE(Has(r.strOutput, "child exited cleanly so parent is exiting")) << r.strOutput;
    EXPECT_TRUE(Has(r.strOutput, "wait exited with s32PID=")) << r.strOutput;
}

TEST(Watchdog, RestartsAfterNonZeroExit)
{
    WatchdogRun r = RunUnderWatchdog("exit2-once");
    EXPECT_EQ(r.nExit, 0) << r.strOutput;
    EXPECT_EQ(r.vecStarts.size(), 2u) << r.strOutput;
    EXPECT_TRUE(Has(r.strOutput, "child exited with s32Status=2\n")) << r.strOutput;
}

TEST(Watchdog, FatalExitEndsWithoutRestart)
{
    WatchdogRun r = RunUnderWatchdog("exit255");
    EXPECT_EQ(r.nExit, 1) << r.strOutput;
    EXPECT_EQ(r.vecStarts.size(), 1u) << r.strOutput;
    EXPECT_TRUE(Has(r.strOutput, "child exited with s32Status=-1\n")) << r.strOutput;
    EXPECT_TRUE(Has(r.strOutput, "child exited with -1 fatal error so parent is exiting too.\n"))
        << r.strOutput;
}

TEST(Watchdog, OtherSignalEndsWithoutRestart)
{
    WatchdogRun r = RunUnderWatchdog("sigterm");
    EXPECT_EQ(r.nExit, 1) << r.strOutput;
    EXPECT_EQ(r.vecStarts.size(), 1u) << r.strOutput;
}
