// The play as one sequence: melodies whose events, times, jumps and loop marks are worked out
// by hand from their bytes (a tick is 0.01 s: timebase 48, tempo 125).

#include "MldWalk.h"
#include "ParamName.h"
#include "SoundMelodies.h"
#include "TimedMelody.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Each channel of the first four tracks starts at volume 126 (a voice's level 63).
std::vector<std::string> withStart(std::vector<std::string> lines, unsigned tracks = 1)
{
    std::vector<std::string> start;
    for (unsigned channel = 0; channel < 4 * tracks; ++channel)
        start.push_back("0.000 B" + std::string(1, "0123456789ABCDEF"[channel]) + " 07 7E");
    lines.insert(lines.begin(), start.begin(), start.end());
    return lines;
}

struct PlayCase {
    const char *label;
    Bytes melody;
    sound::PlayOptions options;
    std::vector<std::string> expected; // after the start volumes
    unsigned tracks = 1;
};

class Plays : public ::testing::TestWithParam<PlayCase> { };

TEST_P(Plays, AsWorkedOutByHand)
{
    const PlayCase &c = GetParam();
    const Played played = playOf(c.melody, c.options);
    EXPECT_EQ(played.problem, "");
    EXPECT_EQ(describeAll(played.events), withStart(c.expected, c.tracks));
    ASSERT_FALSE(played.events.empty());
    ASSERT_TRUE(played.endSeconds);
    if (played.timed.report.timing.playSeconds) {
        EXPECT_EQ(*played.endSeconds, *played.timed.report.timing.playSeconds); // exactly
    }
    // The End event comes where the sound ends: at the play's end, or at a later gate's end.
    ASSERT_TRUE(played.soundsUntilSeconds);
    EXPECT_EQ(played.events.back().seconds, *played.soundsUntilSeconds);
    EXPECT_GE(*played.soundsUntilSeconds, *played.endSeconds);
}

// The melody read and walked once, played again and again (as a render's takes play it): each
// play is the play of a fresh walk.
TEST_P(Plays, AgainAndAgainFromOneTimedMelody)
{
    const PlayCase &c = GetParam();
    sound::TimedMelody melody(c.melody, defaultLoopCounts);
    ASSERT_TRUE(melody.complete());
    for (int play = 1; play <= 3; ++play) {
        sound::PlaySequence sequence = melody.play(c.options);
        std::vector<sound::SoundEvent> events;
        for (sound::SoundEvent event; sequence.next(event);)
            events.push_back(event);
        EXPECT_EQ(sequence.problem(), "") << "play " << play;
        EXPECT_EQ(describeAll(events), withStart(c.expected, c.tracks)) << "play " << play;
    }
}

// Loop bytes: identifier in bits 7-6, count field in bits 5-2, kind in bits 1-0.
constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Forever = 0x01;
constexpr std::uint8_t end0Twice = 0x05;
constexpr std::uint8_t start1 = 0x40;
constexpr std::uint8_t end1Twice = 0x45;
constexpr std::uint8_t end1Thrice = 0x49;
constexpr std::uint8_t start2 = 0x80;
constexpr std::uint8_t end2Thrice = 0x89;

