// The seam check: melodies with one fault each at a loop's seam, the finding worked out by hand
// from their bytes, and their clean twins, which set the setting back and find nothing.

#include "SeamCheck.h"
#include "LoopNumbering.h"
#include "LoopReporter.h"
#include "ParamName.h"
#include "SoundMelodies.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// FF E0 to FF EA, and the master volume.
constexpr std::uint8_t program = 0xE0;
constexpr std::uint8_t volume = 0xE2;
constexpr std::uint8_t pan = 0xE3;
constexpr std::uint8_t bend = 0xE4;
constexpr std::uint8_t bendRange = 0xE7;
constexpr std::uint8_t modulation = 0xEA;
constexpr std::uint8_t masterVolume = 0xB0;

// Loop points with count field 1 (two passes), identifiers 0 and 1; 0 for ever.
const Bytes start0 = loopPoint(loopByte(0, 0, loopKindStart));
const Bytes start1 = loopPoint(loopByte(1, 0, loopKindStart));
Bytes end0(std::uint8_t delta) { return loopPoint(loopByte(0, 1, loopKindEnd), delta); }
Bytes end1(std::uint8_t delta) { return loopPoint(loopByte(1, 1, loopKindEnd), delta); }
Bytes end0Forever(std::uint8_t delta) { return loopPoint(loopByte(0, 0, loopKindEnd), delta); }

// One track: a tempo, what comes before the loop, the loop's start at tick 0, its body, its
// end `endDelta` ticks after the body's last event, and the track's end 5 ticks later.
Bytes oneLoop(const Bytes &before, const Bytes &body, std::uint8_t endDelta)
{
    return MldBuilder()
        .track(concat({ centiseconds, before, start0, body, end0(endDelta), trackEnd(5) }))
        .build();
}

// Voice 0's pitch 10: channel 1, key 45 + 10 = 55, struck at the body's start.
const Bytes bodyNote = note(0, 0, 10, 5);

struct Found {
    std::vector<std::optional<sound::LoopSeam>> seams;
    LoopReport report;
};

Found seamsOf(const Bytes &melody)
{
    MemoryStream stream(melody);
    sound::SeamTracks tracks;
    Found found { {}, reportLoopsTimed(stream, defaultLoopCounts, tracks).report };
    found.seams = sound::checkSeams(stream, found.report, tracks.places());
    EXPECT_EQ(found.seams.size(), found.report.loops.size());
    return found;
}

// "1 program 9 24": channel (1 to 16), setting, start ("-" for none) and end; "1 key 55 from 0
// left 20": a held note. "no jump" for a loop without a seam.
std::vector<std::string> describe(const std::optional<sound::LoopSeam> &seam)
{
    if (!seam)
        return { "no jump" };
    std::vector<std::string> lines;
    for (const sound::SeamDifference &each : seam->differs)
        lines.push_back(std::to_string(each.channel + 1) + " " + sound::seamSettingName(each.what)
            + " " + (each.start ? std::to_string(*each.start) : "-") + " "
            + std::to_string(each.end));
    for (const sound::HeldNote &each : seam->held)
        lines.push_back(std::to_string(each.channel + 1) + " key " + std::to_string(each.key)
            + " from " + std::to_string(each.tick) + " left "
            + std::to_string(each.remainingTicks));
    return lines;
}

std::vector<std::string> textsOf(const std::vector<sound::SeamFinding> &findings)
{
    std::vector<std::string> texts;
    for (const sound::SeamFinding &finding : findings)
        texts.push_back(finding.text);
    return texts;
}

struct SeamCase {
    const char *label;
    friend void PrintTo(const SeamCase &c, std::ostream *os) { *os << c.label; }
    Bytes melody;
    std::vector<std::vector<std::string>> expected; // by loop, as describe gives them
};

class Seams : public ::testing::TestWithParam<SeamCase> { };

TEST_P(Seams, AsWorkedOutByHand)
{
    const SeamCase &c = GetParam();
    const Found found = seamsOf(c.melody);
    std::vector<std::vector<std::string>> described;
    for (const std::optional<sound::LoopSeam> &seam : found.seams)
        described.push_back(describe(seam));
    EXPECT_EQ(described, c.expected);
}

