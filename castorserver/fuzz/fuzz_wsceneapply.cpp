// Fuzz target: any text after "wscene apply ", "wscene update ", "wscene2 apply " or "wscene2 update "
// (the first byte chooses) through the window scene handlers. Device texts go to a recording sink, so nothing
// leaves the process; no input may crash or throw, and an apply leaves the scene store as it was.
#include "fuzzcmd.h"
#include "wscene.h"
#include "wscene2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
std::string StoreText()
{
    Json::Value objScenes;
    WriteWScenesJson(objScenes);
    Json::Value objScenes2;
    WriteWScene2sJson(objScenes2);
    return Json::FastWriter().write(objScenes) + Json::FastWriter().write(objScenes2);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const bool s_bModels = FuzzLoadModels("fuzz_wsceneapply", kFuzzModels);
    (void)s_bModels;
    if (i_nSize == 0)
    {
        return 0;
    }
    // A stored scene that an update may replace.
    if (FindWScene("S1") == nullptr)
    {
        Json::Value objScene;
        objScene["name"] = "S1";
        objScene["n"] = 1;
        objScene["m"] = 2;
        AddWSceneFromSystemJson(objScene);
        AddWScene2FromSystemJson(objScene);
    }
    const bool bUpdate = (i_pData[0] & 1) != 0;
    const bool bSecond = (i_pData[0] & 2) != 0;
    std::string strCmd = std::string(bSecond ? "wscene2" : "wscene") + (bUpdate ? " update " : " apply ") +
                         std::string(reinterpret_cast<const char*>(i_pData) + 1, i_nSize - 1);
    std::string strBefore = StoreText();
    RunCmd(strCmd);
    if (!bUpdate && StoreText() != strBefore)
    {
        abort();
    }
    return 0;
}
