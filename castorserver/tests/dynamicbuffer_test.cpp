// Client buffers of the API server: growth by doubling, the 2 MiB limit, consuming bytes from
// the front, and swapping contents.
#include "castorserver.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(DynamicBuffer, GrowsByDoublingUpToTwoMiB)
{
    // Starts with a capacity of 0x20000.
    CDynamicBuffer objBuf(0x20000, "TestBuf");
    std::string strBlock(0x20000, 'a');
    // Filling the capacity exactly does not grow it. The next single byte doubles it to 0x40000,
    // and the earlier bytes keep their places.
    ASSERT_TRUE(objBuf.Append(strBlock.data(), UInt32(strBlock.size())));
    EXPECT_EQ(0x20000u, objBuf.GetCapacity());
    ASSERT_TRUE(objBuf.Append("b", 1));
    EXPECT_EQ(0x40000u, objBuf.GetCapacity());
    EXPECT_EQ(0x20001u, objBuf.GetLength());
    EXPECT_EQ('a', objBuf.GetBuffer()[0x1FFFF]);
    EXPECT_EQ('b', objBuf.GetBuffer()[0x20000]);
    // One append past several doublings lands on the first power that holds it.
    std::string strBig(0x50000, 'c');
    // The length becomes 0x20001 + 0x50000 = 0x70001. That is over 0x40000, so the capacity
    // doubles once more to 0x80000.
    ASSERT_TRUE(objBuf.Append(strBig.data(), UInt32(strBig.size())));
    EXPECT_EQ(0x80000u, objBuf.GetCapacity());
    // Filling to exactly 0x200000 bytes is allowed and makes the capacity 0x200000.
    std::string strRest(0x200000 - objBuf.GetLength(), 'd');
    ASSERT_TRUE(objBuf.Append(strRest.data(), UInt32(strRest.size())));
    EXPECT_EQ(0x200000u, objBuf.GetCapacity());
    EXPECT_EQ('c', objBuf.GetBuffer()[0x20001]);
    EXPECT_EQ('d', objBuf.GetBuffer()[0x1FFFFF]);
}

TEST(DynamicBuffer, RefusesContentBeyondTwoMiB)
{
    CDynamicBuffer objBuf(0x20000, "TestBuf");
    std::string strBlock(0x200000 - 1, 'x');
    ASSERT_TRUE(objBuf.Append(strBlock.data(), UInt32(strBlock.size())));
    // 0x1FFFFF + 2 would pass 0x200000, so the whole append is refused and the length stays; one
    // byte still fits.
    EXPECT_FALSE(objBuf.Append("yz", 2));
    EXPECT_EQ(0x1FFFFFu, objBuf.GetLength());
    EXPECT_TRUE(objBuf.Append("y", 1));
    EXPECT_EQ(0u, objBuf.GetFree());
    EXPECT_FALSE(objBuf.Append("z", 1));
}

TEST(DynamicBuffer, ConsumeKeepsTheRestAtTheFront)
{
    CDynamicBuffer objBuf(0x20000, "TestBuf");
    objBuf.Append("abcdef", 6);
    // The remaining bytes move to the front of the buffer.
    objBuf.Consume(2);
    EXPECT_EQ("cdef", std::string(objBuf.GetBuffer(), objBuf.GetLength()));
    objBuf.Consume(4);
    EXPECT_EQ(0u, objBuf.GetLength());
    objBuf.Append("gh", 2);
    // Consuming more than the length just empties the buffer, and the capacity never shrinks.
    objBuf.Consume(9);
    EXPECT_EQ(0u, objBuf.GetLength());
    EXPECT_EQ(0x20000u, objBuf.GetCapacity());
}
TEST(DynamicBuffer, SwapExchangesBytesCapacityAndLength)
{
    CDynamicBuffer objA(0x20000, "A");
    CDynamicBuffer objB(0x20000, "B");
    std::string strBig(0x30000, 'a');
    objA.Append(strBig.data(), UInt32(strBig.size()));
    objB.Append("xyz", 3);
    // The capacity moves with the bytes: A's 0x30000 bytes had grown it to 0x40000, which B now
    // holds.
    objA.Swap(objB);
    EXPECT_EQ("xyz", std::string(objA.GetBuffer(), objA.GetLength()));
    EXPECT_EQ(0x20000u, objA.GetCapacity());
    EXPECT_EQ(strBig, std::string(objB.GetBuffer(), objB.GetLength()));
    EXPECT_EQ(0x40000u, objB.GetCapacity());
}
} // namespace
