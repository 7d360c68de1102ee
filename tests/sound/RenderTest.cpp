// The render to audio, read back with libsndfile (and an OGG's comments with libvorbisfile):
// lengths to the frame from the report's clock, the fade's envelope, a looped file played as a
// player loops it against a real play of more passes, the loop's tags, and sound and silence
// where the melody has notes and none. Nothing here depends on how the SoundFont sounds: every
// check compares a render with the clock, with another render, or with silence.

#include "Descriptor.h"
#include "FileSizeLimit.h"
#include "FlacRead.h"
#include "ParamName.h"
#include "RenderFiles.h"
#include "SeamFile.h"
#include "Synthesizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Forever = 0x01; // count field 0
constexpr std::uint8_t end0Thrice = 0x09; // count field 2: the body plays three times

// FF C3 4D: timebase 48, tempo 77: a tick is 60 / 3696 s, a whole number of frames at no rate.
const Bytes oddTempo = tempoEvent(3, 77);

// A loop for ever from tick 20, its body 61 ticks: a note of the intro held on through the
// first pass (ended at its jump), notes and a bend in the body, and a note held over the loop's
// end (ended at each jump).
Bytes foreverMelody()
{
    return MldBuilder()
        .track(concat({ oddTempo, note(0, 3, 12, 200), loopPoint(start0, 20), note(0, 1, 16, 10),
            note(8, 2, 19, 20), voiceEvent(0xE4, 2, 40, 5), note(10, 1, 23, 60),
            loopPoint(end0Forever, 38), trackEnd(10) }))
        .build();
}

// A loop played three times, then a last note.
Bytes finiteMelody()
{
    return MldBuilder()
        .track(concat({ oddTempo, note(0, 0, 12, 20), loopPoint(start0, 10), note(0, 1, 16, 15),
            loopPoint(end0Thrice, 25), note(0, 2, 19, 30), trackEnd(40) }))
        .build();
}

const LoopSpan &onlyLoop(const TimedReport &timed) { return timed.report.loops.at(0); }

// The files in a folder: what stops a render before it writes anything leaves it as it was.
std::size_t filesIn(const TempDir &folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder.path()), {}));
}

// A note of 60 ticks that rings on past the play's end at tick 20: the tail starts after it.
Bytes ringingMelody()
{
    return MldBuilder().track(concat({ oddTempo, note(0, 0, 12, 60), trackEnd(20) })).build();
}

struct LengthCase {
    const char *label;
    std::function<Bytes()> melody;
    std::function<void(sound::RenderOptions &)> options;
    // The frames, from the figures that --list shows (and a looped file's loop pass, which the
    // render finds).
    std::function<std::uint64_t(const TimedReport &, const sound::RenderOptions &, unsigned)>
        expected;
    std::string fileName = "song.wav";
};

std::uint64_t playAndTail(const TimedReport &timed, const sound::RenderOptions &options, unsigned)
{
    return frameAt(*timed.report.timing.playSeconds, options.rate)
        + frameAt(options.tailSeconds, options.rate);
}

// The note's 60 ticks, three times the play's 20 at the one tempo, then the tail.
std::uint64_t lastGateAndTail(
    const TimedReport &timed, const sound::RenderOptions &options, unsigned /*loopPass*/)
{
    return frameAt(3 * *timed.report.timing.playSeconds, options.rate)
        + frameAt(options.tailSeconds, options.rate);
}

// The intro, the passes, the fade: each of them a whole number of frames. A looped file goes
// up to the end of its loop pass, and has no fade.
std::uint64_t introPassesAndFade(
    const TimedReport &timed, const sound::RenderOptions &options, unsigned loopPass)
{
    const LoopSpan &loop = onlyLoop(timed);
    const std::uint64_t intro = frameAt(*timed.report.rows[loop.startRow].seconds, options.rate);
    const std::uint64_t pass = frameAt(*loop.lengthSeconds, options.rate);
    const unsigned passes = options.looped ? loopPass : options.passes;
    return intro + passes * pass
        + (options.looped ? 0 : frameAt(options.fadeSeconds, options.rate));
}

class Lengths : public ::testing::TestWithParam<LengthCase> { };

TEST_P(Lengths, AreTheClocksToTheFrame)
{
    const LengthCase &c = GetParam();
    const Bytes melody = c.melody();
    sound::RenderOptions options = testOptions();
    c.options(options);
    RenderBox box(melody);
    const sound::RenderResult result = box.render(options, c.fileName);
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    const AudioRead read = readAudio(box.file(c.fileName));
    EXPECT_EQ(read.rate, options.rate);
    EXPECT_EQ(read.channels, 2);
    if (options.looped) {
        ASSERT_GE(result.plan.loopPass, 2u);
    }
    const std::uint64_t expected = c.expected(timedReportOf(melody), options, result.plan.loopPass);
    EXPECT_EQ(read.frames(), expected);
    EXPECT_EQ(result.plan.fileFrames(), expected);
}

