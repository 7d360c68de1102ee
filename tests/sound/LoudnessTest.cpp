// The loudness of renders, measured again by an independent reader: each file as written, read
// back with libsndfile (WAV, FLAC and OGG alike), measured with libebur128 over every frame it
// holds. A measured gain reaches its target or the true peak's ceiling, whichever comes first; a
// fixed gain scales every sample; silence stays silence; a looped file and its seam file share
// the file's one gain.

#include "GainStage.h"
#include "ParamName.h"
#include "RenderFiles.h"
#include "SeamFile.h"

#include <gtest/gtest.h>

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Forever = 0x01;

// What the reader measures of a file, and its frames as floats.
struct Measured {
    double loudness = 0.0; // LUFS integrated
    double truePeak = 0.0; // dBTP
    std::vector<float> samples;
};

Measured measureFile(const std::string &fileName)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error(
            "libsndfile cannot read " + fileName + ": " + sf_strerror(nullptr));
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> closer(file, sf_close);
    ebur128_state *meter = ebur128_init(static_cast<unsigned>(info.channels),
        static_cast<unsigned long>(info.samplerate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    const std::unique_ptr<ebur128_state *, void (*)(ebur128_state **)> destroyer(
        &meter, ebur128_destroy);
    Measured measured;
    std::vector<float> part(2 * 4096);
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, part.data(), 4096)) > 0) {
        ebur128_add_frames_float(meter, part.data(), static_cast<std::size_t>(got));
        measured.samples.insert(measured.samples.end(), part.begin(), part.begin() + 2 * got);
    }
    ebur128_loudness_global(meter, &measured.loudness);
    double peak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double channelPeak = 0.0;
        ebur128_true_peak(meter, channel, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    measured.truePeak = 20 * std::log10(peak);
    return measured;
}

// Three seconds of chords: four voices at once, a new chord every quarter second.
Bytes chordsMelody()
{
    Bytes events = centiseconds;
    for (std::uint8_t chord = 0; chord < 12; ++chord) {
        for (std::uint8_t voice = 0; voice < 4; ++voice)
            events = concat({ events,
                note(voice == 0 && chord > 0 ? 25 : 0, voice,
                    static_cast<std::uint8_t>(12 + (chord * 5 + voice * 4) % 30), 25) });
    }
    return MldBuilder().track(concat({ events, trackEnd(25) })).build();
}

// A loop for ever of a second after an intro of half a second, a note held over the loop's end.
Bytes loopMelody()
{
    return MldBuilder()
        .track(concat({ centiseconds, note(0, 0, 20, 40), note(0, 1, 24, 40), loopPoint(start0, 50),
            note(0, 1, 16, 30), note(0, 2, 23, 30), note(40, 2, 27, 80), note(0, 3, 31, 20),
            loopPoint(end0Forever, 60), trackEnd(10) }))
        .build();
}

struct TargetCase {
    const char *label;
    friend void PrintTo(const TargetCase &row, std::ostream *os) { *os << row.label; }
    sound::AudioFormat format;
    std::string fileName;
    double target; // LUFS
    double peakSlack; // dB the file's true peak may pass the ceiling by: a lossy codec's
};

class Loudness : public ::testing::TestWithParam<TargetCase> { };

