// Fuzz target: search replies from the device network. A reply is taken only at its fixed size and
// then names a device with plain characters; its extra texts are plain or empty.
#include "node.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
bool Plain(const std::string& i_str)
{
    for (unsigned char c : i_str)
    {
        if (c < 0x20 || c >= 0x7F)
        {
            return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    // Short inputs are spread over a whole reply so that the fields get reached.
    std::string strReply(reinterpret_cast<const char*>(i_pData), i_nSize);
    for (const std::string& str :
         {strReply, strReply.size() < KXCMD_SEARCH_REPLY_SIZE
                        ? strReply + std::string(KXCMD_SEARCH_REPLY_SIZE - strReply.size(), '\0')
                        : strReply})
    {
        T_SearchInfo info;
        if (!DecodeSearchReply(str.data(), UInt32(str.size()), &info))
        {
            continue;
        }
        if (str.size() != KXCMD_SEARCH_REPLY_SIZE || info.strName.empty() || !Plain(info.strName) ||
            info.strName.size() > 63 || !Plain(info.strExtra1) || !Plain(info.strExtra2))
        {
            std::abort();
        }
    }
    return 0;
}
