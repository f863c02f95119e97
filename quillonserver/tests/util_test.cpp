// Small utilities: enumeration and integer tables, text and escapes, hexadecimal, numbers and bits,
// and IPv4 arithmetic and classification.
#include "enum_table.h"
#include "ipv4.h"
#include "log.h"
#include "module.h"
#include "obj.h"
#include "util.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

namespace
{
uint32_t ip(const char* text)
{
    unsigned a, b, c, d;
    sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return ipv4_make(a, b, c, d);
}

// Copies the result by length rather than as a C string, so a NUL produced by \0 survives; the
// buffer is disposed only after that copy.
std::string unescaped(const char* text)
{
    strbuf buf;
    strbuf_init(&buf);
    strbuf_append_unescaped_string(&buf, text);
    std::string out(strbuf_text(&buf), strbuf_length(&buf));
    strbuf_dispose(&buf);
    return out;
}
} // namespace

// Value 2 carries both WARNING and WARN: enum_name returns the earlier one, while lookups match a
// whole name ignoring case, so "warn" finds WARN but the prefix "war", "DEBUGX" and an empty span
// find nothing.
TEST(EnumTable, FirstNameWinsAndLookupsIgnoreCase)
{
    EXPECT_STREQ(enum_name(2, log_level_names), "WARNING");
    EXPECT_STREQ(enum_name(3, log_level_names), "MESSAGE");
    EXPECT_EQ(enum_name(7, log_level_names), nullptr);
    text_span warn = {"warn", 4};
    const enum_entry* row = enum_find_by_span(&warn, log_level_names);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "WARN");
    EXPECT_EQ(row->value, 2);
    text_span war = {"war", 3};
    EXPECT_EQ(enum_find_by_span(&war, log_level_names), nullptr);
    EXPECT_EQ(enum_find_by_name("Debug", log_level_names)->value, 5);
    EXPECT_EQ(enum_find_by_name("DEBUGX", log_level_names), nullptr);
    text_span empty = {"", 0};
    EXPECT_EQ(enum_find_by_span(&empty, log_level_names), nullptr);
}

TEST(IntTable, LookupsAndAbsentEntries)
{
    // The table ends with {-1, 0}; an absent key looks up as 0 and an absent value maps to key -1.
    // Value 9 sits under keys 5 and 7, and key_of returns 5, the first row holding it.
    const int_pair table[] = {{0, 2}, {5, 9}, {7, 9}, {-1, 0}};
    EXPECT_TRUE(int_table_has_key(5, table));
    EXPECT_FALSE(int_table_has_key(6, table));
    EXPECT_TRUE(int_table_has_value(2, table));
    EXPECT_FALSE(int_table_has_value(3, table));
    EXPECT_EQ(int_table_lookup(7, table), 9);
    EXPECT_EQ(int_table_lookup(8, table), 0);
    EXPECT_EQ(int_table_key_of(9, table), 5);
    EXPECT_EQ(int_table_key_of(4, table), -1);
    EXPECT_EQ(int_table_find(0, table), &table[0]);
    EXPECT_EQ(int_table_find(3, table), nullptr);
}

