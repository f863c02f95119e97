// A command run through the handler factory with a recording sink: the reply, the message, the texts
// handed to ExeCommand, the changed flag, and the text planned before (checked against the sent ones).
#ifndef HANDLERRUN_H
#define HANDLERRUN_H

#include "cmdhandler.h"

#include <memory>
#include <string>
#include <vector>

// Checks that the text planned before process is the one it sent: a test expectation here; a fuzz
// target defines its own, which stops the run.
#ifndef HANDLERRUN_EXPECT_PLANNED
#include <gtest/gtest.h>
#define HANDLERRUN_EXPECT_PLANNED(i_strSent, i_strPlanned, i_strCmd)                                         \
    EXPECT_EQ(i_strSent, i_strPlanned) << "planned text of " << (i_strCmd)
#endif

class RecordingSink : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_vecCmds.push_back(i_strCmd); }
    std::vector<std::string> m_vecCmds;
};

struct T_Run
{
    std::string strRsp;
    std::string strMsg;
    UInt32 u32Result = 0;
    std::vector<std::string> vecSent;
    bool bChanged = false;
    std::string strPlanned; // PlannedLegacyText before process
};

// What a batch collects of the texts: the non-empty ones joined by ";".
inline std::string JoinedSends(const std::vector<std::string>& i_vecSent)
{
    std::string strText;
    for (const std::string& strSent : i_vecSent)
    {
        if (!strSent.empty())
        {
            strText += (strText.empty() ? "" : ";") + strSent;
        }
    }
    return strText;
}

// Runs a handler made with the sink. The text it plans beforehand must be what process then sends.
inline T_Run RunHandler(CCmdHandler* i_pHandler, RecordingSink& io_objSink)
{
    std::unique_ptr<CCmdHandler> pHandler(i_pHandler);
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_Run stRun;
    stRun.strPlanned = pHandler->PlannedLegacyText();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    stRun.strRsp = stRsp.strRsp;
    stRun.strMsg = stRsp.strMsg;
    stRun.u32Result = stRsp.u32Result;
    stRun.vecSent = io_objSink.m_vecCmds;
    stRun.bChanged = pHandler->GetCfgChanged();
    HANDLERRUN_EXPECT_PLANNED(JoinedSends(stRun.vecSent), stRun.strPlanned, pHandler->GetCmd());
    return stRun;
}

inline T_Run RunCmd(const std::string& i_strCmd)
{
    RecordingSink objSink("batch", nullptr);
    return RunHandler(CreateCmdHandler(i_strCmd, &objSink), objSink);
}

#endif
