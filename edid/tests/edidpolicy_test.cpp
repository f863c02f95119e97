// EDID policy: taking hex texts, the timing lists of synthetic EDIDs, decoding failures and the
// best-timing choice.
#include "edidbuilder.h"
#include "edidpolicy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
// Lists are compared as space-joined text, so order matters; expected lists are written in CTiming
// order (width, height, refresh).
typedef std::vector<CTiming> Timings;

const CTiming k1080p60(1920, 1080, 60);
const CTiming k1080p50(1920, 1080, 50);
const CTiming k720p60(1280, 720, 60);
const CTiming k720p50(1280, 720, 50);

// 1920x1080 at 148.5 MHz, totals 2200 x 1125.
std::vector<uint8_t> Dtd1080p60()
{
    // 148 500 000 Hz / (2200 * 1125 = 2 475 000) gives exactly 60 Hz.
    return CEdidBuilder::Dtd(148500, 1920, 280, 1080, 45);
}

std::string Texts(const Timings& i_vecTimings)
{
    std::string strText;
    for (const CTiming& objTiming : i_vecTimings)
    {
        // No separator before the first entry, so an empty list gives "" and one timing gives its
        // bare text.
        strText += (strText.empty() ? "" : " ") + objTiming.ToText();
    }
    return strText;
}

// Parses the EDID and returns what it printed.
std::string SetHexOutput(CEDIDPolicy& io_objPolicy, const std::string& i_strHex, bool* o_pbTaken = nullptr)
{
    // The policy prints its failure texts to stdout; capturing them lets tests check for exact
    // error lines or for none.
    testing::internal::CaptureStdout();
    bool bTaken = io_objPolicy.SetHex(i_strHex);
    if (o_pbTaken != nullptr)
    {
        *o_pbTaken = bTaken;
    }
    return testing::internal::GetCapturedStdout();
}
} // namespace

TEST(Timing, OrdersByWidthHeightRefreshAndPrints)
{
    // Width decides first: 1280x720 sorts before 1920x480 even though its height is larger.
    EXPECT_TRUE(CTiming(1280, 720, 60) < CTiming(1920, 480, 24));
    EXPECT_TRUE(CTiming(1920, 480, 60) < CTiming(1920, 1080, 24));
    EXPECT_TRUE(CTiming(1920, 1080, 50) < CTiming(1920, 1080, 60));
    EXPECT_FALSE(k1080p60 < k1080p60);
    EXPECT_EQ(k1080p60, CTiming(1920, 1080, 60));
    EXPECT_NE(k1080p60, k1080p50);
    EXPECT_EQ("1920X1080@60Hz", k1080p60.ToText());
    EXPECT_EQ("0X0@0Hz", CTiming().ToText());
    EXPECT_TRUE(CTiming().IsZero());
}

TEST(EdidSetHex, TakesOnly128Or256NewBytes)
{
    CEdidBuilder objEdid;
    objEdid.BaseDtd(0, Dtd1080p60());
    // Spaces between bytes must be ignored; the stored hex is compared below with the compact
    // form, so only the digits are kept.
    std::string strSpaced = objEdid.Hex(" ");
    CEDIDPolicy objPolicy;
    bool bTaken = false;
    SetHexOutput(objPolicy, strSpaced, &bTaken);
    EXPECT_TRUE(bTaken);
    EXPECT_EQ(objEdid.Hex(), objPolicy.GetHex());
    // A repeated EDID returns false, and the rejected lengths below leave the stored hex as it
    // was.
    EXPECT_FALSE(objPolicy.SetHex(objEdid.Hex())) << "the same EDID again changes nothing";
    EXPECT_FALSE(objPolicy.SetHex(objEdid.Hex().substr(2))) << "254 digits";
    EXPECT_FALSE(objPolicy.SetHex(objEdid.Hex() + "00")) << "258 digits";
    EXPECT_FALSE(objPolicy.SetHex(""));
    EXPECT_EQ(objEdid.Hex(), objPolicy.GetHex());

    CEdidBuilder objCea;
    objCea.BaseDtd(0, Dtd1080p60()).Cea(CEdidBuilder::VideoBlock({0x04}), {}, 0);
    std::string strUpper = objCea.Hex();
    for (char& ch : strUpper)
    {
        // The unsigned char cast keeps toupper's argument in range for any byte value.
        ch = char(toupper((unsigned char)ch));
    }
    SetHexOutput(objPolicy, strUpper, &bTaken);
    EXPECT_TRUE(bTaken) << "512 upper-case digits";
    // Code 4 of the video block gives 720p60, added to the base block's 1080p60.
    EXPECT_EQ(Texts({k720p60, k1080p60}), Texts(objPolicy.GetAllTimings()));
}