INSTANTIATE_TEST_SUITE_P(Renders, Lengths,
    ::testing::Values(LengthCase { "FiniteLoopsThenATail", finiteMelody,
                          [](sound::RenderOptions &) {}, playAndTail },
        LengthCase { "TailZeroEndsAtThePlayTime", finiteMelody,
            [](sound::RenderOptions &o) { o.tailSeconds = 0; }, playAndTail },
        LengthCase { "TheTailStartsAfterTheLastGate", ringingMelody, [](sound::RenderOptions &) {},
            lastGateAndTail },
        LengthCase { "TailZeroEndsAtTheLastGate", ringingMelody,
            [](sound::RenderOptions &o) { o.tailSeconds = 0; }, lastGateAndTail },
        LengthCase {
            "At8000Hz", finiteMelody, [](sound::RenderOptions &o) { o.rate = 8000; }, playAndTail },
        LengthCase { "At48000HzForEver", foreverMelody,
            [](sound::RenderOptions &o) { o.rate = 48000; }, introPassesAndFade },
        LengthCase { "ForEverThreePassesAndAFade", foreverMelody,
            [](sound::RenderOptions &o) {
                o.passes = 3;
                o.fadeSeconds = 2.5;
            },
            introPassesAndFade },
        LengthCase { "ForEverOnePassWithoutAFade", foreverMelody,
            [](sound::RenderOptions &o) {
                o.passes = 1;
                o.fadeSeconds = 0;
            },
            introPassesAndFade },
        LengthCase { "LoopedUpToItsLoopPass", foreverMelody,
            [](sound::RenderOptions &o) { o.looped = true; }, introPassesAndFade },
        LengthCase { "Flac", finiteMelody,
            [](sound::RenderOptions &o) { o.format = sound::AudioFormat::Flac; }, playAndTail,
            "song.flac" },
        LengthCase { "OggLooped", foreverMelody,
            [](sound::RenderOptions &o) {
                o.format = sound::AudioFormat::Ogg;
                o.looped = true;
                o.rate = 8000;
            },
            introPassesAndFade, "song.ogg" }),
    ByLabel());

// The fade: the same play without it, each frame times 1 - (n - start) / length, to within
// the rounding to 16 bits; before it, the very same frames (both at FluidSynth's own level: the
// two plays' loudness differ).
TEST(RenderFade, FallsLinearlyToSilenceOverItsLength)
{
    RenderBox box(foreverMelody());
    sound::RenderOptions faded = testOptions();
    faded.gainDecibels = 0;
    faded.fadeSeconds = 3;
    const sound::RenderResult result = box.render(faded, "faded.wav");
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    sound::RenderOptions plain = testOptions();
    plain.gainDecibels = 0;
    plain.passes = 2 + 4; // four passes of 0.99 s more cover the fade
    plain.fadeSeconds = 0;
    ASSERT_EQ(box.render(plain, "plain.wav").outcome, sound::RenderOutcome::Written);
    const AudioRead withFade = readAudio(box.file("faded.wav"));
    const AudioRead without = readAudio(box.file("plain.wav"));

    const std::uint64_t start = result.plan.playFrames;
    const std::uint64_t length = frameAt(3, 44100);
    ASSERT_EQ(withFade.frames(), start + length);
    ASSERT_GE(without.frames(), start + length);
    EXPECT_EQ(withFade.slice(0, start), without.slice(0, start));
    int loudest = 0;
    for (std::uint64_t n = start; n < start + length; ++n) {
        const double gain = 1.0 - static_cast<double>(n - start) / static_cast<double>(length);
        for (int side = 0; side < 2; ++side) {
            const int plainSample = without.samples[2 * n + static_cast<std::size_t>(side)];
            const int fadedSample = withFade.samples[2 * n + static_cast<std::size_t>(side)];
            ASSERT_LE(std::abs(fadedSample - plainSample * gain), 1.0) << "frame " << n;
            loudest = std::max(loudest, std::abs(plainSample));
        }
    }
    EXPECT_GT(loudest, 1000) << "the play is silent where it fades: the check proves nothing";
}

// A loop for ever after a silent intro: a bend, put back, then 3 seconds later a note held over
// the loop's end (ended at each jump): its release has the 4.5 seconds of the next pass to die
// away in, which any SoundFont's does.
Bytes plainLoopMelody()
{
    return MldBuilder()
        .track(concat({ oddTempo, loopPoint(start0, 20), note(0, 1, 16, 10),
            voiceEvent(0xE4, 1, 40, 3), note(5, 2, 19, 60), voiceEvent(0xE4, 1, 32, 20),
            note(200, 0, 14, 100), loopPoint(end0Forever, 50), trackEnd(10) }))
        .build();
}

struct SeamCase {
    const char *label;
    friend void PrintTo(const SeamCase &row, std::ostream *os) { *os << row.label; }
    std::function<Bytes()> melody;
    unsigned loopPass; // the pass the file loops over, at least
};

// A WAV's loop as players read it, from its smpl chunk through libsndfile: frames [start, end).
sound::AudioLoop smplLoopOf(const std::string &fileName)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot read " + fileName);
    SF_INSTRUMENT instrument {};
    const int got = sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument);
    sf_close(file);
    if (got != SF_TRUE || instrument.loop_count != 1)
        throw std::runtime_error(fileName + " has no loop");
    return { instrument.loops[0].start, instrument.loops[0].end - instrument.loops[0].start };
}

