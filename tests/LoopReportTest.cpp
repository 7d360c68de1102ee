/*
 * Melodies are built byte by byte in memory, passed through reportLoops, and the resulting rows,
 * loops and warnings are compared with lists written out by hand. Small mirror types, Row and
 * Warning, hold just the fields the tests compare, and helpers copy a report into them. Two of the
 * suites also run patchLoopPoints on the same bytes, which ties what the report says to what the
 * patcher does. Expected offsets are sums of event sizes, so a change to a test melody moves each
 * offset after it.
 */
#include "LoopReport.h"
#include "MldBuilder.h"
#include "MldWalk.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Without info sub-chunks the first track's events begin here: 13 header and 8 chunk bytes.
constexpr std::uint32_t firstEvent = 21;

// A note event (note extension 0) with a delta time, for ticks that note events move on.
Bytes note(std::uint8_t delta) { return { delta, 0x40, 0x22 }; }
// A loop byte holds the kind in bits 0 and 1 (0 start, 1 end), the count field in bits 2 to 5 and
// the identifier in bits 6 and 7. So 0x45 is an end of identifier 1 with count field 1. The event
// takes 4 bytes, one more than a note without extension.
Bytes loopPoint(std::uint8_t loopByte, std::uint8_t delta = 0)
{
    return shortEvent(0xDD, loopByte, delta);
}

LoopReport report(const Bytes &melody, const LoopCountTable &counts = defaultLoopCounts)
{
    // The stream goes when this returns, so tests that need the bytes afterwards make a stream of
    // their own and call reportLoops themselves.
    MemoryStream stream(melody);
    return reportLoops(stream, counts);
}

// A row as the tests spell it out: what it is, where, and its loop byte.
struct Row {
    // Tracks count from 1.
    unsigned track;
    // Counted from the start of the file, not of the track.
    std::uint32_t offset;
    // Starts from 0 again in each track.
    std::uint64_t tick;
    LoopWhat what;
    // For a marker, the byte it would become in a patched copy; for a loop point, the byte it
    // already has.
    std::uint8_t loopByte;
    bool operator==(const Row &other) const
    {
        return std::tie(track, offset, tick, what, loopByte)
            == std::tie(other.track, other.offset, other.tick, other.what, other.loopByte);
    }
    // GoogleTest finds this by its name and uses it in failure messages, where it would otherwise
    // show raw bytes. The loop byte goes through int because a stream writes a std::uint8_t as a
    // character.
    friend void PrintTo(const Row &row, std::ostream *os)
    {
        *os << "{track " << row.track << ", offset " << row.offset << ", tick " << row.tick << ", "
            << (row.what == LoopWhat::Marker ? "marker" : "loop point") << ", byte "
            << int(row.loopByte) << "}";
    }
};

std::vector<Row> rowsOf(const LoopReport &report)
{
    // The report's order is kept, so comparing the lists checks the order of the rows too.
    std::vector<Row> rows;
    for (const LoopRow &row : report.rows)
        rows.push_back(Row { row.track, row.offset, row.tick, row.what, row.loopByte });
    return rows;
}

struct Warning {
    unsigned track;
    // Where the event that the warning is about begins.
    std::uint32_t offset;
    std::string message;
    bool operator==(const Warning &other) const
    {
        return std::tie(track, offset, message)
            == std::tie(other.track, other.offset, other.message);
    }
    friend void PrintTo(const Warning &w, std::ostream *os)
    {
        *os << "{track " << w.track << ", offset " << w.offset << ", \"" << w.message << "\"}";
    }
};

std::vector<Warning> warningsOf(const LoopReport &report)
{
    std::vector<Warning> warnings;
    for (const LoopWarning &w : report.warnings)
        warnings.push_back(Warning { w.track, w.offset, w.message });
    return warnings;
}

// The warnings about loops alone: these melodies have no tempo event, and the rows after
// tick 0 are warned of for it (tested with the times, below).
std::vector<Warning> loopWarningsOf(const LoopReport &report)
{
    std::vector<Warning> warnings;
    for (const Warning &w : warningsOf(report)) {
        // With position 0, rfind tries the start of the message alone, so this drops just the
        // messages that begin with the text.
        if (w.message.rfind("no tempo event before tick ", 0) != 0)
            warnings.push_back(w);
    }
    return warnings;
}

