// Handler base and factory: which handler a command text gets, the base defaults, the word split,
// ExeCommand with and without a sink, and the password mask of command log lines.
#include "batCmdHandler.h"
#include "cmdhandler.h"
#include "configcmdhandler.h"
#include "serialcmdhandler.h"
#include "unknowcmdhandler.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The handler classes the factory can return, as told apart by KindOf.
enum class Kind
{
    Unknown,
    Batch,
    Config,
    Serial,
};

// Tries the three known classes by dynamic cast. Anything else must be a CUnknowCmdHandler; if it
// is not, the expectation fails and Unknown is still returned.
Kind KindOf(const CCmdHandler* i_pHandler)
{
    if (dynamic_cast<const CBatCmdHandler*>(i_pHandler) != nullptr)
    {
        return Kind::Batch;
    }
    if (dynamic_cast<const CConfigCmdHandler*>(i_pHandler) != nullptr)
    {
        return Kind::Config;
    }
    if (dynamic_cast<const CSerialCmdHandler*>(i_pHandler) != nullptr)
    {
        return Kind::Serial;
    }
    EXPECT_NE(nullptr, dynamic_cast<const CUnknowCmdHandler*>(i_pHandler));
    return Kind::Unknown;
}

// A command text and the kind of handler the factory must give for it.
struct FactoryCase
{
    const char* pszCmd;
    Kind eKind;
};

TEST(CmdHandlerFactory, ChoosesBatchOnlyForPlainJoinedCommands)
{
    // The first word picks the handler and is case-sensitive, so "Config" is unknown, and blank
    // text is unknown. A known first word takes the whole text even with a ';'. Other joined texts
    // go to the batch handler, except the pinned "nosuch" cases, which stay unknown.
    const FactoryCase aCases[] = {
        {"", Kind::Unknown},
        {"    ", Kind::Unknown},
        {"Config get version", Kind::Unknown},
        {"config get version", Kind::Config},
        {"abc;def", Kind::Batch},
        {"matrix set a b;matrix set c d", Kind::Batch},
        {";", Kind::Batch},
        {"serial x;y", Kind::Serial}, // whole text to the first word's handler
        {"nosuch set a b;command x y", Kind::Unknown},
        {"nosuch x;mscene apply 1", Kind::Unknown},  // "scene apply" anywhere
        {"nosuch x;wscene update 1", Kind::Unknown}, // "wscene update" anywhere
        {"matrix x;Scene apply 1", Kind::Batch},     // case-sensitive
    };
    // Each text goes through both factory forms, as plain text and inside a request message. Both
    // must give the same kind, and the request form keeps the text as its command.
    for (const FactoryCase& stCase : aCases)
    {
        std::unique_ptr<CCmdHandler> pText(CreateCmdHandler(stCase.pszCmd, nullptr));
        EXPECT_EQ(stCase.eKind, KindOf(pText.get())) << stCase.pszCmd;
        T_ReqMsg stReq;
        stReq.strReq = stCase.pszCmd;
        std::unique_ptr<CCmdHandler> pReq(CreateCmdHandler(stReq, nullptr));
        EXPECT_EQ(stCase.eKind, KindOf(pReq.get())) << stCase.pszCmd;
        EXPECT_EQ(stCase.pszCmd, pReq->GetCmd());
    }
}

// The unknown handler answers with result 2, still asks for postprocessing and changes no
// configuration.
TEST(CmdHandlerFactory, UnknownHandlerAnswersWithResultTwo)
{
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler("Config get version", nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    EXPECT_EQ("unknown command", stRsp.strRsp);
    EXPECT_EQ(2u, stRsp.u32Result);
    EXPECT_TRUE(pHandler->GetPostprocess());
    EXPECT_FALSE(pHandler->GetCfgChanged());
}

// Exposes the base's protected words, sink and request message for the checks below.
class ProbeHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    const std::vector<std::string>& Words() const { return m_vecWords; }
    CCmdHandler* Sink() const { return m_pSink; }
    const T_ReqMsg& Req() const { return m_stReqMsg; }
};

