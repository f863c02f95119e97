// Register, flash and MDIO access: the argument checks with their texts, which device answers are
// taken as the answer, and the result entries built from them.
#include "device_fixtures.h"

#include "register_access.h"
#include "written.h"

namespace
{
// A register packet as the device protocol lays it out, with data bytes after byte 22 (requests) or
// after the 16 answer bytes at 22-37 (answers).
Bytes Register(int type, uint32_t op, uint32_t start, uint32_t end, const Bytes& data = {},
               bool answer = false)
{
    Bytes b = Header(type);
    // The fixed request part is 22 bytes: the header, then the operation at 10, the start at 14
    // and the end at 18, all little-endian.
    b.resize(22, 0);
    put_le32(&b[10], op);
    put_le32(&b[14], start);
    put_le32(&b[18], end);
    if (answer)
    {
        // Answers carry 16 more bytes at 22-37, beginning with the device ID kTxId, before any
        // data.
        b.resize(38, 0);
        memcpy(&b[22], kTxId, 6);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Wraps both byte strings as received packets and asks register_reply_matches whether the answer
// belongs to the request, passing the answer's type from bytes 8-9. Both packets are released
// before the result is returned.
bool Matches(const Bytes& request, const Bytes& answer)
{
    packet* q = Received(request);
    packet* a = Received(answer);
    bool result = register_reply_matches(q, le16(&answer[8]), a) != 0;
    packet_unref(q);
    packet_unref(a);
    return result;
}

// Builds the exact JSON of an ILLEGAL_ARGUMENT error with a null request ID and result, as the
// argument checks return it.
std::string Error(const std::string& message)
{
    return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
           "ARGUMENT\","
           "\"message\":\"" +
           message + "\"}}";
}
} // namespace

// A read answer (operation 3) is taken only with the request's type, start and end and all end -
// start + 1 data bytes, which is 8 for 0x100-0x107. An acknowledge (operation 8) is taken for
// writes, erases and masked writes whatever end it gives, but not for a read. An MDIO read needs
// its 4-byte word. Requests of operation 3 or 8 match nothing.
TEST(RegisterAccess, AnswersAreMatchedByTypeStartEndOperationAndLength)
{
    const Bytes read = Register(5, 1, 0x100, 0x107);
    const Bytes write = Register(8, 2, 0x200, 0x2ff, Bytes(256, 0xaa));
    struct Case
    {
        const char* what;
        Bytes request;
        Bytes answer;
        bool matches;
    } cases[] = {
        {"read answer", read, Register(5, 3, 0x100, 0x107, Bytes(8, 1), true), true},
        {"read answer of another type", read, Register(6, 3, 0x100, 0x107, Bytes(8, 1), true), false},
        {"read answer of another start", read, Register(5, 3, 0x104, 0x107, Bytes(8, 1), true), false},
        {"read answer of another end", read, Register(5, 3, 0x100, 0x10b, Bytes(12, 1), true), false},
        {"read answer without all its data", read, Register(5, 3, 0x100, 0x107, Bytes(7, 1), true), false},
        {"acknowledge of a read", read, Register(5, 8, 0x100, 0x107, {}, true), false},
        {"acknowledge of a write", write, Register(8, 8, 0x200, 0x2ff, {}, true), true},
        {"acknowledge with another end", write, Register(8, 8, 0x200, 0, {}, true), true},
        {"read answer to a write", write, Register(8, 3, 0x200, 0x2ff, Bytes(256, 0), true), false},
        {"acknowledge of an erase", Register(8, 9, 0x1000, 0x1000), Register(8, 8, 0x1000, 0x1000, {}, true),
         true},
        {"acknowledge of a masked write", Register(6, 10, 0x100, 0x103, Bytes(8, 0)),
         Register(6, 8, 0x100, 0x103, {}, true), true},
        {"MDIO read answer", Register(25, 1, 0x10010, 0), Register(25, 3, 0x10010, 0, Bytes(4, 0), true),
         true},
        {"MDIO read answer without its word", Register(25, 1, 0x10010, 0),
         Register(25, 3, 0x10010, 0, {}, true), false},
        {"request of operation 3", Register(5, 3, 0x100, 0x103),
         Register(5, 3, 0x100, 0x103, Bytes(4, 0), true), false},
        {"request of operation 8", Register(5, 8, 0x100, 0x103), Register(5, 8, 0x100, 0x103, {}, true),
         false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.matches, Matches(c.request, c.answer)) << c.what;
    }
}

TEST(RegisterAccess, ArgumentChecksInOrder)
{
    // The arguments are address, length and alignment. Alignment is checked before the 1 kB limit:
    // 0x102 with 1028 bytes reports alignment. Exactly 1024 bytes pass, also with 256-byte
    // alignment, where 0x400 passes and 0x500 does not.
    const std::pair<json_value*, std::string> cases[] = {
        {register_range_check(0x100, 1024, 4), "NULL"},
        {register_range_check(0x100, 1028, 4), Error("Cannot read or write more than 1kB at a time")},
        {register_range_check(0x102, 1028, 4), Error("Address must be aligned on a 4-byte boundary")},
        {register_range_check(0x100, 6, 4), Error("Length must be a multiple of 4 bytes")},
        {register_range_check(0x100, 0x300, 256), "NULL"},
        {register_range_check(0x180, 0x300, 256), Error("Address must be aligned on a 256-byte boundary")},
        {register_range_check(0x100, 0x400, 256), "NULL"},
        {register_range_check(0x100, 0x500, 256), Error("Cannot read or write more than 1kB at a time")},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.second, Text(c.first));
    }
}

// Each accepted erase type sets the operation: type 1 needs 16 MiB alignment and gives 7, type 2
// needs 4096 and gives 9, and type 3 needs 65536 and gives 6. Type 4 is rejected.
TEST(RegisterAccess, FlashEraseTypesAndAlignment)
{
    struct Case
    {
        int type;
        uint32_t address;
        std::string answer;
        uint32_t operation;
    } cases[] = {
        {1, 0x1000000, "NULL", 7},
        {1, 0x10000, Error("Address must be aligned on a 16777216-byte boundary"), 0},
        {2, 0x11000, "NULL", 9},
        {2, 0x11800, Error("Address must be aligned on a 4096-byte boundary"), 0},
        {3, 0x10000, "NULL", 6},
        {3, 0x11000, Error("Address must be aligned on a 65536-byte boundary"), 0},
        {4, 0, Error("Invalid flash erase command type"), 0},
    };
    for (const Case& c : cases)
    {
        uint32_t operation = 0;
        EXPECT_EQ(c.answer, Text(flash_erase_check(c.type, c.address, &operation))) << c.type;
        // The operation is compared only for accepted cases, the only ones with a nonzero expected
        // value.
        if (c.operation != 0)
        {
            EXPECT_EQ(c.operation, operation);
        }
    }
}

// Read words print as little-endian 32-bit values (78 56 34 12 → "12345678"), and flash data
// prints as the bytes in order. MDIO addresses print as the upper 16 bits, a dot and four hex
// digits of the lower (0x1001f → "1.001f"), and only the first word becomes an MDIO value.
TEST(RegisterAccess, ResultEntries)
{
    device_info info{};
    Bytes hello = Hello(kTxId, 0x03);
    // The device information starts from a hello of kTxId, whose payload begins after the 10-byte
    // header.
    device_info_init(&info, hello.data(), hello.data() + 10);
    Bytes words = {0x78, 0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x89};
    struct Case
    {
        int kind;
        Bytes request;
        Bytes answer;
        std::string entry;
    } cases[] = {
        {REGISTER_ENTRY_VALUES, Register(5, 1, 0x100, 0x107), Register(5, 3, 0x100, 0x107, words, true),
         "{\"device_id\":\"0a1b2c3d4e5f\",\"address\":\"00000100\",\"values\":[\"12345678\",\"89abcdef\"]}"},
        {REGISTER_ENTRY_ADDRESS, Register(5, 2, 0x100, 0x103, Bytes(4, 0)),
         Register(5, 8, 0x100, 0, {}, true), "{\"device_id\":\"0a1b2c3d4e5f\",\"address\":\"00000100\"}"},
        {REGISTER_ENTRY_FLASH_DATA, Register(8, 1, 0x200, 0x207), Register(8, 3, 0x200, 0x207, words, true),
         "{\"device_id\":\"0a1b2c3d4e5f\",\"address\":\"00000200\",\"data\":\"78563412efcdab89\"}"},
        {REGISTER_ENTRY_MDIO_VALUE, Register(25, 1, 0x1001f, 0), Register(25, 3, 0x1001f, 0, words, true),
         "{\"device_id\":\"0a1b2c3d4e5f\",\"address\":\"1.001f\",\"value\":\"12345678\"}"},
        {REGISTER_ENTRY_MDIO_ADDRESS, Register(25, 2, (1u << 16) | 0x10, 0, {0x34, 0x12, 0, 0}),
         Register(25, 8, 0x10010, 0, {}, true), "{\"device_id\":\"0a1b2c3d4e5f\",\"address\":\"1.0010\"}"},
    };
    for (const Case& c : cases)
    {
        packet* q = Received(c.request);
        packet* a = Received(c.answer);
        EXPECT_EQ(c.entry, Text(register_result_entry(&info, c.kind, q, a)));
        packet_unref(q);
        packet_unref(a);
    }
    device_info_dispose(&info);
}
