// The MIDI file of a play: its bytes worked out by hand for a small melody, and files read
// back by an independent reader, libsmf, whose times must match the play's within 1 ms, for
// an hour's play too.

#include "MidiFile.h"
#include "ParamName.h"
#include "SoundMelodies.h"

#include <gtest/gtest.h>

extern "C" {
#include <smf.h>
}

#include <cmath>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

Bytes bytesOf(const ByteChunks &chunks)
{
    Bytes out;
    for (const ByteSpan &span : chunks.spans())
        out.insert(out.end(), span.data, span.data + span.size);
    return out;
}

Bytes repeated(const Bytes &event, std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), event.begin(), event.end());
    return out;
}

struct Written {
    Played played; // the same play, pulled apart from the file
    Bytes file;
    bool complete;
};

Written writeOf(
    const Bytes &melody, sound::PlayOptions options = {}, sound::MidiFileOptions fileOptions = {})
{
    Written written { playOf(melody, options), {}, false };
    MemoryStream stream(melody);
    const TimedReport timed = reportLoopsTimed(stream, defaultLoopCounts);
    sound::PlaySequence sequence(stream, timed, options);
    ByteChunks chunks;
    written.complete = sound::writeMidiFile(sequence, chunks, fileOptions).complete;
    written.file = bytesOf(chunks);
    return written;
}

TEST(MidiFile, OfOneNoteIsWorkedOutByHand)
{
    // One note of 16 ticks of 0.01 s; the track ends at tick 32.
    const Written written = writeOf(
        MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(32) })).build());
    ASSERT_TRUE(written.complete);
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x78, 0x00, // format 0, one track, 30720 a beat
        'M', 'T', 'r', 'k', 0, 0, 0, 0x25, 0x00, 0xB0, 0x07, 0x7E, 0x00, 0xB1, 0x07, 0x7E, 0x00,
        0xB2, 0x07, 0x7E, 0x00, 0xB3, 0x07, 0x7E, 0x00, 0xFF, 0x51, 0x03, 0x07, 0x53,
        0x00, // 480,000 us a beat: tempo 125
        0x00, 0x90, 0x32, 0x7E, // D3
        0xD0, 0x00, 0x80, 0x32, 0x00, // 0.16 s: 10,240 ticks of 15.625 us
        0xD0, 0x00, 0xFF, 0x2F, 0x00, // 0.32 s
    };
    EXPECT_EQ(written.file, expected);
}

// The same note of 16 ticks in a track that ends at tick 8: the play time is 0.08 s, but the
// note rings on to its gate's end, and the end of track comes with its note-off at 0.16 s.
TEST(MidiFile, EndsItsTrackAtTheLastGatesEnd)
{
    const Written written = writeOf(
        MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(8) })).build());
    ASSERT_TRUE(written.complete);
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x78, 0x00, // format 0, one track, 30720 a beat
        'M', 'T', 'r', 'k', 0, 0, 0, 0x24, 0x00, 0xB0, 0x07, 0x7E, 0x00, 0xB1, 0x07, 0x7E, 0x00,
        0xB2, 0x07, 0x7E, 0x00, 0xB3, 0x07, 0x7E, 0x00, 0xFF, 0x51, 0x03, 0x07, 0x53,
        0x00, // 480,000 us a beat: tempo 125
        0x00, 0x90, 0x32, 0x7E, // D3
        0xD0, 0x00, 0x80, 0x32, 0x00, // 0.16 s: 10,240 ticks of 15.625 us
        0x00, 0xFF, 0x2F, 0x00, // with it
    };
    EXPECT_EQ(written.file, expected);
    EXPECT_EQ(written.played.endSeconds, 0.08);
}

// An event as libsmf reads it back: its time and its bytes, normalised (no running status).
struct ReadEvent {
    double seconds;
    Bytes bytes;
};

std::vector<ReadEvent> readBack(const Bytes &file)
{
    std::vector<ReadEvent> events;
    const std::unique_ptr<smf_t, void (*)(smf_t *)> smf(
        smf_load_from_memory(file.data(), static_cast<int>(file.size())), smf_delete);
    if (!smf)
        return events;
    smf_event_t *event;
    while ((event = smf_get_next_event(smf.get())) != nullptr)
        events.push_back(ReadEvent { event->time_seconds,
            Bytes(event->midi_buffer, event->midi_buffer + event->midi_buffer_length) });
    return events;
}

