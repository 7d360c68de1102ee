// Where the sound of a play ends, found without playing it (--list's figure): worked out by hand
// from melodies' bytes (a tick is 0.01 s: timebase 48, tempo 125), and the same as the play's
// own End, both where the tracks are read quickly and where the play is played, and the same
// again from what --list's walk saw of the notes.

#include "SoundEnd.h"
#include "LoopReporter.h"
#include "ParamName.h"
#include "SeamCheck.h"
#include "SoundMelodies.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Forever = 0x01;
constexpr std::uint8_t end0Twice = 0x05;

// 255 ticks of nothing (an FF DE), as often as asked: a play longer than any gate.
Bytes silence(std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) {
        const Bytes event = shortEvent(0xDE, 0, 255);
        out.insert(out.end(), event.begin(), event.end());
    }
    return out;
}

struct SoundEndCase {
    const char *label;
    Bytes melody;
    std::optional<double> soundsUntil; // worked out by hand
};

class SoundEnds : public ::testing::TestWithParam<SoundEndCase> { };

TEST_P(SoundEnds, AreWorkedOutByHandAndAreThePlays)
{
    const SoundEndCase &c = GetParam();
    MemoryStream stream(c.melody);
    sound::PlayTracks tracks;
    const TimedReport timed = reportLoopsTimed(stream, defaultLoopCounts, tracks);
    const std::optional<double> found
        = sound::soundsUntilSeconds(stream, timed.report, timed.clock, tracks.places());
    ASSERT_EQ(found.has_value(), c.soundsUntil.has_value());
    if (!found)
        return;
    EXPECT_NEAR(*found, *c.soundsUntil, 1e-9);
    const Played played = playOf(c.melody);
    ASSERT_TRUE(played.soundsUntilSeconds);
    EXPECT_EQ(*found, *played.soundsUntilSeconds); // to the bit
}

TEST_P(SoundEnds, AreTheSameFromWhatTheReportsWalkSaw)
{
    const SoundEndCase &c = GetParam();
    MemoryStream stream(c.melody);
    sound::LastStrikes strikes;
    const sound::SeamReport checked
        = sound::reportLoopsWithSeams(stream, defaultLoopCounts, strikes);
    const std::optional<double> found
        = sound::soundsUntilSeconds(stream, checked.report, checked.clock, checked.places, strikes);
    ASSERT_EQ(found.has_value(), c.soundsUntil.has_value());
    if (!found)
        return;
    EXPECT_NEAR(*found, *c.soundsUntil, 1e-9);
    const Played played = playOf(c.melody);
    ASSERT_TRUE(played.soundsUntilSeconds);
    EXPECT_EQ(*found, *played.soundsUntilSeconds); // to the bit
}