TEST(EdidParse, DetailedTimingIsPreferredAndNative)
{
    CEdidBuilder objEdid;
    // The second descriptor: 74 250 000 / ((1280 + 370) * (720 + 30) = 1 237 500) = 60 Hz.
    objEdid.BaseDtd(0, Dtd1080p60()).BaseDtd(1, CEdidBuilder::Dtd(74250, 1280, 370, 720, 30));
    CEDIDPolicy objPolicy;
    EXPECT_EQ("", SetHexOutput(objPolicy, objEdid.Hex()));
    // Only the first usable detailed timing is preferred, while both are native.
    EXPECT_EQ(Texts({k1080p60}), Texts(objPolicy.GetPreferredTimings()));
    EXPECT_EQ(Texts({k720p60, k1080p60}), Texts(objPolicy.GetNativeTimings()));
    EXPECT_EQ(Texts({k720p60, k1080p60}), Texts(objPolicy.GetAllTimings()));
}

TEST(EdidParse, DescriptorsThatGiveNoTiming)
{
    std::vector<uint8_t> vecName(18, 0); // display descriptor: bytes 0 and 1 zero
    vecName[3] = 0xFC;
    vecName[5] = 'T';
    std::vector<uint8_t> vecNoWidth = CEdidBuilder::Dtd(148500, 0, 280, 1080, 45);
    std::vector<uint8_t> vecNoLines = CEdidBuilder::Dtd(148500, 1920, 280, 0, 0);
    CEdidBuilder objEdid;
    // Slot 3 is the only descriptor with a timing, and it is still reported as preferred, so
    // "preferred" is the first descriptor that gives a timing, not slot 0.
    objEdid.BaseDtd(0, vecName).BaseDtd(1, vecNoWidth).BaseDtd(2, vecNoLines).BaseDtd(3, Dtd1080p60());
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    EXPECT_EQ(Texts({k1080p60}), Texts(objPolicy.GetAllTimings()));
    EXPECT_EQ(Texts({k1080p60}), Texts(objPolicy.GetPreferredTimings()));
}

TEST(EdidParse, EstablishedTimingsAreNative)
{
    CEdidBuilder objEdid;
    objEdid.Established(35, 0x21).Established(36, 0x08).Established(37, 0xFF);
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    // byte 35 bit 5: 640x480@60, bit 0: 800x600@60; byte 36 bit 3: 1024x768@60; byte 37 bit 7 only.
    Timings vecExpected{CTiming(640, 480, 60), CTiming(800, 600, 60), CTiming(1024, 768, 60),
                        CTiming(1152, 870, 75)};
    EXPECT_EQ(Texts(vecExpected), Texts(objPolicy.GetNativeTimings()));
    EXPECT_EQ(Texts(vecExpected), Texts(objPolicy.GetAllTimings()));
    // Established timings never make the preferred list.
    EXPECT_TRUE(objPolicy.GetPreferredTimings().empty());
}