bool isChannelMessage(const Bytes &bytes) { return !bytes.empty() && bytes[0] < 0xF0; }

bool isMarker(const Bytes &bytes, const std::string &text)
{
    return bytes.size() == 3 + text.size() && bytes[0] == 0xFF && bytes[1] == 0x06
        && std::string(bytes.begin() + 3, bytes.end()) == text;
}

// Within 1 ms of the play's time.
constexpr double millisecond = 0.001;

// Every channel message of the play, in order, each within 1 ms; the end of track where the
// play's sound ends: at the play's end, or at the end of a gate that runs on past it.
void expectSamePlay(const Written &written)
{
    ASSERT_TRUE(written.complete);
    const std::vector<ReadEvent> read = readBack(written.file);
    ASSERT_FALSE(read.empty()) << "libsmf cannot read the file";
    std::vector<const sound::SoundEvent *> messages;
    for (const sound::SoundEvent &event : written.played.events) {
        if (event.kind == sound::SoundEventKind::Channel)
            messages.push_back(&event);
    }
    std::size_t next = 0;
    for (const ReadEvent &event : read) {
        if (!isChannelMessage(event.bytes) || (event.bytes[0] == 0xB0 && event.bytes[1] == 111))
            continue;
        ASSERT_LT(next, messages.size());
        const sound::SoundEvent &expected = *messages[next++];
        Bytes bytes { expected.status, expected.data1 };
        if (sound::midi::dataBytes(expected.status) == 2)
            bytes.push_back(expected.data2);
        EXPECT_EQ(event.bytes, bytes) << "message " << next;
        EXPECT_NEAR(event.seconds, expected.seconds, millisecond) << "message " << next;
    }
    EXPECT_EQ(next, messages.size());
    const ReadEvent &last = read.back();
    EXPECT_EQ(last.bytes, (Bytes { 0xFF, 0x2F, 0x00 }));
    ASSERT_TRUE(written.played.soundsUntilSeconds);
    EXPECT_NEAR(last.seconds, *written.played.soundsUntilSeconds, millisecond);
    if (written.played.timed.report.timing.playSeconds) {
        EXPECT_EQ(written.played.endSeconds, *written.played.timed.report.timing.playSeconds);
    }
}

struct FileCase {
    const char *label;
    Bytes melody;
    double fileEndSeconds; // worked out by hand
};

class ReadBack : public ::testing::TestWithParam<FileCase> { };

TEST_P(ReadBack, GivesThePlaysMessagesAndEnd)
{
    const Written written = writeOf(GetParam().melody);
    expectSamePlay(written);
    const std::vector<ReadEvent> read = readBack(written.file);
    ASSERT_FALSE(read.empty());
    EXPECT_NEAR(read.back().seconds, GetParam().fileEndSeconds, millisecond);
}

constexpr std::uint8_t start0 = 0x00;
constexpr std::uint8_t end0Thrice = 0x09;
constexpr std::uint8_t start1 = 0x40;
constexpr std::uint8_t end1Sixteen = 0x7D; // count field 15

