// The UTF-8 checks, the repair of byte runs that are no UTF-8, and the XML companion's text.
#include "utf8text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
const std::string kFffd = "\xEF\xBF\xBD";

// Bytes shown as hexadecimal pairs, so that a failure shows what came out.
std::string Hex(const std::string& i_strBytes)
{
    // Two lower-case digits per byte, pairs separated by one blank; for example the bytes 01 and
    // FF give "01 ff".
    static const char* const s_pszDigits = "0123456789abcdef";
    std::string strHex;
    for (unsigned char ch : i_strBytes)
    {
        strHex += strHex.empty() ? "" : " ";
        strHex += s_pszDigits[ch >> 4];
        strHex += s_pszDigits[ch & 15];
    }
    return strHex;
}

struct RepairCase
{
    const char* pszWhat;
    std::string strIn;
    // strOut equal to strIn marks an input that is valid UTF-8.
    std::string strOut; // what RepairUtf8 gives; the input itself when it is valid
    // Plain is stricter than valid: control bytes, DEL, the C1 range, U+FFFE, U+FFFF and zero
    // bytes are valid but not plain.
    bool bPlain;        // IsPlainUtf8Text of the input
};

class Utf8Repair : public testing::TestWithParam<RepairCase>
{
};

TEST_P(Utf8Repair, EachBadRunBecomesOneReplacementAndNeighboursStay)
{
    const RepairCase& c = GetParam();
    EXPECT_EQ(Hex(RepairUtf8(c.strIn)), Hex(c.strOut)) << c.pszWhat;
    // Validity is checked against repair: an input is valid exactly when its repair leaves it
    // unchanged.
    EXPECT_EQ(IsValidUtf8(c.strIn), c.strIn == c.strOut) << c.pszWhat;
    EXPECT_EQ(IsPlainUtf8Text(c.strIn), c.bPlain) << c.pszWhat;
    // The repaired text is always valid, and repairing it again changes nothing.
    EXPECT_TRUE(IsValidUtf8(RepairUtf8(c.strIn))) << c.pszWhat;
    EXPECT_EQ(RepairUtf8(RepairUtf8(c.strIn)), RepairUtf8(c.strIn)) << c.pszWhat;
}

// A maximal run of bad bytes becomes one U+FFFD, so "ff fe 80" and a whole encoded surrogate pair
// each give a single one. A cut sequence is replaced while the valid byte after it stays.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Repair,
    testing::Values(
        RepairCase{"empty", "", "", true}, RepairCase{"ASCII", "lobby 2", "lobby 2", true},
        RepairCase{"two, three and four bytes", "B\xC3\xBCro-\xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x93\xBA",
                   "B\xC3\xBCro-\xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x93\xBA", true},
        RepairCase{"the edges of the code space",
                   std::string("\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80") +
                       "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   false},
        RepairCase{"a replacement character already there", "a" + kFffd + "b", "a" + kFffd + "b", true},
        RepairCase{"ff fe 80 before ab", std::string("\xFF\xFE\x80") + "ab", kFffd + "ab", false},
        RepairCase{"a lone continuation byte", std::string("a\x80") + "b", "a" + kFffd + "b", false},
        RepairCase{"two runs", std::string("\x80") + "a\xBF\xBF", kFffd + "a" + kFffd, false},
        RepairCase{"a sequence cut by the end", "ab\xE5\x8C", "ab" + kFffd, false},
        RepairCase{"a sequence cut by a valid byte", std::string("\xE5\x8C") + "a\xE5\x8C\x97",
                   kFffd + "a\xE5\x8C\x97", false},
        RepairCase{"a cut sequence before a whole one", "\xE4\xB8\xE4\xB8\x80", kFffd + "\xE4\xB8\x80",
                   false},
        RepairCase{"overlong slash", std::string("a\xC0\xAF") + "b", "a" + kFffd + "b", false},
        RepairCase{"overlong three-byte form", "\xE0\x80\xAF", kFffd, false},
        RepairCase{"overlong four-byte form", std::string("\xF0\x80\x80\xAF") + "z", kFffd + "z", false},
        RepairCase{"a surrogate in UTF-8", "x\xED\xA0\x80y", "x" + kFffd + "y", false},
        RepairCase{"a surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB2\xA9", kFffd, false},
        RepairCase{"above U+10FFFF", std::string("\xF4\x90\x80\x80") + "a\xF5\x80\x80\x80",
                   kFffd + "a" + kFffd, false},
        RepairCase{"bytes that start nothing", std::string("\xF8\x88\x80\x80\x80\xFE") + "b", kFffd + "b",
                   false},
        RepairCase{"control byte 01", std::string("a\x01") + "b", std::string("a\x01") + "b", false},
        RepairCase{"escape 1b", "\x1B[31mred", "\x1B[31mred", false},
        RepairCase{"tab", "a\tb", "a\tb", false}, RepairCase{"delete", "a\x7F", "a\x7F", false},
        RepairCase{"a C1 control", "a\xC2\x85", "a\xC2\x85", false},
        RepairCase{"U+009F, the last C1 control", "a\xC2\x9F", "a\xC2\x9F", false},
        RepairCase{"U+00A0, just past them", "a\xC2\xA0", "a\xC2\xA0", true},
        RepairCase{"U+FFFE", "a\xEF\xBF\xBE", "a\xEF\xBF\xBE", false},
        RepairCase{"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF", false},
        RepairCase{"a zero byte", std::string("a\0b", 3), std::string("a\0b", 3), false}));

