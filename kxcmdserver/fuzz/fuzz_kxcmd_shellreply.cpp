// Fuzz target: what a device shell prints in answer to a script. The first byte picks the script's tag,
// the rest up to the first NUL is the script, the remainder the shell's text; every reply datagram
// fits one UDP payload and counts never go below zero.
#include "tcpworktask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    if (i_nSize < 2)
    {
        return 0;
    }
    E_ReplyTag eTag = E_ReplyTag(i_pData[0] % (REPLY_UNKNOWN + 1));
    bool bEnding = (i_pData[1] & 1) != 0;
    std::string strRest(reinterpret_cast<const char*>(i_pData + 2), i_nSize - 2);
    size_t nCut = strRest.find('\0');
    std::string strScript = nCut == std::string::npos ? std::string() : strRest.substr(0, nCut);
    std::string strText = nCut == std::string::npos ? strRest : strRest.substr(nCut + 1);
    if (strText.size() >= CTCPWorkTask::kBufSize)
    {
        strText.resize(CTCPWorkTask::kBufSize - 1); // a session reads at most this much
    }
    (void)ClassifyScript(strScript);
    (void)GetReplyOutput(strText);
    T_ReplyState state{SInt32(i_pData[1] >> 1) % 8, SInt16(i_pData[1] & 2), UInt32(i_pData[1] >> 4)};
    ParseCmdReply(eTag, strScript, bEnding ? std::string() : strText, "RQ31-1", bEnding, state,
                  [](const std::string& i_strReply)
                  {
                      if (i_strReply.size() > 65507)
                      {
                          std::abort();
                      }
                  });
    if (state.s32Count < 0)
    {
        std::abort();
    }
    return 0;
}
