// probeclient in the lab against the front-end stand-in: requests as sent, replies counted, events,
// connection faults, framing, pacing, the loop, the wait limit, options and test files, exit statuses.
#include "fakefrontend.h"
#include "kxtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kxtest;
using Clock = std::chrono::steady_clock;

namespace
{
const std::string kCases = "/tmp/cases.json";
// Path of the log the program writes. Log() reads the whole file, and the tests only search it for
// fixed messages; they never compare it exactly.
const std::string kLog = "/tmp/probeclient.log";

class ProbeClient : public testing::Test
{
  protected:
    void SetUp() override
    {
        // SetUp stops the test here when InLab() is false, so no program run in this file happens
        // outside the lab.
        ASSERT_TRUE(InLab());
        InstallDefaultConfig();
    }

    // Runs the program to its end against the port; returns the exit status (-1 on time-out).
    int Run(const std::vector<std::string>& i_args, Ms i_Timeout = Ms(30000),
            const char* i_pszPath = PROBECLIENT_PATH)
    {
        // The program path becomes argv[0], which is why the usage text expected in
        // UsageAndOptions begins with PROBECLIENT_PATH.
        std::vector<std::string> argv = {i_pszPath};
        argv.insert(argv.end(), i_args.begin(), i_args.end());
        // The elapsed time is wall-clock time around the whole RunToEnd call, start-up included.
        // The timing tests therefore use loose bounds, not exact figures.
        auto start = Clock::now();
        int nStatus = RunToEnd(argv, i_Timeout, &m_strOutput);
        m_llElapsedMs = std::chrono::duration_cast<Ms>(Clock::now() - start).count();
        return nStatus;
    }
    int RunCases(const FakeFrontEnd& i_front, const std::string& i_strCases, Ms i_Timeout = Ms(30000),
                 const char* i_pszPath = PROBECLIENT_PATH)
    {
        WriteFile(kCases, i_strCases);
        return Run({"-s", "127.0.0.1", "-p", std::to_string(i_front.Port()), "-t", kCases}, i_Timeout,
                   i_pszPath);
    }
    static std::string Log() { return ReadFile(kLog); }

    std::string m_strOutput;
    long long m_llElapsedMs = 0;
};

// The tests expect this text in the log after a run that ends with 0, and expect it to be absent
// after a run that ends with 2.
const char* const kFinish = "All Test case finish!";
} // namespace

TEST_F(ProbeClient, OneCaseAnsweredLaterEndsWithZero)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // The reply comes 500 ms after the request, after the send phase is over, so the wait phase
    // has to pick it up. Received() shows that the request goes out with "\r\n" appended.
    front.Answer("config get devicelist", {{Ms(500), FakeFrontEnd::Reply("ok")}});
    EXPECT_EQ(RunCases(front, R"([{"request":"config get devicelist"}])"), 0) << m_strOutput << Log();
    EXPECT_EQ(front.Received(), "config get devicelist\r\n");
    std::string strLog = Log();
    EXPECT_NE(strLog.find("Start ProbeClient"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("get welcome msg:[welcome to use vemo system]"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("send msg [config get devicelist\r\n] to server"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("parse msg [ok] from read buffer"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find(kFinish), std::string::npos) << strLog;
}

TEST_F(ProbeClient, ThreeCasesAnsweredAtOnceEndQuickly)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // AnswerOthers answers every request at once. The wait ends as soon as the third reply is
    // counted, well inside the scaled 1500 ms bound and far below the wait limit.
    front.AnswerOthers({{Ms(0), FakeFrontEnd::Reply("ok")}});
    EXPECT_EQ(RunCases(front, R"([{"request":"a"},{"request":"b"},{"request":"c"}])"), 0) << m_strOutput;
    EXPECT_LT(m_llElapsedMs, kxtest::Scaled(Ms(1500)).count());
    EXPECT_EQ(front.Received(), "a\r\nb\r\nc\r\n");
    EXPECT_NE(Log().find(kFinish), std::string::npos);
}

TEST_F(ProbeClient, CasesLeftAfterTheWaitLimitEndWithTwo)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    front.Answer("a", FakeFrontEnd::Reply("ok"));
    // Only "a" gets a rule, so one case is left. The elapsed bounds show that this binary ends its
    // wait after 3 to 15 seconds, not kWaitLimitMs. Stdout holds exactly the count line, and the
    // finish text is never logged.
    EXPECT_EQ(RunCases(front, R"([{"request":"a"},{"request":"b"}])", Ms(30000), PROBECLIENT_SHORTWAIT_PATH),
              2);
    EXPECT_GE(m_llElapsedMs, 3000);
    EXPECT_LT(m_llElapsedMs, 15000);
    EXPECT_EQ(m_strOutput, "Total 1 case no response\n");
    EXPECT_NE(Log().find("Total 1 case no response"), std::string::npos);
    EXPECT_EQ(Log().find(kFinish), std::string::npos);
}

TEST_F(ProbeClient, AnEventAnswersNoCase)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // The program logs this raw reply as an event and does not count it, so the single case stays
    // unanswered and the status is 2.
    front.Answer("a", "notify endpoint +\r\n\r\n");
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])", Ms(30000), PROBECLIENT_SHORTWAIT_PATH), 2);
    EXPECT_EQ(m_strOutput, "Total 1 case no response\n");
    EXPECT_NE(Log().find("got event:[notify endpoint +]"), std::string::npos) << Log();
}

