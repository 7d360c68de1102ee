// The live play's plan, worked out by hand from melodies built here (a tick is 0.01 s: timebase
// 48, tempo 125): the channels as a play from a time finds them, the spans of its seams, and the
// status line over its loops.

#include "LivePlay.h"
#include "LiveEvents.h"
#include "LiveStop.h"
#include "ParamName.h"
#include "SoundMelodies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Forever = 0x01;
constexpr std::uint8_t end0Thrice = 0x09;
constexpr std::uint8_t start1 = 0x40;
constexpr std::uint8_t end1Twice = 0x45;

// Settles, then changes: voice 0 takes program 3 (General MIDI 24), volume 40 (80), bend 48
// (12288) and a bend range of 12 at tick 0, a note at 10; at tick 30 program 5 (General MIDI
// 74, as bank 0 maps it), volume 20 (40), bend 32 (the middle, 8192), modulation 10
// (20); a note at 40; the track ends at 60.
Bytes changingMelody()
{
    return MldBuilder()
        .track(concat({ centiseconds, voiceEvent(0xE0, 0, 3), voiceEvent(0xE2, 0, 40),
            voiceEvent(0xE4, 0, 48), voiceEvent(0xE7, 0, 12), note(10, 0, 0, 5),
            voiceEvent(0xE0, 0, 5, 20), voiceEvent(0xE2, 0, 20), voiceEvent(0xE4, 0, 32),
            voiceEvent(0xEA, 0, 10), note(10, 0, 1, 5), trackEnd(20) }))
        .build();
}

// A loop of three passes: its body, ticks 100 to 400 (3 s), jumps back at 4.0 and 7.0 s; the
// play ends at 11.0 s.
Bytes finiteLoopMelody()
{
    return MldBuilder()
        .track(concat({ centiseconds, note(0, 0, 0, 5), loopPoint(start0, 100), note(0, 0, 1, 5),
            note(150, 0, 1, 5), loopPoint(end0Thrice, 150), note(0, 0, 2, 5), trackEnd(100) }))
        .build();
}

// A loop for ever from 1.0 s, 4 s a pass, with a loop of two passes inside (ticks 200 to 300):
// the play jumps back at 3.0 (the inner loop), 5.0 (into pass 2), 7.0, 9.0, ... Loops are
// numbered by their ends, as --list numbers them: the inner one is loop 0, the loop for ever 1.
Bytes foreverMelody()
{
    return MldBuilder()
        .track(concat({ centiseconds, note(0, 0, 0, 5), loopPoint(start0, 100), note(0, 0, 1, 5),
            loopPoint(start1, 100), note(0, 0, 2, 5), loopPoint(end1Twice, 100), note(0, 0, 3, 5),
            loopPoint(end0Forever, 100), trackEnd(10) }))
        .build();
}

sound::ChannelState state(std::optional<std::uint8_t> program, std::uint8_t volume,
    std::uint16_t bend, std::optional<std::uint8_t> modulation)
{
    sound::ChannelState channel;
    channel.program = program;
    channel.volume = volume;
    channel.bend = bend;
    channel.bendRange = 12;
    channel.modulation = modulation;
    return channel;
}

struct FromCase {
    const char *label;
    double from;
    sound::ChannelState channel0;
    std::vector<std::string> events; // the first after the channels' state
};

class PlayFrom : public ::testing::TestWithParam<FromCase> { };

TEST_P(PlayFrom, FindsEveryChannelAsThePlaySetItThere)
{
    const FromCase &c = GetParam();
    sound::TimedMelody melody(changingMelody(), defaultLoopCounts);
    sound::LiveRequest request;
    request.fromSeconds = c.from;
    sound::LivePlay play(melody, request);
    ASSERT_EQ(play.problem(), "");
    ASSERT_EQ(play.segments().size(), 1u);
    EXPECT_EQ(play.segments()[0].start, c.from);
    EXPECT_EQ(play.segments()[0].end, std::optional<double>(0.6 + 1.0)); // and the tail

    sound::LiveEvents events(play, 0);
    const sound::ChannelStates &states = events.startStates();
    EXPECT_TRUE(states[0] == c.channel0);
    for (unsigned channel = 1; channel < 4; ++channel) {
        EXPECT_EQ(states[channel].volume, std::optional<std::uint8_t>(126)) << channel;
        EXPECT_FALSE(states[channel].program) << channel;
    }
    // The state first, all at 0, by channel, so that a fresh synthesizer is set as the play is
    // there; then the play's events.
    sound::SoundEvent event;
    std::vector<std::string> played;
    while (played.size() < c.events.size() && events.next(event))
        played.push_back(describe(event));
    EXPECT_EQ(played, c.events);
}

