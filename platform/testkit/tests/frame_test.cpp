// Control API frames of the test kit: exact bytes of a request, and frames cut out of a byte stream
// that arrives split or joined.
#include "kxtest.h"

#include <gtest/gtest.h>

using kxtest::ApiFrame;

namespace
{
// Each int becomes one byte of the string, so head bytes can be written as numbers.
std::string Bytes(std::initializer_list<int> i_list)
{
    std::string str;
    for (int n : i_list)
        str.push_back(static_cast<char>(n));
    return str;
}

// Six items, with the given text in the first and last.
ApiFrame Reply(const std::string& i_strText)
{
    ApiFrame frame;
    frame.items = {{0x2001, i_strText}, {0x2002, "0"}, {0x2003, "1001"},
                   {0x2004, "0"},       {0x2005, "2"}, {0x2006, i_strText}};
    return frame;
}
} // namespace

TEST(ApiFrameCodec, RequestHasTheWireLayout)
{
    // Each item is an 8-byte head followed by its text, and its length counts that head: "get"
    // gives 11, "7" gives 9, "-8" gives 10. Numbers travel as decimal text, signs included.
    std::string strExpected =
        Bytes({0, 0, 0x10, 0x01, 0, 0, 0, 8 + 11 + 9 + 9 + 9}) + Bytes({0, 0, 0x20, 0x01, 0, 0, 0, 11}) +
        "get" + Bytes({0, 0, 0x20, 0x02, 0, 0, 0, 9}) + "7" + Bytes({0, 0, 0x20, 0x03, 0, 0, 0, 10}) + "-8" +
        Bytes({0, 0, 0x20, 0x04, 0, 0, 0, 9}) + "9";
    // Byte 7 becomes the size of the whole string, so the frame's length covers its own head and
    // every item.
    strExpected[7] = static_cast<char>(strExpected.size());
    EXPECT_EQ(kxtest::EncodeRequest("get", 7, -8, 9), strExpected);
}

TEST(ApiFrameCodec, ReplyOfEmptyTextsIsSixtyBytes)
{
    ApiFrame frame;
    // An 8-byte frame head, six 8-byte item heads and four one-byte texts: 8 + 48 + 4 = 60.
    frame.items = {{0x2001, ""}, {0x2002, "0"}, {0x2003, "0"}, {0x2004, "0"}, {0x2005, "0"}, {0x2006, ""}};
    EXPECT_EQ(kxtest::EncodeFrame(frame).size(), 60u);
}

TEST(ApiFrameCodec, FrameSplitIntoSingleBytesComesOutOnceWhole)
{
    const std::string strWire = kxtest::EncodeFrame(Reply("unknown command\r\n\r\n"));
    std::string strBuffer;
    ApiFrame frame;
    int nFrames = 0;
    // DecodeFrame returns false until the buffer holds the whole frame, then takes the frame out
    // of the buffer.
    for (char c : strWire)
    {
        strBuffer.push_back(c);
        if (kxtest::DecodeFrame(&strBuffer, &frame))
            ++nFrames;
    }
    EXPECT_EQ(nFrames, 1);
    EXPECT_TRUE(strBuffer.empty());
    EXPECT_EQ(frame.Item(0x2001), "unknown command\r\n\r\n");
    EXPECT_EQ(frame.Item(0x2003), "1001");
    EXPECT_EQ(frame.items.size(), 6u);
}

TEST(ApiFrameCodec, JoinedFramesComeOutInOrderAndKeepTheRest)
{
    const std::string strThird = kxtest::EncodeFrame(Reply("c"));
    // Two whole frames and the first 10 bytes of a third; the partial frame must stay in the
    // buffer untouched.
    std::string strBuffer = kxtest::EncodeFrame(Reply("a")) +
                            kxtest::EncodeFrame(Reply("notify endpoint + X")) + strThird.substr(0, 10);
    ApiFrame frame;
    ASSERT_TRUE(kxtest::DecodeFrame(&strBuffer, &frame));
    EXPECT_EQ(frame.Item(0x2001), "a");
    ASSERT_TRUE(kxtest::DecodeFrame(&strBuffer, &frame));
    EXPECT_EQ(frame.Item(0x2006), "notify endpoint + X");
    EXPECT_FALSE(kxtest::DecodeFrame(&strBuffer, &frame));
    EXPECT_EQ(strBuffer, strThird.substr(0, 10));
}

// Too short for a head: nothing is consumed. A frame length below the head: the buffer is dropped.
// A bad item length: the frame is returned without items. An item of head size only: one empty
// item, and the byte past the frame's 16 stays.
TEST(ApiFrameCodec, ItemsAndHeadsOutOfShape)
{
    struct Case
    {
        const char* pszName;
        std::string strWire;
        bool bFrame;
        size_t nItems;
        size_t nLeft;
    } cases[] = {
        {"seven bytes", Bytes({0, 0, 0x10, 0x01, 0, 0, 0}), false, 0, 7},
        {"length below head", Bytes({0, 0, 0x10, 0x01, 0, 0, 0, 4, 1, 2}), false, 0, 0},
        {"item longer than frame",
         Bytes({0, 0, 0x10, 0x01, 0, 0, 0, 18, 0, 0, 0x20, 0x01, 0, 0, 0, 99, 'a', 'b'}), true, 0, 0},
        {"item length below head", Bytes({0, 0, 0x10, 0x01, 0, 0, 0, 16, 0, 0, 0x20, 0x01, 0, 0, 0, 3}), true,
         0, 0},
        {"empty item", Bytes({0, 0, 0x10, 0x11, 0, 0, 0, 16, 0, 0, 0x20, 0x01, 0, 0, 0, 8, 'z'}), true, 1, 1},
    };
    for (const Case& c : cases)
    {
        std::string strBuffer = c.strWire;
        ApiFrame frame;
        EXPECT_EQ(kxtest::DecodeFrame(&strBuffer, &frame), c.bFrame) << c.pszName;
        EXPECT_EQ(frame.items.size(), c.nItems) << c.pszName;
        EXPECT_EQ(strBuffer.size(), c.nLeft) << c.pszName;
    }
}