TEST_F(ProbeClient, RepliesDuringTheSendPhaseCount)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // With a 300 ms pause after each case, the reply to "a" arrives during the send phase. Status
    // 0 shows that such replies are counted too.
    front.AnswerOthers({{Ms(0), FakeFrontEnd::Reply("ok")}});
    // Each reply arrives while the next request waits its turn.
    EXPECT_EQ(RunCases(front, R"([{"request":"a","msaftercase":300},{"request":"b","msaftercase":300}])"), 0)
        << m_strOutput;
    std::string strLog = Log();
    EXPECT_NE(strLog.find("got rsp:[ok]"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find(kFinish), std::string::npos) << strLog;
}

TEST_F(ProbeClient, RefusedConnectionEndsWithOne)
{
    FakeFrontEnd::Options options;
    options.u16Port = 2323;
    options.bRefuse = true;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])"), 1);
    EXPECT_EQ(m_strOutput, "Connect to [127.0.0.1:2323] failed, exit!\n");
}

TEST_F(ProbeClient, ClosedBeforeTheGreetingEndsWithOneAndSendsNothing)
{
    FakeFrontEnd::Options options;
    // The front end accepts once and closes before greeting. The program reports this as a failed
    // connect with status 1, and Received() stays empty because nothing is sent.
    options.close = FakeFrontEnd::Close::BeforeGreeting;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])"), 1);
    EXPECT_EQ(m_strOutput, "Connect to [127.0.0.1:" + std::to_string(front.Port()) + "] failed, exit!\n");
    EXPECT_EQ(front.Accepted(), 1);
    EXPECT_EQ(front.Received(), "");
}

TEST_F(ProbeClient, ClosedAfterTheGreetingEndsTheWaitAtOnce)
{
    FakeFrontEnd::Options options;
    // Closing right after the greeting leaves the one case unanswered (status 2). The run still
    // ends in under 10 seconds, so the closed connection ends the wait without running out the
    // limit.
    options.close = FakeFrontEnd::Close::AfterGreeting;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])"), 2);
    EXPECT_LT(m_llElapsedMs, 10000);
    EXPECT_EQ(m_strOutput, "Total 1 case no response\n");
}

TEST_F(ProbeClient, HostNameIsNotConnected)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    WriteFile(kCases, R"([{"request":"a"}])");
    // A host name in -s never reaches the front end: Accepted() stays 0, the status is 1, and the
    // message echoes the name as given.
    EXPECT_EQ(Run({"-s", "localhost", "-p", std::to_string(front.Port()), "-t", kCases}), 1);
    EXPECT_EQ(m_strOutput, "Connect to [localhost:" + std::to_string(front.Port()) + "] failed, exit!\n");
    EXPECT_EQ(front.Accepted(), 0);
}

TEST_F(ProbeClient, WithoutGreetingTheRequestsGoOutAfterFiveSeconds)
{
    FakeFrontEnd::Options options;
    // With no greeting, the program logs that it got none and still sends after about five
    // seconds. The 4500 ms lower bound checks that delay, and status 0 shows that the case is
    // still answered.
    options.greeting = FakeFrontEnd::Greeting::None;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    front.Answer("a", FakeFrontEnd::Reply("ok"));
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])"), 0) << m_strOutput;
    EXPECT_GE(m_llElapsedMs, 4500);
    EXPECT_NE(Log().find("get no welcome msg [welcome to use vemo system]"), std::string::npos) << Log();
    EXPECT_EQ(front.Received(), "a\r\n");
}

TEST_F(ProbeClient, SplitGreetingIsRecognised)
{
    FakeFrontEnd::Options options;
    // The greeting comes in parts spaced 300 ms apart. Finishing under 4000 ms shows that the
    // parts were joined into one greeting rather than falling back to the five-second wait.
    options.greeting = FakeFrontEnd::Greeting::Split;
    options.greetingDelay = Ms(300);
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    front.Answer("a", FakeFrontEnd::Reply("ok"));
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])"), 0) << m_strOutput;
    EXPECT_LT(m_llElapsedMs, 4000);
    EXPECT_NE(Log().find("get welcome msg:[welcome to use vemo system]"), std::string::npos) << Log();
}

