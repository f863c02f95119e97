// Batches: parts made from the ";"-separated texts, replies joined by ";", device commands collected
// and sent once, configuration changes passed up, and after-reply steps run only for parts that ask.
#include "batCmdHandler.h"

#include <gtest/gtest.h>

namespace
{
struct T_PartPlan
{
    std::string strRsp;
    std::string strDeviceCmd; // handed to ExeCommand with the sink allowed; empty: none
    bool bCfgChanged = false;
    bool bPostprocess = true;
};

class FakePart : public CCmdHandler
{
  public:
    FakePart(CCmdHandler* i_pSink, const T_PartPlan& i_stPlan, int* io_pPostCount)
        : CCmdHandler("fake", i_pSink), m_stPlan(i_stPlan), m_pPostCount(io_pPostCount)
    {
    }
    void process(T_RspMsg& io_stRspMsg) override
    {
        if (!m_stPlan.strDeviceCmd.empty())
        {
            EXPECT_EQ("", ExeCommand(m_stPlan.strDeviceCmd, 0, 1));
        }
        io_stRspMsg.strRsp = m_stPlan.strRsp;
        io_stRspMsg.strMsg = "ignored";
        io_stRspMsg.u32Result = 7;
        m_bCfgChanged = m_stPlan.bCfgChanged;
        m_bPostprocess = m_stPlan.bPostprocess;
    }
    void postprocess() override { ++*m_pPostCount; }

  private:
    T_PartPlan m_stPlan;
    int* m_pPostCount;
};

class TestBatch : public CBatCmdHandler
{
  public:
    using CBatCmdHandler::CBatCmdHandler;
    void AddPart(const T_PartPlan& i_stPlan, int* io_pPostCount)
    {
        m_lstHandlers.push_back(new FakePart(this, i_stPlan, io_pPostCount));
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
};

TEST(BatCmdHandler, PreprocessMakesOnePartPerCommand)
{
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
} // namespace
