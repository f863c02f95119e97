// Fuzz target: any text after "mscene " through the multiview scene handler over a store of one legacy
// and one chip-family receiver. Device texts go to a recording sink, so nothing leaves the process; no
// input may crash or throw, and no text handed on may hold a control byte.
#include "device.h"
#include "fuzzcmd.h"
#include "mscene.h"
#include "mscenecmdhandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
class CSink : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override
    {
        for (char ch : i_strCmd)
        {
            if ((unsigned char)ch < 0x20 || ch == 0x7F)
            {
                abort();
            }
        }
    }
};

bool LoadStore()
{
    FuzzLoadModels("fuzz_mscenecmd", "TX=TQ31\nRX=MQ31 RQ66\n");
    for (const char* pszName : {"TQ31-001122334401", "MQ31-001122334402", "RQ66-001122334403"})
    {
        FindOrCreateDevice(pszName, 0);
    }
    Json::Value objScenes;
    Json::Reader().parse(
        "[{\"devname\":\"MQ31-001122334402\",\"layouts\":[{\"name\":\"L\",\"windows\":[{\"name\":\"1\","
        "\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":960,\"vsize\":540,\"tx\":\"TQ31-001122334401\"}]}"
        "]},"
        "{\"devname\":\"RQ66-001122334403\",\"layouts\":[{\"name\":\"L\"}]}]",
        objScenes);
    LoadMScenesFromSystemJson(objScenes);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const bool s_bStore = LoadStore();
    (void)s_bStore;
    std::string strCmd = "mscene " + std::string(reinterpret_cast<const char*>(i_pData), i_nSize);
    CSink objSink("fuzz", nullptr);
    std::unique_ptr<CCmdHandler> pHandler(new CMSceneCmdHandler(strCmd, &objSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    return 0;
}