// Frames [from, from + count) as a player that loops plays the file: up to the loop's end, then
// its loop over and over.
std::vector<std::int16_t> playedLooping(
    const AudioRead &file, const sound::AudioLoop &loop, std::uint64_t from, std::uint64_t count)
{
    std::vector<std::int16_t> played;
    for (std::uint64_t n = from; n < from + count; ++n) {
        const std::uint64_t at
            = n < loop.start + loop.length ? n : loop.start + (n - loop.start) % loop.length;
        played.insert(played.end(), { file.samples[2 * at], file.samples[2 * at + 1] });
    }
    return played;
}

// Frames that match to within one 16-bit step, or where they first differ by more.
::testing::AssertionResult withinOneStep(
    const std::vector<std::int16_t> &got, const std::vector<std::int16_t> &want, std::uint64_t from)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
            << got.size() / 2 << " frames, not " << want.size() / 2;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(got[i] - want[i]) > 1)
            return ::testing::AssertionFailure()
                << "frame " << from + i / 2 << " is " << got[i] << ", not " << want[i];
    }
    return ::testing::AssertionSuccess();
}

class LoopedSeams : public ::testing::TestWithParam<SeamCase> { };

// A looped file, played as a player loops it (its smpl loop), is the real play: it enters its
// loop as the play enters that pass, what rings on from the intro and the passes before it
// included, and wraps from the loop's end to its start as the play goes on into the next pass,
// which is the same frames again. The loop is the second pass, or a later one when the second
// still holds what rings on from the intro, or a channel state the first changed. Both
// at FluidSynth's own level: the file and the longer play differ in loudness.
TEST_P(LoopedSeams, EnterAndWrapTheirLoopAsThePlayGoesOn)
{
    RenderBox box(GetParam().melody());
    sound::RenderOptions looped = testOptions();
    looped.gainDecibels = 0;
    looped.looped = true;
    const sound::RenderResult result = box.render(looped, "looped.wav");
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    EXPECT_TRUE(result.loopRepeats);
    const unsigned loopPass = result.plan.loopPass;
    EXPECT_GE(loopPass, GetParam().loopPass);
    if (GetParam().loopPass == 2) {
        EXPECT_EQ(loopPass, 2u) << "the second pass, as a play that loops has it";
    }
    const std::uint64_t intro = *result.plan.introFrames;
    const std::uint64_t pass = result.plan.passFrames;
    // The passes start off FluidSynth's 64-frame blocks: one synthesizer would not repeat.
    ASSERT_NE(pass % 64, 0u);
    const AudioRead file = readAudio(box.file("looped.wav"));
    const sound::AudioLoop loop = smplLoopOf(box.file("looped.wav"));
    ASSERT_EQ(file.frames(), intro + loopPass * pass);
    ASSERT_EQ(loop.start, intro + (loopPass - 1) * pass);
    ASSERT_EQ(loop.length, pass);

    // A real play long enough for a second past the file's end.
    const std::uint64_t second = frameAt(1.0, 44100);
    sound::RenderOptions real = testOptions();
    real.gainDecibels = 0;
    real.passes = loopPass + static_cast<unsigned>((second + pass - 1) / pass);
    real.fadeSeconds = 0;
    ASSERT_EQ(box.render(real, "real.wav").outcome, sound::RenderOutcome::Written);
    const AudioRead play = readAudio(box.file("real.wav"));
    ASSERT_GE(play.frames(), file.frames() + second);

    EXPECT_EQ(file.samples, play.slice(0, file.frames()))
        << "the file is not the play up to its loop pass's end";
    EXPECT_EQ(play.slice(loop.start + pass, pass), play.slice(loop.start, pass))
        << "the next pass differs";
    // The first entry: from the start through the loop's first second.
    EXPECT_TRUE(withinOneStep(
        playedLooping(file, loop, 0, loop.start + second), play.slice(0, loop.start + second), 0))
        << "entering the loop";
    // The wrap: the loop's end, then a second from its start, against the next pass.
    const std::uint64_t before = std::min(second, pass);
    const std::uint64_t wrapFrom = file.frames() - before;
    EXPECT_TRUE(withinOneStep(playedLooping(file, loop, wrapFrom, before + second),
        play.slice(wrapFrom, before + second), wrapFrom))
        << "wrapping";
    // What rings on into a pass from the one before makes the loop pass start unlike the first
    // pass, which the intro leads into: a file that entered its loop straight from the intro
    // would not sound as the play does.
    EXPECT_NE(play.slice(loop.start, 256), play.slice(intro, 256));
}

INSTANTIATE_TEST_SUITE_P(Renders, LoopedSeams,
    ::testing::Values(SeamCase { "TheSecondPass", plainLoopMelody, 2 },
        // Its intro's note, held to the first jump, rings on into the second pass: the second
        // pass starts unlike the third.
        SeamCase { "ALaterPassWhenTheSecondIsNotLikeTheThird", foreverMelody, 3 }),
    ByLabel());

