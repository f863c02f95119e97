// RemoveChar, ReplaceAll and the prefix and part tests.
#include "textutils.h"

#include <gtest/gtest.h>

TEST(StringUtils, RemoveChar)
{
    // Every occurrence is removed, not just the first.
    EXPECT_EQ(RemoveChar("a\r\nb\r\n", '\r'), "a\nb\n");
    EXPECT_EQ(RemoveChar(" a b  c ", ' '), "abc");
    EXPECT_EQ(RemoveChar("", ' '), "");
    // The copy ends at the first zero byte, so the two bytes after it are lost even though 'x'
    // never occurs.
    EXPECT_EQ(RemoveChar(std::string("ab\0cd", 5), 'x'), "ab") << "the copy ends at the first zero byte";
}

struct ReplaceCase
{
    std::string strText, strFrom, strTo, strExpected;
};

class ReplaceAllTable : public testing::TestWithParam<ReplaceCase>
{
};

TEST_P(ReplaceAllTable, Replaces)
{
    const ReplaceCase& c = GetParam();
    // Matches are found left to right without overlap, so "aaa" gives "ba". Inserted text is not
    // searched again, so "xyx" gives "xxyxx". An empty search string leaves the text unchanged.
    EXPECT_EQ(ReplaceAll(c.strText, c.strFrom, c.strTo), c.strExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceAllTable,
                         testing::Values(ReplaceCase{"aaa", "aa", "b", "ba"},
                                         ReplaceCase{"a\nb\n", "\n", "\r\n", "a\r\nb\r\n"},
                                         ReplaceCase{"{\n   \"a\": 1\n}", "   ", "\t", "{\n\t\"a\": 1\n}"},
                                         ReplaceCase{"xyx", "x", "xx", "xxyxx"},
                                         ReplaceCase{"abc", "d", "e", "abc"},
                                         ReplaceCase{"abc", "", "e", "abc"}, ReplaceCase{"", "a", "b", ""}));

TEST(StringUtils, StartsWithAnyAndContainsAny)
{
    // Any one prefix in the list is enough.
    EXPECT_TRUE(StartsWithAny("matrix set a b", {"mv set", "matrix set"}));
    // A prefix longer than the text never matches, and an empty list matches nothing.
    EXPECT_FALSE(StartsWithAny("mat", {"matrix"})) << "a prefix longer than the text";
    EXPECT_FALSE(StartsWithAny("matrix", {}));
    // An empty prefix matches any text.
    EXPECT_TRUE(StartsWithAny("anything", {""}));
    // ContainsAny looks for each word anywhere in the text; empty text contains none of them.
    EXPECT_TRUE(ContainsAny("video_overlay 1 apply", {"off", "apply"}));
    EXPECT_FALSE(ContainsAny("video_overlay 1 on", {"off", "apply", "clear"}));
    EXPECT_FALSE(ContainsAny("", {"a"}));
}
