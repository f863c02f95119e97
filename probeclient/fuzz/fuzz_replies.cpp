// Fuzz target: the reply cutter fed the same bytes in random pieces gives the same replies and leftover
// as when fed them at once; no reply is empty, starts with a line end or holds a reply end.
#include "kxlog.h"
#include "probeclient.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Replies(CProbeClient& io_client)
{
    std::vector<std::string> vec;
    std::string str;
    while (io_client.PopReply(str))
        vec.push_back(str);
    return vec;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    static bool s_bLogSet = (kxlog::ConfigureConsole(log4cpp::Priority::FATAL), true);
    (void)s_bLogSet;
    if (i_nSize < 1)
        return 0;
    // The first byte seeds the piece sizes.
    unsigned uSeed = i_pData[0];
    const char* pBytes = reinterpret_cast<const char*>(i_pData + 1);
    size_t nLen = i_nSize - 1;

    // A small read buffer (its size from the seed) also reaches the full-buffer path.
    const UInt32 u32BufSize = 8 + uSeed % 120;
    CProbeClient whole(u32BufSize);
    whole.FeedForTest(pBytes, static_cast<UInt32>(nLen));
    CProbeClient pieces(u32BufSize);
    size_t nPos = 0;
    while (nPos < nLen)
    {
        uSeed = uSeed * 1103515245u + 12345u;
        size_t nPiece = std::min(nLen - nPos, static_cast<size_t>(1 + (uSeed >> 16) % 16));
        pieces.FeedForTest(pBytes + nPos, static_cast<UInt32>(nPiece));
        nPos += nPiece;
    }
    std::vector<std::string> vecWhole = Replies(whole);
    if (Replies(pieces) != vecWhole || pieces.BytesHeld() != whole.BytesHeld())
        abort();
    for (const std::string& str : vecWhole)
    {
        if (str.empty() || str[0] == '\r' || str[0] == '\n' || str.find("\r\n\r\n") != std::string::npos)
            abort();
    }
    return 0;
}