// A body of 10 ms, its note ringing on for far longer: no pass is like the next within the
// passes the render tries; the file goes up to the last of them, the eighth, and says so.
TEST(RenderLooped, SaysWhenNoPassIsRepeatedByTheNext)
{
    RenderBox box(MldBuilder()
                      .track(concat({ centiseconds, loopPoint(start0, 3), note(0, 0, 12, 1),
                          loopPoint(end0Forever, 1) }))
                      .build());
    sound::RenderOptions looped = testOptions();
    looped.looped = true;
    const sound::RenderResult result = box.render(looped);
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    EXPECT_FALSE(result.loopRepeats);
    EXPECT_EQ(result.plan.loopPass, 8u);
    EXPECT_EQ(
        readAudio(box.file("song.wav")).frames(), frameAt(0.03, 44100) + 8 * frameAt(0.01, 44100));
}

// The share done grows to 1 as the render ends, and not before: a looped render plays on past
// its file's pass to find its loop (here the second pass, which the third repeats).
TEST(RenderProgress, ReachesTheWholeWhenTheRenderEnds)
{
    RenderBox box(plainLoopMelody());
    for (const bool looped : { false, true }) {
        std::vector<double> shares;
        sound::RenderOptions options = testOptions();
        options.looped = looped;
        options.fadeSeconds = 1.0; // a short render; a looped one has no fade
        options.progress = [&shares](double share) { shares.push_back(share); };
        const sound::RenderResult result = box.render(options);
        ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
        ASSERT_EQ(result.plan.loopPass, looped ? 2u : 0u);
        ASSERT_GT(shares.size(), 10u);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << "looped " << looped;
        EXPECT_EQ(shares.back(), 1.0) << "looped " << looped;
        EXPECT_LT(shares[shares.size() - 2], 1.0) << "looped " << looped;
    }
}

// Both conventions read back: a WAV's smpl loop (libsndfile, and the chunk's own fields, whose
// end is the loop's last frame), an OGG's comments (libvorbisfile) and a FLAC's (libFLAC, the
// file still whole by its MD5 sum, its frames the WAV's).
TEST(RenderLooped, TagsTheLoopInFramesForPlayers)
{
    RenderBox box(foreverMelody());
    sound::RenderOptions options = testOptions();
    options.looped = true;
    const sound::RenderResult wav = box.render(options, "song.wav");
    options.format = sound::AudioFormat::Ogg;
    const sound::RenderResult ogg = box.render(options, "song.ogg");
    options.format = sound::AudioFormat::Flac;
    const sound::RenderResult flac = box.render(options, "song.flac");
    ASSERT_EQ(wav.outcome, sound::RenderOutcome::Written);
    ASSERT_EQ(ogg.outcome, sound::RenderOutcome::Written);
    ASSERT_EQ(flac.outcome, sound::RenderOutcome::Written);
    // The loop is the loop pass, the file's last: here the third.
    const unsigned loopPass = wav.plan.loopPass;
    ASSERT_GE(loopPass, 3u);
    ASSERT_EQ(ogg.plan.loopPass, loopPass);
    ASSERT_EQ(flac.plan.loopPass, loopPass);
    const TimedReport timed = timedReportOf(foreverMelody());
    const std::uint64_t length = frameAt(*onlyLoop(timed).lengthSeconds, 44100);
    const std::uint64_t start = frameAt(*timed.report.rows[onlyLoop(timed).startRow].seconds, 44100)
        + (loopPass - 1) * length;

    SF_INFO info {};
    SNDFILE *file = sf_open(box.file("song.wav").c_str(), SFM_READ, &info);
    ASSERT_TRUE(file);
    SF_INSTRUMENT instrument {};
    ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    sf_close(file);
    EXPECT_EQ(instrument.loop_count, 1);
    EXPECT_EQ(instrument.loops[0].mode, SF_LOOP_FORWARD);
    EXPECT_EQ(instrument.loops[0].start, start);
    EXPECT_EQ(instrument.loops[0].end, start + length);
    EXPECT_EQ(instrument.loops[0].count, 0u); // for ever

    const std::string bytes = readFile(box.file("song.wav"));
    const std::size_t smpl = bytes.find("smpl");
    ASSERT_NE(smpl, std::string::npos);
    const auto field = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8
                | static_cast<unsigned char>(
                    bytes[smpl + 8 + offset + static_cast<std::size_t>(i)]);
        return value;
    };
    EXPECT_EQ(field(28), 1u); // loops
    EXPECT_EQ(field(36 + 4), 0u); // forward
    EXPECT_EQ(field(36 + 8), start); // the first frame in the loop
    EXPECT_EQ(field(36 + 12), start + length - 1); // the last

    OggVorbis_File vorbis;
    ASSERT_EQ(ov_fopen(box.file("song.ogg").c_str(), &vorbis), 0);
    const vorbis_comment *comments = ov_comment(&vorbis, -1);
    std::vector<std::string> tags;
    for (int i = 0; i < comments->comments; ++i)
        tags.emplace_back(
            comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i]));
    const ogg_int64_t total = ov_pcm_total(&vorbis, -1);
    ov_clear(&vorbis);
    EXPECT_NE(
        std::find(tags.begin(), tags.end(), "LOOPSTART=" + std::to_string(start)), tags.end());
    EXPECT_NE(
        std::find(tags.begin(), tags.end(), "LOOPLENGTH=" + std::to_string(length)), tags.end());
    EXPECT_EQ(static_cast<std::uint64_t>(total), start + length);

    const std::vector<std::string> flacTags = flacComments(box.file("song.flac"));
    EXPECT_EQ(countOf(flacTags, "LOOPSTART=" + std::to_string(start)), 1);
    EXPECT_EQ(countOf(flacTags, "LOOPLENGTH=" + std::to_string(length)), 1);
    EXPECT_TRUE(flacDecodesWithItsSum(box.file("song.flac")));
    // libsndfile rounds a FLAC's samples to 16 bits its own way: within a step of the WAV's.
    EXPECT_TRUE(withinOneStep(
        readAudio(box.file("song.flac")).samples, readAudio(box.file("song.wav")).samples, 0));
}