using Lines = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(Faults, Seams,
    ::testing::Values(
        // Program 1 of bank 0 is General MIDI 9, program 3 is 24: the body leaves 24.
        SeamCase { "ProgramChangeInsideTheBody",
            oneLoop(
                voiceEvent(program, 0, 1), concat({ bodyNote, voiceEvent(program, 0, 3, 2) }), 10),
            { Lines { "1 program 9 24" } } },
        // Volume 50 is 100 in MIDI, volume 10 is 20.
        SeamCase { "VolumeLeftLow",
            oneLoop(
                voiceEvent(volume, 0, 50), concat({ bodyNote, voiceEvent(volume, 0, 10, 2) }), 10),
            { Lines { "1 volume 100 20" } } },
        SeamCase { "PanLeft",
            oneLoop(voiceEvent(pan, 0, 32), concat({ bodyNote, voiceEvent(pan, 0, 40, 2) }), 10),
            { Lines { "1 pan 64 80" } } },
        // No bend before the loop: the player's own; 40 x 256 = 10240.
        SeamCase { "BendLeftBent",
            oneLoop({}, concat({ bodyNote, voiceEvent(bend, 0, 40, 2) }), 10),
            { Lines { "1 bend - 10240" } } },
        SeamCase { "BendRangeChanged",
            oneLoop(voiceEvent(bendRange, 0, 2),
                concat({ bodyNote, voiceEvent(bendRange, 0, 12, 2) }), 10),
            { Lines { "1 bendRange 2 12" } } },
        SeamCase { "ModulationLeft",
            oneLoop(voiceEvent(modulation, 0, 0),
                concat({ bodyNote, voiceEvent(modulation, 0, 10, 2) }), 10),
            { Lines { "1 modulation 0 20" } } },
        // Every channel starts at volume 126; the master volume sets all four of the track's,
        // but only channel 1 has a note in the body that hears it.
        SeamCase { "MasterVolumeLeft",
            oneLoop({}, concat({ bodyNote, shortEvent(masterVolume, 100, 2) }), 10),
            { Lines { "1 masterVolume 126 100" } } },
        // A gate of 30 from tick 0, the jump at tick 10: 20 ticks left.
        SeamCase { "HeldNote", oneLoop({}, note(0, 0, 10, 30), 10),
            { Lines { "1 key 55 from 0 left 20" } } },
        // A note struck before the loop that still sounds at the jump is held there too.
        SeamCase { "NoteFromBeforeTheLoopHeld",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 1, 0, 40), start0, end0(10), trackEnd(5) }))
                .build(),
            { Lines { "2 key 45 from 0 left 30" } } },
        // The inner loop (ticks 0 to 10) leaves program 24 where its body began with 9; the
        // outer (ticks 0 to 20) sets 9 again before its own end: only the inner differs.
        SeamCase { "NestedInnerDiffersOuterNot",
            MldBuilder()
                .track(concat({ centiseconds, voiceEvent(program, 0, 1), start0, bodyNote, start1,
                    note(0, 0, 12, 5), voiceEvent(program, 0, 3, 2), end1(8),
                    voiceEvent(program, 0, 1, 2), end0(8), trackEnd(5) }))
                .build(),
            { Lines { "1 program 9 24" }, Lines {} } },
        // A note of the outer body (ticks 0 to 30) sounds through the inner loop (5 to 15):
        // held at the inner jump, which ends it, so that it no longer sounds at the outer one.
        SeamCase { "InnerJumpEndsANoteOfTheOuterBody",
            MldBuilder()
                .track(concat({ centiseconds, start0, note(0, 0, 10, 40),
                    loopPoint(loopByte(1, 0, loopKindStart), 5), end1(10), end0(15), trackEnd(5) }))
                .build(),
            { Lines { "1 key 55 from 0 left 25" }, Lines {} } },
        // Two tracks, the loop from tick 2 to 22: track 2's voice 0 is channel 5, set before
        // the loop; its body's note comes before its program.
        SeamCase { "SecondTracksChannel",
            MldBuilder()
                .track(concat({ centiseconds, loopPoint(loopByte(0, 0, loopKindStart), 2), end0(20),
                    trackEnd(5) }))
                .track(concat(
                    { voiceEvent(program, 0, 1), note(2, 0, 3, 5), voiceEvent(program, 0, 3, 10) }))
                .build(),
            { Lines { "5 program 9 24" } } },
        SeamCase { "ForEverLoop",
            MldBuilder()
                .track(concat({ centiseconds, voiceEvent(volume, 0, 50), start0, bodyNote,
                    voiceEvent(volume, 0, 10, 2), end0Forever(10), trackEnd(5) }))
                .build(),
            { Lines { "1 volume 100 20" } } }),
    ByLabel());

