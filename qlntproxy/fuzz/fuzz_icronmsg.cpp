// Fuzz target: the USB-extender datagram decoder on arbitrary bytes.
#include "icronmsg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    std::unique_ptr<CIcronMsg> pMsg(DecodeIcronMsg(i_pData, UInt32(i_nSize)));
    if (!pMsg)
    {
        return 0;
    }
    // Only whole replies decode.
    const T_IcronMsgRow* pRow = GetIcronMsgRow(pMsg->m_eRspType != -1 ? pMsg->m_eRspType : pMsg->m_eType);
    if (pRow == nullptr || i_nSize < pRow->u32Size)
    {
        abort();
    }
    return 0;
}
