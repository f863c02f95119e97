// Batches: parts made from the ";"-separated texts, replies joined by ";", device commands collected
// and sent once, configuration changes passed up, and after-reply steps run only for parts that ask.
#include "batCmdHandler.h"

#include <gtest/gtest.h>

namespace
{
// What one fake part does when processed; fields are set positionally by the tests.
struct T_PartPlan
{
    std::string strRsp;
    std::string strDeviceCmd; // handed to ExeCommand with the sink allowed; empty: none
    // Copied into the part's config-changed flag, which the batch ORs into its own.
    bool bCfgChanged = false;
    // False keeps the batch from running this part's postprocess.
    bool bPostprocess = true;
};

// Part whose reply, device command, flags and planned text are scripted, counting its postprocess
// calls through a shared int.
class FakePart : public CCmdHandler
{
  public:
    FakePart(CCmdHandler* i_pSink, const T_PartPlan& i_stPlan, int* io_pPostCount,
             const std::string& i_strPlanned)
        : CCmdHandler("fake", i_pSink), m_stPlan(i_stPlan), m_pPostCount(io_pPostCount),
          m_strPlanned(i_strPlanned)
    {
    }
    void process(T_RspMsg& io_stRspMsg) override
    {
        if (!m_stPlan.strDeviceCmd.empty())
        {
            // With the batch as sink the command is collected instead of sent, so ExeCommand
            // returns "".
            EXPECT_EQ("", ExeCommand(m_stPlan.strDeviceCmd, 0, 1));
        }
        m_bProcessed = true;
        io_stRspMsg.strRsp = m_stPlan.strRsp;
        // Message and result are set to values the batch must not pass on; the tests expect an
        // empty message and result 2.
        io_stRspMsg.strMsg = "ignored";
        io_stRspMsg.u32Result = 7;
        m_bCfgChanged = m_stPlan.bCfgChanged;
        m_bPostprocess = m_stPlan.bPostprocess;
    }
    void postprocess() override { ++*m_pPostCount; }
    std::string PlannedLegacyText() override { return m_strPlanned; }
    bool m_bProcessed = false;