INSTANTIATE_TEST_SUITE_P(Melodies, ReadBack,
    ::testing::Values(FileCase { "NotesOfTwoTracks",
                          MldBuilder()
                              .noteExtension(1)
                              .track(concat({ centiseconds, note(0, 0, 0, 10, { 0x81 }),
                                  note(3, 3, 20, 40, { 0x42 }) }))
                              .track(concat({ note(7, 1, 9, 10, { 0x83 }), voiceEvent(0xE0, 1, 3),
                                  note(50, 1, 9, 10, { 0x80 }) }))
                              .build(),
                          // The play ends with track 2's last note, at tick 57, which rings on
                          // for its 10 ticks.
                          0.67 },
        // Tempos no whole number of microseconds makes a beat of: 7, 255 and 13 beats a minute.
        FileCase { "OddTempos",
            MldBuilder()
                .track(concat({ tempoEvent(0, 7), note(0, 0, 0, 3), tempoEvent(14, 255, 5),
                    note(200, 0, 1, 200), tempoEvent(9, 13, 250), note(1, 0, 2, 7), trackEnd(9) }))
                .build(),
            // 5 ticks of 60 / (6 x 7) s, 450 of 60 / (960 x 255) and 10 of 60 / (30 x 13); the
            // last gate ends 2 ticks before the track.
            8.7916128 },
        FileCase { "NestedLoopsWithATempoInTheBody",
            MldBuilder()
                .track(concat(
                    { centiseconds, loopPoint(start0), note(1, 0, 0, 3), loopPoint(start1, 3),
                        tempoEvent(3, 97), note(2, 0, 1, 9), loopPoint(end1Sixteen, 7),
                        tempoEvent(8, 211), loopPoint(end0Thrice, 5), trackEnd(3) }))
                .build(),
            // Ticks 0 to 4 of 0.01 s, to 13 of 60 / (48 x 97), to 21 of 60 / (15 x 211): 0.3076
            // s, then the outer body (ticks 0 to 18) twice more, 0.2508 s each, and the inner one
            // (ticks 4 to 13) 15 more times on each of the outer's three passes, 0.1160 s each.
            // The note of tick 6 rings through each inner jump for 2 ticks, to where it is struck
            // again, and is over by the outer loop's end.
            6.0282425 },
        // 221 no-operation events of 255 ticks of 60 / 1530 s: 2210 s of silence, more than
        // one delta says at 255 beats a minute (268,435,455 ticks of 30720 a beat, 2056 s).
        FileCase { "ASilenceLongerThanOneDelta",
            MldBuilder()
                .track(concat({ tempoEvent(0, 255), note(0, 0, 0, 1),
                    repeated(shortEvent(0xDE, 0, 255), 221), note(0, 0, 1, 1), trackEnd(1) }))
                .build(),
            56356 * 60 / 1530.0 }),
    ByLabel());

TEST(MidiFile, MarksALoopForEverForThePlayersThatLoop)
{
    const Bytes melody = MldBuilder()
                             .track(concat({ centiseconds, note(0, 0, 0, 5), loopPoint(start0, 10),
                                 note(0, 0, 1, 5), loopPoint(0x01, 10), trackEnd(10) }))
                             .build();
    const Written marked = writeOf(melody);
    expectSamePlay(marked);
    const std::vector<ReadEvent> read = readBack(marked.file);
    std::vector<std::string> marks;
    for (const ReadEvent &event : read) {
        if (isMarker(event.bytes, "loopStart") || isMarker(event.bytes, "loopEnd"))
            marks.push_back(std::string(event.bytes.begin() + 3, event.bytes.end()) + " "
                + std::to_string(std::lround(event.seconds * 1000)));
        if (event.bytes == Bytes { 0xB0, 111, 0 })
            marks.push_back("CC111 " + std::to_string(std::lround(event.seconds * 1000)));
    }
    EXPECT_EQ(marks, (std::vector<std::string> { "loopStart 100", "CC111 100", "loopEnd 200" }));

    // Three passes unrolled, unmarked, then the end at the loop's end.
    const Written unrolled
        = writeOf(melody, sound::PlayOptions { 3 }, sound::MidiFileOptions { false });
    expectSamePlay(unrolled);
    for (const ReadEvent &event : readBack(unrolled.file)) {
        EXPECT_FALSE(isMarker(event.bytes, "loopStart") || isMarker(event.bytes, "loopEnd"));
        EXPECT_NE(event.bytes, (Bytes { 0xB0, 111, 0 }));
    }
    EXPECT_NEAR(readBack(unrolled.file).back().seconds, 0.4, millisecond);
}

// A player that loops goes back to controller 111 with the tempo of the loop's end: the loop
// start's own tempo is set again there, as the play sets it at each jump back.
TEST(MidiFile, SetsTheTempoAgainAtTheStartOfALoopForEver)
{
    // Tempo 125 up to the middle of the body, then 250 (tick 20, 0.2 s).
    const Bytes melody
        = MldBuilder()
              .track(concat({ centiseconds, loopPoint(start0, 10), note(0, 0, 1, 5),
                  tempoEvent(3, 250, 10), note(0, 0, 2, 5), loopPoint(0x01, 10), trackEnd(10) }))
              .build();
    const Written marked = writeOf(melody);
    expectSamePlay(marked);
    std::optional<double> loopStart;
    std::vector<std::string> tempos; // from the loop's start on
    for (const ReadEvent &event : readBack(marked.file)) {
        if (isMarker(event.bytes, "loopStart"))
            loopStart = event.seconds;
        if (loopStart && event.bytes.size() == 6 && event.bytes[0] == 0xFF
            && event.bytes[1] == 0x51)
            tempos.push_back(std::to_string(std::lround(event.seconds * 1000)) + " "
                + std::to_string(event.bytes[3] << 16 | event.bytes[4] << 8 | event.bytes[5]));
    }
    EXPECT_EQ(tempos, (std::vector<std::string> { "100 480000", "200 240000" }));
}