TEST(EdidParse, StandardTimingsGoToTheFullListOnly)
{
    struct T_Case
    {
        uint8_t u8First;
        uint8_t u8Second;
        CTiming objTiming;
    } aCases[] = {
        {0xD1, 0xC0, CTiming(1920, 1080, 60)}, // 16:9
        {0x81, 0x00, CTiming(1280, 800, 60)},  // 16:10
        {0x81, 0x40, CTiming(1280, 960, 60)},  // 4:3
        {0x81, 0x8F, CTiming(1280, 1024, 75)}, // 5:4, 60 + 15
        {0x3B, 0x40, CTiming(720, 540, 60)},   // (59 + 31) * 8 = 720
    };
    CEdidBuilder objEdid;
    Timings vecExpected;
    for (int i = 0; i < 5; ++i)
    {
        // Slot n of the builder takes case n, so five cases fill slots 0 to 4.
        objEdid.Standard(i, aCases[i].u8First, aCases[i].u8Second);
        vecExpected.push_back(aCases[i].objTiming);
    }
    objEdid.Standard(5, 0x01, 0x40).Standard(6, 0x81, 0x01); // not in use
    // Sorted because the policy's lists come out in CTiming order.
    std::sort(vecExpected.begin(), vecExpected.end());
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    EXPECT_EQ(Texts(vecExpected), Texts(objPolicy.GetAllTimings()));
    // Standard timings go to the full list only, never to the native list.
    EXPECT_TRUE(objPolicy.GetNativeTimings().empty());
}

TEST(EdidParse, CeaVideoCodesAndNativeDetailedTimings)
{
    // Codes: 16 native (1080p60), 4 (720p60), 5 (1080i60), 6 (720(1440)x480i60), 108 (no timing).
    std::vector<uint8_t> vecBlocks = CEdidBuilder::VideoBlock({0x90, 0x04, 0x05, 0x06, 0x6C});
    std::vector<uint8_t> vecAudio{0x23, 0x09, 0x07, 0x07}; // audio block, skipped
    // The audio block comes first, so the video block is only found by skipping 3 payload bytes by
    // the length in the audio block's header byte 0x23.
    vecBlocks.insert(vecBlocks.begin(), vecAudio.begin(), vecAudio.end());
    CEdidBuilder objEdid;
    objEdid.BaseDtd(0, Dtd1080p60())
        .Cea(vecBlocks,
             {CEdidBuilder::Dtd(74250, 1280, 700, 720, 30), CEdidBuilder::Dtd(27000, 720, 144, 576, 49)}, 1);
    CEDIDPolicy objPolicy;
    EXPECT_EQ("", SetHexOutput(objPolicy, objEdid.Hex()));
    // The CEA block's first detailed timing (one native format) is preferred too; the second is not used.
    EXPECT_EQ(Texts({k720p50, k1080p60}), Texts(objPolicy.GetPreferredTimings()));
    // The base descriptor, code 16 and code 5 all give 1920x1080@60 and appear once, so duplicates
    // collapse.
    Timings vecNative{CTiming(720, 480, 60), k720p50, k720p60, k1080p60};
    EXPECT_EQ(Texts(vecNative), Texts(objPolicy.GetNativeTimings()));
    EXPECT_EQ(Texts(vecNative), Texts(objPolicy.GetAllTimings()));
}

TEST(EdidParse, NativeVideoCodeSurvivesALaterVideoBlock)
{
    // The second video block overwrites position 0 (1080p50) with 720p60; the native code stays.
    std::vector<uint8_t> vecBlocks = CEdidBuilder::VideoBlock({0x9F});
    std::vector<uint8_t> vecSecond = CEdidBuilder::VideoBlock({0x04});
    vecBlocks.insert(vecBlocks.end(), vecSecond.begin(), vecSecond.end());
    CEdidBuilder objEdid;
    objEdid.Cea(vecBlocks, {}, 0);
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    // The native mark of code 0x9F stays even though a later block puts code 4 at the same
    // position.
    EXPECT_EQ(Texts({k720p60, k1080p50}), Texts(objPolicy.GetNativeTimings()));
}

