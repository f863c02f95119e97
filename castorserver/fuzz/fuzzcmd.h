// Shared set-up of the command fuzz targets: a device models file loaded once, and one command run
// through its handler with a sink that keeps the device texts in the process.
#ifndef FUZZCMD_H
#define FUZZCMD_H

#include "cmdhandler.h"
#include "deviceproperties.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

// The models of most targets: one transmitter and two receiver models.
const char* const kFuzzModels = "TX=TQ31\nRX=RQ22 MQ31\n";

// Keeps the last device text instead of sending it.
class CFuzzSink : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_strLast = i_strCmd; }
    std::string m_strLast;
};

// Loads the device models from i_pszModels through a file of the target's own in /tmp; always true.
inline bool FuzzLoadModels(const char* i_pszTarget, const char* i_pszModels)
{
    std::string strPath = std::string("/tmp/") + i_pszTarget + "_" + std::to_string(getpid()) + ".properties";
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (pFile != nullptr)
    {
        fputs(i_pszModels, pFile);
        fclose(pFile);
        LoadDeviceProperties(strPath);
        unlink(strPath.c_str());
    }
    return true;
}

// Runs one command through the handler made for it, device texts going to a CFuzzSink.
inline T_RspMsg FuzzRunCommand(const std::string& i_strCmd)
{
    CFuzzSink objSink("fuzz", nullptr);
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, &objSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    return stRsp;
}

#endif