// A looped FLAC is never written without its loop: where the file may grow as large as its
// audio alone (a render of the same play without a loop) but no larger, the render fails naming
// the file and why, and leaves no file.
TEST(RenderLooped, AFlacWhoseLoopCannotBeWrittenIsNotWritten)
{
    RenderBox box(plainLoopMelody());
    sound::RenderOptions plain = testOptions();
    plain.format = sound::AudioFormat::Flac;
    plain.passes = 2; // the looped file's: the intro and two passes
    plain.fadeSeconds = 0;
    ASSERT_EQ(box.render(plain, "plain.flac").outcome, sound::RenderOutcome::Written);
    const auto audioAlone = static_cast<rlim_t>(std::filesystem::file_size(box.file("plain.flac")));
    sound::RenderOptions looped = testOptions();
    looped.format = sound::AudioFormat::Flac;
    looped.looped = true;
    try {
        const FileSizeLimit limit(audioAlone);
        const sound::RenderResult result = box.render(looped, "song.flac");
        ADD_FAILURE() << "song.flac was written, looping over pass " << result.plan.loopPass;
    } catch (const std::system_error &error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("\"" + box.file("song.flac") + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(box.file("song.flac")));
    EXPECT_EQ(filesIn(box.folder()), 2u); // the melody and plain.flac
}

// The tags of a file as its readers see them: TITLE, COPYRIGHT and DATE through libsndfile's
// strings (a WAV's INFO, a FLAC's Vorbis comments) or libvorbisfile's comments (an OGG's); a
// tag missing is not in the map, one there twice is a failure.
std::map<std::string, std::string> tagsOf(const std::string &fileName, sound::AudioFormat format)
{
    std::map<std::string, std::string> tags;
    if (format == sound::AudioFormat::Ogg) {
        OggVorbis_File vorbis;
        if (ov_fopen(fileName.c_str(), &vorbis) != 0) {
            ADD_FAILURE() << "libvorbisfile cannot read " << fileName;
            return tags;
        }
        const vorbis_comment *comments = ov_comment(&vorbis, -1);
        for (int i = 0; i < comments->comments; ++i) {
            const std::string comment(
                comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i]));
            const std::size_t equals = comment.find('=');
            const std::string name = comment.substr(0, equals);
            if (name == "TITLE" || name == "COPYRIGHT" || name == "DATE") {
                EXPECT_TRUE(tags.emplace(name, comment.substr(equals + 1)).second) << comment;
            }
        }
        ov_clear(&vorbis);
        return tags;
    }
    SF_INFO info {};
    SNDFILE *file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "libsndfile cannot read " << fileName;
        return tags;
    }
    for (const auto &[type, name] : { std::pair { SF_STR_TITLE, "TITLE" },
             { SF_STR_COPYRIGHT, "COPYRIGHT" }, { SF_STR_DATE, "DATE" } }) {
        if (const char *text = sf_get_string(file, type))
            tags.emplace(name, text);
    }
    sf_close(file);
    return tags;
}