TEST(LoopReport, TicksAddEveryEventsDeltaInItsTrackAndStartAgainInEach)
{
    // The events take 4, 3, 7, 4, 4 and 4 bytes and their deltas are 2, 3, 4, 6, 5 and 1, so the
    // ticks run 2, 5, 9, 15, 20, 21. Each form of event is there, since a form whose delta was
    // missed would shift the rows after it.
    const Bytes track1 = concat({ loopStart(2), note(3), longEvent(0xF1, { 1, 2 }, 4),
        shortEvent(0x10, 0, 6), loopPoint(0x42, 5), loopEnd(1) });
    const Bytes melody
        = MldBuilder().track(track1).track(concat({ note(9), loopStart(7) })).build();

    const LoopReport result = report(melody);

    ASSERT_TRUE(result.end.complete());
    EXPECT_EQ(result.trackCount, 2u);
    // The 26 bytes of track 1 and the 8 of the next chunk's header lie between: 21 + 26 + 8 = 55.
    const std::uint32_t track2 = firstEvent + static_cast<std::uint32_t>(track1.size()) + 8;
    // Only markers and loop points make rows; the other events just move the tick on. Track 2's
    // row is at 9 + 7 = 16, with nothing carried over from the 21 ticks of track 1.
    EXPECT_EQ(rowsOf(result),
        (std::vector<Row> {
            { 1, firstEvent, 2, LoopWhat::Marker, 0x00 },
            // Kind bits 2: neither start nor end, read back as it is.
            { 1, firstEvent + 4 + 3 + 7 + 4, 2 + 3 + 4 + 6 + 5, LoopWhat::LoopPoint, 0x42 },
            { 1, firstEvent + 4 + 3 + 7 + 4 + 4, 2 + 3 + 4 + 6 + 5 + 1, LoopWhat::Marker, 0x05 },
            // The identifier moved on at the end in track 1.
            { 2, track2 + 3, 9 + 7, LoopWhat::Marker, 0x40 },
        }));
}

// One small melody per warning, and melodies that must warn of nothing.
struct WarningRow {
    const char *label;
    // Shows the label in place of a dump of the whole parameter.
    friend void PrintTo(const WarningRow &row, std::ostream *os) { *os << row.label; }
    Bytes melody;
    LoopCountTable counts;
    std::vector<Warning> warnings;
};

class LoopWarnings : public testing::TestWithParam<WarningRow> { };

TEST_P(LoopWarnings, NameTheTrackAndOffsetOfWhatPlayersMisread)
{
    const WarningRow &row = GetParam();
    const LoopReport result = report(row.melody, row.counts);
    // A melody cut short could lack warnings for that reason alone, so the walk must have reached
    // the end first.
    ASSERT_TRUE(result.end.complete());
    // The whole list is compared: a warning too many or in another order fails as well.
    EXPECT_EQ(loopWarningsOf(result), row.warnings);
}

// Loops back to back in one track, each 11 bytes (4 + 3 + 4) and one tick long, so loop n begins
// 11 * (n - 1) bytes after firstEvent.
Bytes loops(int count)
{
    Bytes track;
    for (int i = 0; i < count; ++i)
        track = concat({ track, loopStart(), note(1), loopEnd() });
    return MldBuilder().track(track).build();
}

const std::string fieldZero = "count field 0: players read it differently (some as for ever)";
const std::string fieldFifteen = "count field 15: players read it differently (some as for ever)";
const std::string markerOutside
    = "marker outside track 1: some players read loop points only in the first track";
const std::string pointOutside
    = "loop point outside track 1: some players read loop points only in the first track";
// Begins with a blank because the rows put "loop 5" or "loop 6" in front of it.
const std::string fifthLoop
    = " shares identifier 3 and loop 4's count with loop 4: a loop byte has room for "
      "identifiers 0 to 3 only";
// Start at firstEvent, a note of delta 1, the end 7 bytes on.
constexpr std::uint32_t endOfLoop = firstEvent + 7;

