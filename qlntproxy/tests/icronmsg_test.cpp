// USB-extender messages: encoded bytes, decoded replies, refused datagrams and the sequence counter.
#include "icronmsg.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each byte becomes two uppercase hex digits, with single spaces between bytes; {0x2F, 0x03} gives
// "2F 03" and a zero length gives "".
std::string Hex(const UInt8* i_p, UInt32 i_u32Len)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string str;
    for (UInt32 i = 0; i < i_u32Len; ++i)
    {
        if (i > 0)
            str += ' ';
        str += kDigits[i_p[i] >> 4];
        str += kDigits[i_p[i] & 0xF];
    }
    return str;
}

// The reverse of Hex: two digits are read every third character, so "2F 03" gives {0x2F, 0x03}.
// The bound i + 1 < size stops at a lone trailing digit, and "" gives an empty vector.
std::vector<UInt8> Bytes(const std::string& i_strHex)
{
    std::vector<UInt8> vec;
    for (size_t i = 0; i + 1 < i_strHex.size(); i += 3)
        vec.push_back(UInt8(std::stoul(i_strHex.substr(i, 2), nullptr, 16)));
    return vec;
}

// Owns the decoded message; the pointer is null when DecodeIcronMsg refuses the bytes.
std::unique_ptr<CIcronMsg> Decode(const std::string& i_strHex)
{
    std::vector<UInt8> vec = Bytes(i_strHex);
    return std::unique_ptr<CIcronMsg>(DecodeIcronMsg(vec.data(), UInt32(vec.size())));
}

// The MAC is stored as given, so the encode table can pass malformed ones and see what Encode
// writes for them.
CIcronMsg* MakePair(const std::string& i_strMac)
{
    CIcronMsgPair* p = new CIcronMsgPair();
    p->m_strPairMac = i_strMac;
    return p;
}

// Fields are written big-endian after the MAC, so 0xC0A80114 shows up as "C0 A8 01 14" in the
// expected bytes.
CIcronMsg* MakeStatic()
{
    CIcronMsgStaticIP* p = new CIcronMsgStaticIP();
    p->m_strMac = "0011aabbccdd";
    p->m_u32Ip = 0xC0A80114;
    p->m_u32Mask = 0xFFFFFF00;
    p->m_u32Gateway = 0xC0A80101;
    return p;
}

CIcronMsg* MakeDhcp()
{
    CIcronMsgDHCPIP* p = new CIcronMsgDHCPIP();
    // Upper-case hex here and lower-case in MakeStatic encode to the same MAC bytes, so case does
    // not matter to Encode.
    p->m_strMac = "0011AABBCCDD";
    return p;
}

CIcronMsg* MakeRemove()
{
    CIcronMsgPairRemove* p = new CIcronMsgPairRemove();
    p->m_strPairMac = "001122334455";
    return p;
}

// One encode expectation: a name for the trace, a factory making a fresh message, and the expected
// bytes.
struct EncodeCase
{
    const char* pszName;
    CIcronMsg* (*pfnMake)();
    const char* pszAfterSeq; // bytes after the 4-byte sequence
};

// A MAC with colons or with a non-hex digit encodes as six zero bytes; "0011a" keeps its one whole
// pair 00 11, drops the lone digit and pads with zeros.
const EncodeCase kEncodeCases[] = {
    {"pair", [] { return MakePair("0011aabbccdd"); }, "03 02 00 11 AA BB CC DD"},
    {"pair with colon MAC", [] { return MakePair("00:11:aa:bb:cc:dd"); }, "03 02 00 00 00 00 00 00"},
    {"pair with short MAC", [] { return MakePair("0011a"); }, "03 02 00 11 00 00 00 00"},
    {"pair with bad pair", [] { return MakePair("00g1aabbccdd"); }, "03 02 00 00 00 00 00 00"},
    {"pair remove", MakeRemove, "03 03 00 11 22 33 44 55"},
    {"reset", [] { return (CIcronMsg*)new CIcronMsgReset(); }, "03 0C"},
    {"remove all", [] { return (CIcronMsg*)new CIcronMsgPairRemoveAll(); }, "03 11"},
    {"pair information", [] { return (CIcronMsg*)new CIcronMsgGetUSBPairInfo(); }, "03 00"},
    {"USB information", [] { return (CIcronMsg*)new CIcronMsgGetUSBInfo(); }, "03 0D"},
    {"DHCP", MakeDhcp, "03 06 00 11 AA BB CC DD"},
    {"static", MakeStatic, "03 07 00 11 AA BB CC DD C0 A8 01 14 FF FF FF 00 C0 A8 01 01"},
};
} // namespace

