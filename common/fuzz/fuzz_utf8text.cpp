// Fuzz target: the UTF-8 repair and the XML companion's text on arbitrary bytes.
#include "utf8text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    const std::string strIn(reinterpret_cast<const char*>(i_pData), i_nSize);
    const std::string strRepaired = RepairUtf8(strIn);
    // Valid, stable, and never more than one replacement (3 bytes) per bad byte.
    if (!IsValidUtf8(strRepaired) || RepairUtf8(strRepaired) != strRepaired ||
        strRepaired.size() > 3 * i_nSize || (IsValidUtf8(strIn) && strRepaired != strIn))
    {
        abort();
    }
    if (IsPlainUtf8Text(strIn) && !IsValidUtf8(strIn))
    {
        abort();
    }
    const std::string strXml = ToWellFormedXml(strIn);
    if (!IsValidUtf8(strXml) || ToWellFormedXml(strXml) != strXml)
    {
        abort();
    }
    for (unsigned char ch : strXml)
    {
        if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
        {
            abort();
        }
    }
    return 0;
}