// The count field is the stored entry's low four bits: 16 leaves 0 and 255 leaves 15, and each
// then draws two warnings at the loop's end, first that the entry does not fit and then what the
// field means to players. An entry of 15 fits and draws the second alone. In the melodies with an
// end-of-track event, FF DF affects only the track it is in: the markers of track 3 are warned of
// for their track and not for coming after an end.
INSTANTIATE_TEST_SUITE_P(Melodies, LoopWarnings,
    testing::Values(WarningRow { "OneLoopOfLengthInTrack1WarnsOfNothing",
                        MldBuilder().track(concat({ loopStart(), note(0x30), loopEnd() })).build(),
                        defaultLoopCounts, {} },
        WarningRow { "KindBitsNeitherStartNorEndPairWithNothing",
            MldBuilder().track(concat({ loopPoint(0x02), note(1), loopPoint(0x07) })).build(),
            defaultLoopCounts, {} },
        WarningRow { "StartWithoutEndAfterIt",
            MldBuilder().track(concat({ loopStart(), note(5) })).build(), defaultLoopCounts,
            { { 1, firstEvent, "loop start of id 0 has no end after it" } } },
        // Both starts carry identifier 0; the end closes the later one.
        WarningRow { "SecondStartOfAnIdLeavesTheFirstWithoutEnd",
            MldBuilder()
                .track(concat({ loopStart(), note(1), loopStart(), note(1), loopEnd() }))
                .build(),
            defaultLoopCounts,
            { { 1, firstEvent, "loop start of id 0 has no end before the next start of id 0" } } },
        WarningRow { "EndWithoutStartBeforeIt",
            MldBuilder().track(concat({ note(1), loopEnd() })).build(), defaultLoopCounts,
            { { 1, firstEvent + 3, "loop end of id 0 has no start before it" } } },
        WarningRow { "EndOfAnotherIdIsNoEndOfThisStart",
            MldBuilder().track(concat({ loopPoint(0x00), note(1), loopPoint(0x45) })).build(),
            defaultLoopCounts,
            { { 1, firstEvent, "loop start of id 0 has no end after it" },
                { 1, endOfLoop, "loop end of id 1 has no start before it" } } },
        // Each loop is 11 bytes: loops 5 and 6 begin 44 and 55 bytes on.
        WarningRow { "FifthAndSixthLoopShareIdentifier3", loops(6), defaultLoopCounts,
            { { 1, firstEvent + 44, "loop 5" + fifthLoop },
                { 1, firstEvent + 55, "loop 6" + fifthLoop } } },
        WarningRow { "FourLoopsHaveIdentifiersOfTheirOwn", loops(4), defaultLoopCounts, {} },
        // A loop-count line 17 is stored as 16, and the field keeps its low four bits.
        WarningRow { "CountLine17DoesNotFitTheField", loops(1), { 16, 1, 1, 1 },
            { { 1, endOfLoop,
                  "loop-count line 1 stores 16, which does not fit the 4-bit count field: the "
                  "field is 0" },
                { 1, endOfLoop, fieldZero } } },
        WarningRow { "CountLine0StoresTheWholeByte", loops(1), { 255, 1, 1, 1 },
            { { 1, endOfLoop,
                  "loop-count line 1 stores 255, which does not fit the 4-bit count field: the "
                  "field is 15" },
                { 1, endOfLoop, fieldFifteen } } },
        WarningRow { "CountLine16FitsAsField15", loops(1), { 15, 1, 1, 1 },
            { { 1, endOfLoop, fieldFifteen } } },
        WarningRow { "LoopPointWithCountField0",
            MldBuilder().track(concat({ loopPoint(0x00), note(1), loopPoint(0x01) })).build(),
            defaultLoopCounts, { { 1, endOfLoop, fieldZero } } },
        WarningRow { "MarkersInTrack2",
            MldBuilder().track(note(1)).track(concat({ loopStart(), note(1), loopEnd() })).build(),
            defaultLoopCounts,
            { { 2, firstEvent + 3 + 8, markerOutside },
                { 2, firstEvent + 3 + 8 + 7, markerOutside } } },
        WarningRow { "LoopPointsInTrack2",
            MldBuilder()
                .track(note(1))
                .track(concat({ loopPoint(0x00), note(1), loopPoint(0x05) }))
                .build(),
            defaultLoopCounts,
            { { 2, firstEvent + 3 + 8, pointOutside },
                { 2, firstEvent + 3 + 8 + 7, pointOutside } } },
        WarningRow { "LoopOfNoLength",
            MldBuilder().track(concat({ loopStart(), note(0), loopEnd() })).build(),
            defaultLoopCounts,
            { { 1, endOfLoop,
                "loop of no length: its start (track 1, offset 0x15) is on the same tick, 0: some "
                "players end "
                "the whole melody there" } } },
        // FF DF at 32 ends the track for players; what follows is never read by them.
        WarningRow { "MarkersAfterTheEndOfTrackEvent",
            MldBuilder()
                .track(concat({ loopStart(), note(1), loopEnd(), shortEvent(0xDF, 0, 1),
                    loopStart(1), note(1), loopEnd() }))
                .build(),
            defaultLoopCounts,
            { { 1, firstEvent + 15,
                  "marker after the track's end-of-track event (FF DF at 0x20): players stop "
                  "reading the track "
                  "there" },
                { 1, firstEvent + 22,
                    "marker after the track's end-of-track event (FF DF at 0x20): players stop "
                    "reading the "
                    "track there" } } },
        WarningRow { "EndOfTrackInTrack1EndsNoOtherTrack",
            MldBuilder()
                .track(concat({ loopStart(), note(1), loopEnd(), shortEvent(0xDF, 0) }))
                .track(note(1))
                .track(concat({ loopStart(), note(1), loopEnd() }))
                .build(),
            { 1, 1, 1, 1 },
            { { 3, firstEvent + 15 + 8 + 3 + 8, markerOutside },
                { 3, firstEvent + 15 + 8 + 3 + 8 + 7, markerOutside } } }),
    ByLabel());

