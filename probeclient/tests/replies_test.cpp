// The reply cutter: replies ended by "\r\n\r\n", line ends after a reply end skipped, replies split over
// reads or joined in one, and a full buffer without a reply end.
#include "probeclient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> Replies(CProbeClient& io_client)
{
    std::vector<std::string> vec;
    std::string str;
    while (io_client.PopReply(str))
        vec.push_back(str);
    return vec;
}

void Feed(CProbeClient& io_client, const std::string& i_str)
{
    io_client.FeedForTest(i_str.data(), static_cast<UInt32>(i_str.size()));
}
} // namespace

TEST(ReplyCutter, CutsRepliesOutOfTheReadBuffer)
{
    struct Case
    {
        std::vector<std::string> reads;
        std::vector<std::string> replies;
        UInt32 u32Left; // bytes held afterwards
    };
    const Case cases[] = {
        {{"ok\r\n\r\n"}, {"ok"}, 0},
        {{"a\r\n\r\n\r\nb\r\n\r\n"}, {"a", "b"}, 0},
        {{"\r\n\r\n"}, {}, 0}, // a reply end at offset 0 is no reply
        {{"\r\n\r\nx\r\n\r\n"}, {"x"}, 0},
        {{"ok\r\n\r\npart"}, {"ok"}, 4},                     // the leftover waits for its end
        {{"o", "k\r", "\n\r", "\n"}, {"ok"}, 0},             // split over reads
        {{"a\r\n\r\n", "\r\n", "b\r\n\r\n"}, {"a", "b"}, 0}, // line ends in a later read
        {{"x\r\ny\r\n\r\n"}, {"x\r\ny"}, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SCOPED_TRACE(i);
        CProbeClient client;
        for (const std::string& str : cases[i].reads)
            Feed(client, str);
        EXPECT_EQ(Replies(client), cases[i].replies);
        EXPECT_EQ(client.BytesHeld(), cases[i].u32Left);
    }
}

TEST(ReplyCutter, NulInsideAReplyHidesNoReplyEnd)
{
    CProbeClient client;
    Feed(client, std::string("a\0b\r\n\r\nc\r\n\r\n", 12));
    EXPECT_EQ(Replies(client), (std::vector<std::string>{std::string("a\0b", 3), "c"}));
}

TEST(ReplyCutter, FullBufferWithoutReplyEndIsEmptied)
{
    CProbeClient client;
    std::string strBig(CProbeClient::kReadBufSize, 'x');
    Feed(client, strBig);
    EXPECT_EQ(client.BytesHeld(), CProbeClient::kReadBufSize);
    Feed(client, "after\r\n\r\n");
    EXPECT_EQ(Replies(client), (std::vector<std::string>{"after"}));
    EXPECT_EQ(client.BytesHeld(), 0u);
}