TEST_F(ProbeClient, TwoRepliesInOneWriteAnswerTwoCases)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // One write carries two replies, "a" and "b", with an extra line end between them. The request
    // "second" has no rule of its own, yet status 0 holds because "b" answers the second case.
    front.Answer("first", {{Ms(300), "a\r\n\r\n\r\nb\r\n\r\n"}});
    EXPECT_EQ(RunCases(front, R"([{"request":"first"},{"request":"second"}])"), 0) << m_strOutput;
    std::string strLog = Log();
    EXPECT_NE(strLog.find("parse msg [a] from read buffer"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("parse msg [b] from read buffer"), std::string::npos) << strLog;
}

TEST_F(ProbeClient, ReplySplitOverReadsIsOneReply)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // One reply spread over three writes, at 100, 400 and 700 ms, must come out as the single
    // reply "ok".
    front.Answer("a", {{Ms(100), "o"}, {Ms(400), "k\r\n"}, {Ms(700), "\r\n"}});
    EXPECT_EQ(RunCases(front, R"([{"request":"a"}])"), 0) << m_strOutput;
    EXPECT_NE(Log().find("parse msg [ok] from read buffer"), std::string::npos) << Log();
}

TEST_F(ProbeClient, MsAfterCasePacesTheRequests)
{
    struct Case
    {
        const char* pszCases;
        long long llMinGapMs, llMaxGapMs;
    };
    // Bounds on the gap between the arrivals of the two request lines. A 500 ms pause must give at
    // least 480 ms, allowing for timer slack. A pause of -1, or no pause at all, sends "b" within
    // 300 ms.
    const Case cases[] = {
        {R"([{"request":"a","msaftercase":500},{"request":"b"}])", 480, 5000},
        {R"([{"request":"a","msaftercase":-1},{"request":"b"}])", 0, 300},
        {R"([{"request":"a"},{"request":"b"}])", 0, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszCases);
        // A new front end for each case, so Lines() holds only this run's two lines.
        FakeFrontEnd front;
        ASSERT_TRUE(front.Ok());
        front.AnswerOthers({{Ms(0), FakeFrontEnd::Reply("ok")}});
        EXPECT_EQ(RunCases(front, c.pszCases), 0) << m_strOutput;
        auto lines = front.Lines();
        ASSERT_EQ(lines.size(), 2u);
        long long llGap = std::chrono::duration_cast<Ms>(lines[1].at - lines[0].at).count();
        EXPECT_GE(llGap, c.llMinGapMs);
        EXPECT_LE(llGap, c.llMaxGapMs);
    }
}

TEST_F(ProbeClient, LoopKeepsSendingUntilStopped)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    front.AnswerOthers({{Ms(0), FakeFrontEnd::Reply("ok")}});
    WriteFile(kCases, R"([{"request":"a","msaftercase":50},{"request":"b","msaftercase":50}])");
    // With -l the program never returns by itself, so it is started in the background instead of
    // through RunToEnd, and then stopped.
    auto pProbe =
        Start({PROBECLIENT_PATH, "-s", "127.0.0.1", "-p", std::to_string(front.Port()), "-t", kCases, "-l"});
    ASSERT_NE(pProbe, nullptr);
    // Ten lines means at least five passes over the two cases, which the 50 ms pauses allow well
    // inside 10 seconds. Every line seen must alternate "a", "b", "a" and so on.
    EXPECT_TRUE(front.WaitLines(10, Ms(10000)));
    EXPECT_TRUE(pProbe->Running());
    pProbe->Stop();
    auto lines = front.Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].strText, i % 2 ? "b" : "a");
}

TEST_F(ProbeClient, FrontEndThatStopsReadingCannotStallTheRun)
{
    FakeFrontEnd::Options options;
    // The front end stops reading and keeps a 4096-byte receive buffer, so a 16 << 20 =
    // 16,777,216-byte request cannot all be sent. The run must still end with status 2, after at
    // least 5 seconds, and log the send error.
    options.bReading = false;
    options.nRecvBufBytes = 4096;
    FakeFrontEnd front(options);
    ASSERT_TRUE(front.Ok());
    std::string strBig(16 << 20, 'x');
    EXPECT_EQ(RunCases(front, R"([{"request":")" + strBig + R"("}])", Ms(60000), PROBECLIENT_SHORTWAIT_PATH),
              2);
    EXPECT_GE(m_llElapsedMs, 5000);
    EXPECT_NE(Log().find("send data get error: 11"), std::string::npos);
}