Bytes subChunk(const std::string &tag, const Bytes &data)
{
    Bytes out(tag.begin(), tag.end());
    out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct TagsCase {
    const char *label;
    Bytes header; // the melody's info sub-chunks
    std::map<std::string, std::string> tags;
};

class RenderTags : public testing::TestWithParam<TagsCase> { };

// In every format, from the same melody: its header's texts, from Shift-JIS to UTF-8.
TEST_P(RenderTags, CarryTheMelodysTextsAsUtf8)
{
    const TagsCase &c = GetParam();
    RenderBox box(MldBuilder()
                      .rawInfo(c.header)
                      .track(concat({ oddTempo, note(0, 0, 12, 20), trackEnd(30) }))
                      .build());

    for (const sound::AudioFormat format :
        { sound::AudioFormat::Wav, sound::AudioFormat::Flac, sound::AudioFormat::Ogg }) {
        const std::string name = std::string("song") + sound::extensionOf(format);
        SCOPED_TRACE(name);
        sound::RenderOptions options = testOptions();
        options.format = format;
        ASSERT_EQ(box.render(options, name).outcome, sound::RenderOutcome::Written);
        EXPECT_EQ(tagsOf(box.file(name), format), c.tags);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, RenderTags,
    testing::Values(TagsCase { "none", {}, {} },
        TagsCase { "japanese",
            concat({ subChunk("titl", { 0x93, 0xFA, 0x96, 0x7B, 0x82, 0xCC, 0x89, 0xCC }),
                subChunk("copy", { '(', 'C', ')', ' ', 0x89, 0xC4 }),
                subChunk("date", { '2', '0', '0', '1', '0', '4', '0', '1', 0 }) }),
            { { "TITLE", "日本の歌" }, { "COPYRIGHT", "(C) 夏" }, { "DATE", "20010401" } } },
        // Not Shift-JIS: each byte that begins no character is U+FFFD, and the rest goes on.
        TagsCase { "not_shift_jis", subChunk("titl", { 'a', 0x80, 'b', 0xFD, 0x00, 'c', 0x89 }),
            { { "TITLE",
                "a\xEF\xBF\xBD"
                "b\xEF\xBF\xBD\xEF\xBF\xBD"
                "c\xEF\xBF\xBD" } } }),
    ByLabel());

TEST(RenderLooped, AFileThatDoesNotLoopCarriesNoLoop)
{
    RenderBox box(foreverMelody());
    ASSERT_EQ(box.render(testOptions()).outcome, sound::RenderOutcome::Written);
    EXPECT_EQ(readFile(box.file("song.wav")).find("smpl"), std::string::npos);
}

// The largest sample in frames [from, to), left and right alike.
int loudestIn(const AudioRead &read, double from, double to)
{
    int loudest = 0;
    for (std::uint64_t n = frameAt(from, read.rate); n < frameAt(to, read.rate); ++n)
        loudest = std::max({ loudest, std::abs(int { read.samples[2 * n] }),
            std::abs(int { read.samples[2 * n + 1] }) });
    return loudest;
}

// Notes from 0 to 0.5 s and from 5 to 5.5 s, nothing in between: the gap is long enough for any
// SoundFont's release to die away, to the last bits at FluidSynth's own level.
TEST(RenderSound, SoundsWhereTheMelodyHasNotesAndIsSilentWhereItHasNone)
{
    const Bytes melody = MldBuilder()
                             .track(concat({ centiseconds, note(0, 0, 24, 50), note(0, 1, 28, 50),
                                 note(250, 0, 24, 50), note(250, 1, 31, 50), trackEnd(50) }))
                             .build();
    RenderBox box(melody);
    sound::RenderOptions options = testOptions();
    options.gainDecibels = 0;
    const sound::RenderResult result = box.render(options);
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    EXPECT_FALSE(result.silent);
    const AudioRead read = readAudio(box.file("song.wav"));
    EXPECT_GT(loudestIn(read, 0.0, 0.5), 300); // -40 dB
    EXPECT_LE(loudestIn(read, 4.0, 5.0), 2); // -84 dB
    EXPECT_GT(loudestIn(read, 5.0, 5.5), 300);
}

TEST(RenderSound, AMelodyWithoutNotesRendersItsLengthOfSilence)
{
    const Bytes melody
        = MldBuilder()
              .track(concat({ centiseconds, voiceEvent(0xE2, 0, 40), trackEnd(150) }))
              .build();
    RenderBox box(melody);
    const sound::RenderResult result = box.render(testOptions());
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    EXPECT_TRUE(result.silent);
    const AudioRead read = readAudio(box.file("song.wav"));
    EXPECT_EQ(read.frames(), frameAt(1.5 + 1.0, 44100));
    EXPECT_EQ(loudestIn(read, 0.0, 2.5), 0);
}

// The seam file: around each jump back, as the clock has it, the file's frames before it and
// after it, a short silence between seams; a looped file's last seam is its wrap, its end and
// then its loop's start.
TEST(RenderSeams, HoldEachJumpBackAsTheFileHasIt)
{
    constexpr double side = 0.25;
    const std::uint64_t sideFrames = frameAt(side, 44100);
    const std::uint64_t gap = frameAt(sound::seamGapSeconds, 44100);
    const auto seamsOf = [&](const Bytes &melody, const sound::RenderOptions &options) {
        RenderBox box(melody);
        const sound::RenderResult result = box.render(options);
        EXPECT_EQ(result.outcome, sound::RenderOutcome::Written);
        const sound::SeamsResult seams
            = sound::renderSeams(result, box.file("song.wav"), box.file("song.seams.wav"), side);
        EXPECT_EQ(seams.outcome, sound::RenderOutcome::Written);
        return std::make_tuple(
            result, seams, readAudio(box.file("song.wav")), readAudio(box.file("song.seams.wav")));
    };

    // The loop's end sends the play back twice: at its end's time, and a body later.
    const TimedReport timed = timedReportOf(finiteMelody());
    const double end = *timed.report.rows[onlyLoop(timed).endRow].seconds;
    const double body = *onlyLoop(timed).lengthSeconds;
    const auto [finite, finiteSeams, file, seamFile] = seamsOf(finiteMelody(), testOptions());
    ASSERT_EQ(finiteSeams.seams, 2u);
    ASSERT_EQ(seamFile.frames(), 2 * 2 * sideFrames + gap);
    const std::uint64_t jumps[] = { frameAt(end, 44100), frameAt(end + body, 44100) };
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seamFile.slice(i * (2 * sideFrames + gap), 2 * sideFrames),
            file.slice(jumps[i] - sideFrames, 2 * sideFrames))
            << "seam " << i;
    }
    EXPECT_EQ(seamFile.slice(2 * sideFrames, gap), std::vector<std::int16_t>(2 * gap, 0));

    sound::RenderOptions looped = testOptions();
    looped.looped = true;
    const auto [wrapped, wrapSeams, loopFile, wrapFile] = seamsOf(plainLoopMelody(), looped);
    // The file is the intro and two passes, looping over the second: its seams are the jump from
    // the first pass into the second, then its wrap.
    ASSERT_EQ(wrapped.plan.loopPass, 2u);
    ASSERT_EQ(wrapSeams.seams, 2u);
    const std::uint64_t loopStart = *wrapped.plan.introFrames + wrapped.plan.passFrames;
    const std::uint64_t fileEnd = loopFile.frames();
    EXPECT_EQ(
        wrapFile.slice(0, 2 * sideFrames), loopFile.slice(loopStart - sideFrames, 2 * sideFrames));
    const std::uint64_t wrap = 2 * sideFrames + gap;
    EXPECT_EQ(wrapFile.slice(wrap, sideFrames), loopFile.slice(fileEnd - sideFrames, sideFrames));
    EXPECT_EQ(wrapFile.slice(wrap + sideFrames, sideFrames), loopFile.slice(loopStart, sideFrames));
}