TEST(EdidParse, ExtensionCountZeroReadsTheBaseBlockOnly)
{
    CEdidBuilder objEdid;
    // Byte 126 is 0 while 256 bytes are still sent: the text is taken, but the extension's code 4
    // is not read.
    objEdid.BaseDtd(0, Dtd1080p60()).Cea(CEdidBuilder::VideoBlock({0x04}), {}, 0).ExtensionCount(0);
    CEDIDPolicy objPolicy;
    bool bTaken = false;
    SetHexOutput(objPolicy, objEdid.Hex(), &bTaken);
    EXPECT_TRUE(bTaken);
    EXPECT_EQ(Texts({k1080p60}), Texts(objPolicy.GetAllTimings()));
}

TEST(EdidParse, RevisionOneHasNoDataBlocksOrNativeCount)
{
    CEdidBuilder objEdid;
    objEdid.Cea(CEdidBuilder::VideoBlock({0x04}), {CEdidBuilder::Dtd(74250, 1280, 700, 720, 30)}, 1, 1);
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    // A revision-1 extension adds nothing here: neither its video block nor its descriptor shows
    // up.
    EXPECT_TRUE(objPolicy.GetAllTimings().empty()) << Texts(objPolicy.GetAllTimings());
}

TEST(EdidParse, FailuresPrintTheirTextAndEmptyTheLists)
{
    CEdidBuilder objGood;
    objGood.BaseDtd(0, Dtd1080p60());
    struct T_Case
    {
        const char* pszName;
        CEdidBuilder objEdid;
        std::string strPrinted;
    } aCases[] = {
        {"header", CEdidBuilder().BaseDtd(0, Dtd1080p60()).Poke(1, 0x00),
         "edid header err\nedid parse err\n"},
        {"base checksum", CEdidBuilder().BaseDtd(0, Dtd1080p60()).BreakBaseChecksum(),
         "edid check sum err\nedid parse err\n"},
        {"cea tag", CEdidBuilder().BaseDtd(0, Dtd1080p60()).Cea({}, {}, 0).Poke(128, 0x03),
         "edid cea head err\n"},
        {"cea checksum", CEdidBuilder().BaseDtd(0, Dtd1080p60()).Cea({}, {}, 0).BreakCeaChecksum(),
         "edid cea check sum err\n"},
    };
    for (T_Case& stCase : aCases)
    {
        CEDIDPolicy objPolicy;
        // Each case starts from a policy that already holds one timing, so the test proves a
        // failure empties lists that were full.
        SetHexOutput(objPolicy, objGood.Hex());
        ASSERT_EQ(1u, objPolicy.GetAllTimings().size());
        bool bTaken = false;
        EXPECT_EQ(stCase.strPrinted, SetHexOutput(objPolicy, stCase.objEdid.Hex(), &bTaken))
            << stCase.pszName;
        // A failing EDID is still taken and stored; only the lists are emptied.
        EXPECT_TRUE(bTaken) << stCase.pszName;
        EXPECT_EQ(stCase.objEdid.Hex(), objPolicy.GetHex()) << stCase.pszName;
        // "AUTO" must not resolve against the previous display's timings.
        EXPECT_TRUE(objPolicy.GetAllTimings().empty()) << stCase.pszName;
        EXPECT_TRUE(objPolicy.GetPreferredTimings().empty()) << stCase.pszName;
        // GetBestTiming gives zero once the lists are empty.
        EXPECT_TRUE(objPolicy.GetBestTiming(&k1080p60, 1, 0).IsZero()) << stCase.pszName;
    }
}

