// The select() event set, driven by the test in place of an event thread: hand-out order, one-shot
// watches, removal between select() and hand-out, deferred closes, and refused descriptors.
#include "KXIHev.h"
#include "OS.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace
{
// A bound UDP descriptor on 127.0.0.1; with i_bReadable a datagram waits on it.
int UdpFd(bool i_bReadable)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&addr, sizeof(addr));
    if (i_bReadable)
    {
        socklen_t len = sizeof(addr);
        getsockname(fd, (sockaddr*)&addr, &len);
        int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(sender, "x", 1, 0, (sockaddr*)&addr, sizeof(addr));
        close(sender);
    }
    return fd;
}

KXIHEventReq Req(int i_s32Fd, UInt32 i_u32Id)
{
    KXIHEventReq stReq{};
    stReq.s32Type = 1;
    stReq.s32Handle = i_s32Fd;
    stReq.u32Data = i_u32Id;
    return stReq;
}

bool IsOpen(int i_s32Fd)
{
    return fcntl(i_s32Fd, F_GETFD) != -1;
}

struct HandOut
{
    int s32Fd;
    UInt32 u32Id;
    int s32Bits;
};

// One hand-out; the first call after a fresh select() answers EINTR first.
template <SInt32 N> HandOut Next()
{
    KXIHEventReq stReq{};
    int err = KXIHev<N>::WaitEvent(&stReq);
    if (err == EINTR)
    {
        err = KXIHev<N>::WaitEvent(&stReq);
    }
    EXPECT_EQ(0, err);
    EXPECT_EQ(1, stReq.s32Type);
    return {stReq.s32Handle, stReq.u32Data, stReq.s32EventBits};
}
} // namespace

TEST(KXIHev, HandsOutReadableAscendingThenWritableAndDropsRemovedOnes)
{
    KXIHev<41>::StartEvents();
    int a = UdpFd(true);  // readable
    int b = UdpFd(true);  // readable and writable
    int c = UdpFd(false); // writable
    int d = UdpFd(true);  // readable, removed before its turn
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    ASSERT_LT(c, d);
    KXIHEventReq ra = Req(a, 101), rb = Req(b, 102), rc = Req(c, 103), rd = Req(d, 104);
    ASSERT_EQ(0, KXIHev<41>::ModifyWatch(&ra, 1));
    ASSERT_EQ(0, KXIHev<41>::ModifyWatch(&rb, 3));
    ASSERT_EQ(0, KXIHev<41>::ModifyWatch(&rc, 2));
    ASSERT_EQ(0, KXIHev<41>::ModifyWatch(&rd, 1));

    HandOut first = Next<41>();
    EXPECT_EQ(a, first.s32Fd);
    EXPECT_EQ(101u, first.u32Id);
    EXPECT_EQ(1, first.s32Bits);

    // Found by select() but removed before handed out: no event; closed only after the next select().
    ASSERT_EQ(0, KXIHev<41>::RemoveWatch(d));
    EXPECT_EQ(0u, KXIHev<41>::GetId(d));
    EXPECT_TRUE(IsOpen(d));

    std::vector<std::vector<int>> expected = {{b, 102, 1}, {b, 102, 2}, {c, 103, 2}};
    for (const auto& want : expected)
    {
        HandOut got = Next<41>();
        EXPECT_EQ(want[0], got.s32Fd);
        EXPECT_EQ((UInt32)want[1], got.u32Id);
        EXPECT_EQ(want[2], got.s32Bits);
    }
    EXPECT_TRUE(IsOpen(d));

    // a gave its event: nothing more from it until it is watched again (its datagram still waits).
    ASSERT_EQ(0, KXIHev<41>::ModifyWatch(&ra, 1));
    HandOut again = Next<41>();
    EXPECT_EQ(a, again.s32Fd);
    EXPECT_EQ(1, again.s32Bits);
    EXPECT_FALSE(IsOpen(d)); // the event loop closed it after select() returned

    KXIHev<41>::RemoveWatch(a);
    KXIHev<41>::RemoveWatch(b);
    KXIHev<41>::RemoveWatch(c);
}

TEST(KXIHev, DescriptorsSelectCannotWatchAreRefused)
{
    KXIHev<42>::StartEvents();
    KXIHEventReq stHigh = Req(FD_SETSIZE, 7);
    KXIHEventReq stNegative = Req(-1, 8);
    EXPECT_EQ(EMFILE, KXIHev<42>::ModifyWatch(&stHigh, 1));
    EXPECT_EQ(EMFILE, KXIHev<42>::ModifyWatch(&stNegative, 1));
    EXPECT_EQ(EMFILE, KXIHev<42>::RemoveWatch(FD_SETSIZE + 100));
}

// A thread that re-arms its watch again and again before select() runs (the event thread itself
// re-arms from its handlers) is never held up by a full wake-up pipe.
TEST(KXIHev, WakeUpsBeyondThePipesCapacityNeverBlock)
{
    KXIHev<43>::StartEvents();
    int a = UdpFd(true);
    KXIHEventReq ra = Req(a, 201);
    SInt64 s64Start = OS::Milliseconds();
    for (int i = 0; i < 70000; ++i) // a pipe holds 65536 bytes
    {
        ASSERT_EQ(0, KXIHev<43>::ModifyWatch(&ra, 1));
    }
    EXPECT_LT(OS::Milliseconds() - s64Start, 5000);

    HandOut got = Next<43>();
    EXPECT_EQ(a, got.s32Fd);
    EXPECT_EQ(201u, got.u32Id);
    KXIHev<43>::RemoveWatch(a);
}