// A track's length field has 32 bits: a track longer than the most it can say is not written,
// and the writing stops soon after the track grows past it rather than at the play's end.
TEST(MidiFile, IsNotWrittenPastTheMostATrackCanHold)
{
    // The one note's track of OfOneNoteIsWorkedOutByHand: 0x25 bytes.
    const Bytes oneNote
        = MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(32) })).build();
    for (const std::uint64_t most : { 0x25, 0x24 }) {
        SCOPED_TRACE(most);
        MemoryStream stream(oneNote);
        const TimedReport timed = reportLoopsTimed(stream, defaultLoopCounts);
        sound::PlaySequence sequence(stream, timed);
        ByteChunks chunks;
        const sound::WrittenPlay written
            = sound::writeMidiFile(sequence, chunks, sound::MidiFileOptions { true, most });
        EXPECT_EQ(written.complete, most == 0x25);
        EXPECT_EQ(written.tooLarge, most != 0x25);
    }

    // 16 passes of 16 passes of 200 notes write about 400 KB.
    const Bytes many = MldBuilder()
                           .track(concat({ centiseconds, loopPoint(start0), loopPoint(start1),
                               repeated(note(1, 0, 1, 1), 200), loopPoint(0x7D, 0),
                               loopPoint(0x3D, 1), trackEnd(1) }))
                           .build();
    MemoryStream stream(many);
    const TimedReport timed = reportLoopsTimed(stream, defaultLoopCounts);
    sound::PlaySequence sequence(stream, timed);
    ByteChunks chunks;
    const sound::WrittenPlay written
        = sound::writeMidiFile(sequence, chunks, sound::MidiFileOptions { true, 1000 });
    EXPECT_TRUE(written.tooLarge);
    EXPECT_FALSE(written.complete);
    EXPECT_LT(chunks.size(), std::size_t { 100'000 });
}

TEST(MidiFile, OfAnHoursPlayKeepsItsTimesWithinAMillisecond)
{
    // Tempo 7 at timebase 6: a tick is 60 / 42 s, and no whole number of microseconds is a
    // beat. 16 passes of 16 passes of a 10-tick body, with a tempo change in it, play about an
    // hour.
    const Bytes melody
        = MldBuilder()
              .track(concat({ tempoEvent(0, 7), loopPoint(start0), note(0, 0, 0, 1),
                  loopPoint(start1), note(1, 0, 1, 2), tempoEvent(0, 9, 4), note(8, 0, 2, 1),
                  loopPoint(0x7D, 0), tempoEvent(0, 7), loopPoint(0x3D, 1), trackEnd(1) }))
              .build();
    const Written written = writeOf(melody);
    ASSERT_TRUE(written.played.endSeconds);
    EXPECT_GT(*written.played.endSeconds, 3600.0);
    EXPECT_LT(*written.played.endSeconds, 5000.0);
    expectSamePlay(written);
}

// The melody's copyright and title: the first two events of the track, at tick 0, their bytes
// as stored; every other byte of the file as without them, but for the track's length.
TEST(MidiFile, CarriesTheCopyrightAndTitleFirstAtTickZero)
{
    const Bytes melody
        = MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(32) })).build();
    sound::MidiFileOptions options;
    options.copyright = "(C) Tolvane";
    options.title = "\x93\xfa\x96\x7b\x82\xcc\x89\xcc"; // 日本の歌, in Shift-JIS
    const Written plain = writeOf(melody);
    const Written texts = writeOf(melody, {}, options);
    ASSERT_TRUE(plain.complete && texts.complete);

    const Bytes heads = { 0x00, 0xFF, 0x02, 11, '(', 'C', ')', ' ', 'T', 'o', 'l', 'v', 'a', 'n',
        'e', 0x00, 0xFF, 0x03, 8, 0x93, 0xFA, 0x96, 0x7B, 0x82, 0xCC, 0x89, 0xCC };
    constexpr std::size_t trackStart = 14 + 8;
    Bytes expected = plain.file;
    expected.insert(expected.begin() + trackStart, heads.begin(), heads.end());
    expected[trackStart - 1] = static_cast<std::uint8_t>(expected[trackStart - 1] + heads.size());
    EXPECT_EQ(texts.file, expected);
}