TEST_F(ProbeClient, UsageAndOptions)
{
    const std::string strUsage = std::string(PROBECLIENT_PATH) +
                                 " [options]\n"
                                 "    -h --help           show this help\n"
                                 "    -D --daemonize      Daemonize after startup\n"
                                 "    -s --serverip       telnet server ip to connect\n"
                                 "    -p --serverport     telnet server port to connect, default 23\n"
                                 "    -t --testcase       testcase to run\n"
                                 "    -l --loopdo         loop do the testcase\n";
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    front.AnswerOthers({{Ms(0), FakeFrontEnd::Reply("ok")}});
    WriteFile(kCases, R"([{"request":"a"}])");
    const std::string strPort = std::to_string(front.Port());
    struct Case
    {
        std::vector<std::string> args;
        std::string strOutput;
    };
    // Each case but the last gives the usage alone and status 1. That covers a missing -s or -t,
    // and the ports 70000, 0, 65559, "23x" and "-1". The long option names are exercised in the
    // 70000 case.
    const Case cases[] = {
        {{}, strUsage},
        {{"-t", kCases}, strUsage},
        {{"-s", "127.0.0.1"}, strUsage},
        {{"-h"}, strUsage + strUsage}, // the usage, then parsing goes on to the missing options
        {{"--serverip", "127.0.0.1", "--serverport", "70000", "--testcase", kCases}, strUsage},
        {{"-s", "127.0.0.1", "-p", "0", "-t", kCases}, strUsage},
        {{"-s", "127.0.0.1", "-p", "65559", "-t", kCases}, strUsage},
        {{"-s", "127.0.0.1", "-p", "23x", "-t", kCases}, strUsage},
        {{"-s", "127.0.0.1", "-p", "-1", "-t", kCases}, strUsage},
        {{"-s", "127.0.0.1", "-p", strPort, "-t", kCases, "extra"}, ""}, // operands are ignored: runs
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        int nStatus = Run(c.args, Ms(15000));
        // An empty expected output marks the one case that runs for real: only its status is
        // checked, not its output.
        if (c.strOutput.empty())
        {
            EXPECT_EQ(nStatus, 0);
            continue;
        }
        EXPECT_EQ(nStatus, 1);
        EXPECT_EQ(m_strOutput, c.strOutput);
    }
    // An unknown option: getopt's own message, the usage and status 1.
    EXPECT_EQ(Run({"-x", "-s", "127.0.0.1", "-t", kCases}), 1);
    EXPECT_NE(m_strOutput.find(strUsage), std::string::npos) << m_strOutput;
    // Accepted() counts across every run in this test, so 1 means only the case with the extra
    // operand connected.
    EXPECT_EQ(front.Accepted(), 1) << "only the run with valid options connects";
}

TEST_F(ProbeClient, TestFilesWithoutCasesRunNothing)
{
    FakeFrontEnd front;
    ASSERT_TRUE(front.Ok());
    // A truncated text. On a parse error the program prints the whole file text after "Error Parse
    // file: ", then the line saying there are no cases.
    const std::string strBroken = "[{\"request\": \"a\"";
    // Braces nested 1001 deep inside an array; it is refused with the same parse-error line as the
    // broken text.
    const std::string strDeep = "[" + std::string(1001, '{') + std::string(1001, '}') + "]";
    struct Case
    {
        std::string strText;
        std::string strOutput;
    };
    const Case cases[] = {
        {strBroken, "Error Parse file: " + strBroken + "\nNo test case to run in [" + kCases + "], exit!\n"},
        {strDeep, "Error Parse file: " + strDeep + "\nNo test case to run in [" + kCases + "], exit!\n"},
        {"", "No test case to run in [" + kCases + "], exit!\n"},
        {"[]", "No test case to run in [" + kCases + "], exit!\n"},
        {R"({"request":"a"})", "No test case to run in [" + kCases + "], exit!\n"},
        {R"([{"request":"a"},"b"])", "No test case to run in [" + kCases + "], exit!\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strText);
        EXPECT_EQ(RunCases(front, c.strText), 1);
        EXPECT_EQ(m_strOutput, c.strOutput);
    }
    // A file that does not exist also ends with status 1. Received() then confirms that none of
    // the runs in this test sent anything.
    EXPECT_EQ(Run({"-s", "127.0.0.1", "-p", std::to_string(front.Port()), "-t", "/tmp/none.json"}), 1);
    EXPECT_EQ(front.Received(), "") << "nothing is sent";
}