// The file holds the target loudness within 0.5 LU, or, where that would pass the true peak's
// ceiling, the ceiling (a quieter file); never a true peak above it.
TEST_P(Loudness, OfTheFileIsItsTargetUnlessItsTruePeakWouldPassTheCeiling)
{
    const TargetCase &c = GetParam();
    RenderBox box(chordsMelody());
    sound::RenderOptions options = testOptions();
    options.format = c.format;
    options.loudness = c.target;
    const sound::RenderResult result = box.render(options, c.fileName);
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    ASSERT_TRUE(result.level.loudness && result.level.truePeak);

    const Measured file = measureFile(box.file(c.fileName));

    EXPECT_LE(file.truePeak, sound::truePeakCeiling + c.peakSlack);
    const bool peakLimited
        = *result.level.truePeak + c.target - *result.level.loudness > sound::truePeakCeiling;
    if (peakLimited) {
        EXPECT_GE(file.truePeak, sound::truePeakCeiling - 0.5);
        EXPECT_LT(file.loudness, c.target);
    } else {
        EXPECT_NEAR(file.loudness, c.target, 0.5);
    }
    // The figures the render reports are the file's: what it measured, and the gain it gave.
    EXPECT_NEAR(file.loudness, *result.level.loudness + result.level.gainDecibels, 0.5);
    EXPECT_GT(std::fabs(result.level.gainDecibels), 3.0)
        << "the file is at FluidSynth's level anyway: the check proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Renders, Loudness,
    ::testing::Values(TargetCase { "WavAtTheDefault", sound::AudioFormat::Wav, "song.wav",
                          sound::defaultLoudness, 0.1 },
        TargetCase { "FlacAtTheDefault", sound::AudioFormat::Flac, "song.flac",
            sound::defaultLoudness, 0.1 },
        TargetCase {
            "OggAtTheDefault", sound::AudioFormat::Ogg, "song.ogg", sound::defaultLoudness, 0.5 },
        TargetCase { "WavQuieter", sound::AudioFormat::Wav, "song.wav", -30.0, 0.1 },
        TargetCase {
            "FlacLouderThanThePeakAllows", sound::AudioFormat::Flac, "song.flac", -5.0, 0.1 },
        TargetCase { "OggQuieter", sound::AudioFormat::Ogg, "song.ogg", -30.0, 0.5 }),
    ByLabel());

// How far a 16-bit sample written with a gain of `factor` may be from the one written without it
// times `factor`: libsndfile's clipping conversion of floats rounds each to within a step (not
// half a step), and the step of the one without is scaled.
double within(double factor) { return 1.0 + factor; }

// --gain 6 against --gain 0: every sample times 10^(6/20), about 2, to within the rounding to
// 16 bits.
TEST(FixedGain, ScalesEverySampleOfTheFile)
{
    RenderBox box(chordsMelody());
    sound::RenderOptions options = testOptions();
    options.gainDecibels = 0;
    ASSERT_EQ(box.render(options, "plain.wav").outcome, sound::RenderOutcome::Written);
    options.gainDecibels = 6;
    const sound::RenderResult louder = box.render(options, "louder.wav");
    ASSERT_EQ(louder.outcome, sound::RenderOutcome::Written);
    EXPECT_EQ(louder.level.gainDecibels, 6.0);
    EXPECT_FALSE(louder.level.loudness) << "a fixed gain measures nothing";
    const AudioRead plain = readAudio(box.file("plain.wav"));
    const AudioRead gained = readAudio(box.file("louder.wav"));

    ASSERT_EQ(gained.samples.size(), plain.samples.size());
    const double factor = std::pow(10.0, 6.0 / 20);
    int loudest = 0;
    for (std::size_t i = 0; i < plain.samples.size(); ++i) {
        ASSERT_LE(std::fabs(gained.samples[i] - plain.samples[i] * factor), within(factor))
            << "sample " << i;
        loudest = std::max(loudest, std::abs(int { plain.samples[i] }));
    }
    EXPECT_GT(loudest, 2000) << "too quiet for the check to prove anything";
    EXPECT_LT(loudest * factor, 32767) << "clipped: the check does not hold there";
}

// No gain for a play the meter cannot hear: every sample stays 0, and the warning's flag is set.
TEST(MeasuredGain, LeavesSilenceAsItIs)
{
    RenderBox box(MldBuilder()
                      .track(concat({ centiseconds, voiceEvent(0xE2, 0, 40), trackEnd(150) }))
                      .build());
    const sound::RenderResult result = box.render(testOptions());
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    EXPECT_TRUE(result.silent);
    EXPECT_FALSE(result.level.loudness);
    EXPECT_EQ(result.level.gainDecibels, 0.0);
    const AudioRead read = readAudio(box.file("song.wav"));
    EXPECT_EQ(read.frames(), frameAt(1.5 + 1.0, 44100));
    EXPECT_TRUE(std::all_of(
        read.samples.begin(), read.samples.end(), [](std::int16_t sample) { return sample == 0; }));
}

