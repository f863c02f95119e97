// The command channel's dispatcher table: which handler a command text reaches, and its argument; the
// acknowledgement numbers.
#include "udpworktask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Each case names the row FindCmdRow picks for a text and where that row's argument starts. The
// cases show three things: a longer keyword is preferred ("config set device cec notify" over
// "config set device cec"), keywords count only at the start of the text, and "matrix video set "
// carries its trailing space in the keyword.
TEST(Dispatcher, KeywordOrderAndArgumentOffsets)
{
    struct Case
    {
        const char* pszCommand;
        const char* pszKeyword; // null: unrecognised
        const char* pszArgs;    // null: the handler takes no text
    };
    const Case aCases[] = {
        {"config get devicelist", "config get devicelist", nullptr},
        {"config get device info TQ31-1 RQ31-2", "config get device info", "TQ31-1 RQ31-2"},
        {"config set device cec notify on RQ31-1", "config set device cec notify",
         "config set device cec notify on RQ31-1"},
        {"config set device cec standby RQ31-1", "config set device cec", "standby RQ31-1"},
        {"config set device restorefactory RQ31-1", "config set device restorefactory", "RQ31-1"},
        {"matrix get", "matrix get", nullptr},
        {"matrix set TQ31-1 RQ31-2", "matrix set", "TQ31-1 RQ31-2"},
        {"matrix video set TQ31-1 RQ31-2", "matrix video set ", "TQ31-1 RQ31-2"},
        {"matrix serial set TQ31-1 RQ31-2", "matrix serial set ", "TQ31-1 RQ31-2"},
        {"vw get", "vw get", nullptr},
        {"vw change RQ31-1 TQ31-2", "vw change", "RQ31-1 TQ31-2"},
        {"vw RQ31-1 1 1 0 0", "vw", "RQ31-1 1 1 0 0"},
        {"video_overlay apply RQ31-1", "video_overlay apply", "apply RQ31-1"},
        {"multiview set RQ31-1 2x2", "multiview set", "RQ31-1 2x2"},
        {"config set device audio input type hdmi RQ31-1", "config set device audio input type",
         "hdmi RQ31-1"},
        {"config get device status RQ31-1", "config get device status", "RQ31-1"},
        {"cec \"0102\" RQ31-1", "cec", "\"0102\" RQ31-1"},
        {"infrared \"0000 0001\" RQ31-1", "infrared", "\"0000 0001\" RQ31-1"},
        {"  matrix get", "matrix get", nullptr},
        {"foo bar", nullptr, nullptr},
        {"x cec \"01\" RQ31-1", nullptr, nullptr}, // keywords count only at the start
        {"please matrix get", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : aCases)
    {
        // FindCmdRow returns a row for every text, even an empty or unknown one; the row for an
        // unknown text has a null keyword, so a null return would be a failure of its own.
        const T_CmdRow* pRow = FindCmdRow(c.pszCommand);
        ASSERT_NE(pRow, nullptr);
        if (c.pszKeyword == nullptr)
        {
            EXPECT_EQ(pRow->pszKeyword, nullptr) << c.pszCommand;
            continue;
        }
        ASSERT_NE(pRow->pszKeyword, nullptr) << c.pszCommand;
        EXPECT_STREQ(pRow->pszKeyword, c.pszKeyword) << c.pszCommand;
        // Each offset is applied to the text after its leading spaces, so "  matrix get" reaches
        // the same row as "matrix get".
        const char* pszCommand = c.pszCommand + std::strspn(c.pszCommand, " ");
        if (c.pszArgs == nullptr)
        {
            // A negative offset marks a handler that gets no argument text.
            EXPECT_LT(pRow->s32ArgOffset, 0) << c.pszCommand;
        }
        else
        {
            ASSERT_GE(pRow->s32ArgOffset, 0) << c.pszCommand;
            // An offset may point back into the keyword. For "video_overlay apply RQ31-1" it is
            // 14, the length of "video_overlay ", so the argument is "apply RQ31-1". For the cec
            // notify row it is 0, so the handler gets the whole command.
            EXPECT_STREQ(pszCommand + pRow->s32ArgOffset, c.pszArgs) << c.pszCommand;
        }
    }
}

// bResult is set on the rows listed first and clear on the rows listed second; "vw a" and "vw
// pictureparam a" both start with "vw" but land on rows that differ in this flag.
TEST(Dispatcher, ResultRowsAreTheCountingHandlers)
{
    for (const char* psz :
         {"matrix set a b", "mv set a", "vw canvas 1", "vw a", "video_overlay set a", "multiview set a",
          "config get device status a", "config set device audio volume a"})
    {
        // FindCmdRow never returns null for these texts (see the previous test), so its result is
        // dereferenced directly.
        EXPECT_TRUE(FindCmdRow(psz)->bResult) << psz;
    }
    for (const char* psz : {"matrix get", "source get a", "command a", "serial a", "config set device info a",
                            "vw pictureparam a"})
    {
        EXPECT_FALSE(FindCmdRow(psz)->bResult) << psz;
    }
}

// Each acknowledgement is "seq", then the digit count of the number, then the number. Starting at
// 9 gives "seq19" and then "seq210", since 10 has two digits. A 9-digit number after 99999999
// gives "seq9100000000". After 999999998 the counter goes back to 1, so 999999999 never appears.
TEST(Dispatcher, AcknowledgementNumbers)
{
    struct Case
    {
        UInt32 u32Start; // 0: as after a start
        std::vector<std::string> vecTexts;
    };
    const Case aCases[] = {
        {0, {"seq11", "seq12", "seq13"}},
        {9, {"seq19", "seq210", "seq211"}},
        {99999999, {"seq899999999", "seq9100000000"}},
        // 999999999 is never sent: the one that would carry it carries 1.
        {999999997, {"seq9999999997", "seq9999999998", "seq11", "seq12"}},
    };
    for (const Case& c : aCases)
    {
        CSeqCounter seq;
        // Reset gives the state right after a start, where the first Take yields 1 ("seq11").
        seq.Reset();
        if (c.u32Start != 0)
        {
            // SetNextForTest sets the number the next Take hands out; a start of 0 is left out so
            // that the plain after-Reset state is what gets checked.
            seq.SetNextForTest(c.u32Start);
        }
        std::vector<std::string> vecTexts;
        for (size_t i = 0; i < c.vecTexts.size(); ++i)
        {
            // Each Take returns the text for the current number and moves the counter on, wrapping
            // as shown in the last case.
            vecTexts.push_back(seq.Take());
        }
        EXPECT_EQ(vecTexts, c.vecTexts) << c.u32Start;
    }
}
