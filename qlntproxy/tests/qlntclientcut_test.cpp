// The link client's line cutter fed directly: the same lines however the bytes are split.
#include "kxlog.h"
#include "qlntclient.h"
#include "qlntcmdnotify.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Feeds the reads in order to a fresh agent, then drains every complete line it has cut; bytes
// with no closing CR LF are never returned.
std::vector<std::string> Feed(const std::vector<std::string>& i_vecReads)
{
    CQlntClientAgent objAgent;
    for (const std::string& strRead : i_vecReads)
    {
        EXPECT_TRUE(objAgent.FeedForTest(strRead.data(), UInt32(strRead.size())));
    }
    std::vector<std::string> vecLines;
    std::string strLine;
    // A timeout of 0 makes RecvRsp fail as soon as no line is queued, which ends the loop instead
    // of blocking.
    while (objAgent.RecvRsp(strLine, 0))
    {
        vecLines.push_back(strLine);
    }
    return vecLines;
}

TEST(QlntClientCutTest, SameLinesHoweverTheBytesAreSplit)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    struct Case
    {
        std::vector<std::string> vecReads;
        std::vector<std::string> vecLines;
    };
    // Only CR LF ends a line: a lone LF or CR stays inside it ("ab\ncd", "a\r"), and the CR/LF run
    // after an end is dropped along with empty lines. The NUL cases use explicit lengths so the
    // embedded zero byte is kept.
    const std::vector<Case> vecCases = {
        {{"a\r\nb\r\n"}, {"a", "b"}},
        {{"a\r", "\nb\r\n"}, {"a", "b"}},
        {{"a\r\n\r", "\nb\r\n"}, {"a", "b"}},
        {{"a\r\n", "\r\n", "\n\rb\r\n"}, {"a", "b"}},
        {{"ab\ncd\r\n"}, {"ab\ncd"}},
        {{"ab\n", "cd\r", "\n"}, {"ab\ncd"}},
        {{"a\r\r\n"}, {"a\r"}},
        {{"partial"}, {}},
        {{std::string("x\0y\r\nz\r\n", 8)}, {std::string("x\0y", 3), "z"}},
    };
    for (const Case& c : vecCases)
    {
        EXPECT_EQ(c.vecLines, Feed(c.vecReads)) << ::testing::PrintToString(c.vecReads);
    }
}

// The lines of a byte stream by the rules alone: a line ends at CR LF, the CR/LF run after it is
// dropped, empty lines are dropped, an incomplete last line is not a line yet.
std::vector<std::string> ReferenceLines(const std::string& i_strBytes)
{
    std::vector<std::string> vecLines;
    size_t uStart = 0;
    for (;;)
    {
        // Trace for "a\r\n\r\nb\r\n": the end is found at 1 and "a" is pushed; uStart becomes 3,
        // and the skip moves it past "\r\n" to 5; the next end is at 6 and "b" is pushed.
        const size_t uEnd = i_strBytes.find("\r\n", uStart);
        if (uEnd == std::string::npos)
        {
            return vecLines;
        }
        // When uEnd equals uStart the line is empty, for example in a stream that opens with CR
        // LF, and it is not kept.
        if (uEnd > uStart)
        {
            vecLines.push_back(i_strBytes.substr(uStart, uEnd - uStart));
        }
        uStart = uEnd + 2;
        // Skipping every following CR and LF means the bytes "\n\r" after an end also vanish, as
        // in the fourth cut case.
        while (uStart < i_strBytes.size() && (i_strBytes[uStart] == '\r' || i_strBytes[uStart] == '\n'))
        {
            ++uStart;
        }
    }
}

// Notification lines go to the hook, every other line to the answer list.
struct T_Cut
{
    std::vector<std::string> vecAnswers;
    std::vector<std::string> vecNotifications;
};

// Every scan width the cutter may use on this processor gives the same cut.
T_Cut CutSplit(const std::string& i_strBytes, const std::vector<size_t>& i_vecSplits);

// Runs one cut at a forced scan width. The notification hook collects notification lines into
// stCut, each split size becomes one feed, and the leftover bytes go in a final feed. Any queued
// answers are drained afterwards.
T_Cut CutSplitWith(int i_nWidth, const std::string& i_strBytes, const std::vector<size_t>& i_vecSplits)
{
    CQlntClientAgent::UseScanForTest(i_nWidth);
    T_Cut stCut;
    SetQlntNotificationHook([&](const std::string& i_strLine)
                            { stCut.vecNotifications.push_back(i_strLine); });
    CQlntClientAgent objAgent;
    size_t uPos = 0;
    for (size_t uSplit : i_vecSplits)
    {
        // Clamping to the bytes left stops a split list that overruns the stream from reading past
        // its end; once uPos reaches the size, later feeds have length 0.
        const size_t uLen = std::min(uSplit, i_strBytes.size() - uPos);
        EXPECT_TRUE(objAgent.FeedForTest(i_strBytes.data() + uPos, UInt32(uLen)));
        uPos += uLen;
    }
    // With an empty split list, this single call feeds the whole stream.
    EXPECT_TRUE(objAgent.FeedForTest(i_strBytes.data() + uPos, UInt32(i_strBytes.size() - uPos)));
    std::string strLine;
    while (objAgent.RecvRsp(strLine, 0))
    {
        stCut.vecAnswers.push_back(strLine);
    }
    // The hook captures stCut by reference, so it is cleared before stCut leaves scope. The width
    // is set back to 0 so later tests use the default scan.
    SetQlntNotificationHook(nullptr);
    CQlntClientAgent::UseScanForTest(0);
    return stCut;
}