TEST(Text, SpanHelpers)
{
    // The length 11 leaves out the '!', so every helper sees "Quillon_API".
    text_span span = {"Quillon_API!", 11};
    EXPECT_TRUE(span_equals_ignore_case(&span, "quillon_api"));
    EXPECT_FALSE(span_equals_ignore_case(&span, "quillon_ap"));
    EXPECT_FALSE(span_equals_ignore_case(&span, "quillon_apis"));
    // The length decides, not the text behind the pointer.
    text_span empty = {"x", 0};
    EXPECT_TRUE(span_equals_ignore_case(&empty, ""));
    EXPECT_FALSE(span_equals_ignore_case(&empty, "x"));
    // The comparison is case-sensitive and ordered like strcmp with the C string first: a longer
    // string with the same prefix is greater, a shorter one smaller.
    EXPECT_EQ(span_compare("Quillon_API", span.ptr, span.length), 0);
    EXPECT_NE(span_compare("quillon_API", span.ptr, span.length), 0);
    EXPECT_GT(span_compare("Quillon_APIs", span.ptr, span.length), 0);
    EXPECT_LT(span_compare("Quillon", span.ptr, span.length), 0);
    EXPECT_TRUE(span_ends_with(&span, "API"));
    EXPECT_FALSE(span_ends_with(&span, "api"));
    EXPECT_TRUE(string_ends_with("update.hex", ".hex"));
    EXPECT_FALSE(string_ends_with("hex", ".hex"));
    // The copy is NUL-terminated heap memory released with free; the case changes edit it in
    // place.
    char* copy = span_duplicate(&span);
    EXPECT_STREQ(copy, "Quillon_API");
    string_to_upper(copy);
    EXPECT_STREQ(copy, "QUILLON_API");
    string_to_lower(copy);
    EXPECT_STREQ(copy, "quillon_api");
    free(copy);
    // Returns the text after the last '/', or the whole string when there is none.
    EXPECT_STREQ(path_basename("/usr/local/fw/rx.zip"), "rx.zip");
    EXPECT_STREQ(path_basename("rx.zip"), "rx.zip");
    EXPECT_EQ(string_duplicate(nullptr), nullptr);
}

TEST(Text, UnescapeTable)
{
    struct Row
    {
        const char* in;
        std::string out;
    } rows[] = {
        {"a\\x41\\q", "aAq"},
        {"\\r\\n\\t\\\\", "\r\n\t\\"},
        {"x\\0y", std::string("x\0y", 3)},
        {"\\xg1", "g1"},
        {"\\x4g", "g"},
        {"ab\\", "ab"},
        {"ab\\x4", "ab"},
        {"ab\\x", "ab"},
        {"\\x7e\\x7E", "~~"},
    };
    // \x takes two hex digits of either case, unknown escapes such as \q keep the letter, \0 gives
    // a NUL, \x with no hex digit keeps what follows, \x with one digit then a non-hex character
    // drops that digit, and a dangling backslash or unfinished \x at the end adds nothing.
    for (const Row& row : rows)
    {
        EXPECT_EQ(unescaped(row.in), row.out) << row.in;
    }
}

TEST(Hex, ConversionsAndMac)
{
    // Characters that are not hex digits count as 0, so "zZ" below decodes to 0x00.
    EXPECT_EQ(hex_digit_value('b'), 11);
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_EQ(hex_digit_value('z'), 0);
    const uint8_t bytes[] = {0x00, 0x1c, 0xab, 0xff};
    // Eight lowercase digits plus the terminating NUL.
    char text[9];
    bytes_to_hex(text, bytes, 4);
    EXPECT_STREQ(text, "001cabff");
    uint8_t back[3];
    hex_to_bytes(back, "0AzZ7f", 3);
    EXPECT_EQ(back[0], 0x0a);
    EXPECT_EQ(back[1], 0x00);
    EXPECT_EQ(back[2], 0x7f);
    const uint8_t mac[] = {0x00, 0x1c, 0x91, 0xab, 0x0c, 0xef};
    EXPECT_STREQ(mac_to_string(mac), "001C91AB0CEF");
}

