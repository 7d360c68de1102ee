// The play as one sequence: melodies whose events, times, jumps and loop marks are worked out
// by hand from their bytes (a tick is 0.01 s: timebase 48, tempo 125).

#include "ParamName.h"
#include "SoundMelodies.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Each channel of a one-track melody starts at volume 126 (a voice's level 63).
const std::vector<std::string> startVolumes
    = { "0.000 B0 07 7E", "0.000 B1 07 7E", "0.000 B2 07 7E", "0.000 B3 07 7E" };

std::vector<std::string> withStart(std::vector<std::string> lines)
{
    lines.insert(lines.begin(), startVolumes.begin(), startVolumes.end());
    return lines;
}

struct PlayCase {
    const char *label;
    Bytes melody;
    sound::PlayOptions options;
    std::vector<std::string> expected; // after the start volumes
};

class Plays : public ::testing::TestWithParam<PlayCase> { };

TEST_P(Plays, AsWorkedOutByHand)
{
    const PlayCase &c = GetParam();
    const Played played = playOf(c.melody, c.options);
    EXPECT_EQ(played.problem, "");
    EXPECT_EQ(describeAll(played.events), withStart(c.expected));
    ASSERT_FALSE(played.events.empty());
    ASSERT_TRUE(played.endSeconds);
    EXPECT_EQ(played.events.back().seconds, *played.endSeconds);
    if (played.timed.report.timing.playSeconds) {
        EXPECT_EQ(*played.endSeconds, *played.timed.report.timing.playSeconds); // exactly
    }
}

// Loop bytes: identifier in bits 7-6, count field in bits 5-2, kind in bits 1-0.
constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Forever = 0x01;
constexpr std::uint8_t end0Twice = 0x05;
constexpr std::uint8_t start1 = 0x40;
constexpr std::uint8_t end1Thrice = 0x49;

INSTANTIATE_TEST_SUITE_P(Melodies, Plays,
    ::testing::Values(
        // E = 0: voice 0, pitch 5 is A2 + 5 = D3 (0x32), at full velocity; the gate of 16
        // ticks ends it at 0.16 s; the track ends at tick 32.
        PlayCase { "NoteWithoutFurtherBytes",
            MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(32) })).build(),
            {},
            { "0.000 tempo 125", "0.000 90 32 7E", "0.160 80 32 00", "0.320 end" } },
        // E = 1: velocity bits 0x20 give 64; the octave shift bits 0 to 3 move the note by 0,
        // +12, -24 and -12; voice 2 plays on channel 2.
        PlayCase { "OctaveShiftsUnderNoteExtension1",
            MldBuilder()
                .noteExtension(1)
                .track(concat({ centiseconds, note(0, 0, 12, 10, { 0x80 }), note(10, 0, 12, 10, { 0x81 }),
                    note(10, 2, 12, 10, { 0x82 }), note(10, 2, 12, 10, { 0xFF }), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 39 40", "0.100 80 39 00", "0.100 90 45 40", "0.200 80 45 00",
                "0.200 92 21 40", "0.300 82 21 00", "0.300 92 2D 7E", "0.400 82 2D 00", "0.400 end" } },
        // E = 2: only the first further byte is read; velocity bits 0 give the least, 1.
        PlayCase { "NoteExtension2ReadsTheFirstFurtherByte",
            MldBuilder().noteExtension(2).track(concat({ centiseconds, note(0, 1, 0, 5, { 0x03, 0xFF }), trackEnd(5) })).build(),
            {}, { "0.000 tempo 125", "0.000 91 21 01", "0.050 81 21 00", "0.050 end" } },
        // The loop's body (ticks 10 to 30) plays twice; the note of 30 ticks that sounds over
        // the loop end is ended at each jump, and at the last pass by its gate.
        PlayCase { "NoteHeldOverALoopEnd",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0, 10), note(0, 0, 0, 30), loopPoint(end0Twice, 20),
                    trackEnd(20) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.100 90 2D 7E", "0.300 80 2D 00", "0.300 jump", "0.300 90 2D 7E",
                "0.600 80 2D 00", "0.700 end" } },
        // A loop for ever is played once, marked at its start and end; a pass more with
        // foreverPasses 2, jumping back in between.
        PlayCase { "LoopForEverOnce",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 5), loopPoint(start0, 10), note(0, 0, 1, 5),
                    loopPoint(end0Forever, 10), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.050 80 2D 00", "0.100 loopStart 1", "0.100 90 2E 7E",
                "0.150 80 2E 00", "0.200 loopEnd 1", "0.200 end" } },
        PlayCase { "LoopForEverTwice",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0, 10), note(0, 0, 1, 5), loopPoint(end0Forever, 10) }))
                .build(),
            { 2 },
            { "0.000 tempo 125", "0.100 loopStart 1", "0.100 90 2E 7E", "0.150 80 2E 00", "0.200 loopEnd 1",
                "0.200 jump", "0.200 loopStart 2", "0.200 90 2E 7E", "0.250 80 2E 00", "0.300 loopEnd 2",
                "0.300 end" } },
        // Nested: the inner loop (ticks 10 to 20, three times) plays all its passes on each
        // of the outer loop's two (ticks 0 to 30): 2 x (10 + 3 x 10 + 10) = 100 ticks, then 10.
        PlayCase { "NestedLoopsMultiply",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0), note(0, 0, 0, 1), loopPoint(start1, 10),
                    note(0, 0, 1, 1), loopPoint(end1Thrice, 10), loopPoint(end0Twice, 10), trackEnd(10) }))
                .build(),
            {},
            { "0.000 tempo 125", "0.000 90 2D 7E", "0.010 80 2D 00", "0.100 90 2E 7E", "0.110 80 2E 00",
                "0.200 jump", "0.200 90 2E 7E", "0.210 80 2E 00", "0.300 jump", "0.300 90 2E 7E",
                "0.310 80 2E 00", "0.500 jump", "0.500 90 2D 7E", "0.510 80 2D 00", "0.600 90 2E 7E",
                "0.610 80 2E 00", "0.700 jump", "0.700 90 2E 7E", "0.710 80 2E 00", "0.800 jump",
                "0.800 90 2E 7E", "0.810 80 2E 00", "1.100 end" } }),
    ByLabel());

} // namespace
