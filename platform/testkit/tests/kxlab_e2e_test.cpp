// kxlab as the run command uses it: command lines piped in go through the front end, replies and
// events come out, and every program is stopped at the end of input.
#include "kxtest.h"

#include <gtest/gtest.h>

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
