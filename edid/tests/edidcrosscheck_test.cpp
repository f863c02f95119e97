// Cross-check of the decoded timing list against edid-decode: every established, standard, detailed
// and video-code timing that edid-decode lists (rounded to whole hertz) is in the policy's full list,
// and nothing else is.
#include "edidbuilder.h"
#include "edidpolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
// The cross-check test is skipped unless this file exists and is executable.
const char* const kEdidDecode = "/usr/bin/edid-decode";

std::string RunEdidDecode(const std::vector<uint8_t>& i_vecBytes)
{
    // mkstemp replaces the six X's in place with a unique name and opens the file, so the array
    // must be writable and end in those six characters.
    char szPath[] = "/tmp/edid_crosscheck_XXXXXX";
    int nFd = mkstemp(szPath);
    if (nFd < 0)
    {
        return "";
    }
    // On a short write edid-decode is not run, the output stays empty, and the test's non-empty
    // assertion fails.
    bool bWritten = write(nFd, i_vecBytes.data(), i_vecBytes.size()) == ssize_t(i_vecBytes.size());
    close(nFd);
    std::string strOutput;
    if (bWritten)
    {
        // 2>&1 puts edid-decode's error text into the captured output, so it shows in the failure
        // messages.
        std::string strCmd = std::string(kEdidDecode) + " " + szPath + " 2>&1";
        FILE* pPipe = popen(strCmd.c_str(), "r");
        char szBuf[4096];
        size_t n;
        while (pPipe != nullptr && (n = fread(szBuf, 1, sizeof(szBuf), pPipe)) > 0)
        {
            strOutput.append(szBuf, n);
        }
        if (pPipe != nullptr)
        {
            pclose(pPipe);
        }
    }
    // The temporary file is removed whether or not edid-decode ran.
    unlink(szPath);
    return strOutput;
}

// The timings of edid-decode's "DMT", "DTD" and "VIC" lines as "WxH@RHz".
std::set<std::string> DecodedTimings(const std::string& i_strOutput)
{
    std::set<std::string> setTimings;
    size_t nStart = 0;
    while (nStart < i_strOutput.size())
    {
        size_t nEnd = i_strOutput.find('\n', nStart);
        std::string strLine =
            i_strOutput.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        nStart = nEnd == std::string::npos ? i_strOutput.size() : nEnd + 1;
        size_t nFirst = strLine.find_first_not_of(' ');
        size_t nColon = strLine.find(':');
        // Blank lines and lines without a colon carry no timing and are skipped.
        if (nFirst == std::string::npos || nColon == std::string::npos)
        {
            continue;
        }
        // The kind is the first four characters after the indent, so the three accepted kinds must
        // be followed by a space.
        std::string strKind = strLine.substr(nFirst, 4);
        if (strKind != "DMT " && strKind != "DTD " && strKind != "VIC ")
        {
            continue;
        }
        unsigned uWidth = 0;
        unsigned uHeight = 0;
        double dRefresh = 0;
        char szRest[32];
        // First pattern: text glued to the height, such as a suffix, before the refresh (szRest
        // keeps room for the NUL). When a space follows the height, %31s takes the refresh and %lf
        // fails on "Hz", giving 3, so the second pattern reads the line.
        if (sscanf(strLine.c_str() + nColon + 1, " %ux%u%31s %lf Hz", &uWidth, &uHeight, szRest, &dRefresh) !=
                4 &&
            sscanf(strLine.c_str() + nColon + 1, " %ux%u %lf Hz", &uWidth, &uHeight, &dRefresh) != 3)
        {
            continue;
        }
        // lround rounds to the nearest whole hertz, 59.94 to 60 and 23.976 to 24, and the
        // upper-case X matches CTiming::ToText.
        setTimings.insert(std::to_string(uWidth) + "X" + std::to_string(uHeight) + "@" +
                          std::to_string(lround(dRefresh)) + "Hz");
    }
    return setTimings;
}

std::set<std::string> PolicyTimings(const CEdidBuilder& i_objEdid)
{
    CEDIDPolicy objPolicy;
    // The policy prints only on decoding failures, so an empty capture means the EDID decoded
    // cleanly.
    testing::internal::CaptureStdout();
    objPolicy.SetHex(i_objEdid.Hex());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    std::set<std::string> setTimings;
    for (const CTiming& objTiming : objPolicy.GetAllTimings())
    {
        setTimings.insert(objTiming.ToText());
    }
    return setTimings;
}

// Sets are ordered as strings, so both sides join in the same order and a mismatch shows as two
// readable lines.
std::string Join(const std::set<std::string>& i_setTexts)
{
    std::string strText;
    for (const std::string& str : i_setTexts)
    {
        strText += str + " ";
    }
    return strText;
}
} // namespace

TEST(EdidCrossCheck, TimingsAgreeWithEdidDecode)
{
    if (access(kEdidDecode, X_OK) != 0)
    {
        GTEST_SKIP() << "edid-decode is not installed";
    }
    // Four EDIDs: established bits with a detailed timing; four standard slots; a detailed timing
    // with a CEA video block and one CEA descriptor; and two base descriptors with CEA codes.
    CEdidBuilder aEdids[4];
    aEdids[0].Established(35, 0x21).Established(36, 0x08).BaseDtd(
        0, CEdidBuilder::Dtd(148500, 1920, 280, 1080, 45));
    aEdids[1].Standard(0, 0xD1, 0xC0).Standard(1, 0x81, 0x40).Standard(2, 0x81, 0x80).Standard(3, 0x81, 0x00);
    aEdids[2]
        .BaseDtd(0, CEdidBuilder::Dtd(148500, 1920, 280, 1080, 45))
        .Cea(CEdidBuilder::VideoBlock({0x90, 0x04, 0x05, 0x1F, 0x13, 0x02, 0x11}),
             {CEdidBuilder::Dtd(74250, 1280, 700, 720, 30)}, 1);
    aEdids[3]
        .BaseDtd(0, CEdidBuilder::Dtd(154000, 1920, 160, 1200, 35))
        .BaseDtd(1, CEdidBuilder::Dtd(594000, 3840, 560, 2160, 90))
        .Cea(CEdidBuilder::VideoBlock({0xE1, 0x61, 0x5F, 0x10}), {}, 0);
    for (int i = 0; i < 4; ++i)
    {
        std::string strOutput = RunEdidDecode(aEdids[i].Bytes());
        std::set<std::string> setDecoded = DecodedTimings(strOutput);
        // A failed run or unreadable output would give an empty set, so this stops the comparison
        // from passing against an empty policy list.
        ASSERT_FALSE(setDecoded.empty()) << strOutput;
        EXPECT_EQ(Join(setDecoded), Join(PolicyTimings(aEdids[i]))) << "EDID " << i << "\n" << strOutput;
    }
}