// The seam file is read from the audio file as the render wrote it, through its own descriptor:
// another file given the name meanwhile (another program's save) does not reach it.
TEST(RenderSeams, AreReadFromTheFileWrittenNotFromWhatHasItsNameSince)
{
    constexpr double side = 0.25;
    const std::uint64_t sideFrames = frameAt(side, 44100);
    const std::uint64_t gap = frameAt(sound::seamGapSeconds, 44100);
    RenderBox box(finiteMelody());
    const sound::RenderResult result = box.render(testOptions());
    ASSERT_EQ(result.outcome, sound::RenderOutcome::Written);
    const auto file = readAudio(box.file("song.wav"));
    // The same length of silence, renamed over the name.
    RenderBox quiet(MldBuilder().track(concat({ oddTempo, trackEnd(120) })).build());
    ASSERT_EQ(quiet.render(testOptions(), "quiet.wav").outcome, sound::RenderOutcome::Written);
    std::filesystem::rename(quiet.file("quiet.wav"), box.file("song.wav"));

    const sound::SeamsResult seams
        = sound::renderSeams(result, box.file("song.wav"), box.file("song.seams.wav"), side);

    ASSERT_EQ(seams.seams, 2u);
    const auto seamFile = readAudio(box.file("song.seams.wav"));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seamFile.slice(i * (2 * sideFrames + gap), 2 * sideFrames),
            file.slice(result.seams[i] - sideFrames, 2 * sideFrames))
            << "seam " << i;
    }
}