TEST(EdidParse, OddDescriptorOffsetsStayInsideTheBlock)
{
    for (int nOffset : {0, 1, 3, 100, 110, 111, 126, 127, 200, 255})
    {
        CEdidBuilder objEdid;
        // Byte 130 is the extension's descriptor offset, poked after the checksum, so the
        // extension is summed again below with the builder's formula over bytes 128 to 254.
        objEdid.Cea(CEdidBuilder::VideoBlock({0x10, 0x04, 0x05}), {}, 15).Poke(130, uint8_t(nOffset));
        // Re-sum the extension after changing its descriptor offset.
        std::vector<uint8_t> vecBytes = objEdid.Bytes();
        unsigned uSum = 0;
        for (int i = 128; i < 255; ++i)
        {
            uSum += vecBytes[size_t(i)];
        }
        vecBytes[255] = uint8_t((256 - (uSum & 0xFF)) & 0xFF);
        std::string strHex;
        for (uint8_t u8 : vecBytes)
        {
            char szByte[4];
            snprintf(szByte, sizeof(szByte), "%02x", u8);
            strHex += szByte;
        }
        CEDIDPolicy objPolicy;
        // For each offset, including ones at or past the end of the block, decoding is expected to
        // print nothing.
        EXPECT_EQ("", SetHexOutput(objPolicy, strHex)) << nOffset;
    }
}

TEST(EdidBestTiming, Cases)
{
    // Preferred 1920x1200@60 (not a candidate); native 1280x720@60 and 1920x1080@60 and 50.
    CEdidBuilder objEdid;
    // 154 000 000 / ((1920 + 160) * (1200 + 35) = 2 568 800) is about 59.95, rounded to 60.
    objEdid.BaseDtd(0, CEdidBuilder::Dtd(154000, 1920, 160, 1200, 35))
        .Cea(CEdidBuilder::VideoBlock({0x04, 0x10, 0x1F}), {}, 0);
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    ASSERT_EQ(Texts({CTiming(1920, 1200, 60)}), Texts(objPolicy.GetPreferredTimings()));

    // 720p50 is not supported by this EDID, so with refresh 0 the smallest supported match is
    // 720p60.
    Timings vecCandidates{k1080p60, k1080p50, k720p60, k720p50};
    Timings vecOnly1200{CTiming(1920, 1200, 60), k720p60};
    struct T_Case
    {
        const char* pszName;
        const Timings* pvecCandidates;
        UInt32 u32Count;
        UInt32 u32Refresh;
        CTiming objExpected;
    } aCases[] = {
        {"smallest native match", &vecCandidates, 4, 0, k720p60},
        {"refresh 50", &vecCandidates, 4, 50, k1080p50},
        {"refresh 50, only 1080p60 offered", &vecCandidates, 1, 50, CTiming()},
        {"refresh 30 matches nothing", &vecCandidates, 4, 30, CTiming()},
        {"count 0", &vecCandidates, 0, 0, CTiming()},
        {"preferred list first", &vecOnly1200, 2, 0, CTiming(1920, 1200, 60)},
    };
    for (const T_Case& stCase : aCases)
    {
        EXPECT_EQ(stCase.objExpected.ToText(),
                  objPolicy.GetBestTiming(stCase.pvecCandidates->data(), stCase.u32Count, stCase.u32Refresh)
                      .ToText())
            << stCase.pszName;
    }
    // A null candidate array gives zero even with a count of 4.
    EXPECT_TRUE(objPolicy.GetBestTiming(nullptr, 4, 0).IsZero());
}

TEST(EdidBestTiming, PreferredDetailedTimingWins)
{
    CEdidBuilder objEdid;
    objEdid.Established(35, 0x20).BaseDtd(0, Dtd1080p60());
    CEDIDPolicy objPolicy;
    SetHexOutput(objPolicy, objEdid.Hex());
    Timings vecCandidates{CTiming(640, 480, 60), k1080p60};
    // 640x480@60 is supported and smaller, but 1080p60 is in the preferred list, which is searched
    // first.
    EXPECT_EQ(k1080p60, objPolicy.GetBestTiming(vecCandidates.data(), 2, 0));
}

TEST(EdidBestTiming, NoEdidGivesZero)
{
    CEDIDPolicy* pPolicy = CreateEDIDPolicy();
    // A policy that was never given an EDID has empty lists, so any search gives zero.
    EXPECT_TRUE(pPolicy->GetBestTiming(&k1080p60, 1, 0).IsZero());
    DestroyEDIDPolicy(pPolicy);
    DestroyEDIDPolicy(nullptr);
}