// A start is closed only by an end of its own track: the rows of another track are read
// after it, on a clock of their own ticks.
TEST(LoopReport, AStartIsClosedOnlyByAnEndInItsOwnTrack)
{
    // Wrong partners are laid out on purpose. Track 1 leaves a start of identifier 0 open and
    // track 2 opens with an end of identifier 0; tracks 3 and 4 do the same with identifier 1.
    // Only the start and end inside track 2 belong together.
    const Bytes melody
        = MldBuilder()
              .track(concat({ loopPoint(0x00), note(1) }))
              .track(concat({ loopPoint(0x05, 1), loopPoint(0x00), note(1), loopPoint(0x05) }))
              .track(concat({ loopPoint(0x40), note(1) }))
              .track(loopPoint(0x45, 1))
              .build();
    // Each track begins after the one before it and an 8-byte chunk header: 21 + 7 + 8 = 36, then
    // 36 + 15 + 8 = 59, then 59 + 7 + 8 = 74.
    const std::uint32_t track2 = firstEvent + 7 + 8;
    const std::uint32_t track3 = track2 + 15 + 8;
    const std::uint32_t track4 = track3 + 7 + 8;

    const LoopReport result = report(melody);

    ASSERT_TRUE(result.end.complete());
    ASSERT_EQ(result.rows.size(), 6u);
    ASSERT_EQ(result.loops.size(), 1u);
    // Indexes into the rows, from 0: row 0 is track 1's start, rows 1 to 3 are track 2's, so the
    // pair is 2 and 3.
    EXPECT_EQ(result.loops[0].startRow, 2u);
    EXPECT_EQ(result.loops[0].endRow, 3u);
    // Warnings come in the order of their offsets. Where two share an offset, an end without a
    // start is named before the warning about its track, but a start without an end after it.
    EXPECT_EQ(loopWarningsOf(result),
        (std::vector<Warning> {
            { 1, firstEvent, "loop start of id 0 has no end after it" },
            { 2, track2, "loop end of id 0 has no start before it" },
            { 2, track2, pointOutside },
            { 2, track2 + 4, pointOutside },
            { 2, track2 + 11, pointOutside },
            { 3, track3, pointOutside },
            { 3, track3, "loop start of id 1 has no end after it" },
            { 4, track4, "loop end of id 1 has no start before it" },
            { 4, track4, pointOutside },
        }));
}

// The worked example, before and after a run: what each marker would become is what the
// loop point of the patched copy is.
struct ExampleRow {
    const char *label;
    friend void PrintTo(const ExampleRow &row, std::ostream *os) { *os << row.label; }
    Bytes track;
    LoopCountTable counts;
    std::vector<std::uint8_t> loopBytes; // in file order
};

class WorkedExample : public testing::TestWithParam<ExampleRow> { };