TEST(NumbersAndBits, Table)
{
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2, while 7 / 3 = 2.33 gives 2.
    EXPECT_EQ(divide_rounded(5, 2), 3);
    EXPECT_EQ(divide_rounded(-5, 2), -2);
    EXPECT_EQ(divide_rounded(7, 3), 2);
    // The lower bound is inclusive.
    EXPECT_TRUE(value_in_range(5, 5, 6));
    EXPECT_FALSE(value_in_range(-1, 0, 6));
    // flags_all_set needs every mask bit and flags_any_set just one; flags_update sets the mask
    // bits when its second argument is 1 and clears them when it is 0.
    EXPECT_TRUE(flags_all_set(0x07, 0x05));
    EXPECT_FALSE(flags_all_set(0x04, 0x06));
    EXPECT_TRUE(flags_any_set(0x04, 0x06));
    EXPECT_EQ(flags_update(0x01, 1, 0x06), 0x07u);
    EXPECT_EQ(flags_update(0x07, 0, 0x06), 0x01u);
    const uint8_t bits[] = {0x00, 0x81};
    // Bit n is bit n % 8 of byte n / 8, counted from the least significant: 0x81 in byte 1 sets
    // bits 8 and 15, not 9.
    EXPECT_TRUE(bit_is_set(bits, 8));
    EXPECT_TRUE(bit_is_set(bits, 15));
    EXPECT_FALSE(bit_is_set(bits, 9));
    // The results fit (raw - 279706) / 1024 truncated toward zero: 1023 above gives 0, 45 * 1024
    // above gives 45, and 1025 below gives -1 rather than -2.
    EXPECT_EQ(temperature_from_raw(279706), 0);
    EXPECT_EQ(temperature_from_raw(279706 + 1023), 0);
    EXPECT_EQ(temperature_from_raw(279706 + 1024 * 45), 45);
    EXPECT_EQ(temperature_from_raw(279706 - 1025), -1);
    EXPECT_EQ(color_depth_bits(0x15), 10);
    EXPECT_EQ(color_depth_bits(6), 12);
    EXPECT_EQ(color_depth_bits(7), 16);
    EXPECT_EQ(color_depth_bits(4), 8);
    // 0x60 has both bits 5 and 6 set, giving 3; 0x9f has neither.
    EXPECT_EQ(bits_5_6(0x60), 3);
    EXPECT_EQ(bits_5_6(0x9f), 0);
    EXPECT_EQ(bit_2(0x04), 1);
    EXPECT_STREQ(format_u8_static(255), "255");
    EXPECT_STREQ(format_u16_static(65535), "65535");
    EXPECT_STREQ(format_u32_static(4294967295u), "4294967295");
    EXPECT_STREQ(flag_name(2), "TRUE");
    EXPECT_STREQ(flag_name(0), "FALSE");
    void* block = malloc(4);
    free_and_clear(&block);
    EXPECT_EQ(block, nullptr);
}

namespace
{
json_value* answer_with_keyword(const command_set*, connection*, int keyword, const char*)
{
    return json_new_int(keyword);
}
} // namespace

TEST(SmallHelpers, StaticRecordInitMakesAStaticCommandSet)
{
    static const enum_entry words[] = {{7, "PING"}, {0, ""}};
    command_set set;
    // Pre-filling with 0xa5 shows the init writes the class, keyword table and handler itself
    // instead of relying on zeroed memory.
    memset(&set, 0xa5, sizeof set);
    static_record_init(&set, words, answer_with_keyword);
    EXPECT_TRUE(obj_is_static(&set));
    EXPECT_EQ(&command_set_class, set.header.cls);
    EXPECT_EQ(words, set.keywords);
    // References are not counted on a static object.
    obj_ref(&set);
    obj_unref(&set);
    EXPECT_TRUE(obj_is_static(&set));
    // The stored handler answers with the keyword it is passed, as an integer JSON value that is
    // released afterwards.
    json_value* answer = set.handler(&set, nullptr, 7, "");
    EXPECT_EQ(7, answer->a.i);
    json_unref(answer);
}

TEST(Mdio, PackUnpackFormat)
{
    // Fields are PHY then register, and the PHY sits in bits 16 and up: {3, 0x1f} packs to
    // 0x3001f, 0x1fabcd unpacks to PHY 0x1f and register 0xabcd, and the text is the PHY in
    // decimal, a dot, then the register in lowercase hex.
    mdio_address a = {3, 0x1f};
    EXPECT_EQ(mdio_address_pack(&a), 0x3001fu);
    mdio_address b;
    mdio_address_unpack(&b, 0x1fabcdu);
    EXPECT_EQ(b.phy, 0x1fu);
    EXPECT_EQ(b.reg, 0xabcd);
    char text[16];
    mdio_address_format(text, &b);
    EXPECT_STREQ(text, "31.abcd");
}

