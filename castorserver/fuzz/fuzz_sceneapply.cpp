// Fuzz target: any text after "scene apply " through the scene handler. Device texts go to a recording
// sink, so nothing leaves the process; no input may crash or throw.
#include "fuzzcmd.h"
#include "videowall.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const bool s_bModels = FuzzLoadModels("fuzz_sceneapply", kFuzzModels);
    (void)s_bModels;
    RunCmd("scene apply " + std::string(reinterpret_cast<const char*>(i_pData), i_nSize));
    // An apply never keeps a wall in the shared registry.
    if (FindVideoWall("s_w") != nullptr)
    {
        abort();
    }
    return 0;
}
