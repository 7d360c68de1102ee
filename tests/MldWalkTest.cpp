/*
 * Runs patchLoopPoints over small melodies made with MldBuilder and checks what comes out: the
 * result, the log lines in order and the bytes afterwards. A loop marker FF E7 22 or 23 becomes FF
 * DD and one loop byte, which holds the identifier in bits 6 and 7, the count in bits 2 to 5 and 1
 * in the low bits for an end. Parameterised suites cover loop bytes, events that must stay as they
 * are and malformed input. The last test leaves the walk aside and compares the two event readers
 * with each other.
 */
#include "MldWalk.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "MldReader.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Lines = std::vector<std::string>;

// What one walk leaves behind. The log and the bytes are filled in after a structure error too, so
// a test can see how far the walk came.
struct Walk {
    WalkResult result;
    Lines log;
    Bytes bytes;
};

// Patches a stream made from the melody and leaves the caller's bytes as they were, so that before
// and after can be compared.
Walk walk(const Bytes &melody, const LoopCountTable &counts = defaultLoopCounts)
{
    MemoryStream stream(melody);
    Walk out;
    out.result = patchLoopPoints(
        stream, counts, [&](const std::string &line) { out.log.push_back(line); });
    out.bytes.assign(stream.data(), stream.data() + stream.size());
    return out;
}

// Offsets of the bytes that differ, to show that only marker bytes change.
std::vector<std::size_t> changedOffsets(const Bytes &before, const Bytes &after)
{
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            offsets.push_back(i);
    return offsets;
}

// Twelve bytes: a start at 0, a note at 4 and an end at 8. The note has one further byte, so the
// melody must set a note extension of 1 or the end is read out of step.
const Bytes singleLoopTrack = concat({ loopStart(0x00), noteEvent(1), loopEnd(0x30) });

TEST(MldWalk, OneLoopWithoutCounts)
{
    Bytes melody = MldBuilder().noteExtension(1).track(singleLoopTrack).build();
    Walk result = walk(melody);
    ASSERT_EQ(result.result, WalkResult::Complete);
    EXPECT_EQ(result.log,
        (Lines { "--- HeaderChunk ---", "Tracks = 1", "--- HeaderChunk(Sub) ---", "GET[note]",
            "NoteEx = 1", "--- TrackChunk(1) ---", "Found CH1:BendRange(22)", "LOOP:START",
            "LOOP-ID:0", "Found CH1:BendRange(23)", "LOOP:END", "LOOP-ID:0", "LOOP-CNT:1" }));
    // The track is the last thing in the file, so its events start at the size less their length:
    // 41 - 12 = 29, after 13 header bytes, 8 of the note sub-chunk and 8 of the track's own
    // header.
    const std::size_t events = melody.size() - singleLoopTrack.size();
    EXPECT_EQ(Bytes(result.bytes.begin() + static_cast<std::ptrdiff_t>(events), result.bytes.end()),
        concat({ { 0x00, 0xFF, 0xDD, 0x00 }, noteEvent(1), { 0x30, 0xFF, 0xDD, 0x05 } }));
    // Only the status and data bytes of the two markers change, at 31, 32, 39 and 40. The deltas
    // 0x00 and 0x30 stay, and so do the lengths, as a marker and its replacement take the same
    // room.
    EXPECT_EQ(changedOffsets(melody, result.bytes),
        (std::vector<std::size_t> { events + 2, events + 3, events + 10, events + 11 }));
}

struct LoopByteCase {
    const char *label;
    // Indexed by loop identifier, 0 to 3.
    LoopCountTable counts;
    Bytes loopBytes; // the data bytes of the loop points, in file order
    // The counts as logged at each loop end, whole, even where the loop byte has room for four
    // bits only.
    std::vector<std::string> countLines;
};

class LoopBytes : public testing::TestWithParam<LoopByteCase> { };

