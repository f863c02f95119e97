// Fuzz target: scene JSON texts through "mscene init" and an "mscene active" of every layout read; no
// line queued for the chip control server may carry a control byte.
#include "../tests/logcapture.h"
#include "kx2qlntcmdhandler.h"
#include "qlntmscene.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::string RunCmd(const std::string& i_strCmd)
{
    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(i_strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    std::string strRsp;
    pHandler->process(strRsp);
    pHandler->postprocess();
    return strRsp;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_uSize)
{
    static CLogCapture* s_pLog = new CLogCapture(log4cpp::Priority::ERROR);
    const std::string strJson(reinterpret_cast<const char*>(i_pData), i_uSize);
    if (strJson.find(';') != std::string::npos)
    {
        return 0; // a batch, not one init
    }
    RunCmd("mscene init " + strJson);
    Json::Value jsonScenes;
    FillQlntMScenesJson(jsonScenes);
    for (const Json::Value& jsonScene : jsonScenes)
    {
        for (const Json::Value& jsonLayout : jsonScene["layouts"])
        {
            RunCmd("mscene active " + jsonScene["devname"].asString() + " " + jsonLayout["name"].asString());
        }
    }
    RunCmd("mscene clear ALL");
    for (const std::string& strLine : s_pLog->Requests())
    {
        for (char c : strLine)
        {
            if ((unsigned char)c < 0x20 || c == 0x7f)
            {
                abort();
            }
        }
    }
    s_pLog->Clear();
    return 0;
}
