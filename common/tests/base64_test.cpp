// Base64: RFC 4648 vectors both ways, and where decoding stops.
#include "base64.h"

#include <gtest/gtest.h>

struct Base64Case
{
    std::string strPlain;
    std::string strCoded;
};

class Base64Vectors : public testing::TestWithParam<Base64Case>
{
};

TEST_P(Base64Vectors, BothWays)
{
    // Each case is checked in both directions.
    EXPECT_EQ(EncodeBase64(GetParam().strPlain), GetParam().strCoded);
    EXPECT_EQ(DecodeBase64(GetParam().strCoded), GetParam().strPlain);
}

// The cases cover one, two and no padding characters; the last case maps to '+' and '/'.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                         Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                         Base64Case{"foob", "Zm9vYg=="}, Base64Case{"fooba", "Zm9vYmE="},
                                         Base64Case{"foobar", "Zm9vYmFy"},
                                         Base64Case{"\xfb\xff\xfe", "+//+"}));

struct DecodeCase
{
    const char* pszName;
    std::string strCoded;
    std::string strPlain;
};

class Base64Decode : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(Base64Decode, Table)
{
    EXPECT_EQ(DecodeBase64(GetParam().strCoded), GetParam().strPlain);
}

// Decoding stops at the first character outside the alphabet, '=' included. A tail of two
// characters gives one byte, three give two, and a single leftover character is dropped. "YQBi"
// decodes to 'a', a zero byte and 'b', but the result ends at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    testing::Values(DecodeCase{"StopsAtBlank", "Zm9v YmFy", "foo"},
                    DecodeCase{"StopsAtEquals", "Zm8=Zm9v", "fo"},
                    DecodeCase{"StopsAtForeignChar", "Zm9vYmFy\nZm9v", "foobar"},
                    DecodeCase{"TwoCharsOneByte", "Zm", "f"}, DecodeCase{"ThreeCharsTwoBytes", "Zm9", "fo"},
                    DecodeCase{"SingleLeftoverIgnored", "Zm9vY", "foo"},
                    DecodeCase{"EndsAtZeroByte", "YQBi", "a"}, DecodeCase{"LeadingForeign", "*Zm9v", ""}),
    [](const testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.pszName); });

TEST(Base64, BinaryRoundTripWithoutZeroBytes)
{
    std::string strAll;
    // Bytes 1 to 255 only, because a zero byte would end the decoded result.
    for (int i = 1; i < 256; ++i)
    {
        strAll += char(i);
    }
    EXPECT_EQ(DecodeBase64(EncodeBase64(strAll)), strAll);
}