TEST(IcronMsg, EncodesHeaderSequenceAndBody)
{
    for (const EncodeCase& c : kEncodeCases)
    {
        SCOPED_TRACE(c.pszName);
        // Reset per case, so every case's Encode draws 42 (0x2A), the "00 00 00 2A" in the
        // expected header.
        SetIcronSeq(41);
        std::unique_ptr<CIcronMsg> pMsg(c.pfnMake());
        pMsg->Encode();
        std::string strExpected = std::string("2F 03 F4 A2 00 00 00 2A ") + c.pszAfterSeq;
        ASSERT_NE(pMsg->m_pBuf, nullptr);
        EXPECT_EQ(Hex(pMsg->m_pBuf, pMsg->m_u32Len), strExpected);
        // The encoded length must equal the size in the table row for the message type.
        EXPECT_EQ(pMsg->m_u32Len, GetIcronMsgRow(pMsg->m_eType)->u32Size);
    }
}

// A second Encode reuses the same buffer and rewrites only the sequence: the set value 1 gives 2,
// then 3.
TEST(IcronMsg, SecondEncodeReusesBufferWithNextSequence)
{
    SetIcronSeq(1);
    CIcronMsgReset objMsg;
    EXPECT_EQ(objMsg.m_pBuf, nullptr);
    objMsg.Encode();
    UInt8* pFirst = objMsg.m_pBuf;
    EXPECT_EQ(Hex(pFirst, 10), "2F 03 F4 A2 00 00 00 02 03 0C");
    objMsg.Encode();
    EXPECT_EQ(objMsg.m_pBuf, pFirst);
    EXPECT_EQ(Hex(pFirst, 10), "2F 03 F4 A2 00 00 00 03 03 0C");
}

// The base message has type and reply type -1; its Encode allocates nothing, and its Decode
// returns true even with no bytes.
TEST(IcronMsg, FieldsStartEmpty)
{
    CIcronMsg objBase;
    EXPECT_EQ(objBase.m_eType, -1);
    EXPECT_EQ(objBase.m_eRspType, -1);
    EXPECT_EQ(objBase.m_pBuf, nullptr);
    objBase.Encode();
    EXPECT_EQ(objBase.m_pBuf, nullptr);
    EXPECT_TRUE(objBase.Decode(nullptr, 0));
    CIcronMsgGetUSBPairInfo objInfo;
    EXPECT_EQ(objInfo.m_eType, 5);
    EXPECT_EQ(objInfo.m_eRspType, 6);
    EXPECT_EQ(objInfo.m_strPairMac, "");
}

// After the header and sequence, 00 01 selects the search reply; the six MAC bytes become a
// lower-case string, the next four a big-endian IP, then one byte each for mode and status.
TEST(IcronMsg, DecodesSearchReply)
{
    std::unique_ptr<CIcronMsg> pMsg =
        Decode("2F 03 F4 A2 00 00 00 01 00 01 00 11 AA BB CC DD 0A 4D 00 14 01 07");
    ASSERT_TRUE(pMsg);
    ASSERT_EQ(pMsg->m_eType, 1);
    EXPECT_EQ(pMsg->m_eRspType, -1);
    const CIcronMsgSearchReplay& r = static_cast<const CIcronMsgSearchReplay&>(*pMsg);
    EXPECT_EQ(r.m_strMac, "0011aabbccdd");
    EXPECT_EQ(r.m_u32Ip, 0x0A4D0014u);
    EXPECT_EQ(r.m_s32Mode, 1);
    EXPECT_EQ(r.m_s32Status, 7);
}

TEST(IcronMsg, DecodesPairInformation)
{
    std::unique_ptr<CIcronMsg> pMsg = Decode("2F 03 F4 A2 00 00 00 09 03 01 01 00 11 22 33 44 55");
    ASSERT_TRUE(pMsg);
    EXPECT_EQ(pMsg->m_eType, 5);
    EXPECT_EQ(pMsg->m_eRspType, 6);
    EXPECT_EQ(static_cast<CIcronMsgGetUSBPairInfo&>(*pMsg).m_s32PairStatus, 1);
    EXPECT_EQ(static_cast<CIcronMsgGetUSBPairInfo&>(*pMsg).m_strPairMac, "001122334455");

    // An all-zero MAC decodes to "", not "000000000000".
    pMsg = Decode("2F 03 F4 A2 00 00 00 09 03 01 00 00 00 00 00 00 00");
    ASSERT_TRUE(pMsg);
    EXPECT_EQ(static_cast<CIcronMsgGetUSBPairInfo&>(*pMsg).m_strPairMac, "");
}