TEST(CmdHandlerBase, DefaultsAndWords)
{
    T_ReqMsg stReq;
    stReq.strReq = "  matrix   set  a b ";
    stReq.s32Param = 7;
    stReq.s64Param1 = 8;
    stReq.s64Param2 = 9;
    ProbeHandler objHandler(stReq, nullptr);
    // Words stay empty until SplitWords, which drops leading, trailing and repeated spaces.
    EXPECT_TRUE(objHandler.Words().empty());
    objHandler.SplitWords();
    EXPECT_EQ((std::vector<std::string>{"matrix", "set", "a", "b"}), objHandler.Words());
    EXPECT_EQ(9, objHandler.Req().s64Param2);

    T_RspMsg stRsp;
    // The base process also answers "unknown command", but with result 0, unlike the unknown
    // handler's 2.
    objHandler.process(stRsp);
    EXPECT_EQ("unknown command", stRsp.strRsp);
    EXPECT_EQ(0u, stRsp.u32Result);

    // Built from text, the handler keeps the sink pointer but leaves the request message at its
    // defaults.
    ProbeHandler objFromText("x y", &objHandler);
    EXPECT_EQ("", objFromText.Req().strReq);
    EXPECT_EQ(0, objFromText.Req().s32Param);
    EXPECT_EQ(&objHandler, objFromText.Sink());
}

// Records each command handed to AppendRsp.
class CollectingSink : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_vecCmds.push_back(i_strCmd); }
    std::vector<std::string> m_vecCmds;
};

TEST(CmdHandlerBase, ExeCommandGoesToTheSinkOnlyWhenAllowed)
{
    CollectingSink objSink("batch", nullptr);
    ProbeHandler objPart("matrix set a b", &objSink);
    // With a sink and a last argument of 1, the command goes to the sink and ExeCommand returns
    // empty text.
    EXPECT_EQ("", objPart.ExeCommand("matrix set a b", 0, 1));
    EXPECT_EQ((std::vector<std::string>{"matrix set a b"}), objSink.m_vecCmds);

    // Without the sink the router runs it at once; the sink sees nothing.
    objPart.ExeCommand("matrix get", 0, 0);
    EXPECT_EQ(1u, objSink.m_vecCmds.size());

    ProbeHandler objAlone("x", nullptr);
    // With no sink and a last argument of 1 the call must still return; nothing else is checked.
    objAlone.ExeCommand("matrix get", 0, 1);
}

struct MaskCase
{
    const char* pszCmd;
    const char* pszLogged;
};

TEST(CmdPasswordMask, HidesThePasswordWordOfPasswordCommands)
{
    // The word after webloginpasswd or telnetpasswd in "config set", or after the userList index
    // and name, becomes six stars. The rest of that command is dropped, so "two words" leaves one
    // mask; the spacing before it stays but a trailing space goes. Delete forms, a missing
    // password word and "get" stay unchanged, and each ';' part is masked on its own.
    const MaskCase aCases[] = {
        {"config set webloginpasswd secret", "config set webloginpasswd ******"},
        {"config set telnetpasswd secret", "config set telnetpasswd ******"},
        {"config set telnetpasswd two words", "config set telnetpasswd ******"},
        {"config  set   webloginpasswd  secret ", "config  set   webloginpasswd  ******"},
        {"config set userList 2 bob secret", "config set userList 2 bob ******"},
        {"config set userList 2 delete", "config set userList 2 delete"},
        {"config set delete telnetpasswd", "config set delete telnetpasswd"},
        {"config set webloginpasswd", "config set webloginpasswd"},
        {"config get webloginpasswd x", "config get webloginpasswd x"},
        {"matrix set TX1 RX1", "matrix set TX1 RX1"},
        {"config set webloginpasswd a1;config set userList 1 x b2;matrix get",
         "config set webloginpasswd ******;config set userList 1 x ******;matrix get"},
        {"matrix get; config set telnetpasswd c3", "matrix get; config set telnetpasswd ******"},
    };
    for (const MaskCase& stCase : aCases)
    {
        EXPECT_EQ(stCase.pszLogged, MaskCmdPassword(stCase.pszCmd)) << stCase.pszCmd;
    }
}
} // namespace