T_Cut CutSplit(const std::string& i_strBytes, const std::vector<size_t>& i_vecSplits)
{
    // The cut at width 0 is the reference, and widths 16 and 1 must match it in both lists.
    const T_Cut stCut = CutSplitWith(0, i_strBytes, i_vecSplits);
    for (int nWidth : {16, 1})
    {
        const T_Cut stOther = CutSplitWith(nWidth, i_strBytes, i_vecSplits);
        EXPECT_EQ(stCut.vecAnswers, stOther.vecAnswers) << "scan width " << nWidth;
        EXPECT_EQ(stCut.vecNotifications, stOther.vecNotifications) << "scan width " << nWidth;
    }
    return stCut;
}

const std::string kNotification =
    "{\"status\":\"NOTIFICATION\",\"request_id\":null,\"result\":{\"events\":[]},\"error\":null}";

TEST(QlntClientCutTest, NotificationsAreFoundWhereverTheirStatusStands)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    const std::string strEscaped =
        "{\"status\":\"\\u004eOTIFICATION\",\"request_id\":null,\"result\":{\"events\":[]},\"error\":null}";
    // The answer's result holds an N, escaped CR LF text and a backslash-u sequence, none of which
    // may be taken for a notification or a line end.
    const std::string strAnswer =
        "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":\"N\\r\\n\\\\u\",\"error\":null}";
    // The status lands on every byte of a 64-byte block and across the end of a 4096-byte window.
    for (size_t uPad :
         {0, 1, 20, 40, 51, 52, 53, 63, 64, 65, 100, 4060, 4070, 4080, 4083, 4084, 4085, 4095, 4096})
    {
        for (const std::string* pNotification : {&kNotification, &strEscaped})
        {
            // The run of uPad x bytes shifts the notification's status field to a different offset
            // in each round.
            const std::string strBytes =
                std::string(uPad, 'x') + "\r\n" + *pNotification + "\r\n" + strAnswer + "\r\n";
            const T_Cut stCut = CutSplit(strBytes, {});
            std::vector<std::string> vecAnswers = {strAnswer};
            // With no pad, the stream opens with an empty line, which is dropped, so only the
            // answer is expected.
            if (uPad > 0)
            {
                vecAnswers.insert(vecAnswers.begin(), std::string(uPad, 'x'));
            }
            EXPECT_EQ(vecAnswers, stCut.vecAnswers) << uPad;
            EXPECT_EQ(std::vector<std::string>{*pNotification}, stCut.vecNotifications) << uPad;
        }
    }
}

TEST(QlntClientCutTest, RandomStreamsCutAsTheRulesSayHoweverSplit)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    const std::vector<std::string> vecTokens = {"a",
                                                "bcdefgh",
                                                "N",
                                                "\\",
                                                "u",
                                                "\r",
                                                "\n",
                                                "\r\n",
                                                "NOTIFICATION",
                                                "\\u0041",
                                                std::string(1, '\0'),
                                                std::string(70, 'z')};
    // A fixed seed makes every round's stream and splits the same on each run.
    std::mt19937 objRandom(20261214);
    for (int nRound = 0; nRound < 40; ++nRound)
    {
        std::string strBytes;
        while (strBytes.size() < 12000)
        {
            if (objRandom() % 8 == 0)
            {
                // Wrapping the notification in CR LF on both sides lets it stand as its own line,
                // unless random tokens before it end in a lone CR.
                strBytes += "\r\n" + kNotification + "\r\n";
            }
            for (int n = int(objRandom() % 200); n > 0; --n)
            {
                strBytes += vecTokens[objRandom() % vecTokens.size()];
            }
        }
        std::vector<std::string> vecAnswers;
        std::vector<std::string> vecNotifications;
        // Only lines exactly equal to kNotification count as notifications; random tokens may
        // spell NOTIFICATION inside other lines, and those stay answers.
        for (const std::string& strLine : ReferenceLines(strBytes))
        {
            (strLine == kNotification ? vecNotifications : vecAnswers).push_back(strLine);
        }
        std::vector<size_t> vecSplits;
        // Draws split sizes until they cover the stream; the last one may overrun, and
        // CutSplitWith clamps it.
        for (size_t uSum = 0; uSum < strBytes.size(); uSum += vecSplits.back())
        {
            // Even rounds cut into pieces of 1 to 9 bytes, odd rounds into pieces of 1 to 5000
            // bytes.
            vecSplits.push_back(1 + objRandom() % (nRound % 2 == 0 ? 9 : 5000));
        }
        for (const std::vector<size_t>& vecSplit : {std::vector<size_t>{}, vecSplits})
        {
            const T_Cut stCut = CutSplit(strBytes, vecSplit);
            EXPECT_EQ(vecAnswers, stCut.vecAnswers) << "round " << nRound;
            EXPECT_EQ(vecNotifications, stCut.vecNotifications) << "round " << nRound;
        }
    }
}

TEST(QlntClientCutTest, AFullBufferWithoutALineIsRefusedBeyondItsSize)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    CQlntClientAgent objAgent;
    // Exactly kReadBufSize bytes with no line end fill the buffer and are accepted, but the next
    // bytes, even a CR LF, are refused.
    std::string strBig(CQlntClientAgent::kReadBufSize, 'x');
    EXPECT_TRUE(objAgent.FeedForTest(strBig.data(), UInt32(strBig.size())));
    EXPECT_FALSE(objAgent.FeedForTest("\r\n", 2));
}
} // namespace
