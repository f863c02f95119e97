// Control API frame codec: finding whole frames in a receive buffer, decoding requests, encoding
// replies. All integers are big-endian; numbers travel as decimal texts.
#include "apiframe.h"

#include "byteorder.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// One tagged item (or the frame head, whose text is the item area).
struct T_Item
{
    UInt32 u32Tag = 0;
    const char* pText = nullptr;
    UInt32 u32TextLen = 0;
};

// Reads the item at io_pPos within io_u32Left bytes and moves past it; false leaves both unchanged.
bool ReadItem(const char*& io_pPos, UInt32& io_u32Left, T_Item* o_pItem)
{
    if (io_u32Left <= API_FRAME_HEAD_LEN)
    {
        return false;
    }
    UInt32 u32Tag = GetBE32(io_pPos);
    UInt32 u32Len = GetBE32(io_pPos + 4);
    if (u32Len < API_FRAME_HEAD_LEN || io_u32Left - API_FRAME_HEAD_LEN < u32Len - API_FRAME_HEAD_LEN)
    {
        return false;
    }
    o_pItem->u32Tag = u32Tag;
    o_pItem->pText = io_pPos + API_FRAME_HEAD_LEN;
    o_pItem->u32TextLen = u32Len - API_FRAME_HEAD_LEN;
    io_pPos += u32Len;
    io_u32Left -= u32Len;
    return true;
}

void StoreReqItem(const T_Item& i_stItem, T_ReqMsg* o_pReqMsg)
{
    // The text is used as a C string: it ends at its first zero byte.
    std::string strText(i_stItem.pText, strnlen(i_stItem.pText, i_stItem.u32TextLen));
    switch (i_stItem.u32Tag)
    {
    case API_TAG_REQ:
        o_pReqMsg->strReq += strText;
        break;
    case API_TAG_PARAM:
        o_pReqMsg->s32Param = SInt32(strtol(strText.c_str(), nullptr, 10));
        break;
    case API_TAG_PARAM1:
        o_pReqMsg->s64Param1 = SInt64(strtoll(strText.c_str(), nullptr, 10));
        break;
    case API_TAG_PARAM2:
        o_pReqMsg->s64Param2 = SInt64(strtoll(strText.c_str(), nullptr, 10));
        break;
    default:
        break;
    }
}

// The four numbers of a reply as decimal texts, in tag order 0x2002, 0x2003, 0x2004, 0x2005.
struct T_RspNumbers
{
    char szParam[64];
    char szParam1[64];
    char szParam2[64];
    char szResult[64];

    explicit T_RspNumbers(const T_RspMsg& i_stRspMsg)
    {
        snprintf(szParam, sizeof(szParam), "%u", i_stRspMsg.u32Param);
        snprintf(szParam1, sizeof(szParam1), "%" PRId64, i_stRspMsg.s64Param1);
        snprintf(szParam2, sizeof(szParam2), "%" PRId64, i_stRspMsg.s64Param2);
        snprintf(szResult, sizeof(szResult), "%u", i_stRspMsg.u32Result);
    }
};

uint64_t RspFrameSize(const T_RspMsg& i_stRspMsg, const T_RspNumbers& i_stNumbers)
{
    return uint64_t(API_FRAME_HEAD_LEN) + 6 * uint64_t(API_FRAME_HEAD_LEN) + i_stRspMsg.strRsp.size() +
           strlen(i_stNumbers.szParam) + strlen(i_stNumbers.szParam1) + strlen(i_stNumbers.szParam2) +
           strlen(i_stNumbers.szResult) + i_stRspMsg.strMsg.size();
}

// Writes one item; the text goes up to its first zero byte and the rest of its slot is zero-filled.
char* PutItem(char* o_p, UInt32 i_u32Tag, const char* i_pText, size_t i_nSlot)
{
    PutBE32(o_p, i_u32Tag);
    PutBE32(o_p + 4, UInt32(i_nSlot + API_FRAME_HEAD_LEN));
    size_t nText = strnlen(i_pText, i_nSlot);
    memcpy(o_p + API_FRAME_HEAD_LEN, i_pText, nText);
    memset(o_p + API_FRAME_HEAD_LEN + nText, 0, i_nSlot - nText);
    return o_p + API_FRAME_HEAD_LEN + i_nSlot;
}
} // namespace

UInt32 GetMsgFrameLen(const char* i_pBuf, UInt32 i_u32Buffered)
{
    if (i_pBuf == nullptr || i_u32Buffered < API_FRAME_HEAD_LEN)
    {
        return 0;
    }
    UInt32 u32Type = GetBE32(i_pBuf);
    if (u32Type != API_FRAME_TYPE && u32Type != API_FRAME_TYPE_ALT)
    {
        return API_FRAME_BAD;
    }
    UInt32 u32Len = GetBE32(i_pBuf + 4);
    if (u32Len < API_FRAME_HEAD_LEN || u32Len > API_FRAME_MAX_LEN)
    {
        return API_FRAME_BAD;
    }
    return i_u32Buffered >= u32Len ? u32Len : 0;
}

Bool16 DecodeReqMsg(const char* i_pFrame, UInt32 i_u32Len, T_ReqMsg* o_pReqMsg)
{
    if (i_pFrame == nullptr || i_u32Len == 0 || o_pReqMsg == nullptr)
    {
        return false;
    }
    const char* pPos = i_pFrame;
    UInt32 u32Left = i_u32Len;
    T_Item stFrame;
    if (!ReadItem(pPos, u32Left, &stFrame) || stFrame.u32Tag != API_FRAME_TYPE)
    {
        return false;
    }
    pPos = stFrame.pText;
    u32Left = stFrame.u32TextLen;
    T_Item stItem;
    while (u32Left > 0 && ReadItem(pPos, u32Left, &stItem))
    {
        if (stItem.u32TextLen > 0)
        {
            StoreReqItem(stItem, o_pReqMsg);
        }
    }
    return true;
}

UInt32 GetRspMsgSize(const T_RspMsg& i_stRspMsg)
{
    uint64_t u64Size = RspFrameSize(i_stRspMsg, T_RspNumbers(i_stRspMsg));
    return u64Size > 0xFFFFFFFFu ? 0xFFFFFFFFu : UInt32(u64Size);
}

Bool16 EncodeRspMsg(char* o_pBuf, UInt32 i_u32Size, const T_RspMsg& i_stRspMsg)
{
    T_RspNumbers stNumbers(i_stRspMsg);
    uint64_t u64Size = RspFrameSize(i_stRspMsg, stNumbers);
    if (o_pBuf == nullptr || u64Size > i_u32Size)
    {
        return false;
    }
    char* p = o_pBuf;
    PutBE32(p, API_FRAME_TYPE);
    PutBE32(p + 4, UInt32(u64Size));
    p += API_FRAME_HEAD_LEN;
    p = PutItem(p, API_TAG_REQ, i_stRspMsg.strRsp.c_str(), i_stRspMsg.strRsp.size());
    p = PutItem(p, API_TAG_PARAM, stNumbers.szParam, strlen(stNumbers.szParam));
    p = PutItem(p, API_TAG_PARAM1, stNumbers.szParam1, strlen(stNumbers.szParam1));
    p = PutItem(p, API_TAG_PARAM2, stNumbers.szParam2, strlen(stNumbers.szParam2));
    p = PutItem(p, API_TAG_RESULT, stNumbers.szResult, strlen(stNumbers.szResult));
    PutItem(p, API_TAG_MSG, i_stRspMsg.strMsg.c_str(), i_stRspMsg.strMsg.size());
    return true;
}