// A looped file is measured as it holds its frames (the play up to its loop pass's end, not the
// passes its search for the loop plays on to), and given one gain: it is the file at FluidSynth's
// level times that gain, and its seam file, read from it, holds the very same frames at its wrap,
// its last seam.
TEST(MeasuredGain, IsOneForALoopedFileAndItsSeamFile)
{
    RenderBox box(loopMelody());
    sound::RenderOptions options = testOptions();
    options.looped = true;
    const sound::RenderResult result = box.render(options, "looped.wav");
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    ASSERT_TRUE(result.level.loudness);
    options.gainDecibels = 0;
    ASSERT_EQ(box.render(options, "plain.wav").outcome, sound::RenderOutcome::Written);
    const Measured plain = measureFile(box.file("plain.wav"));
    EXPECT_NEAR(*result.level.loudness, plain.loudness, 0.05);
    EXPECT_NEAR(*result.level.truePeak, plain.truePeak, 0.05);

    const double side = 0.25;
    const sound::SeamsResult seams
        = sound::renderSeams(result, box.file("looped.wav"), box.file("looped.seams.wav"), side);
    ASSERT_EQ(seams.seams, result.seams.size());
    ASSERT_GE(seams.seams, 1u);
    const AudioRead file = readAudio(box.file("looped.wav"));
    const AudioRead atFluidSynthsLevel = readAudio(box.file("plain.wav"));
    const AudioRead seamFile = readAudio(box.file("looped.seams.wav"));

    const double factor = std::pow(10.0, result.level.gainDecibels / 20);
    ASSERT_GT(factor, 1.5) << "too little gain for the check to prove anything";
    ASSERT_EQ(file.samples.size(), atFluidSynthsLevel.samples.size());
    for (std::size_t i = 0; i < file.samples.size(); ++i)
        ASSERT_LE(
            std::fabs(file.samples[i] - atFluidSynthsLevel.samples[i] * factor), within(factor))
            << "sample " << i;
    const std::uint64_t sideFrames = frameAt(side, 44100);
    const std::uint64_t loopStart = result.plan.loopStartFrame();
    const std::uint64_t wrap
        = sound::seamFileFrames(seams.seams, sideFrames, 44100) - 2 * sideFrames;
    EXPECT_EQ(seamFile.slice(wrap, sideFrames), file.slice(file.frames() - sideFrames, sideFrames));
    EXPECT_EQ(seamFile.slice(wrap + sideFrames, sideFrames), file.slice(loopStart, sideFrames));
}

struct GainCase {
    const char *label;
    friend void PrintTo(const GainCase &row, std::ostream *os) { *os << row.label; }
    double loudness;
    double truePeak;
    double target;
    double gain;
};

class GainFor : public ::testing::TestWithParam<GainCase> { };

TEST_P(GainFor, ReachesTheTargetOrTheCeilingWhicheverIsFirst)
{
    const GainCase &c = GetParam();
    EXPECT_DOUBLE_EQ(sound::gainFor(c.loudness, c.truePeak, c.target), c.gain);
}

INSTANTIATE_TEST_SUITE_P(Figures, GainFor,
    ::testing::Values(GainCase { "TheTargetWithRoomBelowTheCeiling", -31.0, -17.0, -16.0, 15.0 },
        GainCase { "TheCeilingWhereTheTargetWouldPassIt", -31.0, -10.0, -16.0, 9.0 },
        GainCase { "BothAtOnce", -30.0, -15.0, -16.0, 14.0 },
        GainCase { "DownForALoudPlay", -8.0, 0.5, -16.0, -8.0 },
        GainCase { "DownForAPeakAboveFullScale", -20.0, 2.0, -16.0, -3.0 }),
    ByLabel());

} // namespace