// Each seam of the seam file gets its click score from the audio file's frames around it: a
// step written into the file at a seam clicks, a tone running on through one does not, and a
// seam within the score's reach of the file's start has none.
TEST(RenderSeams, AStepInTheFileAtASeamClicksAndASmoothSeamDoesNot)
{
    constexpr unsigned rate = 44100;
    const std::uint64_t smooth = frameAt(0.4, rate);
    const std::uint64_t step = frameAt(0.7, rate);
    const std::uint64_t early = frameAt(0.1, rate);
    TempDir folder;
    const std::string audioName = folder.file("tone.wav");
    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *out = sf_open(audioName.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames;
    for (std::uint64_t frame = 0; frame < rate; ++frame) {
        const double t = static_cast<double>(frame) / rate;
        const auto sample = static_cast<float>(
            0.3 * std::sin(2 * 3.14159265358979 * 330 * t) + (frame >= step ? 0.2 : 0.0));
        frames.insert(frames.end(), { sample, sample });
    }
    ASSERT_EQ(sf_writef_float(out, frames.data(), rate), static_cast<sf_count_t>(rate));
    sf_close(out);
    const Descriptor audio(::open(audioName.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(audio.get(), 0) << std::strerror(errno);

    const std::vector<std::optional<sound::ClickScore>> scores
        = sound::writeSeamFile(audio.get(), audioName, folder.file("tone.seams.wav"),
            { early, smooth, step }, frameAt(0.05, rate), rate, std::nullopt);

    ASSERT_EQ(scores.size(), 3u);
    EXPECT_FALSE(scores[0]);
    ASSERT_TRUE(scores[1] && scores[2]);
    EXPECT_FALSE(scores[1]->clicks())
        << scores[1]->decibels << " / " << scores[1]->referenceDecibels;
    EXPECT_TRUE(scores[2]->clicks())
        << scores[2]->decibels << " / " << scores[2]->referenceDecibels;
}

struct RefusalCase {
    const char *label;
    Bytes melody;
    std::function<void(sound::RenderOptions &)> options;
    sound::RenderOutcome outcome;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(Refusals, WriteNothing)
{
    RenderBox box(GetParam().melody);
    sound::RenderOptions options = testOptions();
    GetParam().options(options);
    EXPECT_EQ(box.render(options).outcome, GetParam().outcome);
    EXPECT_EQ(filesIn(box.folder()), 1u); // the melody alone
}

INSTANTIATE_TEST_SUITE_P(Renders, Refusals,
    ::testing::Values(RefusalCase { "StructureError", MldBuilder().track(Bytes { 0, 0xFF }).build(),
                          [](sound::RenderOptions &) {}, sound::RenderOutcome::StructureError },
        RefusalCase { "NoTempo",
            MldBuilder().track(concat({ note(0, 0, 0, 5), trackEnd(48) })).build(),
            [](sound::RenderOptions &) {}, sound::RenderOutcome::Unplayable },
        RefusalCase { "LoopedWithoutALoopForEver", finiteMelody(),
            [](sound::RenderOptions &o) { o.looped = true; }, sound::RenderOutcome::NotForever },
        RefusalCase { "LongerThanTheLimit", foreverMelody(),
            [](sound::RenderOptions &o) { o.maxSeconds = 12.0; }, sound::RenderOutcome::TooLong }),
    ByLabel());

TEST(RenderSoundFont, ThatCannotBeUsedIsNamedWithWhy)
{
    RenderBox box(finiteMelody());
    // A RIFF file of the SoundFont's form, cut short after its first chunk's header.
    writeFile(
        box.file("cut.sf2"), std::string("RIFF\x00\x10\x00\x00sfbkLIST\x00\x01\x00\x00INFO", 24));
    const struct {
        std::string soundFont;
        std::string why;
    } cases[] = {
        { box.file("missing.sf2"), "cannot be read: No such file or directory" },
        { box.folder().path().string(), "cannot be read: Is a directory" },
        { box.melodyName(), "cannot be read: it is not a SoundFont" },
        { box.file("cut.sf2"), "cannot be loaded: SoundFont file size mismatch" },
    };
    for (const auto &c : cases) {
        sound::RenderOptions options = testOptions();
        options.soundFont = c.soundFont;
        try {
            box.render(options);
            ADD_FAILURE() << c.soundFont << " was used";
        } catch (const sound::SoundFontError &error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("\"" + c.soundFont + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
        }
        EXPECT_EQ(filesIn(box.folder()), 2u); // the melody and cut.sf2
    }
}

// Synthesizers made on several threads at once (the jobs of one call), from two SoundFonts that
// FluidSynth refuses for two reasons: each says its own SoundFont's reason, never the other's.
TEST(RenderSoundFont, LoadsOnSeveralThreadsSayEachItsOwnReason)
{
    TempDir folder;
    const std::string cut = folder.file("cut.sf2");
    const std::string noInfo = folder.file("noinfo.sf2");
    writeFile(cut, std::string("RIFF\x00\x10\x00\x00sfbkLIST\x00\x01\x00\x00INFO", 24));
    // Its sizes right, but the list that must be INFO is not.
    writeFile(noInfo, std::string("RIFF\x10\x00\x00\x00sfbkLIST\x04\x00\x00\x00INFX", 24));
    constexpr int threads = 8;
    constexpr int loads = 40;
    std::vector<std::string> wrong[threads];
    std::vector<std::thread> loaders;
    for (int t = 0; t < threads; ++t) {
        loaders.emplace_back([&, t] {
            const std::string &soundFont = t % 2 ? cut : noInfo;
            const std::string why = t % 2 ? "SoundFont file size mismatch"
                                          : "Invalid ID found when expecting INFO chunk";
            for (int i = 0; i < loads; ++i) {
                try {
                    sound::Synthesizer synthesizer(soundFont, 44100);
                    wrong[t].push_back("loaded");
                } catch (const sound::SoundFontError &error) {
                    if (std::string(error.what()).find("cannot be loaded: " + why)
                        == std::string::npos)
                        wrong[t].push_back(error.what());
                }
            }
        });
    }
    for (std::thread &loader : loaders)
        loader.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(wrong[t], std::vector<std::string> {}) << "thread " << t;
}

// A rate FluidSynth cannot render at is refused before anything is written, saying so: FluidSynth
// would keep 44100 Hz, and the file would be labelled with a rate it does not hold.
struct RateCase {
    const char *label;
    friend void PrintTo(const RateCase &row, std::ostream *os) { *os << row.label; }
    unsigned rate;
};

class UnrenderableRates : public ::testing::TestWithParam<RateCase> { };

TEST_P(UnrenderableRates, AreRefusedNamingTheRangeAndWriteNothing)
{
    RenderBox box(finiteMelody());
    sound::RenderOptions options = testOptions();
    options.rate = GetParam().rate;
    try {
        box.render(options);
        ADD_FAILURE() << "rendered at " << GetParam().rate << " Hz";
    } catch (const sound::SettingError &error) {
        EXPECT_EQ(std::string(error.what()),
            "FluidSynth cannot render at " + std::to_string(GetParam().rate)
                + " Hz: its rates are 8000 to 96000 Hz");
    }
    EXPECT_EQ(filesIn(box.folder()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, UnrenderableRates,
    ::testing::Values(RateCase { "Above", 192000 }, RateCase { "Below", 4000 }), ByLabel());

} // namespace