// Five loops in two tracks: identifiers count across tracks and stop at 3.
TEST_P(LoopBytes, CarryIdentifierCountAndKind)
{
    const LoopByteCase &c = GetParam();
    Bytes track1 = concat({ loopStart(), loopEnd(), loopStart(), loopEnd() });
    Bytes track2
        = concat({ loopStart(), loopEnd(), loopStart(), loopEnd(), loopStart(), loopEnd() });
    Walk result = walk(MldBuilder().track(track1).track(track2).build(), c.counts);
    ASSERT_EQ(result.result, WalkResult::Complete);

    Bytes loopBytes;
    // Searching for the pair FF DD is enough here because the tracks hold nothing but loop points
    // with delta 0. A loop byte that is itself 0xDD follows the status 0xDD, not 0xFF, so it is
    // not taken for another pair.
    for (std::size_t i = 0; i + 1 < result.bytes.size(); ++i)
        if (result.bytes[i] == 0xFF && result.bytes[i + 1] == 0xDD)
            loopBytes.push_back(result.bytes[i + 2]);
    EXPECT_EQ(loopBytes, c.loopBytes);

    Lines ids, counts;
    for (const std::string &line : result.log) {
        if (line.rfind("LOOP-ID:", 0) == 0)
            ids.push_back(line);
        if (line.rfind("LOOP-CNT:", 0) == 0)
            counts.push_back(line);
    }
    // A start and its end both log the identifier. The fourth and fifth loops share 3, the largest
    // value that two bits can hold.
    EXPECT_EQ(ids,
        (Lines { "LOOP-ID:0", "LOOP-ID:0", "LOOP-ID:1", "LOOP-ID:1", "LOOP-ID:2", "LOOP-ID:2",
            "LOOP-ID:3", "LOOP-ID:3", "LOOP-ID:3", "LOOP-ID:3" }));
    EXPECT_EQ(counts, c.countLines);
}

// By default the fourth loop ends with 3 << 6 | 1 << 2 | 1 = 0xC5. With 255 the second ends with
// 0x40 | 15 << 2 | 1 = 0x7D, and with 16 the third has a count of 0, which gives 0x81. Starts
// carry no count.
INSTANTIATE_TEST_SUITE_P(Counts, LoopBytes,
    testing::Values(LoopByteCase { "defaults", defaultLoopCounts,
                        { 0x00, 0x05, 0x40, 0x45, 0x80, 0x85, 0xC0, 0xC5, 0xC0, 0xC5 },
                        { "LOOP-CNT:1", "LOOP-CNT:1", "LOOP-CNT:1", "LOOP-CNT:1", "LOOP-CNT:1" } },
        // Entries 255 and 16 keep only their low four bits in the count field.
        LoopByteCase { "wide_entries", { 2, 255, 16, 7 },
            { 0x00, 0x09, 0x40, 0x7D, 0x80, 0x81, 0xC0, 0xDD, 0xC0, 0xDD },
            { "LOOP-CNT:2", "LOOP-CNT:255", "LOOP-CNT:16", "LOOP-CNT:7", "LOOP-CNT:7" } }),
    tolvane::test::ByLabel());

TEST(MldWalk, TwoStartsWithoutAnEndShareAnIdentifier)
{
    Walk result = walk(
        MldBuilder().track(concat({ loopStart(), loopStart(), loopEnd(), loopStart() })).build());
    ASSERT_EQ(result.result, WalkResult::Complete);
    Lines ids;
    for (const std::string &line : result.log)
        if (line.rfind("LOOP-ID:", 0) == 0)
            ids.push_back(line);
    // The identifier moves on at an end, not at a start: the second start still has 0, and the one
    // after the end has 1.
    EXPECT_EQ(ids, (Lines { "LOOP-ID:0", "LOOP-ID:0", "LOOP-ID:0", "LOOP-ID:1" }));
}

struct UntouchedCase {
    const char *label;
    MldBuilder melody;
};

class UntouchedEvents : public testing::TestWithParam<UntouchedCase> { };

// Equal bytes alone would not show a marker that was found and then left alone, so the log is
// searched for "Found" as well.
TEST_P(UntouchedEvents, AreCarriedThroughUnchanged)
{
    Bytes melody = GetParam().melody.build();
    Walk result = walk(melody);
    EXPECT_EQ(result.result, WalkResult::Complete);
    EXPECT_EQ(result.bytes, melody);
    for (const std::string &line : result.log)
        EXPECT_EQ(line.find("Found"), std::string::npos) << line;
}

