// Fuzz target: arbitrary command texts through the chip-family handler factory and a run of the
// chosen handler over a fixture registry (a transmitter and a receiver, both online). Batch parts are
// never empty and hold every byte but the splitting ";"; no request line with a control byte is built.
#include "kx2qlntcmdhandler.h"
#include "../tests/qlntdevicetestutil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
void DescribeFixture()
{
    for (const std::string& strDesc : {QlntTxDesc("0a1b2c3d4e5f"), QlntRxDesc("001122334455")})
    {
        CQlntDevice* pDevice = QlntDescribed(strDesc);
        if (pDevice == nullptr)
        {
            abort();
        }
        CQlntRegistryLock objLock;
        pDevice->SetListed(true);
    }
}

bool HoldsControlByte(const std::string& i_strText)
{
    for (unsigned char c : i_strText)
    {
        if (c < 0x20 || c == 0x7F)
        {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_uSize)
{
    // The refused and dropped requests are logged at ERROR: captured, never printed.
    static CLogCapture* s_pLog = new CLogCapture(log4cpp::Priority::ERROR);
    static const bool s_bFixture = (DescribeFixture(), true);
    (void)s_bFixture;
    s_pLog->Clear();
    const std::string strCmd(reinterpret_cast<const char*>(i_pData), i_uSize);

    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    std::string strRsp;
    pHandler->process(strRsp);
    pHandler->postprocess();
    FlushQlntDeviceActions();

    for (const std::string& strRefused : s_pLog->Matching("QlntProxy refuses request ["))
    {
        if (HoldsControlByte(strRefused))
        {
            abort();
        }
    }
    for (const std::string& strQueued : s_pLog->Requests())
    {
        if (HoldsControlByte(strQueued))
        {
            abort();
        }
    }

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
    if (!IsQlntBatch(strCmd) && strRsp.empty())
    {
        abort();
    }
    return 0;
}
