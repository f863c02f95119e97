// Control API frames: finding whole frames in a buffer, decoding requests, encoding replies byte for
// byte.
#include "apiframe.h"
#include "reportmsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using kxtest::PutBe32;

// Item head: tag, then a length that counts the 8 head bytes as well as the text, so Item(0x2001,
// "ab") declares 10.
std::string Item(UInt32 i_u32Tag, const std::string& i_strText)
{
    return PutBe32(i_u32Tag) + PutBe32(UInt32(i_strText.size() + 8)) + i_strText;
}

// Frame head in the same layout, its length again counting the 8 head bytes; Frame("") declares 8.
std::string Frame(const std::string& i_strItems, UInt32 i_u32Type = 0x1001)
{
    return PutBe32(i_u32Type) + PutBe32(UInt32(i_strItems.size() + 8)) + i_strItems;
}

// Per the table below, the result is 0 while more bytes are needed, API_FRAME_BAD for a refused
// head, and otherwise the whole frame's length.
UInt32 FrameLen(const std::string& i_strBuf)
{
    return GetMsgFrameLen(i_strBuf.data(), UInt32(i_strBuf.size()));
}

T_ReqMsg Decode(const std::string& i_strFrame, bool* o_pbOk = nullptr)
{
    T_ReqMsg stReq;
    bool bOk = DecodeReqMsg(i_strFrame.data(), UInt32(i_strFrame.size()), &stReq);
    if (o_pbOk)
    {
        *o_pbOk = bOk;
    }
    return stReq;
}

// The buffer is sized exactly by GetRspMsgSize, so a size that disagrees with the encoder shows up
// here; EXPECT rather than ASSERT lets the caller go on comparing bytes.
std::string Encode(const T_RspMsg& i_stRsp)
{
    std::vector<char> vecBuf(GetRspMsgSize(i_stRsp));
    EXPECT_TRUE(EncodeRspMsg(vecBuf.data(), UInt32(vecBuf.size()), i_stRsp));
    return std::string(vecBuf.begin(), vecBuf.end());
}
} // namespace

struct FrameLenCase
{
    const char* pszName;
    std::string strBuf;
    UInt32 u32Expected;
};

class ApiFrameLen : public testing::TestWithParam<FrameLenCase>
{
};

TEST_P(ApiFrameLen, Table)
{
    EXPECT_EQ(FrameLen(GetParam().strBuf), GetParam().u32Expected);
}

// An 8-byte head plus 92 bytes makes the declared 100.
const std::string g_strFrame100 = PutBe32(0x1001) + PutBe32(100) + std::string(92, 'x');

// A head of 8 bytes is enough to refuse an unknown type or a length below 8; 0x200000 is the
// largest length still waited for, one more is refused, and bytes before a head are not skipped.
const FrameLenCase g_aFrameLenCases[] = {
    {"Empty", "", 0},
    {"SevenBytes", g_strFrame100.substr(0, 7), 0},
    {"EightBytesUnknownType", PutBe32(0x2000) + PutBe32(100), API_FRAME_BAD},
    {"LengthBelowHead", PutBe32(0x1001) + PutBe32(4), API_FRAME_BAD},
    {"IncompleteFrame", g_strFrame100.substr(0, 99), 0},
    {"WholeFrame", g_strFrame100, 100},
    {"FrameAndMore", g_strFrame100 + "next", 100},
    {"AltTypeAccepted", PutBe32(0x1011) + PutBe32(12) + "abcd", 12},
    {"EmptyFrame", PutBe32(0x1001) + PutBe32(8), 8},
    {"GarbageBeforeFrame", "junk" + g_strFrame100, API_FRAME_BAD},
    {"LargestFrameWaits", PutBe32(0x1001) + PutBe32(0x200000), 0},
    {"BeyondClientBuffer", PutBe32(0x1001) + PutBe32(0x200001), API_FRAME_BAD},
    {"HugeLength", PutBe32(0x1001) + PutBe32(0xFFFFFFF0), API_FRAME_BAD},
};

