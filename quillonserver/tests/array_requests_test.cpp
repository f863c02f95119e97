// Pairing of "array" replies with the array packet they answer.
#include "device_fixtures.h"

#include "array_requests.h"

namespace
{
// The payload is 16 bytes: the operation as little-endian 32 bits at 0, the selector at 4, and
// zeros after.
packet* ArrayPacket(uint32_t operation, uint32_t selector, int type = PACKET_ARRAY)
{
    Bytes payload(16, 0);
    put_le32(payload.data(), operation);
    put_le32(payload.data() + 4, selector);
    return Received(Packet(type, payload));
}

TEST(ArrayReplies, OperationAndSelectorMustFit)
{
    // Every row sends selector 5. A match needs an ARRAY answer, the same selector and a fitting
    // operation pair: sent 2, 6, 7, 9 or 10 answered by 8, and sent 1 answered by 3. Sent 4
    // answered by 8 and sent 1 answered by 8 do not match.
    const struct
    {
        uint32_t sent_operation, answer_operation, answer_selector;
        int answer_type;
        bool matches;
    } rows[] = {
        {2, 8, 5, PACKET_ARRAY, true},  {2, 3, 5, PACKET_ARRAY, false}, {2, 8, 6, PACKET_ARRAY, false},
        {2, 8, 5, PACKET_TEST, false},  {6, 8, 5, PACKET_ARRAY, true},  {7, 8, 5, PACKET_ARRAY, true},
        {9, 8, 5, PACKET_ARRAY, true},  {10, 8, 5, PACKET_ARRAY, true}, {1, 3, 5, PACKET_ARRAY, true},
        {1, 8, 5, PACKET_ARRAY, false}, {4, 8, 5, PACKET_ARRAY, false},
    };
    for (const auto& row : rows)
    {
        packet* sent = ArrayPacket(row.sent_operation, 5);
        packet* answer = ArrayPacket(row.answer_operation, row.answer_selector, row.answer_type);
        EXPECT_EQ(row.matches, (bool)array_reply_matches(sent, row.answer_type, answer))
            << row.sent_operation << " " << row.answer_operation << " " << row.answer_selector;
        packet_unref(sent);
        packet_unref(answer);
    }
    // Table index i maps to selectors[i]: for example, table 4 gives selector 3 and table 8 gives
    // 0.
    const int selectors[] = {1, 2, 5, 6, 3, 4, 7, 8, 0};
    for (int table = 0; table < 9; table++)
    {
        EXPECT_EQ((uint32_t)selectors[table], array_selector_of_table(table));
    }
}
} // namespace
