// Command tokenizer: every reader's accepted and refused arguments; a refusal leaves the cursor where
// it was, an acceptance moves it past the argument (and, for separator readers, the blanks after it).
#include "ipv4.h"
#include "parse.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace
{
using Reader = std::function<bool(parse_cursor*, std::string*)>;

// Copies exactly length bytes; the span need not end in NUL.
std::string span_text(const text_span& span)
{
    return std::string(span.ptr, (size_t)span.length);
}

// Two lowercase hex digits per byte, so "0aFf10" decoded reads back as "0aff10".
std::string hex_of(const uint8_t* bytes, int count)
{
    std::string out;
    char two[3];
    for (int i = 0; i < count; i++)
    {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// A single device prints as "device"; any group prints as its number.
std::string target_text(const device_target& t)
{
    return t.group == DEVICE_ONE ? "device" : std::to_string(t.group);
}

// Adapters that format a reader's value as text, so that one table covers every reader.
template <typename T> Reader number(std::function<bool(parse_cursor*, T*)> parse)
{
    return [parse](parse_cursor* c, std::string* v)
    {
        T x;
        // The comma expression sets *v and yields true only after the reader accepts, so a refusal
        // leaves the value untouched.
        return parse(c, &x) && (*v = std::to_string(x), true);
    };
}

Reader span(std::function<bool(parse_cursor*, text_span*)> parse)
{
    return [parse](parse_cursor* c, std::string* v)
    {
        text_span s;
        return parse(c, &s) && (*v = span_text(s), true);
    };
}

// Byte blocks as hex; with first_word, the first 4 bytes as one host-order word.
Reader bytes(std::function<bool(parse_cursor*, uint8_t**, text_span*)> parse, bool first_word = false)
{
    // The reader allocates the byte block and the adapter frees it. s.length counts decoded bytes:
    // "0aFf10" gives 3.
    return [parse, first_word](parse_cursor* c, std::string* v)
    {
        uint8_t* b = nullptr;
        text_span s;
        if (!parse(c, &b, &s))
            return false;
        // The first 4 bytes are read as one host-order word and printed as 8 hex digits, so the
        // byte order chosen by parse_hex_words shows in the text.
        if (first_word)
        {
            uint32_t w;
            memcpy(&w, b, 4);
            char text[12];
            snprintf(text, sizeof text, "%08x", w);
            *v = text;
        }
        else
        {
            *v = hex_of(b, s.length);
        }
        // Freed only after a successful read; on refusal no block is handed out.
        free(b);
        return true;
    };
}

// Formats the two numbers joined by sep, such as "3,4" or "1:7".
Reader two(std::function<bool(parse_cursor*, int*, int*)> parse, const char* sep)
{
    return [parse, sep](parse_cursor* c, std::string* v)
    {
        int a, b;
        return parse(c, &a, &b) && (*v = std::to_string(a) + sep + std::to_string(b), true);
    };
}

Reader device(std::function<bool(parse_cursor*, device_target*)> parse)
{
    return [parse](parse_cursor* c, std::string* v)
    {
        device_target t;
        return parse(c, &t) && (*v = target_text(t), true);
    };
}

// Formats as target:type:index, such as "2:1:0" for ALL:HDMI.
Reader device_stream(std::function<bool(parse_cursor*, device_target*, int*, int*)> parse)
{
    return [parse](parse_cursor* c, std::string* v)
    {
        device_target d;
        int t, i;
        return parse(c, &d, &t, &i) &&
               (*v = target_text(d) + ":" + std::to_string(t) + ":" + std::to_string(i), true);
    };
}

// The table is built once on first use and maps each case's reader name to an adapter with fixed
// extra arguments.
const std::map<std::string, Reader>& readers()
{
    using C = parse_cursor*;
    // The entries for parse_stream, parse_device and parse_device_stream differ only in their flag
    // arguments. The cases show their effects: parse_stream with 0 accepts a missing index and
    // reports 7, while with 1 it needs the index. parse_device with 1 accepts ALL_TX, while with 5
    // it refuses it.
    static const std::map<std::string, Reader> table = {
        {"word", span(parse_word)},
        {"keyword", span(parse_keyword)},
        {"enum_word", number<int>([](C c, int* x) { return parse_enum_word(c, stream_type_names, x); })},
        {"enum", number<int>([](C c, int* x) { return parse_enum(c, byte_order_names, x); })},
        {"literal",
         [](C c, std::string* v)
         {
             *v = "yes";
             // The value is set before parsing but is checked only when the literal is accepted.
             return parse_literal(c, "human");
         }},
        {"bool", number<int>(parse_bool)},
        {"printable", span(parse_printable)},
        {"path", span(parse_path)},
        {"number16", number<uint32_t>([](C c, uint32_t* x) { return parse_number(c, 16, x); })},
        {"number2", number<uint32_t>([](C c, uint32_t* x) { return parse_number(c, 2, x); })},
        {"number8", number<uint32_t>([](C c, uint32_t* x) { return parse_number(c, 8, x); })},
        {"nonneg", number<int>(parse_nonneg)},
        {"signed", number<int>(parse_signed)},
        {"uint", number<int>(parse_uint)},
        {"int", number<int>(parse_int)},
        {"u32", number<uint32_t>(parse_u32)},
        {"pair", two(parse_pair, ",")},
        {"range4",
         [](C c, std::string* v)
         {
             uint32_t a, b;
             // A single value with width 4 gives the range value to value + 4: 0x100 gives
             // 256,260. "16:32" gives its two ends.
             return parse_range(c, 4, &a, &b) && (*v = std::to_string(a) + "," + std::to_string(b), true);
         }},
        {"fixed2", number<int>([](C c, int* x) { return parse_fixed(c, 2, x); })},
        {"fixed_arg6", number<int>([](C c, int* x) { return parse_fixed_arg(c, 6, x); })},
        {"frame_rate", number<int>(parse_frame_rate)},
        {"mdio",
         [](C c, std::string* v)
         {
             mdio_address m;
             char text[16];
             // The address is printed back through the library formatter, so the cases check that
             // parsing and printing agree.
             return parse_mdio_address(c, &m) && (mdio_address_format(text, &m), *v = text, true);
         }},
        {"ipv4",
         [](C c, std::string* v)
         {
             uint32_t a;
             char text[16];
             // The address is printed in dotted decimal, so "0x7f.0.0.1" reads back as 127.0.0.1.
             return parse_ipv4(c, &a) && (*v = ipv4_to_string(text, a), true);
         }},
        {"version",
         [](C c, std::string* v)
         {
             version_number n;
             if (!parse_version(c, &n))
                 return false;
             *v = std::to_string(n.major) + "/" + std::to_string(n.minor) + "/" + std::to_string(n.patch) +
                  "/" + (n.has_build ? std::to_string(n.build) : "-") + "/" + span_text(n.suffix);
             return true;
         }},
        {"hex_span", span(parse_hex_span)},
        {"hex_arg", span(parse_hex_arg)},
        {"hex_bytes", bytes(parse_hex_bytes)},
        {"hex_data", bytes(parse_hex_data)},
        {"words_big", bytes([](C c, uint8_t** b, text_span* s) { return parse_hex_words(c, BYTE_ORDER_BIG, b, s); }, true)},
        {"words_little",
         bytes([](C c, uint8_t** b, text_span* s) { return parse_hex_words(c, BYTE_ORDER_LITTLE, b, s); }, true)},
        {"words_bytes", bytes([](C c, uint8_t** b, text_span* s) { return parse_hex_words(c, BYTE_ORDER_BYTES, b, s); })},
        {"color", number<uint32_t>(parse_color)},
        {"stream_idx_opt", two([](C c, int* t, int* i) { return parse_stream(c, 0, 7, t, i); }, ":")},
        {"stream_idx_req", two([](C c, int* t, int* i) { return parse_stream(c, 1, 7, t, i); }, ":")},
        {"device_any", device([](C c, device_target* t) { return parse_device(c, 0, t); })},
        {"device_tx", device([](C c, device_target* t) { return parse_device(c, 1, t); })},
        {"device_tx_single", device([](C c, device_target* t) { return parse_device(c, 5, t); })},
        {"device_word", device([](C c, device_target* t) { return parse_device_word(c, 2, t); })},
        // type required, index optional (default 0)
        {"dev_stream_type",
         device_stream([](C c, device_target* d, int* t, int* i)
                       { return parse_device_stream(c, 0, 1, 0, 0, 0, d, t, i); })},
        // nothing required, defaults HDMI and 3
        {"dev_stream_opt",
         device_stream([](C c, device_target* d, int* t, int* i)
                       { return parse_device_stream(c, 0, 0, STREAM_HDMI, 0, 3, d, t, i); })},
        {"audio",
         [](C c, std::string* v)
         {
             audio_channel_spec s;
             if (!parse_audio_channels(c, &s))
                 return false;
             v->clear();
             // Muted entries print "M", and the others input:channel. The cases show ten entries,
             // with the unlisted ones muted.
             for (auto& e : s.entries)
                 *v += e.muted ? "M " : std::to_string(e.input) + ":" + std::to_string(e.channel) + " ";
             return true;
         }},
    };
    return table;
}

// value and rest default to "" and are compared only when the reader accepts.
struct Case
{
    const char* reader;
    const char* input;
    bool accepted;
    const char* value = ""; // accepted only
    const char* rest = "";  // accepted only: the text under the cursor afterwards
};

// Each row is a reader name, its input, whether it is accepted, the formatted value and the text
// left under the cursor. A reader may take a prefix and stop: number16 on "0ab" takes "0" and
// leaves "ab". Other readers refuse outright. uint refuses "42abc" and "042", and printable
// refuses a non-ASCII byte. Keyword-style readers skip the blanks after the argument but never
// those before it.
const Case cases[] = {
    {"word", "abc_9 x", true, "abc_9", " x"},
    {"word", "abc:1", true, "abc", ":1"},
    {"word", "_abc", false},
    {"word", "9abc", false},
    {"keyword", "require  quillon_api", true, "require", "quillon_api"},
    {"keyword", "mode\r\n", true, "mode", "\r\n"},
    {"keyword", "mode\thuman", true, "mode", "human"},
    {"keyword", "mode:", false},
    {"keyword", " mode", false},
    {"keyword", "", false},
    {"enum_word", "hdmi:1", true, "1", ":1"},
    {"enum_word", "Hdmi_Audio", true, "5", ""},
    {"enum_word", "HDMIX", false},
    {"enum", "network rest", true, "1", "rest"},
    {"enum", "little", true, "0", ""},
    {"enum", "big:", false},
    {"literal", "HUMAN on", true, "yes", "on"},
    {"literal", "humans", false},
    {"bool", "On", true, "1", ""},
    {"bool", "disable x", true, "0", "x"},
    {"bool", "maybe", false},
    {"bool", "yes1", false},
    {"printable", "Room 1 # tv  \tnext", true, "Room 1 # tv  ", "next"},
    {"printable", "name\r\n", true, "name", "\r\n"},
    {"printable", "\tname", false},
    {"printable", "caf\xe9", false},
    {"path", "nodes[HDMI_ENCODER:0].x 5", true, "nodes[HDMI_ENCODER:0].x", "5"},
    {"path", "1nodes", false},
    {"path", "a-b", false},
    {"number16", "ff ", true, "255", " "},
    {"number16", "0ab", true, "0", "ab"},
    {"number16", "01", false},
    {"number16", "0x1", true, "0", "x1"},
    {"number2", "1012", true, "5", "2"},
    {"number8", "7", false},
    {"nonneg", "2147483647x", true, "2147483647", "x"},
    {"nonneg", "2147483648", false},
    {"signed", "-0x10,", true, "-16", ","},
    {"signed", "- 5", false},
    {"uint", "0", true, "0", ""},
    {"uint", "42 next", true, "42", "next"},
    {"uint", "0x2A", true, "42", ""},
    {"uint", "0b101010", true, "42", ""},
    {"uint", "042", false},
    {"uint", "0x", false},
    {"uint", "0b", false},
    {"uint", "0b102", false},
    {"uint", "-1", false},
    {"uint", "2147483648", false},
    {"uint", "42abc", false},
    {"uint", "0X2A", false},
    {"int", "-5", true, "-5", ""},
    {"int", "- 5", false},
    {"int", "2147483647", true, "2147483647", ""},
    {"int", "-2147483648", false},
    {"u32", "4294967295", true, "4294967295", ""},
    {"u32", "4294967296", false},
    {"u32", "99999999999999999999", false},
    {"pair", "3:4 x", true, "3,4", "x"},
    {"pair", "3:", false},
    {"pair", "3", false},
    {"range4", "0x100", true, "256,260", ""},
    {"range4", "16:32", true, "16,32", ""},
    {"range4", "16:", false},
    {"fixed2", "59.94", true, "5994", ""},
    {"fixed2", "1.5x", true, "150", "x"},
    {"fixed_arg6", "0", true, "0", ""},
    {"fixed_arg6", "0.5", true, "500000", ""},
    {"fixed_arg6", "1.5", true, "1500000", ""},
    {"fixed_arg6", "1.1234567", true, "1123456", ""},
    {"fixed_arg6", "59.94", true, "59940000", ""},
    {"fixed_arg6", "2147.483647", true, "2147483647", ""},
    {"fixed_arg6", "2147.483648", false},
    {"fixed_arg6", ".5", false},
    {"fixed_arg6", "1.", false},
    {"fixed_arg6", "01.5", false},
    {"fixed_arg6", "-1", false},
    {"frame_rate", "60m", true, "59940059", ""},
    {"frame_rate", "23.976 x", true, "23976000", "x"},
    {"frame_rate", "60mm", false},
    // The register takes one to four hex digits, leading zeros too (the printed form reads back).
    {"mdio", "1.0010", true, "1.0010", ""},
    {"mdio", "1.10", true, "1.0010", ""},
    {"mdio", "3.1f", true, "3.001f", ""},
    {"mdio", "31.ffff", true, "31.ffff", ""},
    {"mdio", "1.01 x", true, "1.0001", "x"},
    {"mdio", "0x1f.0000", true, "31.0000", ""},
    {"mdio", "32.0", false},
    {"mdio", "32.1", false},
    {"mdio", "01.10", false},
    {"mdio", "1.10000", false},
    {"mdio", "1.00000", false},
    {"mdio", "1.", false},
    {"mdio", "1.0010x", false},
    {"mdio", "1.g", false},
    {"ipv4", "192.168.1.20 x", true, "192.168.1.20", "x"},
    {"ipv4", "0x7f.0.0.1", true, "127.0.0.1", ""},
    {"ipv4", "192.168.1.256", false},
    {"ipv4", "192.168.01.1", false},
    {"ipv4", "192.168.1.", false},
    {"ipv4", "192.168.1", false},
    {"version", "2.18.0", true, "2/18/0/-/", ""},
    {"version", "2.18.0.0", true, "2/18/0/0/", ""},
    {"version", "2.18.0-rc1", true, "2/18/0/-/-rc1", ""},
    {"version", "2.18.0.0.beta x", true, "2/18/0/0/.beta", "x"},
    {"version", "2.18.0.x", true, "2/18/0/-/.x", ""},
    {"version", "2.18", false},
    {"version", "2.18.0+", false},
    {"hex_span", "a1B2:", true, "a1B2", ":"},
    {"hex_span", "abc", false},
    {"hex_span", "xyz", false},
    {"hex_arg", "00ff ", true, "00ff", ""},
    {"hex_arg", "00ffg", false},
    {"hex_bytes", "0aFf10", true, "0aff10", ""},
    {"hex_data", "DEADbeef next", true, "deadbeef", "next"},
    {"hex_data", "abc", false},
    {"hex_data", "abcd:", false},
    {"words_big", "11223344", true, "11223344", ""},
    {"words_little", "11223344", true, "44332211", ""},
    {"words_bytes", "11223344", true, "11223344", ""},
    {"words_big", "112233", false},
    {"color", "FF8000", true, "16744448", ""},
    {"color", "ff80001", false},
    {"color", "ff800", false},
    {"stream_idx_opt", "hdmi", true, "1:7", ""},
    {"stream_idx_opt", "AUDIO:2 x", true, "2:2", "x"},
    {"stream_idx_opt", "unknown", false},
    {"stream_idx_opt", "hdmi:", false},
    {"stream_idx_req", "hdmi", false},
    {"stream_idx_req", "cec:0", true, "7:0", ""},
    {"device_any", "ALL", true, "2", ""},
    {"device_any", "null x", true, "3", "x"},
    {"device_tx", "ALL_TX", true, "0", ""},
    {"device_tx", "all_tx", true, "0", ""},
    {"device_tx_single", "ALL_TX", false},
    {"device_tx", "001122334455", false}, // no such device
    {"device_tx", "0011223344", false},
    {"device_tx", "ALL_TXX", false},
    {"device_word", "ALL_RX:HDMI", true, "1", ":HDMI"},
    {"dev_stream_type", "ALL:HDMI", true, "2:1:0", ""},
    {"dev_stream_type", "ALL:HDMI:1 x", true, "2:1:1", "x"},
    {"dev_stream_type", "ALL", false},
    {"dev_stream_type", "ALL:1", false},
    {"dev_stream_type", "ALL:UNKNOWN", false},
    {"dev_stream_type", "ALL:HDMI:", false},
    {"dev_stream_opt", "ALL_TX", true, "0:1:3", ""},
    {"dev_stream_opt", "ALL_TX:2", true, "0:1:2", ""},
    {"dev_stream_opt", "ALL_TX:audio", true, "0:2:3", ""},
    {"dev_stream_opt", "ALL_TX:UNKNOWN:1", false},
    {"dev_stream_opt", "ALL_TX:foo", false},
    {"audio", "1:0,MUTE", true, "1:0 M M M M M M M M M ", ""},
    {"audio", "mute,2:3 x", true, "M 2:3 M M M M M M M M ", "x"},
    {"audio", "0:0,0:1,0:2,0:3,0:4,0:5,0:6,0:7,0:8,0:9", true, "0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:8 0:9 ",
     ""},
    {"audio", "0:0,0:1,0:2,0:3,0:4,0:5,0:6,0:7,0:8,0:9,MUTE", true,
     "0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:8 0:9 ", ""},
    {"audio", "0:0,0:1,0:2,0:3,0:4,0:5,0:6,0:7,0:8,0:9,1:1", false},
    {"audio", "1:0, MUTE", false},
    {"audio", "1", false},
    {"audio", "", false},
};

class ReaderTable : public testing::TestWithParam<Case>
{
};

// Each row runs its reader on a fresh cursor and checks the outcome, then either the untouched
// cursor or the value and the text left over.
TEST_P(ReaderTable, AcceptsOrRefusesWithCursorRule)
{
    const Case& c = GetParam();
    auto found = readers().find(c.reader);
    ASSERT_NE(found, readers().end()) << c.reader;
    parse_cursor cursor;
    parse_init(&cursor, c.input);
    std::string value;
    bool ok = found->second(&cursor, &value);
    ASSERT_EQ(ok, c.accepted) << c.reader << " on \"" << c.input << "\" gave " << value;
    if (!ok)
    {
        // Both sides are char pointers, so this checks that the cursor still points at the very
        // start of the input, not just at equal text.
        EXPECT_EQ(parse_position(&cursor), c.input) << "cursor moved on refusal";
        return;
    }
    EXPECT_EQ(value, c.value);
    // The remaining text is compared by content, unlike the pointer check above.
    EXPECT_STREQ(parse_position(&cursor), c.rest);
}

// One test instance is made per row of the cases table.
INSTANTIATE_TEST_SUITE_P(Tokenizer, ReaderTable, testing::ValuesIn(cases));
} // namespace

TEST(TokenizerLine, EndsAtCrLfOrNulAndSkipsLineEndRuns)
{
    parse_cursor c;
    // The line length excludes the CR LF: "mode human" is 10. Advancing skips the whole "\r\n\r\n"
    // run, and a bare LF also ends a line.
    parse_init(&c, "mode human\r\n\r\nquit\nver");
    EXPECT_TRUE(parse_line_complete(&c));
    EXPECT_EQ(parse_line_length(&c), 10);
    EXPECT_FALSE(parse_at_end(&c));
    EXPECT_TRUE(parse_next_line(&c));
    EXPECT_STREQ(parse_position(&c), "quit\nver");
    // A last line with no line end can still be measured (3 characters), but the cursor cannot
    // advance past it and stays on "ver".
    EXPECT_FALSE(parse_next_line(&c)); // "ver" has no line end yet
    EXPECT_STREQ(parse_position(&c), "ver");
    EXPECT_EQ(parse_line_length(&c), 3);
    EXPECT_FALSE(parse_next_line(&c));
    EXPECT_TRUE(parse_at_end(&c));
}

TEST(TokenizerLine, BlanksAndSingleCharacters)
{
    parse_cursor c;
    // accept_char takes only the character under the cursor. blank_to_end fails while the "x"
    // remains and succeeds once only spaces and tabs come before the line end. That line end is
    // not the end of the input and is not accepted as a plain character.
    parse_init(&c, ":x \t \r\n");
    EXPECT_FALSE(parse_accept_char(&c, 'x'));
    EXPECT_TRUE(parse_accept_char(&c, ':'));
    EXPECT_FALSE(parse_blank_to_end(&c));
    EXPECT_TRUE(parse_accept_char(&c, 'x'));
    EXPECT_TRUE(parse_blank_to_end(&c));
    EXPECT_FALSE(parse_at_end(&c));
    EXPECT_FALSE(parse_accept_char(&c, '\r'));
}
