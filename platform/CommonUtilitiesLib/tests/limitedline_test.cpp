// A warning limited to one line per interval: the first is written at once, the events in between
// are counted, and the next line after the interval carries their count.
#include "LimitedLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Step
{
    SInt64 s64Ms;    // the time of the call
    bool bEvent;     // an event happened (Occurred), or the owner only asks whether a line is due (Due)
    bool bWritten;   // a line is due
    UInt32 u32Count; // the events it stands for
};

void Walk(LimitedLine& io_Line, const std::vector<Step>& i_vecSteps)
{
    for (const Step& stStep : i_vecSteps)
    {
        UInt32 u32Count = 0;
        bool bWritten =
            stStep.bEvent ? io_Line.Occurred(stStep.s64Ms, &u32Count) : io_Line.Due(stStep.s64Ms, &u32Count);
        EXPECT_EQ(stStep.bWritten, bWritten) << "at " << stStep.s64Ms << " ms";
        if (stStep.bWritten)
        {
            EXPECT_EQ(stStep.u32Count, u32Count) << "at " << stStep.s64Ms << " ms";
        }
    }
}
} // namespace

TEST(LimitedLine, WritesTheFirstAtOnceCountsTheRestAndTellsTheirCountAfterTheMinute)
{
    LimitedLine objLine;
    Walk(objLine, {
                      {5000, false, false, 0},   // nothing happened yet
                      {5000, true, true, 1},     // the first event: written at once
                      {5001, true, false, 0},    // counted
                      {64999, true, false, 0},   // counted, the minute not yet over
                      {65000, true, true, 3},    // a minute after the last line: three events
                      {70000, false, false, 0},  // nothing counted since
                      {200000, false, false, 0}, // still nothing, however long it is quiet
                      {200000, true, true, 1},   // after a quiet stretch: at once again
                      {200001, true, false, 0},  // counted
                      {260001, false, true, 1},  // a held event is told once its owner asks
                      {260002, true, false, 0},  // and the minute starts from that line
                  });
}

TEST(LimitedLine, IntervalCanBeSet)
{
    LimitedLine objLine(500);
    Walk(objLine, {{0, true, true, 1}, {499, true, false, 0}, {500, true, true, 2}});
    objLine.SetEveryMs(100);
    Walk(objLine, {{550, true, false, 0}, {600, true, true, 2}});
}