// 21 and 24 lie just outside the marker values 22 and 23. Status 0xDD with 23 shows that the
// status the walk writes is not itself read as a marker. In the note extension case the note's
// third byte and the next three, 22 FF E7 16 in hex, would look like a loop start if the four
// further bytes were not skipped.
INSTANTIATE_TEST_SUITE_P(Events, UntouchedEvents,
    testing::Values(
        UntouchedCase { "marker_data_21_and_24",
            MldBuilder().track(concat({ shortEvent(0xE7, 21), shortEvent(0xE7, 24) })) },
        UntouchedCase { "other_status_with_22",
            MldBuilder().track(concat({ shortEvent(0xE6, 22), shortEvent(0xDD, 23) })) },
        UntouchedCase { "marker_inside_long_event",
            MldBuilder().track(
                concat({ longEvent(0xF1, concat({ loopStart(), loopEnd() })), noteEvent() })) },
        UntouchedCase { "marker_inside_note_extension",
            MldBuilder().noteExtension(4).track(
                concat({ noteEvent(0), { 0xFF, 0xE7, 22, 0x00 }, noteEvent(4) })) },
        UntouchedCase { "no_tracks", MldBuilder().noteExtension(2) },
        UntouchedCase {
            "marker_in_info_chunk", MldBuilder().info("abcd", loopStart()).track(noteEvent()) }),
    tolvane::test::ByLabel());

TEST(MldWalk, NoteExtensionFromTheLastNoteChunkSkipsNoteBytes)
{
    // With an extension of 1 the note is four bytes and the marker after it is found; read
    // with the first chunk's 3 it would swallow the marker.
    Bytes melody = MldBuilder()
                       .noteExtension(3)
                       .noteExtension(1)
                       .track(concat({ noteEvent(1, 0xFF), loopStart() }))
                       .build();
    Walk result = walk(melody);
    ASSERT_EQ(result.result, WalkResult::Complete);
    // The first three lines belong to the header. Both note chunks are logged in file order, so
    // the value in force is the last one logged.
    EXPECT_EQ(Lines(result.log.begin() + 3, result.log.begin() + 7),
        (Lines { "GET[note]", "NoteEx = 3", "GET[note]", "NoteEx = 1" }));
    EXPECT_EQ(result.log.back(), "LOOP-ID:0");
}

TEST(MldWalk, TagsAreLoggedUpToTheirFirstNulWithTheirBytesUnchanged)
{
    // The explicit length 4 keeps the NUL inside the tag. A plain literal would end at "ab", leave
    // the tag two bytes short and shift everything after it.
    Bytes melody = MldBuilder()
                       .info(std::string("ab\0d", 4), {})
                       .info("\x82\xa0\r\n", { 1, 2 })
                       .info("NOTE", { 0, 9 }) // a tag matches only case and all
                       .track(loopStart())
                       .build();
    Walk result = walk(melody);
    ASSERT_EQ(result.result, WalkResult::Complete);
    EXPECT_EQ(Lines(result.log.begin() + 3, result.log.begin() + 6),
        (Lines { "GET[ab]", "GET[\x82\xa0\r\n]", "GET[NOTE]" }));
    // If "NOTE" were taken for "note", its data 0, 9 would put a "NoteEx = 9" line here.
    EXPECT_EQ(result.log[6], "--- TrackChunk(1) ---");
}

TEST(MldWalk, SubChunkWalkPastTheHeaderEndReturnsToIt)
{
    // The sub-chunk claims 100 bytes of data but the header ends after 2 of them.
    Bytes info { 'a', 'b', 'c', 'd', 0x00, 100, 0x00, 0x00 };
    // The header ends at 10 + 3 + 8 = 21, where the track starts, while the sub-chunk's claim runs
    // from 19 to 119. The marker is found only if the walk goes on from 21.
    Walk result = walk(MldBuilder().rawInfo(info).track(loopStart()).build());
    ASSERT_EQ(result.result, WalkResult::Complete);
    EXPECT_EQ(result.log.back(), "LOOP-ID:0");
}