// Channel 0's state from the first settings, as the play sends it: program, volume, the bend
// range as registered parameter 0, the bend; then channels 1 to 3 at their start volume.
std::vector<std::string> firstState()
{
    return { "0.000 C0 18", "0.000 B0 07 50", "0.000 B0 65 00", "0.000 B0 64 00", "0.000 B0 06 0C",
        "0.000 B0 26 00", "0.000 B0 65 7F", "0.000 B0 64 7F", "0.000 E0 00 60", "0.000 B1 07 7E",
        "0.000 B2 07 7E", "0.000 B3 07 7E" };
}

std::vector<std::string> then(std::vector<std::string> lines, const std::vector<std::string> &more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

INSTANTIATE_TEST_SUITE_P(Melody, PlayFrom,
    ::testing::Values(
        // The first note's end comes at the start, and the change 0.15 s after it.
        FromCase { "BeforeTheChangeHasTheFirstSettings", 0.15, state(24, 80, 12288, std::nullopt),
            then(firstState(),
                { "0.000 80 2D 00", "0.150 C0 4A", "0.150 B0 07 28", "0.150 E0 00 40",
                    "0.150 B0 01 14", "0.250 90 2E 7E" }) },
        // Every event at the start's own time sounds from the segment's start, not before it.
        FromCase { "AtTheChangeHasTheFirstSettingsAndPlaysTheChange", 0.3,
            state(24, 80, 12288, std::nullopt),
            then(firstState(),
                { "0.000 C0 4A", "0.000 B0 07 28", "0.000 E0 00 40", "0.000 B0 01 14",
                    "0.100 90 2E 7E" }) },
        FromCase { "AfterTheChangeHasTheNewSettings", 0.35, state(74, 40, 8192, 20),
            { "0.000 C0 4A", "0.000 B0 07 28", "0.000 B0 01 14", "0.000 B0 65 00", "0.000 B0 64 00",
                "0.000 B0 06 0C", "0.000 B0 26 00", "0.000 B0 65 7F", "0.000 B0 64 7F",
                "0.000 E0 00 40", "0.000 B1 07 7E", "0.000 B2 07 7E", "0.000 B3 07 7E",
                "0.050 90 2E 7E", "0.100 80 2E 00", "0.250 end" } }),
    ByLabel());

// A note struck before the start is not heard: only its end comes, which sounds nothing.
TEST(PlayFrom, StrikesNoNoteBeforeTheStart)
{
    sound::TimedMelody melody(changingMelody(), defaultLoopCounts);
    sound::LiveRequest request;
    request.fromSeconds = 0.12;
    sound::LivePlay play(melody, request);
    sound::LiveEvents events(play, 0);
    sound::SoundEvent event;
    std::vector<std::string> notes;
    while (events.next(event)) {
        if ((event.status & 0xE0) == 0x80 && event.kind == sound::SoundEventKind::Channel)
            notes.push_back(describe(event));
    }
    EXPECT_EQ(
        notes, (std::vector<std::string> { "0.030 80 2D 00", "0.280 90 2E 7E", "0.330 80 2E 00" }));
}

struct SegmentsCase {
    const char *label;
    Bytes melody;
    sound::LiveRequest request;
    // Each segment as "silence start end", "-" for an open end; or the problem.
    std::vector<std::string> segments;
    std::string problem = {};
};

sound::LiveRequest seamRequest(std::optional<unsigned> seam, std::optional<unsigned> passes = {},
    double before = 2.0, double after = 2.0, double fade = 10.0)
{
    sound::LiveRequest request;
    request.seam = seam;
    request.allSeams = !seam;
    request.passes = passes;
    request.beforeSeconds = before;
    request.afterSeconds = after;
    request.fadeSeconds = fade;
    return request;
}

std::string segmentText(const sound::LiveSegment &segment)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %.3f ", segment.silenceBefore, segment.start);
    std::string line = text;
    if (!segment.end)
        return line + "-";
    std::snprintf(text, sizeof text, "%.3f", *segment.end);
    return line + text;
}

class Segments : public ::testing::TestWithParam<SegmentsCase> { };

TEST_P(Segments, SpanTheSeamsOfThePlay)
{
    const SegmentsCase &c = GetParam();
    sound::TimedMelody melody(c.melody, defaultLoopCounts);
    sound::LivePlay play(melody, c.request);
    EXPECT_EQ(play.problem(), c.problem);
    std::vector<std::string> segments;
    for (const sound::LiveSegment &segment : play.segments())
        segments.push_back(segmentText(segment));
    EXPECT_EQ(segments, c.segments);
}