INSTANTIATE_TEST_SUITE_P(CleanTwins, Seams,
    ::testing::Values(
        SeamCase { "ProgramSetBackAtTheEnd",
            oneLoop(voiceEvent(program, 0, 1),
                concat({ bodyNote, voiceEvent(program, 0, 3, 2), voiceEvent(program, 0, 1, 2) }),
                10),
            { Lines {} } },
        // The body's own setting before its first note: every pass alike.
        SeamCase { "VolumeSetAtTheStartBeforeTheNote",
            oneLoop(voiceEvent(volume, 0, 50),
                concat({ voiceEvent(volume, 0, 50), bodyNote, voiceEvent(volume, 0, 10, 2) }), 10),
            { Lines {} } },
        SeamCase { "PanSetBackAtTheEnd",
            oneLoop(voiceEvent(pan, 0, 32),
                concat({ bodyNote, voiceEvent(pan, 0, 40, 2), voiceEvent(pan, 0, 32, 2) }), 10),
            { Lines {} } },
        SeamCase { "BendSetAtTheStartBeforeTheNote",
            oneLoop(
                {}, concat({ voiceEvent(bend, 0, 32), bodyNote, voiceEvent(bend, 0, 40, 2) }), 10),
            { Lines {} } },
        SeamCase { "BendRangeSetBackAtTheEnd",
            oneLoop(voiceEvent(bendRange, 0, 2),
                concat(
                    { bodyNote, voiceEvent(bendRange, 0, 12, 2), voiceEvent(bendRange, 0, 2, 2) }),
                10),
            { Lines {} } },
        SeamCase { "MasterVolumeSetBackAtTheEnd",
            oneLoop({},
                concat({ bodyNote, shortEvent(masterVolume, 100, 2),
                    shortEvent(masterVolume, 126, 2) }),
                10),
            { Lines {} } },
        // A difference on a channel that plays no note in the body is not heard.
        SeamCase { "ChangeOnAChannelWithoutANoteInTheBody",
            oneLoop(
                voiceEvent(program, 1, 1), concat({ bodyNote, voiceEvent(program, 1, 3, 2) }), 10),
            { Lines {} } },
        // A gate that ends on the jump's own tick ends before the jump.
        SeamCase { "GateEndsAtTheJump", oneLoop({}, note(0, 0, 10, 10), 10), { Lines {} } },
        // Track 2's program at the loop start's own tick comes after track 1's start: it is
        // the body's, and sets channel 5 before its note on every pass.
        SeamCase { "SettingOfAnotherTrackAtTheStartsTick",
            MldBuilder()
                .track(concat({ centiseconds, start0, end0(20), trackEnd(5) }))
                .track(concat(
                    { voiceEvent(program, 0, 3), note(0, 0, 3, 5), voiceEvent(program, 0, 1, 10) }))
                .build(),
            { Lines {} } },
        // And one at the end's own tick comes after the jump.
        SeamCase { "SettingOfAnotherTrackAtTheEndsTick",
            MldBuilder()
                .track(concat({ centiseconds, start0, end0(20), trackEnd(5) }))
                .track(concat({ note(0, 0, 3, 5), voiceEvent(program, 0, 3, 20) }))
                .build(),
            { Lines {} } }),
    ByLabel());

// The loops that the play never jumps back from have no seam.
INSTANTIATE_TEST_SUITE_P(NoJump, Seams,
    ::testing::Values(SeamCase { "LoopOutsideTrack1",
                          MldBuilder()
                              .track(concat({ centiseconds, trackEnd(30) }))
                              .track(concat({ start0, note(0, 0, 3, 50), end0(10) }))
                              .build(),
                          { Lines { "no jump" } } },
        SeamCase { "LoopOfNoLength",
            MldBuilder()
                .track(concat({ centiseconds, note(0, 0, 3, 50), start0, end0(0), trackEnd(5) }))
                .build(),
            { Lines { "no jump" } } },
        // The second loop comes after the loop for ever: never reached.
        SeamCase { "LoopAfterTheLoopForEver",
            MldBuilder()
                .track(concat({ centiseconds, start0, bodyNote, end0Forever(10), start1,
                    note(0, 0, 3, 50), end1(10), trackEnd(5) }))
                .build(),
            { Lines {}, Lines { "no jump" } } },
        SeamCase { "LoopAfterTheTracksEnd",
            MldBuilder()
                .track(concat({ centiseconds, trackEnd(5), start0, note(0, 0, 3, 50), end0(10) }))
                .build(),
            { Lines { "no jump" } } }),
    ByLabel());

// A note of 30 ticks struck at the body's start, the jump 8 ticks later: at a loop that ends it
// rings on over the next pass's start, and the jump of a loop for ever cuts it short.
TEST(SeamCheck, AHeldNoteRingsOnAtALoopThatEndsAndIsCutAtALoopForEver)
{
    const Bytes held = note(0, 0, 10, 30);
    const Found ending = seamsOf(oneLoop({}, held, 8));
    EXPECT_EQ(textsOf(sound::seamFindings(ending.report, ending.seams)),
        std::vector<std::string> { "loop 0 (id 0): channel 1, key 55 (from tick 0) still sounds at "
                                   "the jump, 22 ticks before its gate ends: it rings on over the "
                                   "start of the next pass" });
    const Found forever
        = seamsOf(MldBuilder()
                      .track(concat({ centiseconds, start0, held, end0Forever(8), trackEnd(5) }))
                      .build());
    EXPECT_EQ(textsOf(sound::seamFindings(forever.report, forever.seams)),
        std::vector<std::string> { "loop 0 (id 0): channel 1, key 55 (from tick 0) still sounds at "
                                   "the jump, 22 ticks before its gate ends: the jump cuts it "
                                   "short" });
}

TEST(SeamCheck, AWalkThatStoppedChecksNoLoop)
{
    // The second track's length reaches past the end of the file.
    const Bytes melody = MldBuilder()
                             .track(concat({ centiseconds, start0, note(0, 0, 10, 30), end0(10) }))
                             .track(concat({ note(0, 0, 3, 5) }), 100)
                             .build();
    const Found found = seamsOf(melody);
    ASSERT_FALSE(found.report.end.complete());
    ASSERT_EQ(found.seams.size(), 1u);
    EXPECT_FALSE(found.seams[0]);
}

} // namespace