struct XmlCase
{
    const char* pszWhat;
    std::string strPrinted;
    std::string strWellFormed;
};

class XmlCompanion : public testing::TestWithParam<XmlCase>
{
};

// The second check shows the conversion is idempotent: applying it to its own output changes
// nothing.
TEST_P(XmlCompanion, OnlyWhatXmlCannotCarryChanges)
{
    const XmlCase& c = GetParam();
    EXPECT_EQ(ToWellFormedXml(c.strPrinted), c.strWellFormed) << c.pszWhat;
    EXPECT_EQ(ToWellFormedXml(c.strWellFormed), c.strWellFormed) << c.pszWhat;
}

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qzo ver=\"1.0\">\n";

// Bytes 01 and 1B and the two non-characters become U+FFFD, but DEL 7F stays. Tab, LF and CR
// become character references only inside attribute values; between elements they stay.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlCompanion,
    testing::Values(XmlCase{"a plain document",
                            kHead + "    <item name=\"B\xC3\xBCro &amp; &lt;1&gt;\"/>\n</qzo>\n",
                            kHead + "    <item name=\"B\xC3\xBCro &amp; &lt;1&gt;\"/>\n</qzo>\n"},
                    XmlCase{"control bytes", std::string("<item name=\"a\x01") + "b\x1B\x7F\"/>\n",
                            "<item name=\"a" + kFffd + "b" + kFffd + "\x7F\"/>\n"},
                    XmlCase{"the two non-characters", "<item name=\"\xEF\xBF\xBE\xEF\xBF\xBF!\"/>",
                            "<item name=\"" + kFffd + kFffd + "!\"/>"},
                    XmlCase{"bytes that are no UTF-8",
                            std::string("<item name=\"\xFF\xFE\x80") + "ab\" x=\"\xED\xA0\x80\"/>",
                            "<item name=\"" + kFffd + "ab\" x=\"" + kFffd + "\"/>"},
                    XmlCase{"line breaks and tabs in values", "<a n=\"1\t2\n3\r4\" m=\"5\">\n\t<b/>\n</a>\n",
                            "<a n=\"1&#9;2&#10;3&#13;4\" m=\"5\">\n\t<b/>\n</a>\n"},
                    XmlCase{"a zero byte", std::string("<a n=\"\0\"/>", 10), "<a n=\"" + kFffd + "\"/>"}));
// What the XML library is handed: a zero byte would end its C string, so each becomes U+FFFD; every
// other byte stays, bytes that are no UTF-8 among them (ToWellFormedXml replaces those later).
TEST(WithoutNul, EachZeroByteBecomesOneReplacementAndAllElseStays)
{
    // Invalid bytes such as FF pass through unchanged, and each zero byte, even two in a row,
    // gives its own U+FFFD.
    const std::vector<std::pair<std::string, std::string>> vecCases = {
        {"", ""},
        {"plain", "plain"},
        {std::string("\0", 1), kFffd},
        {std::string("a\0\0b", 4), "a" + kFffd + kFffd + "b"},
        {std::string("\0x\xFF\0", 4), kFffd + "x\xFF" + kFffd},
    };
    for (const auto& stCase : vecCases)
    {
        // The message shows the input in hex, since it may hold zero bytes.
        EXPECT_EQ(Hex(WithoutNul(stCase.first)), Hex(stCase.second)) << Hex(stCase.first);
    }
}
} // namespace
