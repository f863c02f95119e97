// Device report messages: each report kind parsed into its record, and the error codes for short,
// malformed and unknown messages.
#include "kxcommandparser.h"
#include "reportmsg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Builds a report message field by field (big-endian words, length-prefixed strings, byte fields).
class MsgBuilder
{
  public:
    // Writes the six 4-byte words of a 24-byte header: length, id, sequence, version, then
    // 0xFFFFFFFE and 3, which the parser reads back as SrcNo1 -2 and SrcNo2 3. The length word
    // defaults to 0; the first test shows the parser stores it without checking it.
    MsgBuilder& Header(UInt32 i_u32Id, UInt32 i_u32Length = 0, UInt32 i_u32Seq = 7, UInt32 i_u32Ver = 1)
    {
        return Word(i_u32Length).Word(i_u32Id).Word(i_u32Seq).Word(i_u32Ver).Word(0xFFFFFFFE).Word(3);
    }
    MsgBuilder& Word(UInt32 i_u32) { return Raw(kxtest::PutBe32(i_u32)); }
    // The length prefix counts its own 4 bytes, so "RX1" gets 7 and "" gets 4. Prefixes 0 to 3 are
    // therefore malformed, as the error table expects.
    MsgBuilder& Str(const std::string& i_strText)
    {
        return Word(UInt32(i_strText.size() + 4)).Raw(i_strText);
    }
    MsgBuilder& Byte(unsigned char i_u8) { return Raw(std::string(1, char(i_u8))); }
    MsgBuilder& Raw(const std::string& i_strBytes)
    {
        m_str += i_strBytes;
        return *this;
    }
    const std::string& Bytes() const { return m_str; }

  private:
    std::string m_str;
};

// Runs Parse and frees whatever record it produced.
struct ParseResult
{
    // These start values differ from anything Parse writes. The 0xDEADBEEF id staying put shows
    // that Parse did not get as far as reading the id.
    Cmd_Error eErr = -1;
    CommandID u32Id = 0xDEADBEEF;
    T_CommandParams stParams;

    explicit ParseResult(const std::string& i_strMsg)
    {
        eErr = CKxCommandParser::Parse(i_strMsg.data(), SInt32(i_strMsg.size()), &u32Id, &stParams);
    }
    // Deletes each of the six record pointers that RecordCount checks. A test then needs no
    // cleanup of its own, whichever record Parse produced.
    ~ParseResult()
    {
        delete stParams.pSerialInfo;
        delete stParams.pDeviceListReport;
        delete stParams.pVideoStatusReport;
        delete stParams.pSinkStatusReport;
        delete stParams.pIRInfo;
        delete stParams.pCECInfo;
    }
    // Each non-null pointer adds 1. A successful parse is expected to give exactly 1, and every
    // error case 0.
    int RecordCount() const
    {
        return (stParams.pSerialInfo != nullptr) + (stParams.pDeviceListReport != nullptr) +
               (stParams.pVideoStatusReport != nullptr) + (stParams.pSinkStatusReport != nullptr) +
               (stParams.pIRInfo != nullptr) + (stParams.pCECInfo != nullptr);
    }
};
} // namespace

TEST(KxCommandParser, SerialInfoWithHeaderWords)
{
    std::string strMsg =
        MsgBuilder().Header(0x2001, 99).Str("TQ74-001122334455").Byte(1).Str("A0 B1").Bytes();
    ParseResult r(strMsg);
    ASSERT_EQ(r.eErr, CMD_ERR_NONE);
    EXPECT_EQ(r.u32Id, 0x2001u);
    ASSERT_NE(r.stParams.pSerialInfo, nullptr);
    EXPECT_EQ(r.RecordCount(), 1);
    const T_SerialInfo& s = *r.stParams.pSerialInfo;
    EXPECT_EQ(s.Header.Length, 99u); // not compared with the datagram size
    EXPECT_EQ(s.Header.Id, 0x2001u);
    EXPECT_EQ(s.Header.Sequence, 7u);
    EXPECT_EQ(s.Header.Version, 1u);
    EXPECT_EQ(s.Header.SrcNo1, -2);
    EXPECT_EQ(s.Header.SrcNo2, 3);
    EXPECT_EQ(s.DeviceName, "TQ74-001122334455");
    EXPECT_EQ(s.ContentType, 1);
    EXPECT_EQ(s.Content, "A0 B1");
}