INSTANTIATE_TEST_SUITE_P(Melodies, Plays,
    ::testing::Values(
        // E = 0: voice 0, pitch 5 is A2 + 5 = D3 (0x32), at full velocity; the gate of 16
        // ticks ends it at 0.16 s; the track ends at tick 32.
        PlayCase { "NoteWithoutFurtherBytes",
            MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(32) })).build(),
            {}, { "0.000 tempo 125", "0.000 90 32 7E", "0.160 80 32 00", "0.320 end" } },
        // E = 1: velocity bits 0x20 give 64; the octave shift bits 0 to 3 move the note by 0,
        // +12, -24 and -12; voice 2 plays on channel 2.
        PlayCase { "OctaveShiftsUnderNoteExtension1",
            MldBuilder()
                .noteExtension(1)
                .track(concat({ centiseconds, note(0, 0, 12, 10, { 0x80 }),
                    note(10, 0, 12, 10, { 0x81 }), note(10, 2, 12, 10, { 0x82 }),
                    note(10, 2, 12, 10, { 0xFF }), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 39 40", "0.100 80 39 00", "0.100 90 45 40",
                "0.200 80 45 00", "0.200 92 21 40", "0.300 82 21 00", "0.300 92 2D 7E",
                "0.400 82 2D 00", "0.400 end" } },
        // E = 2: only the first further byte is read; velocity bits 0 give the least, 1.
        PlayCase { "NoteExtension2ReadsTheFirstFurtherByte",
            MldBuilder()
                .noteExtension(2)
                .track(concat({ centiseconds, note(0, 1, 0, 5, { 0x03, 0xFF }), trackEnd(5) }))
                .build(),
            {}, { "0.000 tempo 125", "0.000 91 21 01", "0.050 81 21 00", "0.050 end" } },
        // The loop's body (ticks 10 to 30) plays twice; the note of 30 ticks struck at its
        // start still sounds at the jump (tick 30, 0.3 s) with 10 ticks of its gate left, and
        // goes on through it. Struck again at once, at the body's start, it sounds on until
        // the new gate ends, 30 ticks later at 0.6 s: one note-on, one note-off.
        PlayCase { "NoteHeldOverALoopEnd",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0, 10), note(0, 0, 0, 30),
                    loopPoint(end0Twice, 20), trackEnd(20) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.100 90 2D 7E", "0.300 jump", "0.600 80 2D 00", "0.700 end" } },
        // A note of 25 ticks struck at tick 0, before the loop (ticks 10 to 20, twice), still
        // sounds at the jump (tick 20, 0.2 s) with 5 ticks left: it ends 5 ticks into the
        // second pass, at 0.25 s, with the body's own note of 5 ticks struck at 0.2 s, and
        // first, having begun first. Then 10 ticks to the track's end: 0.4 s.
        PlayCase { "NoteRingsOnThroughTheJumpOfALoopThatEnds",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 25), loopPoint(start0, 10),
                    note(0, 0, 1, 5), loopPoint(end0Twice, 10), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.100 90 2E 7E", "0.150 80 2E 00", "0.200 jump",
                "0.200 90 2E 7E", "0.250 80 2D 00", "0.250 80 2E 00", "0.400 end" } },
        // Nested loops carry a note through both jumps: struck at tick 5 with a gate of 40
        // (to tick 45), the inner loop (ticks 10 to 20, twice) jumps at 0.2 s with 25 ticks
        // left, the note now ending at tick 35 of the inner body's second pass (0.45 s); the
        // outer loop (ticks 0 to 30, twice) jumps at 0.4 s, 5 ticks before: it ends 5 ticks
        // into the outer loop's second pass, at 0.45 s, before tick 5's strike again of the
        // same key, a note of its own. That one rings on through the inner jump again (at
        // 0.6 s, to tick 35) and past the play's end at 0.8 s, to 0.85 s, where the End comes.
        PlayCase { "NoteRingsOnThroughNestedJumps",
            MldBuilder()
                .track(concat(
                    { centiseconds, loopPoint(start0), note(5, 0, 0, 40), loopPoint(start1, 5),
                        loopPoint(end1Twice, 10), loopPoint(end0Twice, 10), trackEnd(0) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.050 90 2D 7E", "0.200 jump", "0.400 jump", "0.450 80 2D 00",
                "0.450 90 2D 7E", "0.600 jump", "0.850 80 2D 00", "0.850 end" } },
        // A key struck again while it sounds (tick 5, a gate of 10 after one of 30 at tick 0)
        // ends with the later gate, at tick 15: through the jump at tick 12 (back to tick 0)
        // with 3 ticks left, struck again at once with 30 and at tick 5 with 10 again, it ends at
        // tick 15 of the second pass, 0.27 s; the first gate's end (tick 30) counts for nothing.
        PlayCase { "AKeyStruckAgainRingsOnThroughAJumpToItsLastGate",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0), note(0, 0, 0, 30),
                    note(5, 0, 0, 10), loopPoint(end0Twice, 7), trackEnd(8) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.120 jump", "0.270 80 2D 00", "0.320 end" } },
        // A loop for ever ends every note at its jump: the note of 25 ticks from tick 0 ends
        // at the end of pass 1 (tick 20, 0.2 s), 5 ticks before its gate's end, as it does at
        // the end of the last pass; pass 2 starts with nothing sounding.
        PlayCase { "NoteEndsAtTheJumpOfALoopForEver",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 25), loopPoint(start0, 10),
                    loopPoint(end0Forever, 10), trackEnd(10) }))
                .build(),
            { 2 },
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.100 loopStart 1", "0.200 80 2D 00",
                "0.200 loopEnd 1", "0.200 jump", "0.200 loopStart 2", "0.300 loopEnd 2",
                "0.300 end" } },
        // At the play's end (the longest track's, tick 20 in track 2) a note that still sounds
        // rings on to its gate's end: track 1's note of 50 ticks from tick 0 ends at 0.5 s,
        // and the End comes with it; the play time stays 0.2 s.
        PlayCase { "NoteRingsOnPastThePlaysEnd",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 50), trackEnd(5) }))
                .track(concat({ note(10, 0, 4, 5), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.100 94 31 7E", "0.150 84 31 00",
                "0.500 80 2D 00", "0.500 end" },
            2 },
        // A loop for ever is played once, marked at its start and end; a pass more with
        // foreverPasses 2, jumping back in between.
        PlayCase { "LoopForEverOnce",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 5), loopPoint(start0, 10),
                    note(0, 0, 1, 5), loopPoint(end0Forever, 10), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.050 80 2D 00", "0.100 loopStart 1",
                "0.100 90 2E 7E", "0.150 80 2E 00", "0.200 loopEnd 1", "0.200 end" } },
        PlayCase { "LoopForEverTwice",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0, 10), note(0, 0, 1, 5),
                    loopPoint(end0Forever, 10) }))
                .build(),
            { 2 },
            { "0.000 tempo 125", "0.100 loopStart 1", "0.100 90 2E 7E", "0.150 80 2E 00",
                "0.200 loopEnd 1", "0.200 jump", "0.200 loopStart 2", "0.200 90 2E 7E",
                "0.250 80 2E 00", "0.300 loopEnd 2", "0.300 end" } },
        // Nested: the inner loop (ticks 10 to 20, three times) plays all its passes on each
        // of the outer loop's two (ticks 0 to 30): 2 x (10 + 3 x 10 + 10) = 100 ticks, then 10.
        PlayCase { "NestedLoopsMultiply",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0), note(0, 0, 0, 1),
                    loopPoint(start1, 10), note(0, 0, 1, 1), loopPoint(end1Thrice, 10),
                    loopPoint(end0Twice, 10), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.010 80 2D 00", "0.100 90 2E 7E",
                "0.110 80 2E 00", "0.200 jump", "0.200 90 2E 7E", "0.210 80 2E 00", "0.300 jump",
                "0.300 90 2E 7E", "0.310 80 2E 00", "0.500 jump", "0.500 90 2D 7E",
                "0.510 80 2D 00", "0.600 90 2E 7E", "0.610 80 2E 00", "0.700 jump",
                "0.700 90 2E 7E", "0.710 80 2E 00", "0.800 jump", "0.800 90 2E 7E",
                "0.810 80 2E 00", "1.100 end" } },
        // Track 1's voices are channels 0 to 3, track 2's 4 to 7; at one tick the lower track
        // goes first.
        PlayCase { "TwoTracksOfFourVoices",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 10), note(0, 1, 1, 10),
                    note(0, 2, 2, 10), note(0, 3, 3, 10) }))
                .track(concat({ note(0, 0, 4, 10), note(0, 1, 5, 10), note(0, 2, 6, 10),
                    note(0, 3, 7, 10), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.000 91 2E 7E", "0.000 92 2F 7E",
                "0.000 93 30 7E", "0.000 94 31 7E", "0.000 95 32 7E", "0.000 96 33 7E",
                "0.000 97 34 7E", "0.100 80 2D 00", "0.100 81 2E 00", "0.100 82 2F 00",
                "0.100 83 30 00", "0.100 84 31 00", "0.100 85 32 00", "0.100 86 33 00",
                "0.100 87 34 00", "0.100 end" },
            2 },
        // From tick 10 on a tick is 0.005 s (tempo 250): tick 30 is at 0.2 s. A tempo event
        // in track 2 rules track 1 too.
        PlayCase { "TempoChange",
            MldBuilder()
                .track(concat(
                    { centiseconds, note(0, 0, 0, 5), note(20, 0, 0, 5), note(10, 0, 0, 5) }))
                .track(concat({ tempoEvent(3, 250, 10), trackEnd(30) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.050 80 2D 00", "0.100 tempo 250",
                "0.150 90 2D 7E", "0.175 80 2D 00", "0.200 90 2D 7E", "0.225 80 2D 00",
                "0.250 end" },
            2 },
        // Bank 0, program 3 is the phones' fourth sound, General MIDI 24; bank 2, program 1 is
        // 129, 1 of the second 128. Volume 40 is 80, pan 32 the middle, 64; pitch bend 48 is
        // 12288; a bend range of 12 semitones is registered parameter 0; modulation 10 is 20;
        // the master volume 100 goes to every channel.
        PlayCase { "ProgramAndChannelEvents",
            MldBuilder()
                .track(concat({ centiseconds, voiceEvent(0xE1, 1, 0), voiceEvent(0xE0, 1, 3),
                    voiceEvent(0xE1, 2, 2), voiceEvent(0xE0, 2, 1), voiceEvent(0xE2, 3, 40),
                    voiceEvent(0xE3, 0, 32), voiceEvent(0xE4, 0, 48), voiceEvent(0xE7, 1, 12),
                    voiceEvent(0xEA, 2, 10), shortEvent(0xB0, 100, 10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 C1 18", "0.000 C2 01", "0.000 B3 07 50", "0.000 B0 0A 40",
                "0.000 E0 00 60", "0.000 B1 65 00", "0.000 B1 64 00", "0.000 B1 06 0C",
                "0.000 B1 26 00", "0.000 B1 65 7F", "0.000 B1 64 7F", "0.000 B2 01 14",
                "0.100 B0 07 64", "0.100 B1 07 64", "0.100 B2 07 64", "0.100 B3 07 64",
                "0.100 end" } },
        // A setting that its channel has already sends nothing: the master volume 80 leaves
        // channel 0 as its own FF E2 set it, and channel 1's FF E2 of 40 after it; an FF E1
        // sends nothing, but its bank changes the next program.
        PlayCase { "SettingsTheChannelHasSendNothing",
            MldBuilder()
                .track(concat({ centiseconds, voiceEvent(0xE2, 0, 40), voiceEvent(0xE2, 0, 40),
                    shortEvent(0xB0, 80, 10), voiceEvent(0xE2, 1, 40), voiceEvent(0xE4, 0, 48),
                    voiceEvent(0xE4, 0, 48), voiceEvent(0xE7, 0, 12), voiceEvent(0xE7, 0, 12),
                    voiceEvent(0xE0, 0, 3), voiceEvent(0xE0, 0, 3), voiceEvent(0xE1, 0, 2),
                    voiceEvent(0xE0, 0, 3), voiceEvent(0xEA, 0, 10), voiceEvent(0xEA, 0, 10),
                    trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 B0 07 50", "0.100 B1 07 50", "0.100 B2 07 50",
                "0.100 B3 07 50", "0.100 E0 00 60", "0.100 B0 65 00", "0.100 B0 64 00",
                "0.100 B0 06 0C", "0.100 B0 26 00", "0.100 B0 65 7F", "0.100 B0 64 7F",
                "0.100 C0 18", "0.100 C0 03", "0.100 B0 01 14", "0.200 end" } },
        // What no MIDI event stands for is left out: a relative volume (FF E6), machine-dependent
        // data (FF F1), a sampled sound's event (second byte 0x7F), a bend range past 24, and
        // all after the track's end-of-track event.
        PlayCase { "LeavesOutWhatHasNoCounterpart",
            MldBuilder()
                .track(concat({ centiseconds, voiceEvent(0xE6, 0, 40), longEvent(0xF1, { 1, 2, 3 }),
                    Bytes { 0, 0x7F, 0x00 }, voiceEvent(0xE7, 0, 30), note(10, 0, 0, 5),
                    trackEnd(10), note(0, 0, 1, 5) }))
                .build(),
            {}, { "0.000 tempo 125", "0.100 90 2D 7E", "0.150 80 2D 00", "0.200 end" } },
        // A note struck again while it sounds sounds on until the later gate ends.
        PlayCase { "SameKeyAgainSoundsOn",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 10), note(5, 0, 0, 10), trackEnd(20) }))
                .build(),
            {}, { "0.000 tempo 125", "0.000 90 2D 7E", "0.150 80 2D 00", "0.250 end" } },
        // A loop of no length ends the play there; the note sounding then is ended.
        PlayCase { "LoopOfNoLengthEndsThePlay",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 50), loopPoint(start0, 10),
                    loopPoint(end0Twice), note(10, 0, 1, 5), trackEnd(10) }))
                .build(),
            {}, { "0.000 tempo 125", "0.000 90 2D 7E", "0.100 80 2D 00", "0.100 end" } }),
    ByLabel());

