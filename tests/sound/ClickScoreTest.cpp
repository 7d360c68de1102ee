// The click score of a seam, on sounds made here whose seams are smooth or broken by design:
// a tone that runs on, and the same tone with a step, a jump of its phase or a cut at the seam.

#include "ClickScore.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using tolvane::sound::clickScore;
using tolvane::sound::ClickScore;

constexpr unsigned rate = 44100;
constexpr std::size_t seam = rate / 2; // at 0.5 s
constexpr double pi = 3.14159265358979323846;

// One second of stereo sound whose every sample is `sample(frame)`.
std::vector<float> sound(const std::function<double(std::size_t)> &sample)
{
    std::vector<float> samples;
    for (std::size_t frame = 0; frame < rate; ++frame) {
        const auto value = static_cast<float>(sample(frame));
        samples.push_back(value);
        samples.push_back(value);
    }
    return samples;
}

// A tone of 440 Hz and its fifth at half its level, 0.3 of full scale.
double tone(std::size_t frame, double phase = 0.0)
{
    const double t = static_cast<double>(frame) / rate;
    return 0.2 * std::sin(2 * pi * 440 * t + phase) + 0.1 * std::sin(2 * pi * 660 * t + phase);
}

struct SeamCase {
    std::string label;
    std::function<double(std::size_t)> sample;
    bool clicks;
};

class ClickScores : public testing::TestWithParam<SeamCase> { };

TEST_P(ClickScores, ABrokenSeamScoresHighAndASmoothOneDoesNot)
{
    const std::vector<float> samples = sound(GetParam().sample);

    const std::optional<ClickScore> score = clickScore(samples.data(), rate, 2, rate, seam);

    ASSERT_TRUE(score);
    EXPECT_TRUE(std::isfinite(score->decibels) && std::isfinite(score->referenceDecibels));
    EXPECT_EQ(score->clicks(), GetParam().clicks)
        << score->decibels << " dB at the seam, " << score->referenceDecibels << " dB before it";
}

INSTANTIATE_TEST_SUITE_P(Seams, ClickScores,
    testing::Values(
        SeamCase { "a_tone_that_runs_on", [](std::size_t f) { return tone(f); }, false },
        SeamCase { "silence", [](std::size_t) { return 0.0; }, false },
        SeamCase { "a_tone_that_fades_out_before_the_seam",
            [](std::size_t f) {
                const double fade = f < seam - rate / 10
                    ? 1.0
                    : std::max(
                        0.0, 1.0 - static_cast<double>(f - (seam - rate / 10)) / (rate / 20.0));
                return fade * tone(f);
            },
            false },
        SeamCase { "a_step_of_a_tenth_of_full_scale",
            [](std::size_t f) { return tone(f) + (f >= seam ? 0.1 : 0.0); }, true },
        SeamCase { "the_tone_jumping_half_a_cycle",
            [](std::size_t f) { return tone(f, f >= seam ? pi : 0.0); }, true },
        // Cut where the tone is not near 0: a cut at its zero crossing clicks far less.
        SeamCase { "the_tone_cut_off_mid_wave",
            [](std::size_t f) { return f >= seam ? 0.0 : tone(f, 1.0); }, true },
        SeamCase { "a_tone_begun_out_of_silence",
            [](std::size_t f) { return f >= seam ? tone(f - seam + 20) : 0.0; }, true }),
    tolvane::test::ByLabel());

TEST(ClickScore, ASeamTooNearTheSoundsEdgesHasNoScore)
{
    const std::vector<float> samples = sound([](std::size_t f) { return tone(f); });
    const std::size_t edge = rate * 152 / 1000; // the reference's window and 2 ms

    EXPECT_FALSE(clickScore(samples.data(), rate, 2, rate, edge - 1));
    EXPECT_TRUE(clickScore(samples.data(), rate, 2, rate, edge));
    EXPECT_TRUE(clickScore(samples.data(), rate, 2, rate, rate - rate / 500));
    EXPECT_FALSE(clickScore(samples.data(), rate, 2, rate, rate - rate / 500 + 1));
}

TEST(ClickScore, AtTheLowestRateTheFilterStillPassesTheHighBand)
{
    constexpr unsigned low = 8000;
    std::vector<float> samples;
    for (std::size_t frame = 0; frame < low; ++frame)
        samples.push_back(frame >= low / 2 ? 0.3f : 0.0f);

    const std::optional<ClickScore> score = clickScore(samples.data(), low, 1, low, low / 2);

    ASSERT_TRUE(score);
    EXPECT_TRUE(score->clicks()) << score->decibels;
}

} // namespace
