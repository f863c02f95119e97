// The word splitter: empty words kept or dropped (also through Words), word offsets, Join ranges and
// the raw text.
#include "stringsplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One row: the text, the separator, the keep-empty flag, the expected words and each word's start
// offset into the text.
struct SplitCase
{
    const char* pszName;
    std::string strText;
    std::string strSep;
    int nKeepEmpty;
    std::vector<std::string> vecWords;
    std::vector<int> vecOffsets;
};

class SplitterSplit : public testing::TestWithParam<SplitCase>
{
};
} // namespace

TEST_P(SplitterSplit, WordsAndOffsets)
{
    const SplitCase& c = GetParam();
    CStringSplitter objSplit(c.strText);
    objSplit.Split(c.strSep, c.nKeepEmpty);
    EXPECT_EQ(objSplit.GetWords(), c.vecWords);
    // Words is compared only for drop-empty rows, so it matches Split with flag 0.
    if (c.nKeepEmpty == 0)
    {
        EXPECT_EQ(CStringSplitter::Words(c.strText, c.strSep), c.vecWords);
    }
    ASSERT_EQ(objSplit.Count(), int(c.vecWords.size()));
    for (int i = 0; i < objSplit.Count(); ++i)
    {
        EXPECT_EQ(objSplit.Get(i), c.vecWords[size_t(i)]);
        EXPECT_EQ(objSplit.GetOffset(i), c.vecOffsets[size_t(i)]) << "word " << i;
    }
}

// KeepEmpty "a  b " gives empty words at offset 2 (between the blanks) and 5 (the end). "; " is
// matched as a whole string, so "a;b" stays one word. An empty separator returns the text as one
// word.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitterSplit,
    testing::Values(SplitCase{"DropEmpty", "a  b ", " ", 0, {"a", "b"}, {0, 3}},
                    SplitCase{"KeepEmpty", "a  b ", " ", 1, {"a", "", "b", ""}, {0, 2, 3, 5}},
                    SplitCase{"EmptyTextDrop", "", " ", 0, {}, {}},
                    SplitCase{"EmptyTextKeep", "", " ", 1, {""}, {0}},
                    SplitCase{"OnlySeparatorsKeep", ";;;", ";", 1, {"", "", "", ""}, {0, 1, 2, 3}},
                    SplitCase{"LeadingSeparators", "  matrix set", " ", 0, {"matrix", "set"}, {2, 9}},
                    SplitCase{"WholeStringSeparator", "a;b; c; d", "; ", 0, {"a;b", "c", "d"}, {0, 5, 8}},
                    SplitCase{"NoSeparatorInText", "word", ",", 0, {"word"}, {0}},
                    SplitCase{"EmptySeparatorOneWord", "a b", "", 0, {"a b"}, {0}}),
    [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.pszName); });

TEST(StringSplitter, JoinUsesOneSeparatorRawTextKeepsTheSource)
{
    // Join links words with one separator, while GetRawText returns the source span with its
    // doubled blanks.
    CStringSplitter objSplit("one  two  three");
    objSplit.Split(" ", 0);
    ASSERT_EQ(objSplit.Count(), 3);
    // End -1 runs to the last word. Join(0, 2) gives words 0 and 1, so the end index is exclusive.
    EXPECT_EQ(objSplit.Join(1, -1), "two three");
    EXPECT_EQ(objSplit.GetRawText(1, -1), "two  three");
    EXPECT_EQ(objSplit.Join(0, 2), "one two");
    EXPECT_EQ(objSplit.GetRawText(0, 2), "one  two");
    // An end past the count is clamped. End 0 here also runs to the last word.
    EXPECT_EQ(objSplit.Join(1, 99), "two three");
    EXPECT_EQ(objSplit.Join(1, 0), "two three");
    // A start that is past the words or negative gives an empty string.
    EXPECT_EQ(objSplit.Join(5, -1), "");
    EXPECT_EQ(objSplit.Join(-1, -1), "");
    EXPECT_EQ(objSplit.GetRawText(3, -1), "");
    EXPECT_EQ(objSplit.GetRawText(-1, -1), "");
}

TEST(StringSplitter, JoinSkipsSeparatorAfterEmptyFirstWord)
{
    // With keep-empty on, the leading empty word is word 0.
    CStringSplitter objSplit(",a,b");
    objSplit.Split(",", 1);
    ASSERT_EQ(objSplit.Count(), 3);
    // The empty first word adds no separator, so the result is "a,b", not ",a,b".
    EXPECT_EQ(objSplit.Join(0, -1), "a,b");
}

TEST(StringSplitter, SecondSplitAppends)
{
    CStringSplitter objSplit("a b");
    objSplit.Split(" ", 0);
    objSplit.Split(" ", 0);
    // Split does not clear earlier words, so a second call doubles the count to 4.
    EXPECT_EQ(objSplit.Count(), 4);
}

TEST(StringSplitter, OutOfRangeWordIsEmpty)
{
    CStringSplitter objSplit("a");
    objSplit.Split(" ", 0);
    // An index outside the words gives an empty string, and GetOffset gives -1.
    EXPECT_EQ(objSplit.Get(1), "");
    EXPECT_EQ(objSplit.Get(-1), "");
    EXPECT_EQ(objSplit.GetOffset(1), -1);
}