TEST(Plays, MarkersBeforeARunAndLoopPointsAfterItPlayAlike)
{
    // A start and an end marker; the loop-count file's first line 3 makes the end's field 2.
    const Bytes melody
        = MldBuilder()
              .noteExtension(1)
              .track(concat({ centiseconds, loopStart(10), note(0, 0, 3, 5, { 0x41 }), loopEnd(10),
                  note(5, 1, 3, 5, { 0x42 }), trackEnd(10) }))
              .build();
    LoopCountTable counts = defaultLoopCounts;
    counts[0] = 2;
    MemoryStream patched(melody);
    ASSERT_EQ(patchLoopPoints(patched, counts, [](const std::string &) {}), WalkResult::Complete);
    const Played before = playOf(melody, {}, counts);
    const Played after = playOf(Bytes(patched.data(), patched.data() + patched.size()), {}, counts);
    EXPECT_EQ(describeAll(before.events), describeAll(after.events));
    EXPECT_EQ(before.events.back().seconds, 0.55); // 0.35 + two bodies of 0.1
    // The body's note three times, then the note after the loop.
    std::size_t noteOns = 0;
    for (const std::string &line : describeAll(before.events))
        noteOns += line.compare(6, 2, "90") == 0 || line.compare(6, 2, "91") == 0;
    EXPECT_EQ(noteOns, 4u);
}