INSTANTIATE_TEST_SUITE_P(Melodies, Segments,
    ::testing::Values(SegmentsCase { "FirstSeamOfAFiniteLoop", finiteLoopMelody(), seamRequest(1),
                          { "0.000 2.000 6.000" } },
        SegmentsCase { "SecondSeamOfAFiniteLoop", finiteLoopMelody(), seamRequest(2),
            { "0.000 5.000 9.000" } },
        SegmentsCase { "BeforeAndAfterChosen", finiteLoopMelody(), seamRequest(1, {}, 0.5, 1.0),
            { "0.000 3.500 5.000" } },
        SegmentsCase { "EverySeamWithAGapBetween", finiteLoopMelody(), seamRequest(std::nullopt),
            { "0.000 2.000 6.000", "0.500 5.000 9.000" } },
        SegmentsCase { "ASeamPastTheLastSaysHowMany", finiteLoopMelody(), seamRequest(3), {},
            "the play jumps back 2 times, not 3" },
        // Before the play's start the segment starts at 0.
        SegmentsCase { "ASideCutAtThePlaysStart", finiteLoopMelody(), seamRequest(1, {}, 5.0),
            { "0.000 0.000 6.000" } },
        // A loop for ever jumps back from every pass as from the first, on until stopped.
        SegmentsCase {
            "ALoopForEversLaterJumps", foreverMelody(), seamRequest(3), { "0.000 5.000 9.000" } },
        SegmentsCase {
            "ALoopForEversTenthJump", foreverMelody(), seamRequest(10), { "0.000 19.000 23.000" } },
        // Each seam once: the inner loop's, and the jump from the first pass into the second.
        SegmentsCase { "EverySeamOfALoopForEverOnce", foreverMelody(), seamRequest(std::nullopt),
            { "0.000 1.000 5.000", "0.500 3.000 7.000" } },
        // One pass and no fade: the play ends at 5.0, where the second jump would be.
        SegmentsCase { "OnePassHasOneSeam", foreverMelody(), seamRequest(2, 1u, 2.0, 2.0, 0.0), {},
            "the play jumps back 1 time, not 2" },
        SegmentsCase { "EverySeamOfOnePassEndsWithThePlay", foreverMelody(),
            seamRequest(std::nullopt, 1u, 2.0, 2.0, 0.0), { "0.000 1.000 5.000" } },
        SegmentsCase { "APlayWithoutJumps", changingMelody(), seamRequest(1), {},
            "the play never jumps back" }),
    ByLabel());

TEST(Segments, APlayFromPastItsEndSaysSo)
{
    sound::TimedMelody melody(finiteLoopMelody(), defaultLoopCounts);
    sound::LiveRequest request;
    request.fromSeconds = 12.5;
    sound::LivePlay play(melody, request);
    EXPECT_EQ(play.problem(), "the play starts at 0:12.5, past its end at 0:12.0");
    EXPECT_TRUE(play.segments().empty());
}

// A note whose gate goes on past the play's end (at 0.2 s) sounds to its end (0.5 s), then the
// tail: the segment, the length and the status line all end there.
TEST(Segments, ANoteSoundingPastThePlaysEndGoesOnBeforeTheTail)
{
    sound::TimedMelody melody(
        MldBuilder().track(concat({ centiseconds, note(0, 0, 0, 50), trackEnd(20) })).build(),
        defaultLoopCounts);
    sound::LiveRequest request;
    request.tailSeconds = 0.5;
    sound::LivePlay play(melody, request);
    ASSERT_EQ(play.problem(), "");
    EXPECT_EQ(play.playEndSeconds(), std::optional<double>(0.2));
    EXPECT_EQ(play.soundsUntilSeconds(), std::optional<double>(0.5));
    EXPECT_EQ(play.lengthSeconds(), std::optional<double>(1.0));
    ASSERT_EQ(play.segments().size(), 1u);
    EXPECT_EQ(segmentText(play.segments()[0]), "0.000 0.000 1.000");
    EXPECT_EQ(sound::liveStatusText(play.status(0.3)), "0:00.3 / 0:01.0");
    sound::LiveEvents events(play, 0);
    sound::SoundEvent event;
    std::vector<std::string> played;
    while (events.next(event))
        played.push_back(describe(event));
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), "0.500 end");
}