TEST(MldWalk, WrappingTrackLengthReadsTheSameTrackHeaderAgain)
{
    // 0xFFFFFFF8 + 8 wraps the running end back to the track's own start.
    Bytes melody = MldBuilder().track(loopStart(), 0xFFFFFFF8u).trackCount(3).build();
    // The track starts at 13, and 13 + 8 + 0xFFFFFFF8 is 13 again in 32 bits. The track count
    // still ends the walk, after three passes over the same header.
    Walk result = walk(melody);
    ASSERT_EQ(result.result, WalkResult::Complete);
    // An end that lies before the first event leaves no events to read, so the marker keeps its
    // bytes.
    EXPECT_EQ(result.bytes, melody);
    EXPECT_EQ(Lines(result.log.begin() + 3, result.log.end()),
        (Lines { "--- TrackChunk(1) ---", "--- TrackChunk(2) ---", "--- TrackChunk(3) ---" }));
}

struct MalformedCase {
    const char *label;
    Bytes melody;
    std::string lastLine; // the last line logged before the structure error
};

// The structure errors share one result value, so the last log line is what tells a case that
// failed at the intended place from one that failed earlier.
class MalformedMelody : public testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedMelody, StopsWithAStructureError)
{
    Walk result = walk(GetParam().melody);
    EXPECT_EQ(result.result, WalkResult::StructureError);
    // Has to stop the test here, since back() on an empty log is undefined.
    ASSERT_FALSE(result.log.empty());
    EXPECT_EQ(result.log.back(), GetParam().lastLine);
}

// Takes the bytes by value, so the shared oneTrack stays whole for the other cases. The size must
// not exceed the present one, or resize would append zeros.
Bytes truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// at() throws for an offset outside the melody, so a wrong offset cannot pass unnoticed.
Bytes withByte(Bytes bytes, std::size_t offset, std::uint8_t value)
{
    bytes.at(offset) = value;
    return bytes;
}

// No info sub-chunks, so its track chunk starts at offset 13.
const Bytes oneTrack = MldBuilder().track(concat({ loopStart(), loopEnd() })).build();

// The last lines follow the order of the checks: the tag fails before the track count is logged,
// while a header length of 100, ending at 110 in a 13-byte file, fails after it. A header length
// of 0 ends the header at 10, so the first track is looked for three bytes early and its tag does
// not match. A track length of 5 is one more than the four bytes present.
INSTANTIATE_TEST_SUITE_P(Melodies, MalformedMelody,
    testing::Values(MalformedCase { "empty_file", {}, "--- HeaderChunk ---" },
        MalformedCase { "shorter_than_header", truncated(oneTrack, 12), "--- HeaderChunk ---" },
        MalformedCase { "wrong_tag", MldBuilder().tag("MELO").build(), "--- HeaderChunk ---" },
        MalformedCase { "tag_with_nul", MldBuilder().tag(std::string("mel\0", 4)).build(),
            "--- HeaderChunk ---" },
        MalformedCase {
            "header_length_beyond_file", MldBuilder().headerLength(100).build(), "Tracks = 0" },
        MalformedCase {
            "note_length_not_two", MldBuilder().info("note", { 0, 1, 2 }).build(), "GET[note]" },
        MalformedCase { "sub_chunk_header_cut", MldBuilder().rawInfo({ 'n', 'o', 't' }).build(),
            "--- HeaderChunk(Sub) ---" },
        MalformedCase { "more_tracks_than_present",
            MldBuilder().track(loopStart()).trackCount(2).build(), "--- TrackChunk(2) ---" },
        MalformedCase { "track_tag_wrong", withByte(oneTrack, 13, 'T'), "--- TrackChunk(1) ---" },
        MalformedCase { "track_length_beyond_file", MldBuilder().track(loopStart(), 5).build(),
            "--- TrackChunk(1) ---" },
        MalformedCase {
            "event_cut", MldBuilder().track({ 0x00, 0xFF }).build(), "--- TrackChunk(1) ---" },
        MalformedCase { "long_event_length_cut", MldBuilder().track({ 0x00, 0xFF, 0xF0 }).build(),
            "--- TrackChunk(1) ---" },
        MalformedCase { "short_event_data_cut", MldBuilder().track({ 0x00, 0xFF, 0xE7 }).build(),
            "--- TrackChunk(1) ---" },
        MalformedCase { "header_length_zero",
            MldBuilder().headerLength(0).track(loopStart()).build(), "--- TrackChunk(1) ---" }),
    tolvane::test::ByLabel());