// Each case sits in its own block, so its ParseResult frees its record before the next case
// parses.
TEST(KxCommandParser, EveryReportKind)
{
    {
        ParseResult r(MsgBuilder().Header(0x1A01).Str("devicelist is a@1.2.3.4@x@y \n").Bytes());
        ASSERT_EQ(r.eErr, CMD_ERR_NONE);
        ASSERT_NE(r.stParams.pDeviceListReport, nullptr);
        EXPECT_EQ(r.stParams.pDeviceListReport->Content, "devicelist is a@1.2.3.4@x@y \n");
    }
    {
        ParseResult r(MsgBuilder().Header(0x1002).Str("RX1").Byte(0).Str("TX9").Bytes());
        ASSERT_EQ(r.eErr, CMD_ERR_NONE);
        ASSERT_NE(r.stParams.pVideoStatusReport, nullptr);
        EXPECT_EQ(r.stParams.pVideoStatusReport->DeviceName, "RX1");
        EXPECT_EQ(r.stParams.pVideoStatusReport->Status, 0);
        EXPECT_EQ(r.stParams.pVideoStatusReport->PeerName, "TX9");
    }
    {
        // The status byte 0xFF comes back as -1, so Status is read as a signed byte.
        ParseResult r(MsgBuilder().Header(0x1003).Str("RX2").Byte(0xFF).Bytes());
        ASSERT_EQ(r.eErr, CMD_ERR_NONE);
        ASSERT_NE(r.stParams.pSinkStatusReport, nullptr);
        EXPECT_EQ(r.stParams.pSinkStatusReport->DeviceName, "RX2");
        EXPECT_EQ(r.stParams.pSinkStatusReport->Status, -1); // stored as it stands
    }
    {
        // The text holds a NUL byte and is built with an explicit length of 7, so the check fails
        // if the parser cuts content at the NUL.
        ParseResult r(MsgBuilder().Header(0x2003).Str("TX1").Str(std::string("ir\0code", 7)).Bytes());
        ASSERT_EQ(r.eErr, CMD_ERR_NONE);
        ASSERT_NE(r.stParams.pIRInfo, nullptr);
        EXPECT_EQ(r.stParams.pIRInfo->Content, std::string("ir\0code", 7));
    }
    {
        // Bytes after the last field are ignored rather than reported as an error.
        ParseResult r(MsgBuilder().Header(0x2005).Str("RX3").Str("").Raw("extra bytes").Bytes());
        ASSERT_EQ(r.eErr, CMD_ERR_NONE);
        ASSERT_NE(r.stParams.pCECInfo, nullptr);
        EXPECT_EQ(r.stParams.pCECInfo->DeviceName, "RX3");
        EXPECT_EQ(r.stParams.pCECInfo->Content, "");
    }
}

struct ErrorCase
{
    const char* pszName;
    std::string strMsg;
    Cmd_Error eExpected;
    CommandID u32ExpectedId;
};

class KxCommandParserErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(KxCommandParserErrors, GivesCodeAndNoRecord)
{
    const ErrorCase& c = GetParam();
    ParseResult r(c.strMsg);
    EXPECT_EQ(r.eErr, c.eExpected);
    EXPECT_EQ(r.u32Id, c.u32ExpectedId);
    EXPECT_EQ(r.RecordCount(), 0);
}

