// Interval between IGMP membership reports as KX_IGMP_INTERVAL sets it.
#include "igmpreporter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Checks, case by case, the report interval drawn from KX_IGMP_INTERVAL: each case gives the
// allowed bounds in milliseconds, and a fixed case must repeat one value while a range must vary.
// The fixture unsets the variable after each case so later cases start clean.
struct IntervalCase
{
    const char* pszName;
    const char* pszValue; // nullptr: not set
    SInt64 s64Min;
    SInt64 s64Max;
};

class IgmpInterval : public testing::TestWithParam<IntervalCase>
{
  protected:
    void TearDown() override { unsetenv("KX_IGMP_INTERVAL"); }
};
} // namespace

TEST_P(IgmpInterval, Table)
{
    const IntervalCase& c = GetParam();
    if (c.pszValue)
    {
        setenv("KX_IGMP_INTERVAL", c.pszValue, 1);
    }
    else
    {
        unsetenv("KX_IGMP_INTERVAL");
    }
    // -1 marks no earlier draw, so the first draw cannot count as a change.
    SInt64 s64Seen = -1;
    bool bVaried = false;
    // 200 draws make a repeated value from a real range very unlikely, e.g. 36 possible values for
    // "45".
    for (int i = 0; i < 200; ++i)
    {
        SInt64 s64Ms = CIgmpReporter::GetReportInterval();
        EXPECT_GE(s64Ms, c.s64Min);
        EXPECT_LE(s64Ms, c.s64Max);
        EXPECT_EQ(s64Ms % 1000, 0);
        bVaried = bVaried || (s64Seen >= 0 && s64Ms != s64Seen);
        s64Seen = s64Ms;
    }
    // A range is drawn anew each time.
    EXPECT_EQ(bVaried, c.s64Min != c.s64Max);
}

// Values below 30 fall back to 60000, zero or unreadable ones give 0, and "50s" reads as 50,
// giving 41000 to 50000.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgmpInterval,
    testing::Values(IntervalCase{"NotSet", nullptr, 60000, 60000},
                    IntervalCase{"FortyFive", "45", 36000, 45000}, IntervalCase{"Thirty", "30", 21000, 30000},
                    IntervalCase{"Ten", "10", 60000, 60000}, IntervalCase{"One", "1", 60000, 60000},
                    IntervalCase{"TwentyNine", "29", 60000, 60000},
                    IntervalCase{"Negative", "-5", 60000, 60000}, IntervalCase{"Zero", "0", 0, 0},
                    IntervalCase{"NotANumber", "abc", 0, 0}, IntervalCase{"Empty", "", 0, 0},
                    IntervalCase{"LeadingDigits", "50s", 41000, 50000}),
    [](const testing::TestParamInfo<IntervalCase>& i) { return std::string(i.param.pszName); });