TEST(MldWalk, EarlierTracksAreRewrittenBeforeALaterStructureError)
{
    Walk result
        = walk(MldBuilder().track(concat({ loopStart(), loopEnd() })).trackCount(2).build());
    EXPECT_EQ(result.result, WalkResult::StructureError);
    EXPECT_EQ(result.log.back(), "--- TrackChunk(2) ---");
    // The first track's end was already handled when the second track turned out to be missing, so
    // a caller must not take a structure error to mean that the stream is unchanged.
    EXPECT_NE(std::find(result.log.begin(), result.log.end(), "LOOP:END"), result.log.end());
}

// The reader on bytes in memory, which the play uses for its second pass over a melody's events,
// reads every event as the stream's reader does: the same fields and end, and the same false at
// a cut.
struct Kept : MldVisitor {
    static constexpr bool readsNoteExtension = true;
    // Empty until the reader reports an event, which tells a missing call from an event full of
    // zeros.
    std::optional<MldEvent> read;
    void event(const MldEvent &event) { read = event; }
};

TEST(MldReader, ReadsAnEventInMemoryAsFromTheStream)
{
    const std::vector<Bytes> events = {
        { 0x05, 0x40, 0x22 }, // a note
        { 0x05, 0x40, 0x22, 0x9C, 0x11 }, // a note and its further bytes
        { 0x05, 0x40 }, // a note cut short
        { 0x00, 0xFF, 0xDF, 0x00 }, // a short event
        { 0x00, 0xFF, 0xDF }, // a short event cut short
        { 0x00, 0xFF, 0xF1, 0x00, 0x02, 0xAA, 0xBB }, // a long event
        { 0x00, 0xFF, 0xF1, 0x00 }, // a long event whose length is cut short
        { 0x00, 0xFF, 0xF1, 0x10, 0x00 }, // a long event longer than the file
    };
    for (const Bytes &bytes : events) {
        // The same bytes are tried with extensions that are too short, exact and too long. For the
        // five-byte note, 2 takes all of it, 0 leaves two bytes over and 3 asks for a sixth that
        // is not there.
        for (const std::uint16_t noteExtension : std::array<std::uint16_t, 4> { 0, 1, 2, 3 }) {
            SCOPED_TRACE(testing::Message() << bytes.size() << " bytes, E " << noteExtension);
            MemoryStream stream(bytes);
            Kept kept;
            const bool streamRead = readEvent(stream, 1, noteExtension, kept);
            // Passed in as the event's start and moved by the reader to its end, so it can be
            // compared with the stream's position.
            std::uint64_t position = 0;
            MldEvent event {};
            const bool memoryRead
                = readEventAt(bytes.data(), bytes.size(), noteExtension, position, event);
            // Stops at the first disagreement, since the fields mean nothing when one reader
            // succeeded and the other did not.
            ASSERT_EQ(memoryRead, streamRead);
            // After a failed read neither the fields nor the position are compared; the readers
            // need to agree on the failure alone.
            if (!streamRead)
                continue;
            // Guards the dereferences below: a reader that returned true without calling the
            // visitor would leave this empty.
            ASSERT_TRUE(kept.read);
            EXPECT_EQ(position, stream.position());
            EXPECT_EQ(event.offset, kept.read->offset);
            EXPECT_EQ(event.form, kept.read->form);
            EXPECT_EQ(event.delta, kept.read->delta);
            EXPECT_EQ(event.second, kept.read->second);
            EXPECT_EQ(event.status, kept.read->status);
            EXPECT_EQ(event.data, kept.read->data);
            EXPECT_EQ(event.extension, kept.read->extension);
        }
    }
}

} // namespace
