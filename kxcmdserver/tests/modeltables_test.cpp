// Model tables, information families, plain values and transmitter words.
#include "process.h"

#include <gtest/gtest.h>

// A table row matches when it appears anywhere in the name, and the earliest matching row is
// returned.
TEST(ModelTables, SubstringMatchFirstRowWins)
{
    struct T_Case
    {
        const char* pszName;
        const char* const* ppTable;
        const char* pszRow; // null: no row
    };
    const T_Case aCases[] = {
        {"RQ387-00aabbccddee", g_aszMatrixGetModels, "RQ38"}, // RQ38 is a row before RQ387
        {"RQ38-00aabbccddee", g_aszMatrixGetModels, "RQ38"},
        {"NV47S-001122", g_aszMatrixGetModels, "NV47"},
        {"TQ31-001122", g_aszMatrixGetModels, nullptr},
        {"NULL-0011", g_aszMatrixGetModels, nullptr}, // the end entry is no model
        {"MQ38-1", g_aszMvGetModels, "MQ38"},
        {"lobby-RQ70-2", g_aszVwGetModels, "RQ70"}, // anywhere in the name
        {"TQ74S-1", g_aszAstparamModels, "TQ74"},
        {"NV38-1", g_aszAstparamModels, "NV38"},
    };
    for (const T_Case& c : aCases)
    {
        // The returned pointer is the table's own row, so it is compared as text.
        const char* pszRow = MatchModelTable(c.ppTable, c.pszName);
        if (c.pszRow == nullptr)
        {
            EXPECT_EQ(pszRow, nullptr) << c.pszName;
        }
        else
        {
            ASSERT_NE(pszRow, nullptr) << c.pszName;
            EXPECT_STREQ(pszRow, c.pszRow) << c.pszName;
        }
    }
}

TEST(ModelTables, ScriptStyle)
{
    // Suffix letters matter: TQ74Z and TQ527Y qualify but TQ527M does not, and RQ387S does but
    // RQ74S does not.
    for (const char* psz : {"RQ387-1", "NV31-1", "NV38-1", "TQ74Z-1", "TQ527Y-1", "RQ387S-1"})
    {
        EXPECT_TRUE(IsAstparamStyle(psz)) << psz;
    }
    for (const char* psz : {"RQ38-1", "RQ31-1", "TQ527M-1", "RQ74S-1", "NULL", ""})
    {
        EXPECT_FALSE(IsAstparamStyle(psz)) << psz;
    }
}

// Unlike MatchModelTable, the model must start the name. "XRQ31-1" and "lobby-RQ31-1" find no
// family, and neither does "RQ3871-1", while "RQ31" with no dash still gives getrx.
TEST(ModelTables, InformationFamilyByModelPrefix)
{
    struct T_Case
    {
        const char* pszName;
        const char* pszFamily;
    };
    const T_Case aCases[] = {
        {"SV31-0011", "gettx"},    {"SV38-0011", "gettx"},  {"TQ527M-1", "gettx"},   {"NV31-1", "gettx"},
        {"MQ31M-1", "getrx"},      {"NV38-1", "getrx"},     {"RQ31", "getrx"},       {"KV31-1", "getzv31"},
        {"SV52-1", "getsv52"},     {"TQ74S-1", "gettq74"},  {"TQ527Y-1", "gettq74"}, {"RQ387S-1", "getrq387"},
        {"RQ315-1", "getrq315"},   {"RQ74S-1", "getrq74s"}, {"RQ3871-1", nullptr},   {"XRQ31-1", nullptr},
        {"lobby-RQ31-1", nullptr}, {"", nullptr},
    };
    for (const T_Case& c : aCases)
    {
        const char* pszFamily = FindInfoFamily(c.pszName);
        if (c.pszFamily == nullptr)
        {
            EXPECT_EQ(pszFamily, nullptr) << c.pszName;
        }
        else
        {
            ASSERT_NE(pszFamily, nullptr) << c.pszName;
            EXPECT_STREQ(pszFamily, c.pszFamily) << c.pszName;
        }
    }
}

TEST(ValueChecks, PlainValuesAndNumbers)
{
    // Letters, digits, '_', '.', ':' and '-' pass. Spaces, shell characters, '/', a line feed,
    // non-ASCII bytes and the empty string do not.
    for (const char* psz : {"TQ31-0011", "a_b.c:d", "NULL", "-1", "0"})
    {
        EXPECT_TRUE(IsPlainValue(psz)) << psz;
    }
    for (const char* psz : {"", "a b", "a;b", "$(x)", "a\"b", "a/b", "a\nb", "\xc3\xa9"})
    {
        EXPECT_FALSE(IsPlainValue(psz)) << psz;
    }
    // A leading '-' and leading zeros are allowed; '+', a lone '-', a decimal point and trailing
    // letters are not.
    for (const char* psz : {"0", "-12", "0060"})
    {
        EXPECT_TRUE(IsDecimalNumber(psz)) << psz;
    }
    for (const char* psz : {"", "-", "+1", "1.5", "12a", "--1"})
    {
        EXPECT_FALSE(IsDecimalNumber(psz)) << psz;
    }
    EXPECT_EQ(SplitWords("  a  b c "), (std::vector<std::string>{"a", "b", "c"}));
    // With "," as the separator, spaces stay inside words; empty words are dropped either way.
    EXPECT_EQ(SplitWords(",x y,,z,", ","), (std::vector<std::string>{"x y", "z"}));
}

TEST(ValueChecks, TransmitterWords)
{
    struct T_Case
    {
        const char* pszTx;
        bool bOk;
        const char* pszModel;
        const char* pszId;
    };
    // The model is the text before the first dash and the id runs to the next dash. "NULL" fills
    // both parts. An empty part or non-plain text fails, and the id may hold up to 31 characters,
    // with 32 failing.
    const T_Case aCases[] = {
        {"TQ74-0001", true, "TQ74", "0001"},
        {"TQ74-0001-lobby", true, "TQ74", "0001"},
        {"NULL", true, "NULL", "NULL"},
        {"TQ74-", false, "", ""},
        {"-0001", false, "", ""},
        {"TQ74-00$(reboot)", false, "", ""},
        {"TQ74-0123456789012345678901234567890", true, "TQ74", "0123456789012345678901234567890"},
        {"TQ74-01234567890123456789012345678901", false, "", ""},
    };
    for (const T_Case& c : aCases)
    {
        std::string strModel, strId;
        // On failure the outputs are not compared.
        ASSERT_EQ(SplitTransmitter(c.pszTx, &strModel, &strId), c.bOk) << c.pszTx;
        if (c.bOk)
        {
            EXPECT_EQ(strModel, c.pszModel) << c.pszTx;
            EXPECT_EQ(strId, c.pszId) << c.pszTx;
        }
    }
}
