// The delayed-command and settings-change tasks on a clock the test drives: one pass every 50 ms of
// that clock, the released requests seen as the proxy-less drops they become.
#include "logcapture.h"
#include "qlntcmdhandler.h"
#include "qlntcmdnotify.h"
#include "qlnttimedtasks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
const UInt64 kStartMs = 1000000;

class QlntTimedTasksTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QlntSetTestClock(kStartMs);
        StartQlntTimedTasks(); // no pool runs them here: the test makes the passes
    }
    void TearDown() override { QlntUseRealClock(); }

    static void AddAt(const std::string& i_strLine, UInt64 i_u64DueMs)
    {
        CQlntCmdHandler* pHandler = new CQlntCmdHandler();
        pHandler->Init(i_strLine);
        pHandler->SetDueTime(i_u64DueMs);
        AddTimerCmd(pHandler);
    }
    static void SettingsChanged(const std::string& i_strId)
    {
        T_QlntEvent stEvent;
        stEvent.strDeviceID = i_strId;
        stEvent.strEventType = "SETTINGS_CHANGED";
        OnQlntSettingChanged(stEvent);
    }
    // Passes every 50 ms of the test clock for the time given; the time after the start at which each
    // request left.
    std::map<std::string, UInt64> Run(UInt64 i_u64ForMs)
    {
        std::map<std::string, UInt64> mapLeft;
        for (UInt64 u64Ms = 0; u64Ms <= i_u64ForMs; u64Ms += 50)
        {
            QlntTimedTasksPass();
            for (const std::string& strLine : m_objLog.Requests())
            {
                mapLeft.emplace(strLine, QlntNowMs() - kStartMs);
            }
            QlntAdvanceTestClock(50);
        }
        return mapLeft;
    }

    CLogCapture m_objLog;
};
} // namespace

TEST_F(QlntTimedTasksTest, RequestsLeaveAtTheFirstPassAfterTheirDueTime)
{
    // Added latest first: a due request is never held back by an earlier one that is not.
    AddAt("third", kStartMs + 1800);
    AddAt("second", kStartMs + 1500);
    AddAt("first", kStartMs);
    AddAt("late", kStartMs - 5000);
    AddAt("odd", kStartMs + 1525);
    const std::map<std::string, UInt64> mapExpected = {
        {"first", 0}, {"late", 0}, {"second", 1500}, {"odd", 1550}, {"third", 1800}};
    EXPECT_EQ(mapExpected, Run(2500));
    // In list order among those due at one pass.
    const std::vector<std::string> vecOrder = {"first", "late", "second", "odd", "third"};
    EXPECT_EQ(vecOrder, m_objLog.Requests());
}

TEST_F(QlntTimedTasksTest, FiftyRequestsAPass)
{
    for (int i = 0; i < 51; ++i)
    {
        AddAt("r" + std::to_string(i), kStartMs);
    }
    QlntTimedTasksPass();
    EXPECT_EQ(50u, m_objLog.Requests().size());
    QlntTimedTasksPass();
    ASSERT_EQ(51u, m_objLog.Requests().size());
    EXPECT_EQ("r50", m_objLog.Requests().back());
}

TEST_F(QlntTimedTasksTest, SettingsChangedGivesOneReReadPerDeviceAfterTheQuietTime)
{
    SettingsChanged("0a1b2c3d4e5f");
    SettingsChanged("001122334455");
    SettingsChanged("");
    QlntAdvanceTestClock(200);
    SettingsChanged("0a1b2c3d4e5f"); // starts its quiet time again
    // Passes from here on: each re-read leaves 300 ms after the last event of its device.
    const std::map<std::string, UInt64> mapExpected = {{"get 001122334455 device", 300},
                                                       {"get 0a1b2c3d4e5f device", 500}};
    EXPECT_EQ(mapExpected, Run(1000));
    EXPECT_EQ(2u, m_objLog.Requests().size());
}
