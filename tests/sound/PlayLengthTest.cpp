// A play's length against the limit it must keep to, as --midi figures it in seconds and
// --render in frames: the two agree on every play, however many passes it is asked for, and a
// count of frames past 64 bits is too long, never a short play wrapped round.

#include "PlayLength.h"
#include "ParamName.h"
#include "RenderPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace tolvane;
using tolvane::test::ByLabel;

namespace {

constexpr unsigned mostUnsigned = std::numeric_limits<unsigned>::max();

struct LimitRow {
    const char *label;
    double introSeconds;
    double passSeconds;
    unsigned passes;
    unsigned rate;
    unsigned maxMinutes;
    bool tooLong;
};

class PlayLengthLimits : public ::testing::TestWithParam<LimitRow> { };

TEST_P(PlayLengthLimits, AreKeptAlikeInSecondsAndInFrames)
{
    const LimitRow &row = GetParam();
    const double maxSeconds = 60.0 * row.maxMinutes;
    const double seconds = sound::playLength(row.introSeconds, row.passes, row.passSeconds);
    EXPECT_EQ(seconds > maxSeconds, row.tooLong) << seconds << " s";
    const sound::RenderPlan plan
        = sound::RenderPlan::forever(row.introSeconds, row.passSeconds, row.passes, 0.0, row.rate);
    EXPECT_EQ(plan.longerThan(maxSeconds), row.tooLong) << plan.fileFrames() << " frames";
}

INSTANTIATE_TEST_SUITE_P(Plays, PlayLengthLimits,
    ::testing::Values(LimitRow { "AnHourOfPassesIsWithinAnHour", 0.0, 1.0, 3600, 44100, 60, false },
        LimitRow { "APassMoreIsTooLong", 0.0, 1.0, 3601, 44100, 60, true },
        LimitRow { "AnIntroOfAFrameMoreIsTooLong", 1.0 / 44100, 1.0, 3600, 44100, 60, true },
        // 960,767,921 passes of 19.2e9 frames are 2^64 and 9.5e9 frames: wrapped, 27 hours.
        LimitRow { "PassesPastWhatSixtyFourBitsOfFramesCount", 10.0, 200000.0, 960767921, 96000,
            2000, true },
        LimitRow { "EveryPassAtTheHighestRateAgainstTheLongestLimit", 10.0, 200000.0, mostUnsigned,
            96000, mostUnsigned, true },
        LimitRow { "LongPassesWithinALongerLimit", 10.0, 200000.0, 100, 96000, 400000, false }),
    ByLabel());

struct SumRow {
    const char *label;
    std::uint64_t intro;
    std::uint64_t passes;
    std::uint64_t pass;
    std::uint64_t after;
    std::uint64_t frames;
};

class PlayLengthInFrames : public ::testing::TestWithParam<SumRow> { };

TEST_P(PlayLengthInFrames, IsTheSumOrTheLongest)
{
    const SumRow &row = GetParam();
    EXPECT_EQ(sound::playLength(row.intro, row.passes, row.pass, row.after), row.frames);
}

constexpr std::uint64_t longest = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(Sums, PlayLengthInFrames,
    ::testing::Values(SumRow { "IntroPassesAndFade", 4410, 2, 8820, 44100, 4410 + 17640 + 44100 },
        SumRow { "NoPasses", 4410, 0, longest, 7, 4417 },
        SumRow { "EndingJustAtTheLongest", 1, 1, longest - 2, 1, longest },
        SumRow { "PassesPastTheLongest", 0, 960767921, 19200000000, 0, longest },
        SumRow { "TheIntroTippingThePassesOver", 2, 1, longest - 1, 0, longest },
        SumRow { "TheFadeTippingThePlayOver", 0, 2, longest / 2, 2, longest }),
    ByLabel());

} // namespace