TEST(IcronMsg, DecodesUSBInformationAtItsOffsets)
{
    // The 0xEE fill makes any field read from a wrong offset show up as EE bytes.
    std::vector<UInt8> vec(80, 0xEE);
    const std::vector<UInt8> head = Bytes("2F 03 F4 A2 00 00 00 05 03 0E");
    std::copy(head.begin(), head.end(), vec.begin());
    vec[14] = 1;
    for (int m = 0; m < 8; ++m)
    {
        // MAC 0 sits at 16 and the others at 24 + 6 * (m - 1): m = 1 at 24, m = 7 at 60 to 65; IP,
        // mask and gateway follow at 68, 72 and 76, up to byte 79.
        size_t uOff = m == 0 ? 16 : 24 + 6 * (m - 1);
        for (int b = 0; b < 6; ++b)
            vec[uOff + b] = UInt8(0x10 * m + b);
    }
    const UInt8 au8Tail[12] = {10, 77, 0, 20, 255, 255, 255, 0, 10, 77, 0, 254};
    std::copy(au8Tail, au8Tail + 12, vec.begin() + 68);
    std::unique_ptr<CIcronMsg> pMsg(DecodeIcronMsg(vec.data(), 80));
    ASSERT_TRUE(pMsg);
    EXPECT_EQ(pMsg->m_eType, 10);
    const CIcronMsgGetUSBInfo& r = static_cast<const CIcronMsgGetUSBInfo&>(*pMsg);
    EXPECT_EQ(r.m_s32Mode, 1);
    EXPECT_EQ(r.m_astrMac[0], "000102030405");
    EXPECT_EQ(r.m_astrMac[1], "101112131415");
    EXPECT_EQ(r.m_astrMac[7], "707172737475");
    EXPECT_EQ(r.m_u32Ip, 0x0A4D0014u);
    EXPECT_EQ(r.m_u32Mask, 0xFFFFFF00u);
    EXPECT_EQ(r.m_u32Gateway, 0x0A4D00FEu);
}

TEST(IcronMsg, DecodesStaticAcknowledgement)
{
    // A static-IP acknowledgement (03 08) decodes as the static request type 7 with reply type 8.
    std::unique_ptr<CIcronMsg> pMsg = Decode("2F 03 F4 A2 00 00 00 05 03 08");
    ASSERT_TRUE(pMsg);
    EXPECT_EQ(pMsg->m_eType, 7);
    EXPECT_EQ(pMsg->m_eRspType, 8);
}

TEST(IcronMsg, RefusedDatagramsDecodeToNone)
{
    // Refused: a wrong magic byte, an unknown command pair, the request codes 03 02 and 00 00,
    // replies one byte short, a cut header and no bytes at all; each must give null.
    const char* kRefused[] = {
        "2F 03 F4 A3 00 00 00 01 00 01 00 11 AA BB CC DD 0A 4D 00 14 01 07", // wrong magic
        "2F 03 F4 A2 00 00 00 01 07 07 00 11 AA BB CC DD 0A 4D 00 14 01 07", // unknown pair
        "2F 03 F4 A2 00 00 00 01 03 02 00 11 AA BB CC DD",                   // a request
        "2F 03 F4 A2 00 00 00 01 00 00",                                     // the search request
        "2F 03 F4 A2 00 00 00 01 00 01 00 11 AA BB CC DD 0A 4D 00 14 01",    // reply short by one
        "2F 03 F4 A2 00 00 00 09 03 01 00 00 00 00 00 00",                   // pair information short
        "2F 03 F4 A2 00 00 00 09 03 0E 00 00 00 00 01",                      // USB information short
        "2F 03 F4 A2 00 00 00 09 03",                                        // header short
        "",
    };
    for (const char* psz : kRefused)
    {
        SCOPED_TRACE(psz);
        EXPECT_FALSE(Decode(psz));
    }
    EXPECT_EQ(DecodeIcronMsg(nullptr, 0), nullptr);
}