  private:
    T_PartPlan m_stPlan;
    int* m_pPostCount;
    std::string m_strPlanned; // what the part says it would send
};

class TestBatch : public CBatCmdHandler
{
  public:
    using CBatCmdHandler::CBatCmdHandler;
    void AddPart(const T_PartPlan& i_stPlan, int* io_pPostCount, const std::string& i_strPlanned = "")
    {
        // Appended directly to the batch's part list, bypassing Preprocess.
        m_lstHandlers.push_back(new FakePart(this, i_stPlan, io_pPostCount, i_strPlanned));
    }
    size_t PartCount() const { return m_lstHandlers.size(); }
    std::vector<std::string> PartCmds() const
    {
        std::vector<std::string> vec;
        for (const CCmdHandler* pPart : m_lstHandlers)
        {
            vec.push_back(pPart->GetCmd());
        }
        return vec;
    }
    const std::string& CollectedCmds() const { return m_strCmds; }
    // Casts every part to FakePart, so only for batches filled through AddPart.
    bool AnyProcessed() const
    {
        for (const CCmdHandler* pPart : m_lstHandlers)
        {
            if (static_cast<const FakePart*>(pPart)->m_bProcessed)
            {
                return true;
            }
        }
        return false;
    }
};

TEST(BatCmdHandler, PreprocessMakesOnePartPerCommand)
{
    // Splitting on ";" drops the empty piece between ";;" and the trailing one but keeps spaces:
    // three parts, " matrix b" and "x " included.
    TestBatch objBatch("Config get a; matrix b;;x ;", nullptr);
    objBatch.SplitWords();
    objBatch.Preprocess();
    EXPECT_EQ((std::vector<std::string>{"Config get a", " matrix b", "x "}), objBatch.PartCmds());
}

TEST(BatCmdHandler, UnknownWordsJoinTheirReplies)
{
    TestBatch objBatch("abc;def", nullptr);
    objBatch.SplitWords();
    objBatch.Preprocess();
    T_RspMsg stRsp;
    objBatch.process(stRsp);
    EXPECT_EQ("unknown command;unknown command", stRsp.strRsp);
    EXPECT_EQ(2u, stRsp.u32Result);
    EXPECT_EQ("", stRsp.strMsg);
}

struct JoinCase
{
    std::vector<std::string> vecReplies;
    const char* pszJoined;
};

// Empty replies add nothing until the first non-empty one; after that each adds a field.
// {"","x","","y"} gives "x;;y", {"x",""} gives "x;", all empty gives "".
TEST(BatCmdHandler, EmptyRepliesLeaveFieldsOnlyAfterTheFirstText)
{
    const JoinCase aCases[] = {
        {{"a", "b"}, "a;b"},
        {{"", "x", "", "y"}, "x;;y"},
        {{"", ""}, ""},
        {{"x", ""}, "x;"},
    };
    for (const JoinCase& stCase : aCases)
    {
        TestBatch objBatch("", nullptr);
        int nPosts = 0;
        for (const std::string& strReply : stCase.vecReplies)
        {
            objBatch.AddPart(T_PartPlan{strReply, "", false, true}, &nPosts);
        }
        T_RspMsg stRsp;
        objBatch.process(stRsp);
        EXPECT_EQ(stCase.pszJoined, stRsp.strRsp);
        EXPECT_EQ(2u, stRsp.u32Result);
    }
}

// Only parts' device commands are collected, joined by ";"; one part's change marks the whole
// batch changed, and AppendRsp leaves the collection alone.
TEST(BatCmdHandler, CollectsDeviceCommandsAndConfigChanges)
{
    TestBatch objBatch("", nullptr);
    int nPosts = 0;
    objBatch.AddPart(T_PartPlan{"r1", "matrix set A B", false, true}, &nPosts);
    objBatch.AddPart(T_PartPlan{"r2", "", true, true}, &nPosts);
    objBatch.AddPart(T_PartPlan{"r3", "vw change C D", false, true}, &nPosts);
    T_RspMsg stRsp;
    objBatch.process(stRsp);
    EXPECT_EQ("matrix set A B;vw change C D", objBatch.CollectedCmds());
    EXPECT_TRUE(objBatch.GetCfgChanged());
    objBatch.AppendRsp("");
    EXPECT_EQ("matrix set A B;vw change C D", objBatch.CollectedCmds());
}

TEST(BatCmdHandler, NoConfigChangeWhenNoPartChanged)
{
    TestBatch objBatch("", nullptr);
    int nPosts = 0;
    objBatch.AddPart(T_PartPlan{"r1", "", false, true}, &nPosts);
    T_RspMsg stRsp;
    objBatch.process(stRsp);
    EXPECT_FALSE(objBatch.GetCfgChanged());
}

// Postprocess runs once per part that set the flag: two asked, one refused.
TEST(BatCmdHandler, PostprocessOnlyForPartsThatAsked)
{
    TestBatch objBatch("", nullptr);
    int nAsked = 0;
    int nRefused = 0;
    objBatch.AddPart(T_PartPlan{"ip setting will change", "", false, true}, &nAsked);
    objBatch.AddPart(T_PartPlan{"unknown command", "", false, false}, &nRefused);
    objBatch.AddPart(T_PartPlan{"system will reboot now", "", false, true}, &nAsked);
    T_RspMsg stRsp;
    objBatch.process(stRsp);
    EXPECT_TRUE(objBatch.GetPostprocess());
    objBatch.postprocess();
    EXPECT_EQ(2, nAsked);
    EXPECT_EQ(0, nRefused);
}
// Parts planning nothing are skipped, so no empty field appears between the two plans.
TEST(BatCmdHandler, PlannedTextIsThePartsPlansJoinedAsTheySend)
{
    TestBatch objBatch("", nullptr);
    int nPosts = 0;
    objBatch.AddPart(T_PartPlan{"r1", "", false, true}, &nPosts, "matrix set A B");
    objBatch.AddPart(T_PartPlan{"r2", "", false, true}, &nPosts);
    objBatch.AddPart(T_PartPlan{"r3", "", false, true}, &nPosts, "vw change C D");
    EXPECT_EQ("matrix set A B;vw change C D", objBatch.PlannedLegacyText());
}

// Two 32753-byte plans plus one ";" make 65507 bytes; one extra byte makes 65508, and then no part
// runs, no flag is set and the reply is "unknown command".
TEST(BatCmdHandler, PlansTooLongToSendRunNoPart)
{
    // 65,507 bytes in all go out in one datagram; one more byte does not.
    const std::string strHalf(32753, 'a');
    for (size_t nExtra : {0u, 1u})
    {
        TestBatch objBatch("", nullptr);
        int nPosts = 0;
        objBatch.AddPart(T_PartPlan{"r1", "", true, true}, &nPosts, strHalf);
        objBatch.AddPart(T_PartPlan{"r2", "", true, true}, &nPosts, strHalf + std::string(nExtra, 'b'));
        T_RspMsg stRsp;
        objBatch.ProcessIfSendable(stRsp);
        EXPECT_EQ(nExtra == 0, objBatch.AnyProcessed()) << nExtra;
        EXPECT_EQ(nExtra == 0, bool(objBatch.GetCfgChanged())) << nExtra;
        EXPECT_EQ(nExtra == 0, bool(objBatch.GetPostprocess())) << nExtra;
        EXPECT_EQ(nExtra == 0 ? "r1;r2" : "unknown command", stRsp.strRsp) << nExtra;
        EXPECT_EQ(2u, stRsp.u32Result);
    }
}

// Both plans are empty, so the parts run, but together they send 40000+1+40000 bytes; the reply is
// then "unknown command" and no postprocess is asked for.
TEST(BatCmdHandler, PartsThatSendMoreThanTheyPlannedClaimNoSuccess)
{
    TestBatch objBatch("", nullptr);
    int nPosts = 0;
    objBatch.AddPart(T_PartPlan{"r1", std::string(40000, 'a'), false, true}, &nPosts);
    objBatch.AddPart(T_PartPlan{"r2", std::string(40000, 'b'), false, true}, &nPosts);
    T_RspMsg stRsp;
    objBatch.ProcessIfSendable(stRsp);
    EXPECT_TRUE(objBatch.AnyProcessed());
    EXPECT_EQ("unknown command", stRsp.strRsp);
    EXPECT_FALSE(objBatch.GetPostprocess());
}

// A command that hands two texts to ExeCommand one after the other.
class TwoSends : public CCmdHandler
{
  public:
    TwoSends(const std::string& i_strFirst, const std::string& i_strSecond, CCmdHandler* i_pSink = nullptr)
        : CCmdHandler("two", i_pSink), m_vecSends{i_strFirst, i_strSecond}
    {
    }
    void process(T_RspMsg& io_stRspMsg) override
    {
        m_bProcessed = true;
        io_stRspMsg.strRsp = "two";
    }
    // Each text is listed separately so it is measured alone, unlike the joined legacy text.
    std::vector<std::string> PlannedSends() override { return m_vecSends; }
    std::string PlannedLegacyText() override { return m_vecSends[0] + ";" + m_vecSends[1]; }
    bool m_bProcessed = false;

  private:
    std::vector<std::string> m_vecSends;
};

// Alone, each text goes out in a datagram of its own; only one that does not fit refuses the command.
TEST(CmdHandler, EachSendOfASingleCommandIsMeasuredOnItsOwn)
{
    const std::string strFits(40000, 'a');
    // One byte over the 65507 a single datagram carries.
    const std::string strTooLong(65508, 'b');
    struct
    {
        std::string strFirst, strSecond;
        bool bRuns;
    } aCases[] = {{strFits, strFits, true}, {strFits, strTooLong, false}, {strTooLong, "", false}};
    for (const auto& stCase : aCases)
    {
        TwoSends objCmd(stCase.strFirst, stCase.strSecond);
        T_RspMsg stRsp;
        objCmd.ProcessIfSendable(stRsp);
        EXPECT_EQ(stCase.bRuns, objCmd.m_bProcessed) << stCase.strSecond.size();
        EXPECT_EQ(stCase.bRuns ? "two" : "unknown command", stRsp.strRsp) << stCase.strSecond.size();
    }
}
} // namespace
