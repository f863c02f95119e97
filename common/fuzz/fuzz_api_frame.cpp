// Fuzz target: the API frame cutter and request decoder on arbitrary receive buffers, and the reply
// encoder on the decoded texts.
#include "apiframe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    const char* pBuf = reinterpret_cast<const char*>(i_pData);
    UInt32 u32Size = UInt32(i_nSize);
    UInt32 u32Len = GetMsgFrameLen(pBuf, u32Size);
    if (u32Len != 0 && u32Len != API_FRAME_BAD && (u32Len > u32Size || u32Len < API_FRAME_HEAD_LEN))
    {
        abort(); // a frame length must lie within what is buffered
    }
    T_ReqMsg stReq;
    DecodeReqMsg(pBuf, u32Size, &stReq);
    if (stReq.strReq.size() > i_nSize)
    {
        abort();
    }
    T_RspMsg stRsp;
    stRsp.strRsp = stReq.strReq;
    stRsp.strMsg = stReq.strReq;
    stRsp.u32Param = UInt32(stReq.s32Param);
    stRsp.s64Param1 = stReq.s64Param1;
    stRsp.s64Param2 = stReq.s64Param2;
    std::vector<char> vecOut(GetRspMsgSize(stRsp));
    if (!EncodeRspMsg(vecOut.data(), UInt32(vecOut.size()), stRsp) ||
        GetMsgFrameLen(vecOut.data(), UInt32(vecOut.size())) != vecOut.size())
    {
        abort(); // an encoded reply is one whole frame
    }
    T_ReqMsg stAgain;
    if (!DecodeReqMsg(vecOut.data(), UInt32(vecOut.size()), &stAgain) || stAgain.strReq != stReq.strReq)
    {
        abort(); // the reply's texts read back as they were written
    }
    return 0;
}
