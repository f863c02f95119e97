// kxlab as the run command uses it: command lines piped in go through the front end, replies and
// events come out, and every program is stopped at the end of input; at a terminal, a line editor.
#include "kxtest.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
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
// Each case's answer follows the lab's "ready" line, in the order of the cases.
template <class T_Cases> void ExpectAnswersInOrder(const std::string& i_strOut, const T_Cases& i_aCases)
{
    size_t pos = i_strOut.find("kxlab: ready\n");
    ASSERT_NE(pos, std::string::npos) << i_strOut;
    for (const auto& stCase : i_aCases)
    {
        const size_t posAnswer = i_strOut.find("\n" + stCase.second, pos);
        EXPECT_NE(posAnswer, std::string::npos) << std::string(stCase.first).substr(0, 100) << "\n"
                                                << i_strOut.substr(pos);
        if (posAnswer != std::string::npos)
            pos = posAnswer + 1;
    }
}

// kxlab at a terminal (a pty), with the fake API behind the front end or, as the run command starts it,
// with the lab.d lists.
struct TerminalLab
{
    int nMaster = -1;
    pid_t pid = -1;
    std::string strOut;

    bool Start(bool i_bRunCommandLab = false)
    {
        const std::string strStart =
            "/usr/bin/python3 " + SourceDir() + "/platform/testkit/tests/fake_api.py";
        pid = forkpty(&nMaster, nullptr, nullptr, nullptr);
        if (pid == 0)
        {
            if (i_bRunCommandLab)
            {
                if (chdir(SourceDir().c_str()) == 0)
                    execl(KXLAB_BIN, "kxlab", static_cast<char*>(nullptr));
                _exit(127);
            }
            execl(KXLAB_BIN, "kxlab", "--no-config", "--start", strStart.c_str(), "--waittcp", "37000",
                  "--start", "telnetfront", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid > 0;
    }

    // Reads the terminal until the text has appeared that many times (bounded).
    bool ReadUntil(const std::string& i_strText, size_t i_nCount)
    {
        return WaitFor(
            [&]
            {
                pollfd pfd{nMaster, POLLIN, 0};
                char buf[4096];
                ssize_t n;
                while (poll(&pfd, 1, 0) > 0 && (n = read(nMaster, buf, sizeof(buf))) > 0)
                    strOut.append(buf, static_cast<size_t>(n));
                return i_nCount == 0 || kxtest::CountOf(strOut, i_strText) >= i_nCount;
            },
            Ms(30000));
    }

    void Type(const std::string& i_strKeys)
    {
        EXPECT_EQ(write(nMaster, i_strKeys.data(), i_strKeys.size()), static_cast<ssize_t>(i_strKeys.size()));
    }

    // The exit status (128+signal when killed); kills it when it has not ended within 30 s.
    int Wait()
    {
        int nStatus = 0;
        bool bEnded = WaitFor(
            [&]
            {
                ReadUntil("", 0);
                return waitpid(pid, &nStatus, WNOHANG) == pid;
            },
            Ms(30000));
        if (!bEnded)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
        }
        pid = -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    }

    ~TerminalLab()
    {
        if (pid > 0)
            Wait();
        if (nMaster >= 0)
            close(nMaster);
    }
};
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
    // The commands go out once every simulated device (legacy and chip) is known, so the first reply lists
    // them.
    const std::string strDevices = "MQ31-0011223344c1 RQ31-0011223344b1 RQ31-0011223344b2 RQ66-001122334455 "
                                   "TQ31-0011223344a1 TQ79-0A1B2C3D4E5F";
    EXPECT_NE(
        strOut.find(
            "kxlab: devices known: " + strDevices + "\nkxlab: ready\n" + "devicelist is " + strDevices +
            "\n"
            "matrix set TQ31-0011223344a1 RQ31-0011223344b1\n"
            "matrix information:\nTQ31-0011223344a1 RQ31-0011223344b1\nnull RQ31-0011223344b2\n"
            "null RQ66-001122334455\n"
            // ";;;;" answers an empty reply at once; ".foo" is named as unknown and the dot
            // commands are listed.
            "\nkxlab: unknown command \".foo\"\nkxlab: dot commands: .ps (the programs), .log NAME [N] "),
        std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("no reply"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("--build DIR"), std::string::npos) << strOut;
    // castorserver's log file, in the lab's /tmp, holds the commands it served.
    EXPECT_NE(strOut.find("--- castorserver (pid "), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("\n--- /tmp/castorserver.log\n"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("[INFO] Get Msg: matrix get"), std::string::npos) << strOut;
    // Only the second device, with the script it ran for the switch.
    EXPECT_NE(strOut.find("--- legacydevice 2 of 4 (pid "), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("legacydevice RQ31-0011223344b1 ran: kxparam s source_select 0011223344a1"),
              std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("legacydevice 1 of 4"), std::string::npos) << strOut;
}

// At a terminal: the line editor takes back a typo, recalls the last line with the up arrow, and the
// dot commands answer.
TEST(KxLab, TerminalPromptEditsAndRecallsLines)
{
    TerminalLab lab;
    ASSERT_TRUE(lab.Start());
    EXPECT_TRUE(lab.ReadUntil("kxlab> ", 1)) << lab.strOut;
    lab.Type("matrix gx\x7f"
             "et\r");
    EXPECT_TRUE(lab.ReadUntil("reply to matrix get", 1)) << lab.strOut;
    lab.Type("\x1b[A\r"); // up arrow: the line before
    EXPECT_TRUE(lab.ReadUntil("reply to matrix get", 2)) << lab.strOut;
    lab.Type(".foo\r");
    EXPECT_TRUE(lab.ReadUntil("kxlab: dot commands: .ps", 1)) << lab.strOut;
    EXPECT_NE(lab.strOut.find("kxlab: unknown command \".foo\"\r\nkxlab: dot commands: .ps"),
              std::string::npos)
        << lab.strOut;
    lab.Type(".help\r");
    EXPECT_TRUE(lab.ReadUntil("kxlab: dot commands: .ps", 2)) << lab.strOut;
    EXPECT_EQ(kxtest::CountOf(lab.strOut, "unknown command"), 1u) << lab.strOut;
    lab.Type(".quit\r");
    EXPECT_EQ(lab.Wait(), 0) << lab.strOut;
    EXPECT_EQ(lab.strOut.find("reply to matrix gx"), std::string::npos) << lab.strOut;
}

// Ctrl-C at the prompt stops the lab as Ctrl-D does, and leaves the terminal as it found it.
TEST(KxLab, CtrlCStopsTheLabAndRestoresTheTerminal)
{
    TerminalLab lab;
    ASSERT_TRUE(lab.Start());
    termios before{};
    ASSERT_EQ(tcgetattr(lab.nMaster, &before), 0);
    EXPECT_TRUE(lab.ReadUntil("kxlab> ", 1)) << lab.strOut;
    lab.Type("matrix");
    termios during{};
    EXPECT_TRUE(WaitFor([&] { return tcgetattr(lab.nMaster, &during) == 0 && !(during.c_lflag & ICANON); },
                        Ms(10000)));
    lab.Type("\x03");
    EXPECT_EQ(lab.Wait(), 0) << lab.strOut;
    termios after{};
    ASSERT_EQ(tcgetattr(lab.nMaster, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(lab.strOut.find("reply to matrix"), std::string::npos) << lab.strOut;
}

// Ctrl-C while a line waits for its reply ends the wait at once with a note; the prompt goes on, and a
// second Ctrl-C there stops the lab.
TEST(KxLab, CtrlCEndsTheWaitForAReplyAndASecondStopsTheLab)
{
    TerminalLab lab;
    ASSERT_TRUE(lab.Start());
    EXPECT_TRUE(lab.ReadUntil("kxlab> ", 1)) << lab.strOut;
    lab.Type("silent\r");
    EXPECT_TRUE(lab.ReadUntil("silent\r\n", 1)) << lab.strOut;
    usleep(300000);
    lab.Type("\x03");
    EXPECT_TRUE(lab.ReadUntil("kxlab: stopped waiting for a reply to \"silent\"", 1)) << lab.strOut;
    EXPECT_TRUE(lab.ReadUntil("kxlab> ", 2)) << lab.strOut;
    lab.Type("matrix get\r");
    EXPECT_TRUE(lab.ReadUntil("reply to matrix get", 1)) << lab.strOut;
    EXPECT_TRUE(lab.ReadUntil("kxlab> ", 3)) << lab.strOut;
    lab.Type("\x03");
    EXPECT_EQ(lab.Wait(), 0) << lab.strOut;
    EXPECT_EQ(lab.strOut.find("no reply within"), std::string::npos) << lab.strOut;
}

// A piped line that gets no reply is followed by a note once the wait is over; the next line goes on.
TEST(KxLab, LineWithoutReplyGetsANote)
{
    const std::string strFakeApi = "/usr/bin/python3 " + SourceDir() + "/platform/testkit/tests/fake_api.py";
    std::unique_ptr<Process> lab = Start({"sh", "-c",
                                          "printf 'silent\\nmatrix get\\n' | " KXLAB_BIN
                                          " --no-config --start \"$1\" --waittcp 37000 --start telnetfront",
                                          "kxlab", strFakeApi},
                                         {}, SourceDir());
    ASSERT_NE(lab, nullptr);
    ASSERT_EQ(lab->Wait(Ms(60000)), 0) << lab->Output();
    const std::string strOut = lab->Output();
    const size_t posNote = strOut.find("kxlab: no reply within 15 s to \"silent\"\n");
    EXPECT_NE(posNote, std::string::npos) << strOut;
    EXPECT_NE(strOut.find("reply to matrix get\n", posNote), std::string::npos) << strOut;
}

// The run command's lab: ".probe" runs the shipped test cases against the front end and shows each answer;
// ".log NAME" shows log lines only (never the program or its other arguments), the last 200 by default;
// ".put" copies a file into the web root.
TEST(KxLab, ProbeRunsTheShippedCasesAndLogShowsLogFilesOnly)
{
    const std::string strInput = ".probe\n"
                                 ".log kxappagent\n"
                                 ".log castorserver\n"
                                 ".log castorserver all\n"
                                 ".put platform/testkit/lab.d/probe-example.json cases.json\n";
    std::unique_ptr<Process> lab =
        Start({"sh", "-c", "printf '%s' \"$1\" | " KXLAB_BIN, "kxlab", strInput}, {}, SourceDir());
    ASSERT_NE(lab, nullptr);
    ASSERT_EQ(lab->Wait(Ms(180000)), 0) << lab->Output();
    const std::string strOut = lab->Output();
    for (const char* pszAnswer : {"send msg [config get version", "parse msg [API version: ",
                                  "parse msg [devicelist is MQ31-0011223344c1 RQ31-0011223344b1",
                                  "parse msg [matrix information:", "All Test case finish!",
                                  "kxlab: probeclient ended with status 0: every case got a reply\n"})
        EXPECT_NE(strOut.find(pszAnswer), std::string::npos) << pszAnswer << "\n" << strOut;
    // The agent's serial line and program are on its command line; neither is shown.
    EXPECT_NE(strOut.find("--- kxappagent (pid "), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("--- /tmp/kxappagent.log\n"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("--- /tmp/panel-agent"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("\x7f"
                          "ELF"),
              std::string::npos);
    // castorserver's log holds more than 200 lines by now: cut once, whole once.
    EXPECT_EQ(kxtest::CountOf(
                  strOut, "--- /tmp/castorserver.log\n... (the last 200 lines; \"all\" shows every line)\n"),
              1u)
        << strOut;
    EXPECT_EQ(kxtest::CountOf(strOut, "--- /tmp/castorserver.log\n"), 2u) << strOut;
    EXPECT_NE(strOut.find("kxlab: copied to " + WebRoot() + "cases.json\n"), std::string::npos) << strOut;
}

// The run command's lab at a terminal: the prompt appears once every simulated device, legacy and chip, is
// known, so the first command finds them all.
TEST(KxLab, PromptWaitsForTheSimulatedDevices)
{
    TerminalLab lab;
    ASSERT_TRUE(lab.Start(true));
    ASSERT_TRUE(lab.ReadUntil("kxlab> ", 1)) << lab.strOut;
    const std::string strDevices = "MQ31-0011223344c1 RQ31-0011223344b1 RQ31-0011223344b2 RQ66-001122334455 "
                                   "TQ31-0011223344a1 TQ79-0A1B2C3D4E5F";
    const size_t posKnown = lab.strOut.find("kxlab: devices known: " + strDevices + "\r\n");
    EXPECT_NE(posKnown, std::string::npos) << lab.strOut;
    EXPECT_LT(posKnown, lab.strOut.find("kxlab> ")) << lab.strOut;
    lab.Type("config get devicelist\r");
    EXPECT_TRUE(lab.ReadUntil("devicelist is " + strDevices + "\r\n", 1)) << lab.strOut;
    lab.Type(".quit\r");
    EXPECT_EQ(lab.Wait(), 0) << lab.strOut;
}

// In the run command's lab: ".key" takes only the panel's key codes and a number of milliseconds; ".put"
// names a file it cannot find, and says so when the host's /tmp holds it (the lab's /tmp is its own).
TEST(KxLab, KeyAndPutRefuseWhatTheyCannotTake)
{
    WriteFile("/tmp/kxlab-host-file.json", "{}\n");
    const std::string strKeys = "; the keys: 11 12 20 21 22 23 24 25 26 27 28 29\n";
    const std::string strUsage =
        "kxlab: usage: .key CODE [MS], MS the milliseconds to hold the key (at most 999999)\n";
    const std::pair<const char*, std::string> aCases[] = {
        {".key abc", "kxlab: no panel key abc" + strKeys},
        {".key 99", "kxlab: no panel key 99" + strKeys},
        {".key 2", "kxlab: no panel key 2" + strKeys},
        {".key 21 soon", strUsage},
        {".key 21 -5", strUsage},
        {".put /tmp/kxlab-host-file.json", "kxlab: no file /tmp/kxlab-host-file.json in the lab (the host's "
                                           "/tmp has it, but the lab's /tmp is its "
                                           "own)\n"},
        {".put /tmp/kxlab-no-such-file.json", "kxlab: no file /tmp/kxlab-no-such-file.json\n"},
        {".put platform/no-such-file.json", "kxlab: no file platform/no-such-file.json\n"},
    };
    std::string strInput;
    for (const auto& stCase : aCases)
        strInput += std::string(stCase.first) + "\n";
    // Codes of the panel are taken without a word.
    strInput += ".key 21\n.key 11 40\n";
    std::unique_ptr<Process> lab =
        Start({"sh", "-c", "printf '%s' \"$1\" | " KXLAB_BIN, "kxlab", strInput}, {}, SourceDir());
    ASSERT_NE(lab, nullptr);
    ASSERT_EQ(lab->Wait(Ms(120000)), 0) << lab->Output();
    const std::string strOut = lab->Output();
    ExpectAnswersInOrder(strOut, aCases);
    EXPECT_EQ(kxtest::CountOf(strOut, "no panel key"), 3u) << strOut;
    EXPECT_EQ(kxtest::CountOf(strOut, "kxlab: usage: .key"), 2u) << strOut;
}

// The README's rows as a new user meets them in the run command's lab, piped: each example answers as
// written, a line over 65,536 bytes is refused by the front end, and an unknown dot command is named.
TEST(KxLab, ReadmeExamplesAnswerAsWritten)
{
    const std::pair<std::string, std::string> aCases[] = {
        {"config set device alias TQ31-0011223344a1 lobby", "TQ31-0011223344a1's alias is lobby\n"},
        {"serial \"hello\" lobby", "serial command received:\nserial \"hello\" lobby\n"},
        {"infrared \"0000 006d\" lobby", "infrared \"0000 006d\" lobby\n"},
        {"cec \"40 04\" RQ31-0011223344b1", "cec \"40 04\" RQ31-0011223344b1\n"},
        {"video_overlay clear RQ31-0011223344b1", "video_overlay clear RQ31-0011223344b1\n"},
        {"video_overlay set RQ31-0011223344b1 1 lobby 1920_1080_0_0_1920_1080 1920_1080_0_0_1920_1080",
         "RQ31-0011223344b1's video_overlay is set to 1 lobby 1920_1080_0_0_1920_1080 "
         "1920_1080_0_0_1920_1080\n"},
        {"video_overlay get", "unknown command\n"},
        {std::string(65536, 'x'), "unknown command\n"},
        {std::string(65537, 'x'), "line too long\n"},
        {".help", "kxlab: dot commands: .ps (the programs)"},
        {".foo", "kxlab: unknown command \".foo\"\nkxlab: dot commands: .ps (the programs)"},
    };
    std::string strInput;
    for (const auto& stCase : aCases)
        strInput += stCase.first + "\n";
    // Too long for one argument: piped from a file.
    const std::string strFile = MakeTempDir("kxlab-readme") + "/input";
    WriteFile(strFile, strInput);
    std::unique_ptr<Process> lab =
        Start({"sh", "-c", "cat \"$1\" | " KXLAB_BIN, "kxlab", strFile}, {}, SourceDir());
    ASSERT_NE(lab, nullptr);
    ASSERT_EQ(lab->Wait(Ms(120000)), 0) << lab->Output();
    const std::string strOut = lab->Output();
    ExpectAnswersInOrder(strOut, aCases);
    EXPECT_EQ(kxtest::CountOf(strOut, "unknown command \""), 1u) << strOut.substr(0, 4000);
    EXPECT_EQ(strOut.find("no reply"), std::string::npos);
}

// At a terminal, ".probe -l" with the shipped example keeps the pace its last case's msaftercase sets,
// and Ctrl-C stops it.
TEST(KxLab, ProbeLoopWithTheExampleKeepsItsPace)
{
    TerminalLab lab;
    ASSERT_TRUE(lab.Start(true));
    ASSERT_TRUE(lab.ReadUntil("kxlab> ", 1)) << lab.strOut;
    lab.Type(".probe -l\r");
    ASSERT_TRUE(lab.ReadUntil("send msg [config get version", 1)) << lab.strOut;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    lab.Type("\x03");
    EXPECT_TRUE(lab.ReadUntil("kxlab: probeclient stopped", 1)) << lab.strOut;
    // About three requests a second; with no pause it would be thousands.
    const size_t nSent = kxtest::CountOf(lab.strOut, "send msg [");
    EXPECT_GE(nSent, 3u) << lab.strOut;
    EXPECT_LE(nSent, 60u);
    EXPECT_TRUE(lab.ReadUntil("kxlab> ", 2)) << lab.strOut;
    lab.Type(".quit\r");
    EXPECT_EQ(lab.Wait(), 0);
}
