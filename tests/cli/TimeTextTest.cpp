// How --list writes a time: m:ss.mmm, whatever the figure.

#include "LoopList.h"

#include "ParamName.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using tolvane::test::ByLabel;

struct TimeRow {
    const char *label;
    double seconds;
    std::string shown;
};

class TimeText : public testing::TestWithParam<TimeRow> { };

TEST_P(TimeText, IsMinutesSecondsAndMilliseconds)
{
    EXPECT_EQ(tolvane::cli::timeText(GetParam().seconds), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Times, TimeText,
    testing::Values(TimeRow { "Zero", 0.0, "0:00.000" },
        TimeRow { "RoundedToTheMillisecond", 62.4996, "1:02.500" },
        TimeRow { "MinutesGoPast59", 3725.25, "62:05.250" },
        // A body from a start to an earlier end in another track.
        TimeRow { "BelowZeroKeepsItsSign", -1.979, "-0:01.979" },
        // Nested loops of 15 passes each over a crawl of 10 s a tick: more milliseconds than a
        // long long holds.
        TimeRow { "PastWholeMillisecondsInALongLong", 1.739e16, "289833333333333:20.000" },
        TimeRow { "NoNumber", std::numeric_limits<double>::quiet_NaN(), "-" },
        TimeRow { "Infinite", std::numeric_limits<double>::infinity(), "-" }),
    ByLabel());

} // namespace
