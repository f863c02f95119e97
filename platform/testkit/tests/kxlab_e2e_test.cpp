// kxlab as the run command uses it: command lines piped in go through the front end, replies and
// events come out, and every program is stopped at the end of input; at a terminal, a line editor.
#include "kxtest.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kxtest;

TEST(KxLab, PipedCommandsGetTheirRepliesAndEvents)
{
    const std::string strFakeApi = "/usr/bin/python3 " + SourceDir() + "/platform/testkit/tests/fake_api.py";
    std::unique_ptr<Process> lab = Start({"sh", "-c",
                                          "printf 'matrix get\\n\\nemit\\n.ps\\n' | " KXLAB_BIN
                                          " --no-config --start \"$1\" --waittcp 37000 --start telnetfront",
                                          "kxlab", strFakeApi},
                                         {}, SourceDir());
    ASSERT_NE(lab, nullptr);
    ASSERT_EQ(lab->Wait(Ms(30000)), 0) << lab->Output();
    const std::string strOut = lab->Output();
    size_t posReply = strOut.find("\nreply to matrix get\n");
    size_t posEvent = strOut.find("\nnotify endpoint + TX-1\n");
    size_t posEmit = strOut.find("\nreply to emit\n");
    EXPECT_NE(posReply, std::string::npos) << strOut;
    EXPECT_NE(posEvent, std::string::npos) << strOut;
    EXPECT_NE(posEmit, std::string::npos) << strOut;
    EXPECT_LT(posReply, posEvent);
    EXPECT_LT(posEvent, posEmit);
    EXPECT_NE(strOut.find("telnetfront pid"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("no reply"), std::string::npos) << strOut;
}

TEST(KxLab, ProgramsNotBuiltAreSkippedAndBadLinesRefused)
{
    std::string strOut;
    EXPECT_EQ(RunToEnd({"sh", "-c",
                        "cd \"$1\" && " KXLAB_BIN " --no-config --start no-such-program --start telnetfront "
                        "</dev/null",
                        "kxlab", SourceDir()},
                       Ms(30000), &strOut),
              0)
        << strOut;
    EXPECT_NE(strOut.find("no-such-program is not built, skipped"), std::string::npos) << strOut;
    EXPECT_EQ(
        RunToEnd({"sh", "-c", "cd \"$1\" && " KXLAB_BIN " --no-config --frobnicate", "kxlab", SourceDir()},
                 Ms(30000), &strOut),
        2);
}

namespace
{
size_t Count(const std::string& i_strText, const std::string& i_strPart)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = i_strText.find(i_strPart, pos)) != std::string::npos; pos += i_strPart.size())
        ++n;
    return n;
}
} // namespace

// The run command's lab (the lab.d lists, the delivered configuration, the simulated legacy devices)
// with commands piped in, as `... | bash tools/run.sh` runs it.
TEST(KxLab, PipedCommandsReachTheSimulatedDevices)
{
    const std::string strInput = "config get devicelist\n"
                                 "matrix set TQ31-0011223344a1 RQ31-0011223344b1\n"
                                 "matrix get\n"
                                 ";;;;\n"
                                 ".foo\n"
                                 ".log castorserver\n"
                                 ".log legacydevice 2\n";
    std::unique_ptr<Process> lab =
        Start({"sh", "-c", "printf '%s' \"$1\" | " KXLAB_BIN, "kxlab", strInput}, {}, SourceDir());
    ASSERT_NE(lab, nullptr);
    ASSERT_EQ(lab->Wait(Ms(120000)), 0) << lab->Output();
    const std::string strOut = lab->Output();
    // The commands go out once both devices are known, so the first reply lists them.
    EXPECT_NE(strOut.find("kxlab: devices known: RQ31-0011223344b1 TQ31-0011223344a1\nkxlab: ready\n"
                          "devicelist is RQ31-0011223344b1 TQ31-0011223344a1\n"
                          "matrix set TQ31-0011223344a1 RQ31-0011223344b1\n"
                          "matrix information:\nTQ31-0011223344a1 RQ31-0011223344b1\n"
                          // ";;;;" answers an empty reply at once; ".foo" lists the dot commands.
                          "\nkxlab: dot commands: .ps (the programs), .log NAME [N] "),
              std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("no reply"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("--build DIR"), std::string::npos) << strOut;
    // castorserver's log file, in the lab's /tmp, holds the commands it served.
    EXPECT_NE(strOut.find("--- castorserver (pid "), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("\n--- /tmp/castorserver.log\n"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("[INFO] Get Msg: matrix get"), std::string::npos) << strOut;
    // Only the second device, with the script it ran for the switch.
    EXPECT_NE(strOut.find("--- legacydevice 2 of 2 (pid "), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("legacydevice RQ31-0011223344b1 ran: kxparam s source_select 0011223344a1"),
              std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("legacydevice 1 of 2"), std::string::npos) << strOut;
}

// At a terminal: the line editor takes back a typo, recalls the last line with the up arrow, and the
// dot commands answer.
TEST(KxLab, TerminalPromptEditsAndRecallsLines)
{
    const std::string strFakeApi = SourceDir() + "/platform/testkit/tests/fake_api.py";
    int nMaster = -1;
    pid_t pid = forkpty(&nMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        const std::string strStart = "/usr/bin/python3 " + strFakeApi;
        execl(KXLAB_BIN, "kxlab", "--no-config", "--start", strStart.c_str(), "--waittcp", "37000", "--start",
              "telnetfront", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string strOut;
    auto readUntil = [&](const std::string& i_strText, size_t i_nCount)
    {
        return WaitFor(
            [&]
            {
                pollfd pfd{nMaster, POLLIN, 0};
                char buf[4096];
                ssize_t n;
                while (poll(&pfd, 1, 0) > 0 && (n = read(nMaster, buf, sizeof(buf))) > 0)
                    strOut.append(buf, static_cast<size_t>(n));
                return Count(strOut, i_strText) >= i_nCount;
            },
            Ms(30000));
    };
    auto type = [&](const std::string& i_strKeys) {
        ASSERT_EQ(write(nMaster, i_strKeys.data(), i_strKeys.size()), static_cast<ssize_t>(i_strKeys.size()));
    };
    EXPECT_TRUE(readUntil("kxlab> ", 1)) << strOut;
    type("matrix gx\x7f"
         "et\r");
    EXPECT_TRUE(readUntil("reply to matrix get", 1)) << strOut;
    type("\x1b[A\r"); // up arrow: the line before
    EXPECT_TRUE(readUntil("reply to matrix get", 2)) << strOut;
    type(".foo\r");
    EXPECT_TRUE(readUntil("kxlab: dot commands: .ps", 1)) << strOut;
    type(".quit\r");
    int nStatus = -1;
    EXPECT_TRUE(WaitFor([&] { return waitpid(pid, &nStatus, WNOHANG) == pid; }, Ms(30000))) << strOut;
    if (nStatus == -1)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &nStatus, 0);
    }
    close(nMaster);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strOut;
    EXPECT_EQ(strOut.find("reply to matrix gx"), std::string::npos) << strOut;
}
