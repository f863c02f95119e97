// Command entry: numbering of commands and the wait for exactly their own reply.
#include "kxlog.h"
#include "qlntcmd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

class QlntCmdTest : public ::testing::Test
{
  protected:
    void SetUp() override { kxlog::ConfigureConsole(log4cpp::Priority::FATAL); }
    void TearDown() override
    {
        // The hook is cleared before the joins, and the joins make the reply threads a hook
        // started finish before the next test begins.
        CQlntCmd::SetQueueHook(nullptr);
        for (std::thread& t : m_vecThreads)
        {
            t.join();
        }
    }

    // A hook that answers every command with "rsp " and its text, as the proxy would.
    void AnswerAtOnce()
    {
        // The reply is posted from inside the queue call, before Do starts waiting, so Do must
        // also accept a reply that is already there.
        CQlntCmd::SetQueueHook(
            [this](const tKXCmd& i_stCmd)
            {
                m_vecSeqs.push_back(i_stCmd.u32CmdSeq);
                tKXCmd stReply = i_stCmd;
                stReply.strRspMsg = "rsp " + i_stCmd.strReqMsg;
                CQlntCmd::PostRsp(stReply);
            });
    }

    std::vector<UInt32> m_vecSeqs;
    std::vector<std::thread> m_vecThreads;
};

TEST_F(QlntCmdTest, BeforeInitTheReplyIsLeftAsPassed)
{
    std::string strReply = "as passed";
    // Runs before any queue hook is set; Do then fails and leaves the reply string exactly as the
    // caller passed it.
    EXPECT_FALSE(CQlntCmd::Do("matrix get", strReply));
    EXPECT_EQ("as passed", strReply);
}

TEST_F(QlntCmdTest, SequenceStartsAtOneAndSkipsZero)
{
    AnswerAtOnce();
    std::string strReply;
    EXPECT_TRUE(CQlntCmd::Do("first", strReply));
    EXPECT_EQ("rsp first", strReply);
    // Sets the last used number, so "second" gets 4294967295 and "third" wraps past 0 to 1; the
    // expected list shows the skip.
    CQlntCmd::SetSequence(4294967294u);
    EXPECT_TRUE(CQlntCmd::Do("second", strReply));
    EXPECT_TRUE(CQlntCmd::Do("third", strReply));
    EXPECT_EQ("rsp third", strReply);
    EXPECT_EQ((std::vector<UInt32>{1u, 4294967295u, 1u}), m_vecSeqs);
}

TEST_F(QlntCmdTest, StrayLateReplyDoesNotEndTheWait)
{
    CQlntCmd::SetQueueHook(
        [this](const tKXCmd& i_stCmd)
        {
            m_vecThreads.emplace_back(
                [i_stCmd]
                {
                    tKXCmd stStray = i_stCmd;
                    // The stray reply carries a different number, so it must not end the wait.
                    // Only the own reply, about 400 ms after the call, does; the check allows 350
                    // ms for slack.
                    stStray.u32CmdSeq = i_stCmd.u32CmdSeq + 7;
                    stStray.strRspMsg = "stray";
                    std::this_thread::sleep_for(Ms(100));
                    CQlntCmd::PostRsp(stStray);
                    tKXCmd stOwn = i_stCmd;
                    stOwn.strRspMsg = "own";
                    std::this_thread::sleep_for(Ms(300));
                    CQlntCmd::PostRsp(stOwn);
                });
        });
    std::string strReply;
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(CQlntCmd::Do("matrix get", strReply));
    EXPECT_EQ("own", strReply);
    EXPECT_GE(Clock::now() - start, Ms(350));
}

TEST_F(QlntCmdTest, NoReplyReturnsFalseAfterFiveSecondsWithTheReplyUntouched)
{
    // The hook drops every command, so Do waits out its full timeout of about five seconds; the
    // bounds allow scheduling slack.
    CQlntCmd::SetQueueHook([](const tKXCmd&) {});
    std::string strReply = "untouched";
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(CQlntCmd::Do("matrix get", strReply));
    Ms elapsed = std::chrono::duration_cast<Ms>(Clock::now() - start);
    EXPECT_EQ("untouched", strReply);
    EXPECT_GE(elapsed, Ms(4990));
    EXPECT_LT(elapsed, Ms(7000));
}

TEST_F(QlntCmdTest, TheReplyOfAnEarlierCommandIsDroppedByTheNext)
{
    CQlntCmd::SetQueueHook([](const tKXCmd&) {});
    std::string strReply;
    // With the counter at 41, the next command gets 42, so the earlier reply numbered 40 is stale
    // and must not be returned by Do.
    CQlntCmd::SetSequence(41);
    tKXCmd stLate;
    stLate.u32CmdSeq = 40;
    stLate.strRspMsg = "late";
    CQlntCmd::PostRsp(stLate);
    AnswerAtOnce();
    EXPECT_TRUE(CQlntCmd::Do("now", strReply));
    EXPECT_EQ("rsp now", strReply);
}
} // namespace