// A header cut to 23 bytes and an empty message both leave the id unset. Once the id is read,
// later faults report it: an unknown id, a bad string length, or data ending too soon. 0xFFFFFFFF
// must come out as SHORT; it must not wrap the length into a small value. A length word itself cut
// to 3 bytes is also SHORT.
const ErrorCase g_aErrorCases[] = {
    {"Empty", "", CMD_ERR_NO_HEADER, 0xDEADBEEF},
    {"TwentyThreeBytes", MsgBuilder().Header(0x1A01).Bytes().substr(0, 23), CMD_ERR_NO_HEADER, 0xDEADBEEF},
    {"HeaderOnlyDeviceList", MsgBuilder().Header(0x1A01).Bytes(), CMD_ERR_SHORT, 0x1A01},
    {"UnknownId", MsgBuilder().Header(0x2002).Str("x").Bytes(), CMD_ERR_UNKNOWN_ID, 0x2002},
    {"StringLength0", MsgBuilder().Header(0x1A01).Word(0).Raw("abcd").Bytes(), CMD_ERR_BAD_STRING_LEN,
     0x1A01},
    {"StringLength1", MsgBuilder().Header(0x2003).Word(1).Raw("abcd").Bytes(), CMD_ERR_BAD_STRING_LEN,
     0x2003},
    {"StringLength2", MsgBuilder().Header(0x2005).Word(2).Bytes(), CMD_ERR_BAD_STRING_LEN, 0x2005},
    {"StringLength3", MsgBuilder().Header(0x2001).Word(3).Raw("abc").Bytes(), CMD_ERR_BAD_STRING_LEN, 0x2001},
    {"StringLongerThanData", MsgBuilder().Header(0x1A01).Word(10).Raw("abcde").Bytes(), CMD_ERR_SHORT,
     0x1A01},
    {"StringLengthNearMax", MsgBuilder().Header(0x1A01).Word(0xFFFFFFFF).Raw("abcdefgh").Bytes(),
     CMD_ERR_SHORT, 0x1A01},
    {"StringLengthWordCut", MsgBuilder().Header(0x1A01).Raw(std::string(3, '\0')).Bytes(), CMD_ERR_SHORT,
     0x1A01},
    {"SerialEndsAfterName", MsgBuilder().Header(0x2001).Str("TX1").Bytes(), CMD_ERR_SHORT, 0x2001},
    {"SerialWithoutContent", MsgBuilder().Header(0x2001).Str("TX1").Byte(0).Bytes(), CMD_ERR_SHORT, 0x2001},
    {"SinkEndsAfterName", MsgBuilder().Header(0x1003).Str("RX1").Bytes(), CMD_ERR_SHORT, 0x1003},
    {"VideoWithoutPeer", MsgBuilder().Header(0x1002).Str("RX1").Byte(1).Bytes(), CMD_ERR_SHORT, 0x1002},
    {"IrWithoutContent", MsgBuilder().Header(0x2003).Str("TX1").Bytes(), CMD_ERR_SHORT, 0x2003},
    {"CecBadSecondString", MsgBuilder().Header(0x2005).Str("TX1").Word(2).Bytes(), CMD_ERR_BAD_STRING_LEN,
     0x2005},
};

// The test name comes from pszName, so each name in the table must be letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, KxCommandParserErrors, testing::ValuesIn(g_aErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& i)
                         { return std::string(i.param.pszName); });

// A length word of 4 with nothing after it is a complete, empty string, and the parse succeeds.
TEST(KxCommandParser, StringLengthFourIsEmptyText)
{
    ParseResult r(MsgBuilder().Header(0x1A01).Word(4).Bytes());
    ASSERT_EQ(r.eErr, CMD_ERR_NONE);
    ASSERT_NE(r.stParams.pDeviceListReport, nullptr);
    EXPECT_EQ(r.stParams.pDeviceListReport->Content, "");
}

// A negative size is reported as NO_HEADER, and the id the caller passed in stays 5.
TEST(KxCommandParser, NegativeLengthIsTooShort)
{
    std::string strMsg = MsgBuilder().Header(0x1A01).Str("x").Bytes();
    CommandID u32Id = 5;
    T_CommandParams stParams;
    EXPECT_EQ(CKxCommandParser::Parse(strMsg.data(), -1, &u32Id, &stParams), CMD_ERR_NO_HEADER);
    EXPECT_EQ(u32Id, 5u);
}

// A default header starts both source numbers at -1. With false the position stays put; with true
// it moves past the 24 bytes. With 23 bytes the result is SHORT, not NO_HEADER, and the position
// is not moved.
TEST(KxCommandParser, HeaderReadAdvancesOnlyWhenAsked)
{
    std::string strMsg = MsgBuilder().Header(0x1003, 40).Bytes();
    const char* pPos = strMsg.data();
    T_CommandHeader stHeader;
    EXPECT_EQ(stHeader.SrcNo1, -1);
    EXPECT_EQ(stHeader.SrcNo2, -1);
    ASSERT_EQ(CKxCommandParser::ParseCommandHeader(pPos, 24, &stHeader, false), CMD_ERR_NONE);
    EXPECT_EQ(pPos, strMsg.data());
    EXPECT_EQ(stHeader.Length, 40u);
    ASSERT_EQ(CKxCommandParser::ParseCommandHeader(pPos, 24, &stHeader, true), CMD_ERR_NONE);
    EXPECT_EQ(pPos, strMsg.data() + 24);
    pPos = strMsg.data();
    EXPECT_EQ(CKxCommandParser::ParseCommandHeader(pPos, 23, &stHeader, true), CMD_ERR_SHORT);
    EXPECT_EQ(pPos, strMsg.data());
}
