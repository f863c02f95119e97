// Fuzz target: the base64 decoder on arbitrary text, and encode/decode round trips.
#include "base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    std::string strIn(reinterpret_cast<const char*>(i_pData), i_nSize);
    std::string strDecoded = DecodeBase64(strIn);
    // Every four characters give at most three bytes, and the decoder's result stops at its first
    // zero byte.
    if (strDecoded.size() > i_nSize * 3 / 4 + 2 || strDecoded.find('\0') != std::string::npos)
    {
        abort();
    }
    // The input is cut at its first zero byte, because a decoded text cannot hold one; the round
    // trip must return it unchanged.
    std::string strPlain = strIn.substr(0, strnlen(strIn.c_str(), strIn.size()));
    if (DecodeBase64(EncodeBase64(strPlain)) != strPlain)
    {
        abort();
    }
    return 0;
}