TEST_P(WorkedExample, MarkerRowsAreTheLoopPointRowsOfThePatchedCopy)
{
    const ExampleRow &row = GetParam();
    const Bytes melody = MldBuilder().noteExtension(1).track(row.track).build();
    // One stream serves the report, the patch and the second report, so the last one reads what
    // the patch wrote.
    MemoryStream stream(melody);

    const LoopReport before = reportLoops(stream, row.counts);
    // The report changes no byte, so the same stream can be patched after it.
    ASSERT_EQ(Bytes(stream.data(), stream.data() + stream.size()), melody);
    // The patch has to begin at the first byte, wherever the report left the position.
    stream.seek(0);
    ASSERT_EQ(
        patchLoopPoints(stream, row.counts, [](const std::string &) {}), WalkResult::Complete);
    // The patched copy's own loop-count file plays no part: its loop points are read back.
    const LoopReport after = reportLoops(stream, { 9, 9, 9, 9 });

    ASSERT_TRUE(before.end.complete());
    ASSERT_TRUE(after.end.complete());
    // With a note extension of 1 each note has a fourth byte, which is why these melodies use
    // noteEvent(1) and not note().
    EXPECT_EQ(before.noteExtension, 1u);
    std::vector<std::uint8_t> loopBytes;
    // The rows from before the patch become the expected rows after it, with nothing changed but
    // their kind.
    std::vector<Row> predicted = rowsOf(before);
    for (Row &marker : predicted) {
        EXPECT_EQ(marker.what, LoopWhat::Marker);
        loopBytes.push_back(marker.loopByte);
        marker.what = LoopWhat::LoopPoint;
    }
    EXPECT_EQ(loopBytes, row.loopBytes);
    // Track, offset, tick and byte must all agree, so the patch may move nothing. Had the second
    // report used its own counts of 9, an end that reads 0x05 would show as 0x25.
    EXPECT_EQ(rowsOf(after), predicted);
    // This holds only for examples that keep to track 1 and to counts that fit the field: the
    // warnings for other tracks are worded differently for markers and loop points, and the misfit
    // warning depends on the count table.
    EXPECT_EQ(warningsOf(after), warningsOf(before));
}

// An end's byte is its identifier times 64, plus the stored count times 4, plus 1. The default
// entry 1 gives 0x05, the entry 2 gives 0x09, and the second loop, with identifier 1, gives 0x40
// for its start and 0x45 for its end.
INSTANTIATE_TEST_SUITE_P(Runs, WorkedExample,
    testing::Values(
        ExampleRow { "WithoutLoopCountFile", concat({ loopStart(), noteEvent(1), loopEnd(0x30) }),
            defaultLoopCounts, { 0x00, 0x05 } },
        ExampleRow { "LoopCountLine3", concat({ loopStart(), noteEvent(1), loopEnd(0x30) }),
            { 2, 1, 1, 1 }, { 0x00, 0x09 } },
        ExampleRow { "SecondLoop",
            concat({ loopStart(), noteEvent(1), loopEnd(0x30), loopStart(), noteEvent(1),
                loopEnd(0x30) }),
            defaultLoopCounts, { 0x00, 0x05, 0x40, 0x45 } }),
    ByLabel());

TEST(WorkedExample, RowsGiveTrackOffsetAndTick)
{
    // The start is at 21 + 8 = 29 (0x1D). Its own 4 bytes and the note's 4 put the end at 37
    // (0x25), and the end's delta of 0x30 is all that moves the tick.
    const Bytes melody = MldBuilder()
                             .noteExtension(1)
                             .track(concat({ loopStart(), noteEvent(1), loopEnd(0x30) }))
                             .build();
    // The "note" sub-chunk's 8 bytes come before the track.
    EXPECT_EQ(rowsOf(report(melody)),
        (std::vector<Row> {
            { 1, 0x1D, 0, LoopWhat::Marker, 0x00 }, { 1, 0x25, 0x30, LoopWhat::Marker, 0x05 } }));
}

// A structure error ends the rows where the walk stopped, as the patcher stops there.
struct StopRow {
    const char *label;
    friend void PrintTo(const StopRow &row, std::ostream *os) { *os << row.label; }
    Bytes melody;
    StructureFault fault;
    // 0 when the walk stopped before it came to a track.
    unsigned track;
    // The beginning of the chunk or event that could not be read, not the byte at which the data
    // ran out.
    std::uint64_t offset;
    std::size_t rows; // read before the walk stopped
    std::vector<Warning> warnings;
};

class StructureErrors : public testing::TestWithParam<StopRow> { };

