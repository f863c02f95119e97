// The thumbnail frame-rate budget: the rate per transmitter, forced starts of waiting transmitters,
// re-rating on change, the once-a-minute evaluation, and stopping when no transmitter is eligible.
#include "previewstream.h"
#include "qlntdevicetestutil.h"
#include "qlntpreviewfps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Lines;

const char* const kIds[] = {"3000000000a1", "3000000000a2", "3000000000a3", "3000000000a4", "3000000000a5"};

class QlntPreviewFps : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        s_s64Now = 1000000;
        SetQlntPreviewClock([] { return s_s64Now.load(); });
        for (const char* pszId : kIds)
        {
            // Each reports a running thumbnail stream.
            CQlntDevice* pTx = QlntDescribed(
                QlntTxDesc(pszId, 1920, 1080, 60,
                           R"(,"streams":[{"type":"THUMBNAIL","index":0,"configuration":{"enable":true}}])"));
            ASSERT_NE(nullptr, pTx);
            CQlntRegistryLock objLock;
            pTx->SetPreviewEnabled(true);
            pTx->SetPreviewFps(true, 0.0f); // whatever an earlier test left
            ASSERT_NE(nullptr, pTx->GetPreviewStream());
        }
        List(5);
        Evaluate(0); // every one at 0, nothing waiting
        m_objLog.Clear();
    }
    void TearDown() override
    {
        ClearQlntListedFlags();
        SetPreviewFpsTotal(0);
        UpdatePreviewFps(true);
        SetQlntPreviewClock(nullptr);
    }

    // Only the first n fixture transmitters are online.
    static void List(size_t i_uCount)
    {
        ClearQlntListedFlags();
        CQlntRegistryLock objLock;
        for (size_t i = 0; i < i_uCount; ++i)
        {
            FindQlntDevice(kIds[i])->SetListed(true);
        }
    }
    static void Evaluate(SInt32 i_s32Budget)
    {
        SetPreviewFpsTotal(i_s32Budget);
        UpdatePreviewFps(true);
    }
    static CQlntDevice* Tx(size_t i_uIndex) { return FindQlntDevice(kIds[i_uIndex]); }
    static std::string RateLine(size_t i_uIndex, const char* i_pszFps)
    {
        return std::string("set ") + kIds[i_uIndex] + " thumbnail fps " + i_pszFps + " ssrc 1 udp " +
               std::to_string(Tx(i_uIndex)->GetPreviewStream()->GetPort());
    }
    static std::string StartLine(size_t i_uIndex)
    {
        return std::string("start ") + kIds[i_uIndex] + ":thumbnail:0 " +
               Tx(i_uIndex)->GetPreviewStream()->strLocalAddr;
    }
    static std::string StopLine(size_t i_uIndex)
    {
        return std::string("stop ") + kIds[i_uIndex] + ":thumbnail:0";
    }
    Lines Take()
    {
        Lines vecLines = m_objLog.Requests();
        m_objLog.Clear();
        return vecLines;
    }

    static std::atomic<SInt64> s_s64Now;
    CLogCapture m_objLog;
};
std::atomic<SInt64> QlntPreviewFps::s_s64Now(0);

TEST_F(QlntPreviewFps, RateIsTheBudgetDividedInWholeFramesOrHalfAFrame)
{
    struct
    {
        SInt32 s32Budget;
        size_t uTransmitters;
        float f32Rate;
    } cases[] = {
        {10, 3, 3.0f}, {2, 5, 0.5f},  {3, 4, 0.5f},  {0, 3, 0.0f},  {-1, 3, 0.0f},
        {1, 1, 1.0f},  {20, 4, 5.0f}, {19, 5, 3.0f}, {10, 0, 0.0f},
    };
    for (const auto& c : cases)
    {
        List(c.uTransmitters);
        Evaluate(c.s32Budget);
        EXPECT_EQ(c.f32Rate, GetQlntPreviewRate()) << c.s32Budget << " over " << c.uTransmitters;
        CQlntRegistryLock objLock;
        for (size_t i = 0; i < c.uTransmitters; ++i)
        {
            EXPECT_EQ(c.f32Rate, Tx(i)->GetThumbnailFps()) << c.s32Budget << " over " << c.uTransmitters;
        }
    }
}

