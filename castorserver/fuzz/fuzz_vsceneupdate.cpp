// Fuzz target: any text after "vscene update " or "vscene layout update " (the first byte chooses)
// through the vscene handler. Device texts go to a recording sink, so nothing leaves the process; no
// input may crash or throw, and a text that is refused leaves the scene store as it was.
#include "fuzzcmd.h"
#include "vscene.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
std::string StoreText()
{
    Json::Value objScenes;
    WriteVScenesJson(objScenes);
    return Json::FastWriter().write(objScenes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const bool s_bModels = FuzzLoadModels("fuzz_vsceneupdate", kFuzzModels);
    (void)s_bModels;
    if (i_nSize == 0)
    {
        return 0;
    }
    // A stored scene whose layout an update may replace.
    if (FindVScene("V") == nullptr)
    {
        Json::Value objScenes(Json::arrayValue);
        Json::Value& objScene = objScenes.append(Json::Value());
        objScene["name"] = "V";
        objScene["n"] = 1;
        objScene["m"] = 2;
        objScene["layouts"][0]["name"] = "L";
        LoadVScenesFromSystemJson(objScenes);
    }
    const bool bLayouts = (i_pData[0] & 1) != 0;
    std::string strCmd = std::string(bLayouts ? "vscene layout update " : "vscene update ") +
                         std::string(reinterpret_cast<const char*>(i_pData) + 1, i_nSize - 1);
    std::string strBefore = StoreText();
    T_Run stRun = RunCmd(strCmd);
    if (stRun.strRsp == "unknown command" && StoreText() != strBefore)
    {
        abort();
    }
    return 0;
}