TEST_P(StructureErrors, EndTheRowsWhereTheWalkStopped)
{
    const StopRow &row = GetParam();
    const LoopReport result = report(row.melody);

    EXPECT_EQ(result.end.fault, row.fault);
    EXPECT_EQ(result.end.track, row.track);
    EXPECT_EQ(result.end.offset, row.offset);
    EXPECT_EQ(result.rows.size(), row.rows);
    // What was read before the stop is still warned of, but a start left open in the track where
    // the walk stopped is not.
    EXPECT_EQ(loopWarningsOf(result), row.warnings);
    // The patcher gets a fresh stream of the same bytes and must refuse them too, so that report
    // and patcher agree on which melodies are broken.
    MemoryStream stream(row.melody);
    EXPECT_EQ(patchLoopPoints(stream, defaultLoopCounts, [](const std::string &) {}),
        WalkResult::StructureError);
}

// 11 bytes and two rows, with no warning of its own when it lies in track 1.
const Bytes oneLoop = concat({ loopStart(), note(1), loopEnd() });

// In the first row the second chunk claims 0x1000 bytes, so the walk stops at its header, 21 + 11
// = 32, and the intact third track gives no rows. A header that counts more tracks than there are
// chunks ends the walk where the next chunk should begin. NoTracTag has the eight bytes of a chunk
// header there, so its fault is the tag and not a short header. Faults in the melody's own header
// give track 0, offset 0 and no rows.
INSTANTIATE_TEST_SUITE_P(Melodies, StructureErrors,
    testing::Values(StopRow { "TrackLengthPastTheEndMidway",
                        MldBuilder().track(oneLoop).track(oneLoop, 0x1000).track(oneLoop).build(),
                        StructureFault::TrackPastEnd, 2, firstEvent + 11, 2, {} },
        // The open start is not warned of: its end may lie in the part that was not read.
        StopRow { "EventCutShortByTheEndOfTheFile",
            MldBuilder().track(concat({ loopStart(), { 0x00, 0xFF } })).build(),
            StructureFault::ShortEvent, 1, firstEvent + 4, 1, {} },
        // The end of track 1's start could only have been in track 1, which was read whole.
        StopRow { "StartOfATrackReadToItsEndIsWarnedOf",
            MldBuilder()
                .track(concat({ loopStart(), note(1) }))
                .track(oneLoop)
                .trackCount(3)
                .build(),
            StructureFault::ShortTrackHeader, 3, firstEvent + 7 + 8 + 11, 3,
            { { 1, firstEvent, "loop start of id 0 has no end after it" },
                { 2, firstEvent + 7 + 8, markerOutside },
                { 2, firstEvent + 7 + 8 + 7, markerOutside } } },
        StopRow { "FewerTrackChunksThanTheHeaderCounts",
            MldBuilder().track(oneLoop).trackCount(2).build(), StructureFault::ShortTrackHeader, 2,
            firstEvent + 11, 2, {} },
        StopRow { "NoTracTag",
            concat({ MldBuilder().track(oneLoop).trackCount(2).build(),
                { 'T', 'R', 'A', 'C', 0, 0, 0, 0 } }),
            StructureFault::NotTrack, 2, firstEvent + 11, 2, {} },
        StopRow { "NoteSubChunkOfLength3",
            MldBuilder().info("note", { 0, 1, 2 }).track(oneLoop).build(),
            StructureFault::NoteLength, 0, 13, 0, {} },
        StopRow { "NotAMelody", MldBuilder().tag("melx").track(oneLoop).build(),
            StructureFault::NotMelody, 0, 0, 0, {} },
        StopRow { "ShorterThanTheHeader", { 'm', 'e', 'l', 'o', 0, 0 }, StructureFault::ShortHeader,
            0, 0, 0, {} },
        StopRow { "HeaderLengthPastTheEnd", MldBuilder().headerLength(0x4000).build(),
            StructureFault::HeaderPastEnd, 0, 0, 0, {} }),
    ByLabel());

TEST(StructureErrors, RowsBeforeTheStopStillWarn)
{
    // Track 2 begins at 21 + 3 + 8 = 32, which is firstEvent + 11, and its end marker lies 7 bytes
    // on. Both tracks were read whole; the stop comes from the third chunk that the header counts.
    const LoopReport inTrack2
        = report(MldBuilder().track(note(1)).track(oneLoop).trackCount(3).build());
    EXPECT_EQ(inTrack2.end.fault, StructureFault::ShortTrackHeader);
    EXPECT_EQ(loopWarningsOf(inTrack2),
        (std::vector<Warning> {
            { 2, firstEvent + 11, markerOutside }, { 2, firstEvent + 18, markerOutside } }));
}

} // namespace
