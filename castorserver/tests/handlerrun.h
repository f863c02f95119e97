// A command run through the handler factory with a recording sink: the reply, the message, the texts
// handed to ExeCommand and the changed flag.
#ifndef HANDLERRUN_H
#define HANDLERRUN_H

#include "cmdhandler.h"

#include <memory>
#include <string>
#include <vector>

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
};

inline T_Run RunCmd(const std::string& i_strCmd)
{
    RecordingSink objSink("batch", nullptr);
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, &objSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    T_Run stRun;
    stRun.strRsp = stRsp.strRsp;
    stRun.strMsg = stRsp.strMsg;
    stRun.u32Result = stRsp.u32Result;
    stRun.vecSent = objSink.m_vecCmds;
    stRun.bChanged = pHandler->GetCfgChanged();
    return stRun;
}

#endif
