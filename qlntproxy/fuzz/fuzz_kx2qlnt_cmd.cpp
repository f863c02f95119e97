// Fuzz target: arbitrary command texts through the chip-family handler factory and a run of the
// chosen handler. Batch parts are never empty and hold every byte but the splitting ";".
#include "kx2qlntcmdhandler.h"

#include "kxlog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_uSize)
{
    static const bool s_bQuiet = (kxlog::ConfigureConsole(log4cpp::Priority::FATAL), true);
    (void)s_bQuiet;
    const std::string strCmd(reinterpret_cast<const char*>(i_pData), i_uSize);

    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    std::string strRsp;
    pHandler->process(strRsp);
    pHandler->postprocess();

    size_t uKept = 0;
    for (const std::string& strPart : SplitQlntBatch(strCmd))
    {
        if (strPart.empty())
        {
            abort();
        }
        uKept += strPart.size();
    }
    size_t uSemis = 0;
    for (char c : strCmd)
    {
        uSemis += c == ';' ? 1 : 0;
    }
    if (uKept > strCmd.size() || uKept + uSemis < strCmd.size())
    {
        abort();
    }
    const std::string strFirst = strCmd.substr(0, strCmd.find(' '));
    const bool bAnswered = strFirst == "mscene" || strFirst == "vw"; // handlers that can succeed
    if (!IsQlntBatch(strCmd) && !bAnswered && strRsp != "unknown command")
    {
        abort();
    }
    return 0;
}
