// The chip-family proxy's passes seen through its writes, captured in-process: at most 50 lines a
// write, one API command a pass with its reply under its own number, and a throwing handler.
#include "../logcapture.h"
#include "../testhandlers.h"
#include "fakequillon.h"
#include "filewritetimer.h"
#include "kx2qlntcmdhandler.h"
#include "kxtest.h"
#include "qlntclient.h"
#include "qlntcmd.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using kxtest::Ms;

namespace
{
// "send <line>" queues the line; "boom" throws.
using qlnttest::CSendHandler;
using qlnttest::CThrowHandler;

CKX2QlntCmdHandler* MakeTestHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink)
{
    if (i_strCmd.compare(0, 5, "send ") == 0 && !IsQlntBatch(i_strCmd))
    {
        return new CSendHandler(i_strCmd, i_pSink);
    }
    if (i_strCmd == "boom")
    {
        return new CThrowHandler(i_strCmd, i_pSink);
    }
    return nullptr;
}

// The writes of the proxy; a held write waits (bounded) until it is let go.
class CWrites
{
  public:
    bool Write(const std::string& i_strText)
    {
        std::unique_lock<std::mutex> objLock(m_mtx);
        m_vecWrites.push_back(i_strText);
        ++m_nWaiting;
        m_cond.notify_all();
        m_cond.wait_for(objLock, std::chrono::seconds(10), [this] { return !m_bHold; });
        --m_nWaiting;
        return true;
    }
    void Hold()
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        m_bHold = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        m_bHold = false;
        m_cond.notify_all();
    }
    // Waits until a write is held.
    bool WaitHeld(Ms i_Timeout)
    {
        std::unique_lock<std::mutex> objLock(m_mtx);
        return m_cond.wait_for(objLock, i_Timeout, [this] { return m_nWaiting > 0; });
    }
    // Waits for the writes to number at least n; returns them.
    std::vector<std::string> WaitCount(size_t i_uCount, Ms i_Timeout)
    {
        std::unique_lock<std::mutex> objLock(m_mtx);
        m_cond.wait_for(objLock, i_Timeout, [&] { return m_vecWrites.size() >= i_uCount; });
        return m_vecWrites;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> objGuard(m_mtx);
        return m_vecWrites.size();
    }

  private:
    std::mutex m_mtx;
    std::condition_variable m_cond;
    std::vector<std::string> m_vecWrites;
    bool m_bHold = false;
    int m_nWaiting = 0;
};

CWrites& Writes()
{
    static CWrites* s_pWrites = new CWrites();
    return *s_pWrites;
}

std::string Lines(const std::vector<std::string>& i_vecLines)
{
    std::string strText;
    for (const std::string& strLine : i_vecLines)
    {
        strText += strLine + "\r\n";
    }
    return strText;
}

class QlntPassTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        kxlog::ConfigureConsole(getenv("QLNT_TEST_LOG") ? log4cpp::Priority::DEBUG
                                                        : log4cpp::Priority::FATAL);
        SetQlntSendHook([](const std::string& i_strText) { return Writes().Write(i_strText); });
        SetKX2QlntHandlerMaker(MakeTestHandler);
        QlntProxyUseTestTicks();
        CFileWriteTimer::Start();
        // The client's connection stays up to a silent server; every write goes to the hook.
        static kxtest::FakeQuillon* s_pFake = new kxtest::FakeQuillon();
        ASSERT_TRUE(s_pFake->Start());
        CQlntCmd::Init("127.0.0.1", s_pFake->Port(), "/tmp/qlnt-none/");
        // The set-up is the first write.
        Writes().WaitCount(1, Ms(5000));
    }

    // Holds the proxy inside a write of the line, so that what the test queues next waits for its
    // next pass; the writes counted before the held one.
    static size_t HoldInWrite(const std::string& i_strLine)
    {
        const size_t uBefore = Writes().Count();
        Writes().Hold();
        PostQlntCmd(i_strLine);
        EXPECT_TRUE(Writes().WaitHeld(Ms(5000)));
        return uBefore;
    }
    static std::vector<std::string> WritesFrom(size_t i_uFrom, size_t i_uCount)
    {
        std::vector<std::string> vecWrites = Writes().WaitCount(i_uFrom + i_uCount, Ms(5000));
        // A little more time shows that nothing else followed.
        std::this_thread::sleep_for(Ms(200));
        vecWrites = Writes().WaitCount(0, Ms(0));
        return std::vector<std::string>(vecWrites.begin() + std::min(i_uFrom, vecWrites.size()),
                                        vecWrites.end());
    }
};
} // namespace

TEST_F(QlntPassTest, TheSetupIsTheFirstWrite)
{
    const std::vector<std::string> vecFirst = Writes().WaitCount(1, Ms(0));
    ASSERT_FALSE(vecFirst.empty());
    EXPECT_EQ(Lines({"require quillon_api 2.18.0", "require multiview 1.1.0", "mode human off", "mode async",
                     "mode hdcp_thumbnail on", "get ALL list", "mode split_hdmi_audio"}),
              vecFirst[0]);
}

TEST_F(QlntPassTest, FiftyOneRequestsLeaveAsFiftyLinesThenOne)
{
    const size_t uBefore = HoldInWrite("hold");
    std::vector<std::string> vecQueued;
    for (int i = 0; i < 51; ++i)
    {
        vecQueued.push_back("get r" + std::to_string(i) + " device");
        PostQlntCmd(vecQueued.back());
    }
    Writes().Release();
    const std::vector<std::string> vecExpected = {
        Lines({"hold"}), Lines(std::vector<std::string>(vecQueued.begin(), vecQueued.begin() + 50)),
        Lines({vecQueued.back()})};
    EXPECT_EQ(vecExpected, WritesFrom(uBefore, 3));
}

TEST_F(QlntPassTest, CommandsQueuedTogetherRunInTwoPassesWithTheirOwnNumbers)
{
    CLogCapture objLog;
    const size_t uBefore = HoldInWrite("hold");
    tKXCmd stFirst;
    stFirst.u32CmdSeq = 901;
    stFirst.strReqMsg = "send mode async";
    tKXCmd stSecond;
    stSecond.u32CmdSeq = 902;
    stSecond.strReqMsg = "send mode human off";
    AddKXCmd(stFirst);
    AddKXCmd(stSecond);
    Writes().Release();
    // The held pass runs the first command; its line leaves with the next pass, which runs the second.
    const std::vector<std::string> vecExpected = {Lines({"hold"}), Lines({"mode async"}),
                                                  Lines({"mode human off"})};
    EXPECT_EQ(vecExpected, WritesFrom(uBefore, 3));
    const std::vector<std::string> vecReplies = {"901] Req:[send mode async] Rsp:[success]",
                                                 "902] Req:[send mode human off] Rsp:[success]"};
    EXPECT_EQ(vecReplies, objLog.Matching("Kx2QlntCmd: Seq:["));
}

TEST_F(QlntPassTest, AThrowingHandlerAnswersUnknownAndTheNextCommandRuns)
{
    const size_t uBefore = Writes().Count();
    std::string strReply;
    ASSERT_TRUE(CQlntCmd::Do("boom", strReply));
    EXPECT_EQ("unknown command", strReply);
    ASSERT_TRUE(CQlntCmd::Do("send mode async", strReply));
    EXPECT_EQ("success", strReply);
    EXPECT_EQ(std::vector<std::string>({Lines({"mode async"})}), WritesFrom(uBefore, 1));
}