TEST(Ipv4, ReservedNamesInOrder)
{
    struct Row
    {
        const char* address;
        const char* reason;
    } rows[] = {
        {"127.0.0.1", "loopback address - RFC 5735 section 3"},
        {"127.255.1.1", "loopback address - RFC 5735 section 3"},
        {"0.1.2.3", "0.x.x.x - RFC 1122 section 3.2.1.3(b)"},
        {"224.0.0.251", "Local Network Control Block - RFC 5771 section 4"},
        {"224.0.1.1", "Internetwork Network Control Block - RFC 5771 section 5"},
        {"224.0.2.0", nullptr},
        {"239.255.255.255", nullptr},
        {"192.168.1.20", nullptr},
    };
    for (const Row& row : rows)
    {
        const char* reason = ipv4_reserved_name(ip(row.address));
        if (row.reason == nullptr)
        {
            EXPECT_EQ(reason, nullptr) << row.address;
        }
        else
        {
            EXPECT_STREQ(reason, row.reason) << row.address;
        }
    }
}

TEST(Ipv4, Classification)
{
    EXPECT_TRUE(ipv4_is_multicast(ip("224.0.0.0")));
    EXPECT_TRUE(ipv4_is_multicast(ip("239.255.255.255")));
    EXPECT_FALSE(ipv4_is_multicast(ip("240.0.0.0")));
    EXPECT_FALSE(ipv4_is_multicast(ip("223.255.255.255")));
    EXPECT_TRUE(ipv4_is_loopback(ip("127.0.0.1")));
    EXPECT_TRUE(ipv4_is_zero_network(ip("0.0.0.0")));
    EXPECT_TRUE(ipv4_is_local_control_block(ip("224.0.0.7")));
    EXPECT_FALSE(ipv4_is_local_control_block(ip("224.0.1.7")));
    EXPECT_TRUE(ipv4_is_internetwork_control_block(ip("224.0.1.7")));
    // True when every host bit under the mask is one: 255 is, 254 is not.
    EXPECT_TRUE(ipv4_is_subnet_broadcast(ip("192.168.1.255"), ip("255.255.255.0")));
    EXPECT_FALSE(ipv4_is_subnet_broadcast(ip("192.168.1.254"), ip("255.255.255.0")));
    EXPECT_EQ(IPV4_LOOPBACK, ip("127.0.0.1"));
}

TEST(Ipv4, NetmaskTable)
{
    const char* valid[] = {"255.255.255.0", "240.0.0.0", "255.255.255.254", "255.255.0.0"};
    const char* invalid[] = {"255.255.255.255", "255.0.255.0", "128.0.0.0", "224.0.0.0", "0.0.0.0"};
    for (const char* mask : valid)
    {
        EXPECT_TRUE(ipv4_is_valid_netmask(ip(mask))) << mask;
    }
    for (const char* mask : invalid)
    {
        EXPECT_FALSE(ipv4_is_valid_netmask(ip(mask))) << mask;
    }
}

TEST(Ipv4, ArithmeticAndText)
{
    char text[16];
    EXPECT_STREQ(ipv4_to_string(text, ipv4_add(ip("10.0.0.255"), 1)), "10.0.1.0");
    EXPECT_STREQ(ipv4_to_string(text, ipv4_add(ip("10.0.1.0"), -1)), "10.0.0.255");
    // One step in the third octet is 256 addresses.
    EXPECT_EQ(ipv4_distance(ip("239.1.0.0"), ip("239.1.1.0")), 256);
    EXPECT_TRUE(ipv4_less(ip("10.0.0.255"), ip("10.0.1.0")));
    EXPECT_FALSE(ipv4_less(ip("10.0.1.0"), ip("10.0.0.255")));
    EXPECT_TRUE(ipv4_in_range(ip("224.1.2.0"), ip("224.1.1.1"), ip("224.1.3.255")));
    EXPECT_FALSE(ipv4_in_range(ip("224.1.4.0"), ip("224.1.1.1"), ip("224.1.3.255")));
    EXPECT_STREQ(ipv4_to_string(text, ip("255.255.255.255")), "255.255.255.255");
}