// Test names come from pszName, so each must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Cases, ApiFrameLen, testing::ValuesIn(g_aFrameLenCases),
                         [](const testing::TestParamInfo<FrameLenCase>& i)
                         { return std::string(i.param.pszName); });

TEST(ApiFrame, SplitAndJoinedFramesAreCutInOrder)
{
    std::string strA = Frame(Item(0x2001, "matrix get"));
    std::string strB = Frame(Item(0x2001, "config get version"));
    std::string strStream = strA + strB;
    std::string strBuf;
    std::vector<std::string> vecCmds;
    // Deliver the stream a few bytes at a time, cutting frames off the front as they complete.
    for (size_t i = 0; i < strStream.size(); i += 5)
    {
        // Chunks of 5 bytes cut both frames inside heads and texts (the first frame is 8 + 8 + 10
        // = 26 bytes), and the inner loop drains every frame a chunk completes.
        strBuf += strStream.substr(i, 5);
        for (UInt32 u32Len; (u32Len = FrameLen(strBuf)) != 0;)
        {
            ASSERT_NE(u32Len, API_FRAME_BAD);
            vecCmds.push_back(Decode(strBuf.substr(0, u32Len)).strReq);
            // Erasing the decoded frame keeps the next frame's head at the buffer's front, where
            // FrameLen reads it.
            strBuf.erase(0, u32Len);
        }
    }
    EXPECT_TRUE(strBuf.empty());
    EXPECT_EQ(vecCmds, (std::vector<std::string>{"matrix get", "config get version"}));
}

TEST(ApiFrame, RequestItemsInAnyOrderAreJoined)
{
    // Texts of tag 0x2001 are concatenated in item order, "matrix" then " set", whatever other
    // tags come between; tag 0x2004 fills s64Param2.
    T_ReqMsg stReq = Decode(Frame(Item(0x2004, "5") + Item(0x2001, "matrix") + Item(0x2001, " set")));
    EXPECT_EQ(stReq.strReq, "matrix set");
    EXPECT_EQ(stReq.s64Param2, 5);
    EXPECT_EQ(stReq.s32Param, 0);
    EXPECT_EQ(stReq.s64Param1, 0);
}

TEST(ApiFrame, NumbersReadLikeAtoi)
{
    // Leading blanks are skipped, reading stops at the first non-digit, "x7" gives 0, tag 0x2003
    // holds a value past 32 bits, and tag 0x2009 is ignored.
    T_ReqMsg stReq = Decode(Frame(Item(0x2002, "  -42abc") + Item(0x2003, "9000000000") + Item(0x2004, "x7") +
                                  Item(0x2009, "ignored") + Item(0x2001, "cmd")));
    EXPECT_EQ(stReq.s32Param, -42);
    EXPECT_EQ(stReq.s64Param1, 9000000000LL);
    EXPECT_EQ(stReq.s64Param2, 0);
    EXPECT_EQ(stReq.strReq, "cmd");
}