TEST(IcronMsg, TypesAndFactory)
{
    // The (category, command) pair maps to a message type, and an unknown pair gives -1.
    EXPECT_EQ(GetIcronMsgType(0, 0), 0);
    EXPECT_EQ(GetIcronMsgType(3, 12), 2);
    EXPECT_EQ(GetIcronMsgType(3, 17), 12);
    EXPECT_EQ(GetIcronMsgType(3, 5), -1);
    // For category 3, only the reply codes 1, 8 and 14 (03 01, 03 08, 03 0E in the decode tests)
    // build a message; each other code gives null.
    for (int c = 0; c < 256; ++c)
    {
        std::unique_ptr<CIcronMsg> pMsg(CreateIcronMsg(3, UInt8(c)));
        bool bReply = c == 1 || c == 8 || c == 14;
        EXPECT_EQ(pMsg != nullptr, bReply) << c;
    }
    std::unique_ptr<CIcronMsg> pSearch(CreateIcronMsg(0, 1));
    ASSERT_TRUE(pSearch);
    EXPECT_EQ(pSearch->m_eType, 1);
}

TEST(IcronMsg, ByteFunctionsMoveThePosition)
{
    UInt8 au8Buf[8] = {};
    UInt8* pOut = au8Buf;
    // Writes and reads are big-endian and each moves the pointer by its size, so 0x01020304 then
    // 0xAB leaves pOut five bytes on.
    WriteUInt32(pOut, 0x01020304);
    WriteUInt8(pOut, 0xAB);
    EXPECT_EQ(pOut, au8Buf + 5);
    const UInt8* pIn = au8Buf;
    // Reading two bytes of 01 02 03 04 gives 0x0102, the next byte 0x03, and ReadBytes then copies
    // 04 and AB.
    EXPECT_EQ(ReadUInt16(pIn), 0x0102);
    EXPECT_EQ(ReadUInt8(pIn), 0x03);
    UInt8 au8Two[2];
    ReadBytes(pIn, au8Two, 2);
    EXPECT_EQ(au8Two[1], 0xAB);
    pIn = au8Buf;
    EXPECT_EQ(ReadUInt32(pIn), 0x01020304u);
    EXPECT_EQ(pIn, au8Buf + 4);
}

// Each call returns the last value plus one; after 999999998 it starts again at 1, so 0 and
// 999999999 never appear.
TEST(IcronSeq, CountsFromTwoAndWrapsAfter999999998)
{
    SetIcronSeq(1);
    EXPECT_EQ(NextIcronSeq(), 2u);
    EXPECT_EQ(NextIcronSeq(), 3u);
    EXPECT_EQ(NextIcronSeq(), 4u);
    SetIcronSeq(999999997);
    EXPECT_EQ(NextIcronSeq(), 999999998u);
    EXPECT_EQ(NextIcronSeq(), 1u);
    EXPECT_EQ(NextIcronSeq(), 2u);
}

TEST(IcronSeq, ConcurrentEncodersNeverRepeatASequence)
{
    // Only 998 values are left before the wrap, so the 2400 draws cross it.
    SetIcronSeq(999999000); // the run crosses the wrap
    const int kThreads = 6, kPerThread = 400;
    std::vector<std::vector<UInt32>> vecSeqs(kThreads);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t)
    {
        vecThreads.emplace_back(
            [&, t]
            {
                // Each thread has its own message; only the sequence counter is shared between
                // them.
                CIcronMsgPairRemoveAll objMsg;
                for (int i = 0; i < kPerThread; ++i)
                {
                    objMsg.Encode();
                    // The sequence is the four bytes that follow the four-byte magic.
                    const UInt8* pPos = objMsg.m_pBuf + 4;
                    vecSeqs[t].push_back(ReadUInt32(pPos));
                }
            });
    }
    for (std::thread& th : vecThreads)
        th.join();
    std::set<UInt32> setAll;
    for (const std::vector<UInt32>& vec : vecSeqs)
    {
        for (UInt32 u : vec)
        {
            EXPECT_NE(u, 0u);
            EXPECT_LT(u, 999999999u);
            setAll.insert(u);
        }
    }
    // A repeated number would leave the set smaller than 6 * 400 = 2400.
    EXPECT_EQ(setAll.size(), size_t(kThreads * kPerThread));
}
