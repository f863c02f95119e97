// Fuzz target: any text after "scene apply " through the scene handler. Device texts go to a recording
// sink, so nothing leaves the process; no input may crash or throw.
#include "cmdhandler.h"
#include "deviceproperties.h"
#include "videowall.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
class CSink : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_strLast = i_strCmd; }
    std::string m_strLast;
};

bool LoadModels()
{
    std::string strPath = "/tmp/fuzz_sceneapply_" + std::to_string(getpid()) + ".properties";
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (pFile != nullptr)
    {
        fputs("TX=TQ31\nRX=RQ22 MQ31\n", pFile);
        fclose(pFile);
        LoadDeviceProperties(strPath);
        unlink(strPath.c_str());
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const bool s_bModels = LoadModels();
    (void)s_bModels;
    CSink objSink("fuzz", nullptr);
    std::string strCmd = "scene apply " + std::string(reinterpret_cast<const char*>(i_pData), i_nSize);
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(strCmd, &objSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    // An apply never keeps a wall in the shared registry.
    if (FindVideoWall("s_w") != nullptr)
    {
        abort();
    }
    return 0;
}