TEST(ApiFrame, DecodeStopsAtUnreadableItem)
{
    // An empty item in the middle is skipped; a cut item ends the decoding with what was read so far.
    std::string strItems =
        Item(0x2001, "a") + Item(0x2001, "") + Item(0x2001, "b") + PutBe32(0x2001) + PutBe32(50) + "c";
    bool bOk = false;
    // The last item declares 50 bytes where only one remains.
    T_ReqMsg stReq = Decode(Frame(strItems), &bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(stReq.strReq, "ab");
    // Trailing bytes after the frame's declared length are not looked at.
    stReq = Decode(Frame(Item(0x2001, "x")) + Item(0x2001, "y"), &bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(stReq.strReq, "x");
}

TEST(ApiFrame, DecodeRefusals)
{
    bool bOk = true;
    Decode(Frame(Item(0x2001, "x"), 0x1011), &bOk);
    EXPECT_FALSE(bOk) << "0x1011 frames are not decoded";
    // FrameLen accepts this 8-byte frame, but decoding refuses it.
    Decode(PutBe32(0x1001) + PutBe32(8), &bOk);
    EXPECT_FALSE(bOk) << "a bare head has no item area";
    Decode(PutBe32(0x1001) + PutBe32(40) + "short", &bOk);
    EXPECT_FALSE(bOk) << "declared length beyond the bytes given";
    T_ReqMsg stReq;
    EXPECT_FALSE(DecodeReqMsg(nullptr, 10, &stReq));
    EXPECT_FALSE(DecodeReqMsg("x", 0, &stReq));
    // A one-byte item area is too short for even an item head.
    std::string strFrame = Frame("z");
    Decode(strFrame, &bOk);
    EXPECT_TRUE(bOk) << "a frame whose items cannot be read still decodes";
}

TEST(ApiFrame, ReplyBytes)
{
    T_RspMsg stRsp;
    stRsp.strRsp = "ok\r\n\r\n";
    stRsp.strMsg = "msg";
    stRsp.u32Param = 7;
    stRsp.s64Param1 = -8;
    stRsp.s64Param2 = 9000000000LL;
    stRsp.u32Result = 2;
    // Reply items come in tag order 0x2001 to 0x2006, numbers as decimal text.
    std::string strItems = Item(0x2001, "ok\r\n\r\n") + Item(0x2002, "7") + Item(0x2003, "-8") +
                           Item(0x2004, "9000000000") + Item(0x2005, "2") + Item(0x2006, "msg");
    EXPECT_EQ(GetRspMsgSize(stRsp), strItems.size() + 8);
    EXPECT_EQ(Encode(stRsp), Frame(strItems));
}

TEST(ApiFrame, EmptyReplyIsSixtyBytes)
{
    T_RspMsg stRsp;
    // Six item heads of 8 bytes, plus four one-byte "0" texts, plus the 8-byte frame head: 48 + 4
    // + 8 = 60.
    EXPECT_EQ(GetRspMsgSize(stRsp), 60u);
    std::string strItems = Item(0x2001, "") + Item(0x2002, "0") + Item(0x2003, "0") + Item(0x2004, "0") +
                           Item(0x2005, "0") + Item(0x2006, "");
    EXPECT_EQ(Encode(stRsp), Frame(strItems));
}

TEST(ApiFrame, ReplyTextEndsAtZeroByteButKeepsItsSlot)
{
    T_RspMsg stRsp;
    stRsp.strRsp = std::string("ab\0cd", 5);
    std::string strFrame = Encode(stRsp);
    // The item starts after the 8-byte frame head and is 8 + 5 = 13 bytes long; the bytes after
    // the zero byte become zeros, but the declared length stays 5.
    EXPECT_EQ(strFrame.substr(8, 13), Item(0x2001, std::string("ab\0\0\0", 5)));
}

TEST(ApiFrame, EncodeIntoTooSmallBufferWritesNothing)
{
    T_RspMsg stRsp;
    stRsp.strRsp = "reply";
    UInt32 u32Size = GetRspMsgSize(stRsp);
    // Filling with 'q' makes any byte written by the refused call visible.
    std::vector<char> vecBuf(u32Size, 'q');
    EXPECT_FALSE(EncodeRspMsg(vecBuf.data(), u32Size - 1, stRsp));
    EXPECT_EQ(std::string(vecBuf.begin(), vecBuf.end()), std::string(u32Size, 'q'));
    EXPECT_TRUE(EncodeRspMsg(vecBuf.data(), u32Size, stRsp));
}

TEST(ApiFrame, EncodedReplyIsOneWholeFrame)
{
    T_RspMsg stRsp;
    stRsp.strRsp = "notify endpoint + RX1";
    std::string strFrame = Encode(stRsp);
    // The encoder's output must satisfy the same frame check that incoming requests go through.
    EXPECT_EQ(FrameLen(strFrame), strFrame.size());
}
