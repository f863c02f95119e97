// Fuzz target: escaping of RS-232 pass-through data into one command-line word.
#include "kxlog.h"
#include "qlntregistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    if (i_nSize == 0)
        return 0;
    std::string strData(reinterpret_cast<const char*>(i_pData) + 1, i_nSize - 1);
    bool bHex = i_pData[0] & 1;
    std::string strOut = EscapeQlntDataText(strData, bHex, i_pData[0] & 2, i_pData[0] & 4);
    // One word of printable ASCII: no control byte and no blank that is not escaped.
    for (size_t i = 0; i < strOut.size(); ++i)
    {
        unsigned char c = (unsigned char)strOut[i];
        if (c < 0x20 || c > 0x7E)
            abort();
        if (c == ' ' && (i == 0 || strOut[i - 1] != '\\'))
            abort();
    }
    return 0;
}
