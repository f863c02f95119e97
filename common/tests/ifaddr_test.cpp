// Interface address look-up by name prefix.
#include "ifaddr.h"

#include <gtest/gtest.h>

#include <cstring>

// Looks up interface addresses by name prefix: "lo" and its prefix "l" both resolve to loopback,
// 0x7F000001 as a number, and an unknown name still reports success but yields zero.
TEST(IfAddr, LoopbackByNameAndPrefix)
{
    char szAddr[16];
    // Pre-filling with 'x' shows the call writes a whole terminated string.
    memset(szAddr, 'x', sizeof(szAddr));
    EXPECT_TRUE(GetIfAddrStr("lo", szAddr));
    EXPECT_STREQ(szAddr, "127.0.0.1");
    UInt32 u32Addr = 1;
    EXPECT_TRUE(GetIfAddr("l", &u32Addr));
    EXPECT_EQ(u32Addr, 0x7F000001u);
    EXPECT_EQ(GetIfAddr("lo"), 0x7F000001u);
}

TEST(IfAddr, UnknownInterfaceGivesZero)
{
    char szAddr[16];
    EXPECT_TRUE(GetIfAddrStr("nosuchif9", szAddr));
    EXPECT_STREQ(szAddr, "0.0.0.0");
    UInt32 u32Addr = 1;
    EXPECT_TRUE(GetIfAddr("nosuchif9", &u32Addr));
    EXPECT_EQ(u32Addr, 0u);
    EXPECT_EQ(GetIfAddr("nosuchif9"), 0u);
}