// A play of two passes and a fade ends where the fade ends, and fades from the passes' end.
TEST(Segments, PassesThenAFade)
{
    sound::TimedMelody melody(foreverMelody(), defaultLoopCounts);
    sound::LiveRequest request;
    request.passes = 2;
    request.fadeSeconds = 3.0;
    sound::LivePlay play(melody, request);
    ASSERT_EQ(play.segments().size(), 1u);
    EXPECT_EQ(segmentText(play.segments()[0]), "0.000 0.000 12.000");
    EXPECT_EQ(play.segments()[0].fadeStart, std::optional<double>(9.0));
    EXPECT_EQ(play.gainAt(8.0), 1.0);
    EXPECT_DOUBLE_EQ(play.gainAt(10.5), 0.5);
    EXPECT_EQ(play.gainAt(12.0), 0.0);
    EXPECT_FALSE(play.playOptions().foreverPasses); // it loops on through the fade
}

struct StatusCase {
    const char *label;
    Bytes melody;
    std::optional<unsigned> passes;
    double seconds;
    std::string text;
};

class Status : public ::testing::TestWithParam<StatusCase> { };

TEST_P(Status, SaysTheTimeTheLengthAndWhichPassPlays)
{
    const StatusCase &c = GetParam();
    sound::TimedMelody melody(c.melody, defaultLoopCounts);
    sound::LiveRequest request;
    request.passes = c.passes;
    request.fadeSeconds = 3.0;
    sound::LivePlay play(melody, request);
    ASSERT_EQ(play.problem(), "");
    EXPECT_EQ(sound::liveStatusText(play.status(c.seconds)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Melodies, Status,
    ::testing::Values(
        // The finite loop: passes [1, 4), [4, 7), [7, 10); the play and its tail last 12 s.
        StatusCase { "BeforeAFiniteLoop", finiteLoopMelody(), {}, 0.5, "0:00.5 / 0:12.0" },
        StatusCase { "FiniteLoopsFirstPass", finiteLoopMelody(), {}, 1.0,
            "0:01.0 / 0:12.0  loop 0 pass 1 of 3" },
        StatusCase { "FiniteLoopsSecondPass", finiteLoopMelody(), {}, 4.2,
            "0:04.2 / 0:12.0  loop 0 pass 2 of 3" },
        StatusCase { "FiniteLoopsLastPass", finiteLoopMelody(), {}, 9.99,
            "0:09.9 / 0:12.0  loop 0 pass 3 of 3" },
        StatusCase { "AfterAFiniteLoop", finiteLoopMelody(), {}, 10.5, "0:10.5 / 0:12.0" },
        // The loop for ever, unbounded: no length, no count of passes.
        StatusCase { "Intro", foreverMelody(), {}, 0.5, "0:00.5" },
        StatusCase { "ForeverFirstPass", foreverMelody(), {}, 1.5, "0:01.5  loop 1 pass 1" },
        StatusCase {
            "InnerLoopsFirstPass", foreverMelody(), {}, 2.5, "0:02.5  loop 0 pass 1 of 2" },
        StatusCase {
            "InnerLoopsSecondPass", foreverMelody(), {}, 3.5, "0:03.5  loop 0 pass 2 of 2" },
        StatusCase {
            "ForeverAfterTheInnerLoop", foreverMelody(), {}, 4.5, "0:04.5  loop 1 pass 1" },
        StatusCase { "ForeverSecondPass", foreverMelody(), {}, 5.5, "0:05.5  loop 1 pass 2" },
        StatusCase {
            "InnerLoopInTheSecondPass", foreverMelody(), {}, 7.5, "0:07.5  loop 0 pass 2 of 2" },
        StatusCase { "ForeverLongAfter", foreverMelody(), {}, 101.5, "1:41.5  loop 1 pass 26" },
        // Two passes and a fade of 3 s: 1 + 2 x 4 + 3.
        StatusCase { "ForeverPassesCounted", foreverMelody(), 2u, 5.5,
            "0:05.5 / 0:12.0  loop 1 pass 2 of 2" },
        StatusCase { "ForeverFading", foreverMelody(), 2u, 9.5, "0:09.5 / 0:12.0  fading out" }),
    ByLabel());

TEST(LiveTimeText, MinutesSecondsAndTenthsBelow)
{
    EXPECT_EQ(sound::liveTimeText(0.0), "0:00.0");
    EXPECT_EQ(sound::liveTimeText(0.1 + 0.2), "0:00.3");
    EXPECT_EQ(sound::liveTimeText(59.96), "0:59.9");
    EXPECT_EQ(sound::liveTimeText(3725.0), "62:05.0");
}

// A stop from another thread wakes a player sleeping in waitFor at once, not after its sleep.
TEST(LiveStop, WakesAWaitAtOnce)
{
    sound::LiveStop stop;
    EXPECT_FALSE(stop.waitFor(0.001));
    const auto begun = std::chrono::steady_clock::now();
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.stop();
    });
    EXPECT_TRUE(stop.waitFor(60.0));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
    EXPECT_TRUE(stop.stopped());
}

} // namespace