TEST_F(QlntPreviewFps, BudgetChangesReRateEveryOnlineTransmitter)
{
    List(4);
    Evaluate(10);
    EXPECT_EQ((Lines{RateLine(0, "2.0"), RateLine(1, "2.0"), RateLine(2, "2.0"), RateLine(3, "2.0")}),
              Take());
    Evaluate(20);
    EXPECT_EQ((Lines{RateLine(0, "5.0"), RateLine(1, "5.0"), RateLine(2, "5.0"), RateLine(3, "5.0")}),
              Take());

    // A fifth comes up: started forced at the new share, the others re-rated to it.
    {
        CQlntRegistryLock objLock;
        Tx(4)->SetListed(true);
    }
    AddPreviewDevice(kIds[4]);
    UpdatePreviewFps(true);
    EXPECT_EQ((Lines{RateLine(4, "4.0"), StartLine(4), RateLine(0, "4.0"), RateLine(1, "4.0"),
                     RateLine(2, "4.0"), RateLine(3, "4.0")}),
              Take());

    // Budget 0 stops every running thumbnail.
    Evaluate(0);
    EXPECT_EQ((Lines{StopLine(0), StopLine(1), StopLine(2), StopLine(3), StopLine(4)}), Take());
}

TEST_F(QlntPreviewFps, MinuteEvaluationSendsNothingWhenNothingChanged)
{
    List(2);
    Evaluate(8);
    EXPECT_EQ((Lines{RateLine(0, "4.0"), RateLine(1, "4.0")}), Take());
    EXPECT_FALSE(IsPreviewFpsDue());
    s_s64Now += 59999;
    EXPECT_FALSE(IsPreviewFpsDue());
    UpdatePreviewFps(false); // not due: no evaluation
    s_s64Now += 1;
    EXPECT_TRUE(IsPreviewFpsDue());
    UpdatePreviewFps(false);
    EXPECT_FALSE(IsPreviewFpsDue());
    EXPECT_TRUE(Take().empty());

    // A waiting transmitter is started forced even when the rate stays.
    AddPreviewDevice(kIds[1]);
    s_s64Now += 60000;
    UpdatePreviewFps(false);
    EXPECT_EQ((Lines{RateLine(1, "4.0"), StartLine(1)}), Take());
}

TEST_F(QlntPreviewFps, PreviewDisabledOnTheOnlyPreviewTransmitterStopsItsThumbnail)
{
    List(2);
    {
        CQlntRegistryLock objLock;
        Tx(1)->SetPreviewEnabled(false);
    }
    Evaluate(10);
    // The disabled one is online and still reports its thumbnail running: the new rate stops it.
    EXPECT_EQ((Lines{RateLine(0, "10.0"), StopLine(1)}), Take());
    EXPECT_EQ(10.0f, GetQlntPreviewRate());

    {
        CQlntRegistryLock objLock;
        EXPECT_TRUE(Tx(0)->SetPreviewEnable("false")); // asks for the transmitter's set-up again
    }
    UpdatePreviewFps(true);
    EXPECT_EQ((Lines{StopLine(0), StopLine(1)}), Take());
    EXPECT_EQ(0.0f, GetQlntPreviewRate());

    // The waiting set was emptied: a later evaluation starts nobody.
    UpdatePreviewFps(true);
    EXPECT_TRUE(Take().empty());
}

TEST_F(QlntPreviewFps, WaitingDevicesThatAreOfflineOrUnknownAreDropped)
{
    List(1);
    AddPreviewDevice(kIds[3]);        // offline
    AddPreviewDevice("3000000000ff"); // no record
    Evaluate(6);
    EXPECT_EQ((Lines{RateLine(0, "6.0")}), Take());
    {
        CQlntRegistryLock objLock;
        Tx(3)->SetListed(true);
    }
    UpdatePreviewFps(true); // two online now: 3 each, the offline one was not kept waiting
    EXPECT_EQ((Lines{RateLine(0, "3.0"), RateLine(3, "3.0")}), Take());
}
} // namespace
