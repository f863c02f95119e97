// Fuzz target: any hex text handed to the EDID policy, then a best-timing search.
#include "edidpolicy.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static const char s_szHex[] = "0123456789abcdef";
    std::string strHex;
    for (size_t i = 0; i < i_nSize; ++i)
    {
        strHex += s_szHex[i_pData[i] >> 4];
        strHex += s_szHex[i_pData[i] & 0x0F];
    }
    CEDIDPolicy objPolicy;
    objPolicy.SetHex(strHex);
    const CTiming aCandidates[] = {CTiming(1920, 1080, 60), CTiming(1280, 720, 60), CTiming(3840, 2160, 30)};
    objPolicy.GetBestTiming(aCandidates, 3, 0);
    objPolicy.GetBestTiming(aCandidates, 3, 50);
    return 0;
}