TEST(Plays, ALoopForEverWithoutABoundGoesOnForAsLongAsItIsPulled)
{
    const Bytes melody = MldBuilder()
                             .track(concat({ centiseconds, loopPoint(start0), note(0, 0, 0, 5),
                                 loopPoint(end0Forever, 10) }))
                             .build();
    const Played played
        = playOf(melody, sound::PlayOptions { std::nullopt }, defaultLoopCounts, 3000);
    EXPECT_EQ(played.problem, "");
    EXPECT_FALSE(played.endSeconds);
    ASSERT_EQ(played.events.size(), 3000u);
    // 4 start volumes and the tempo, then each pass: start, note on, note off, end, jump.
    const sound::SoundEvent &last = played.events.back();
    EXPECT_EQ(played.events[5].kind, sound::SoundEventKind::LoopStart);
    EXPECT_NEAR(last.seconds, 0.1 * (2995 / 5), 1e-9);
    for (std::size_t i = 1; i < played.events.size(); ++i)
        ASSERT_LE(played.events[i - 1].seconds, played.events[i].seconds);
}

// Each pass of a loop for ever gives its events the same times from the pass's start to the
// bit, however the absolute times before it add up: an intro with a loop played again, a
// tempo whose ticks are no round number of seconds, a loop inside the body.
TEST(Plays, EveryPassOfALoopForEverHasTheSameTimesToTheBit)
{
    const Bytes melody = MldBuilder()
                             .track(concat({ tempoEvent(3, 7), loopPoint(start1), note(0, 0, 0, 3),
                                 loopPoint(end1Thrice, 5), loopPoint(start0, 1), note(0, 0, 1, 2),
                                 loopPoint(start2, 3), note(0, 0, 2, 1), loopPoint(end2Thrice, 2),
                                 note(0, 0, 3, 4), loopPoint(end0Forever, 7) }))
                             .build();
    constexpr unsigned passes = 5;
    const Played played = playOf(melody, sound::PlayOptions { passes });
    ASSERT_EQ(played.problem, "");
    MemoryStream stream(melody);
    const TimedReport timed = reportLoopsTimed(stream, defaultLoopCounts);
    sound::PlaySequence sequence(stream, timed, sound::PlayOptions { passes });
    ASSERT_TRUE(sequence.foreverStartSeconds());
    ASSERT_TRUE(sequence.foreverPassSeconds());

    std::vector<std::vector<std::string>> byPass(passes + 1);
    for (const sound::SoundEvent &event : played.events) {
        if (event.kind == sound::SoundEventKind::LoopStart) {
            EXPECT_EQ(event.passSeconds, 0.0);
            if (event.pass == 1) {
                EXPECT_EQ(event.seconds, *sequence.foreverStartSeconds());
            }
        }
        if (event.kind == sound::SoundEventKind::LoopEnd) {
            EXPECT_EQ(event.passSeconds, *sequence.foreverPassSeconds()) << "pass " << event.pass;
        }
        if (event.inPass == 0)
            continue;
        char time[40];
        std::snprintf(time, sizeof time, "%a ", event.passSeconds); // every bit
        sound::SoundEvent unnumbered = event;
        unnumbered.pass = 0;
        const std::string line = describe(unnumbered);
        byPass[event.inPass].push_back(time + line.substr(line.find(' ') + 1));
    }
    // The last pass ends the play where the others jump back.
    ASSERT_FALSE(byPass[1].empty());
    EXPECT_EQ(byPass[passes].back().substr(byPass[passes].back().find(' ')), " end");
    byPass[passes].back() = byPass[1].back();
    for (unsigned pass = 2; pass <= passes; ++pass)
        EXPECT_EQ(byPass[pass], byPass[1]) << "pass " << pass;
    // The body's 12 ticks (at 60 / (48 x 7) s each) and its inner loop of 2 ticks twice more;
    // the intro's loop of 5 ticks three times, and a tick.
    const double tick = 60.0 / (48 * 7);
    EXPECT_NEAR(*sequence.foreverPassSeconds(), 16 * tick, 1e-12);
    EXPECT_NEAR(*sequence.foreverStartSeconds(), 16 * tick, 1e-12);
}

struct UnplayableCase {
    const char *label;
    Bytes melody;
    std::string problem;
};

class Unplayables : public ::testing::TestWithParam<UnplayableCase> { };

TEST_P(Unplayables, SayWhyAndPlayNothing)
{
    const Played played = playOf(GetParam().melody);
    EXPECT_EQ(played.problem, GetParam().problem);
    EXPECT_TRUE(played.events.empty());
    EXPECT_FALSE(played.endSeconds);
}

INSTANTIATE_TEST_SUITE_P(Melodies, Unplayables,
    ::testing::Values(UnplayableCase { "NoTempoBeforeTheFirstTick",
                          MldBuilder().track(concat({ note(0, 0, 0, 5), trackEnd(48) })).build(),
                          "no tempo event before tick 48" },
        UnplayableCase { "StructureError", MldBuilder().track(Bytes { 0, 0xFF }).build(),
            "the walk stopped at a structure error" },
        UnplayableCase { "ALoopForEverOfUnknownTime",
            MldBuilder()
                .track(concat({ loopPoint(start0), note(0, 0, 0, 5), loopPoint(end0Forever, 10) }))
                .build(),
            "no tempo event before tick 10" }),
    ByLabel());

} // namespace