// The header's texts: their bytes as stored, whatever they are, first in the track at tick 0, and
// no such event for a text the melody lacks; read back by libsmf too.
struct TextsRow {
    const char *label;
    std::optional<std::string> copyright;
    std::optional<std::string> title;
    bool libsmfReads = true; // libsmf does not read a meta event of 64 KiB back
};

class HeaderTexts : public testing::TestWithParam<TextsRow> { };

TEST_P(HeaderTexts, AreWrittenAsStored)
{
    const TextsRow &row = GetParam();
    sound::MidiFileOptions options;
    options.copyright = row.copyright;
    options.title = row.title;
    const Written written = writeOf(
        MldBuilder().track(concat({ centiseconds, note(0, 0, 5, 16), trackEnd(32) })).build(), {},
        options);
    ASSERT_TRUE(written.complete);

    // Each event: FF, its type, its length as a variable-length quantity, its bytes.
    std::vector<Bytes> expected;
    for (const auto &[type, text] : { std::pair { 0x02, row.copyright }, { 0x03, row.title } }) {
        if (!text)
            continue;
        Bytes event { 0xFF, static_cast<std::uint8_t>(type) };
        Bytes quantity;
        std::size_t length = text->size();
        quantity.insert(quantity.begin(), static_cast<std::uint8_t>(length & 0x7F));
        while (length >>= 7)
            quantity.insert(quantity.begin(), static_cast<std::uint8_t>(0x80 | (length & 0x7F)));
        event.insert(event.end(), quantity.begin(), quantity.end());
        event.insert(event.end(), text->begin(), text->end());
        expected.push_back(event);
    }

    // In the file: each with delta time 0, right after the track's header.
    Bytes firstEvents;
    for (const Bytes &event : expected) {
        firstEvents.push_back(0);
        firstEvents.insert(firstEvents.end(), event.begin(), event.end());
    }
    constexpr std::size_t trackStart = 14 + 8;
    ASSERT_GE(written.file.size(), trackStart + firstEvents.size());
    EXPECT_EQ(
        Bytes(written.file.begin() + trackStart,
            written.file.begin() + static_cast<std::ptrdiff_t>(trackStart + firstEvents.size())),
        firstEvents);
    // Then the play's first event, a channel's volume, as without them.
    EXPECT_EQ(written.file[trackStart + firstEvents.size() + 1], 0xB0);
    if (!row.libsmfReads)
        return;

    const std::vector<ReadEvent> read = readBack(written.file);
    ASSERT_FALSE(read.empty()) << "libsmf cannot read the file";
    std::vector<Bytes> texts;
    for (const ReadEvent &event : read) {
        if (event.bytes.size() >= 2 && event.bytes[0] == 0xFF
            && (event.bytes[1] == 0x02 || event.bytes[1] == 0x03)) {
            EXPECT_EQ(event.seconds, 0.0);
            texts.push_back(event.bytes);
        }
    }
    EXPECT_EQ(texts, expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, HeaderTexts,
    testing::Values(TextsRow { "none", std::nullopt, std::nullopt },
        TextsRow { "title_alone", std::nullopt, "\x8b\xc8" }, // 曲
        TextsRow { "copyright_alone", "(C) 2001", std::nullopt }, TextsRow { "empty_ones", "", "" },
        // Not Shift-JIS: carried as they are, not replaced.
        TextsRow { "bytes_that_are_no_text", std::string("\x80\xff\0\x82", 4), "\xfd\x89" },
        // The most a header's sub-chunk can hold: its 16-bit length less 9 bytes.
        TextsRow {
            "largest_a_header_holds", std::string(65526, 'c'), std::string(65526, 't'), false }),
    ByLabel());

} // namespace
