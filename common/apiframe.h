// Control API frame codec: a big-endian frame head (type, total length) followed by tagged text items.
#ifndef APIFRAME_H
#define APIFRAME_H

#include "OSHeaders.h"
#include "apimsg.h"

enum : UInt32
{
    API_FRAME_TYPE = 0x1001,     // requests, replies and notifications
    API_FRAME_TYPE_ALT = 0x1011, // accepted as a frame, never decoded
    API_FRAME_HEAD_LEN = 8,
    API_FRAME_MAX_LEN = 0x200000, // what one client buffer can hold
    API_FRAME_BAD = 0xFFFFFFFF,
};

enum : UInt32
{
    API_TAG_REQ = 0x2001, // command or reply text
    API_TAG_PARAM = 0x2002,
    API_TAG_PARAM1 = 0x2003,
    API_TAG_PARAM2 = 0x2004,
    API_TAG_RESULT = 0x2005,
    API_TAG_MSG = 0x2006,
};

// Length of the frame at the start of the buffer once it is all there; 0 while it is incomplete (or
// 7 bytes or fewer are buffered); API_FRAME_BAD when the buffer does not start with a usable frame
// (unknown type, length below the head, or longer than API_FRAME_MAX_LEN).
UInt32 GetMsgFrameLen(const char* i_pBuf, UInt32 i_u32Buffered);

// Decodes a request frame. False when there is no frame, its head is unreadable or its type is not
// API_FRAME_TYPE; true otherwise, with the items read up to the first unreadable one.
Bool16 DecodeReqMsg(const char* i_pFrame, UInt32 i_u32Len, T_ReqMsg* o_pReqMsg);

// Size of the reply frame of the record.
UInt32 GetRspMsgSize(const T_RspMsg& i_stRspMsg);

// Writes the reply frame at the start of the buffer; false, writing nothing, when it does not fit.
Bool16 EncodeRspMsg(char* o_pBuf, UInt32 i_u32Size, const T_RspMsg& i_stRspMsg);

#endif