INSTANTIATE_TEST_SUITE_P(Melodies, SoundEnds,
    ::testing::Values(
        // The note of 5 ticks is over long before the track's end at tick 10.
        SoundEndCase { "NothingRingsOn",
            MldBuilder().track(concat({ centiseconds, note(0, 0, 0, 5), trackEnd(10) })).build(),
            0.1 },
        // No jump back: a note of 50 ticks from tick 0 rings on past the track's end at 5.
        SoundEndCase { "ANoteRingsPastTheEndOfAShortPlay",
            MldBuilder().track(concat({ centiseconds, note(0, 0, 0, 50), trackEnd(5) })).build(),
            0.5 },
        // After 510 ticks, a note of 50 ticks 5 before the end (tick 515): it sounds until
        // tick 560. Track 2's note ends before.
        SoundEndCase { "ANoteRingsPastTheEnd",
            MldBuilder()
                .track(concat({ centiseconds, silence(2), note(0, 0, 0, 50), trackEnd(5) }))
                .track(concat({ silence(2), note(0, 0, 4, 5), trackEnd(5) }))
                .build(),
            5.6 },
        // A key struck again while it sounds sounds on to the later gate: the note of 100
        // ticks at tick 510 ends with the one of 2 ticks at 515, at 517, before the end at
        // 525; the other key's note, at 520 for 30 ticks, rings on to 550.
        SoundEndCase { "TheLastStrikeOfAKeyGivesItsEnd",
            MldBuilder()
                .track(concat({ centiseconds, silence(2), note(0, 0, 0, 100), note(5, 0, 0, 2),
                    note(5, 0, 1, 30), trackEnd(5) }))
                .build(),
            5.5 },
        // The same, the note of 100 ticks struck last: it rings on to tick 615.
        SoundEndCase { "AnEarlierShortGateIsOverruled",
            MldBuilder()
                .track(concat({ centiseconds, silence(2), note(0, 0, 0, 2), note(5, 0, 0, 100),
                    trackEnd(10) }))
                .build(),
            6.15 },
        // A loop (ticks 0 to 10, twice) long before: its body of 0.1 s is played again, and the
        // note of 50 ticks at tick 520 sounds until 570, 5.7 s on the clock, 5.8 s in the play.
        SoundEndCase { "ALoopLongBefore",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0), loopPoint(end0Twice, 10),
                    silence(2), note(0, 0, 0, 50), trackEnd(5) }))
                .build(),
            5.8 },
        // A note of 40 ticks from tick 0 still sounds at the jump (tick 20) of the loop of
        // ticks 10 to 20, with 20 ticks left: it ends at tick 30 of the second pass, 0.4 s in
        // the play, past its end at 0.35 s (tick 25 and the body again). Read straight on, its
        // gate would end at tick 40 instead, 0.5 s: so near the end, the play is played.
        SoundEndCase { "AJumpNearTheEnd",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 40), loopPoint(start0, 10),
                    loopPoint(end0Twice, 10), trackEnd(5) }))
                .build(),
            0.4 },
        // A loop of no length stops the play, and its notes, at tick 10.
        SoundEndCase { "ALoopOfNoLengthStopsTheNotes",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 50), loopPoint(start0, 10),
                    loopPoint(end0Twice), trackEnd(10) }))
                .build(),
            0.1 },
        // The loop of ticks 0 to 100 plays twice; the note of 200 ticks struck after it, at
        // tick 100, rings on to tick 300: 3.0 s on the clock, 4.0 s in the play. Its last jump
        // back goes to tick 0, one gate's length of ticks (255) before the end: the play is
        // played.
        SoundEndCase { "AJumpBackOneGateBeforeTheEnd",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0), loopPoint(end0Twice, 100),
                    note(0, 0, 0, 200), trackEnd(155) }))
                .build(),
            4.0 },
        // The same, with the end one tick later: the tracks are read.
        SoundEndCase { "AJumpBackMoreThanAGateBeforeTheEnd",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(start0), loopPoint(end0Twice, 100),
                    note(0, 0, 0, 200), trackEnd(156) }))
                .build(),
            4.0 },
        // No tempo event: only tick 0 has a time, and the play times everything after it at
        // 0 s, the note of 50 ticks too.
        SoundEndCase { "NoTempoEvent",
            MldBuilder().track(concat({ note(0, 0, 0, 50), trackEnd() })).build(), 0.0 },
        // A tempo of 0 at the end, tick 10: the note that rings on to tick 50 ends at the
        // time of tick 10, as the play's clock holds it from there.
        SoundEndCase { "ATempoOfZeroAtTheEnd",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 50), tempoEvent(3, 0, 10) }))
                .build(),
            0.1 },
        // The octave bits make pitch 0 an octave up (+12) the key of pitch 12: its strike of
        // 2 ticks at tick 5 ends the key's note of 100 ticks at tick 7, before the end at 10.
        SoundEndCase { "TheOctaveBitsKeyANote",
            MldBuilder()
                .noteExtension(1)
                .track(concat({ centiseconds, note(0, 0, 12, 100, { 0x00 }),
                    note(5, 0, 0, 2, { 0x01 }), trackEnd(5) }))
                .build(),
            0.1 },
        // Nothing after a track's end-of-track event is played, nor a fifth track's notes.
        SoundEndCase { "NotesThatAreNotPlayed",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 5), trackEnd(10), note(0, 0, 1, 100) }))
                .track(trackEnd())
                .track(trackEnd())
                .track(trackEnd())
                .track(concat({ note(0, 0, 0, 100), trackEnd() }))
                .build(),
            0.1 },
        // A loop for ever: the play has no end.
        SoundEndCase { "ALoopForEver",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 0, 50), loopPoint(start0, 10),
                    loopPoint(end0Forever, 10) }))
                .build(),
            std::nullopt }),
    ByLabel());

} // namespace
