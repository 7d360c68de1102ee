#pragma once

// The one reader of an MLD melody held in memory: header, info sub-chunks, track chunks and
// their events, stepped through by the same event forms and stopped by the same structure
// checks for every user. The patcher (MldWalk) and the loop report (LoopReport) are its two
// users; each hands it a visitor that sees the steps it cares about.
//
// The reader is a template, so that a visitor's steps are compiled into the loop: a call per
// event cost more than the walk itself.

#include "MemoryStream.h"
#include "MldFormat.h"
#include "TolvaneU.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvane {

namespace mld {

    inline std::uint16_t bigEndianWord(const std::uint8_t *bytes)
    {
        std::uint16_t value;
        std::memcpy(&value, bytes, sizeof value);
        return SwapWord(value);
    }

    inline std::uint32_t bigEndianLong(const std::uint8_t *bytes)
    {
        std::uint32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return SwapLong(value);
    }

    // Exact match, case included; a tag with a NUL in it never matches.
    inline bool tagIs(const std::uint8_t *bytes, const char *tag)
    {
        return std::memcmp(bytes, tag, tagSize) == 0;
    }

    template <std::size_t N> bool readAll(MemoryStream &melody, std::uint8_t (&buffer)[N])
    {
        return melody.read(buffer, N) == N;
    }

} // namespace mld

enum class EventForm {
    Note, // delta, a second byte that is not 0xFF, a third byte, E further bytes
    ShortExtended, // delta, 0xFF, status below 0xF0, one data byte
    LongExtended, // delta, 0xFF, status 0xF0 or above, 16-bit length, that many bytes
};

// One event as the reader met it. `data` is the data byte of a short extended event only.
struct MldEvent {
    unsigned track; // from 1
    std::uint32_t offset; // of its delta time, from the start of the file
    EventForm form;
    std::uint8_t delta;
    std::uint8_t status; // the third byte: a note's gate time
    std::uint8_t data;
    std::uint8_t second; // the second byte: a note's voice (bits 7-6) and pitch (bits 5-0)
    // A note's first further byte (velocity in bits 7-2, octave shift in bits 1-0), for a
    // visitor that reads note extensions, when E is 1 or more and the byte is in the file;
    // 0 otherwise.
    std::uint8_t extension;
};

// Why the walk stopped before its end: the melody is malformed.
enum class StructureFault {
    None,
    ShortHeader, // fewer than 13 bytes
    NotMelody, // no "melo" tag
    HeaderPastEnd, // the header length reaches past the end of the file
    ShortSubChunk, // an info sub-chunk's 6 bytes cut short
    NoteLength, // a "note" sub-chunk whose length is not 2
    ShortNoteData, // a "note" sub-chunk's value cut short
    ShortTrackHeader, // a track chunk's 8 bytes cut short
    NotTrack, // no "trac" tag where a track chunk begins
    TrackPastEnd, // the track's length reaches past the end of the file
    ShortEvent, // an event cut short by the end of the file
};

// Where the walk ended: after its last track, or at the piece it could not read.
struct WalkEnd {
    StructureFault fault = StructureFault::None;
    unsigned track = 0; // 0: the header and its sub-chunks
    std::uint64_t offset = 0; // where the piece that failed begins

    bool complete() const { return fault == StructureFault::None; }
};

// The steps a user of the reader can take part in, in the order the walk meets them; each
// does nothing here. A visitor derives from this and hides the steps it wants: the reader
// calls them on the visitor's own type, so no step costs a call.
struct MldVisitor {
    // Whether a note's first further byte is read into MldEvent::extension; a visitor that
    // needs it says so, and the others' walk does not read it.
    static constexpr bool readsNoteExtension = false;
    // Whether the walk goes on into the track chunks; a visitor of the header alone says no,
    // and its walk ends after the info sub-chunks.
    static constexpr bool readsTracks = true;

    void headerStart() { } // before the 13 header bytes are read
    void headerRead(std::uint8_t /*trackCount*/) { } // the "melo" tag matched
    void subChunksStart() { } // the header length fits in the file
    void subChunk(const std::uint8_t * /*tag*/, std::uint16_t /*length*/) { } // 4 tag bytes
    void noteExtension(std::uint16_t /*value*/) { } // a valid "note" sub-chunk
    // The data of a sub-chunk other than "note", after subChunk: its bytes as far as the
    // header holds them (`size` may be less than its length; `data` is null when 0).
    void subChunkData(
        const std::uint8_t * /*tag*/, const std::uint8_t * /*data*/, std::size_t /*size*/)
    {
    }
    void trackStart(unsigned /*track*/) { } // before its 8 chunk bytes are read
    // The track's events begin at `eventsStart` and are read while the position is below
    // `runningEnd`, the end of the track's chunk as the walk counts it.
    void trackEvents(
        unsigned /*track*/, std::uint64_t /*eventsStart*/, std::uint32_t /*runningEnd*/)
    {
    }
    // An event, with the stream's position just after the bytes the reader read of it (for a
    // short extended event: just after the event; for a note: after its first three bytes,
    // whether or not its first further byte was looked at). The visitor may rewrite bytes it
    // has passed, but must leave the position where it found it.
    void event(const MldEvent & /*event*/) { }
};

// Two visitors in one walk, for a user that needs what two walks would see: each step goes to
// the first, then to the second.
template <typename First, typename Second> class VisitorPair : public MldVisitor {
public:
    static constexpr bool readsNoteExtension
        = First::readsNoteExtension || Second::readsNoteExtension;
    static constexpr bool readsTracks = First::readsTracks || Second::readsTracks;

    VisitorPair(First &first, Second &second)
        : m_first(first)
        , m_second(second)
    {
    }

    void headerStart()
    {
        m_first.headerStart();
        m_second.headerStart();
    }
    void headerRead(std::uint8_t trackCount)
    {
        m_first.headerRead(trackCount);
        m_second.headerRead(trackCount);
    }
    void subChunksStart()
    {
        m_first.subChunksStart();
        m_second.subChunksStart();
    }
    void subChunk(const std::uint8_t *tag, std::uint16_t length)
    {
        m_first.subChunk(tag, length);
        m_second.subChunk(tag, length);
    }
    void noteExtension(std::uint16_t value)
    {
        m_first.noteExtension(value);
        m_second.noteExtension(value);
    }
    void subChunkData(const std::uint8_t *tag, const std::uint8_t *data, std::size_t size)
    {
        m_first.subChunkData(tag, data, size);
        m_second.subChunkData(tag, data, size);
    }
    void trackStart(unsigned track)
    {
        m_first.trackStart(track);
        m_second.trackStart(track);
    }
    void trackEvents(unsigned track, std::uint64_t eventsStart, std::uint32_t runningEnd)
    {
        m_first.trackEvents(track, eventsStart, runningEnd);
        m_second.trackEvents(track, eventsStart, runningEnd);
    }
    void event(const MldEvent &event)
    {
        m_first.event(event);
        m_second.event(event);
    }

private:
    First &m_first;
    Second &m_second;
};

// Reads the event at the stream's position, in `track` of a melody whose note extension is
// `noteExtension`, and hands it to the visitor. False when the end of the file cuts the event
// short (a structure error); a note's further bytes are skipped, not checked. A walk of one
// track reads its events with this while the position is below the track's running end.
template <typename Visitor>
bool readEvent(MemoryStream &melody, unsigned track, std::uint16_t noteExtension, Visitor &visitor)
{
    using namespace mld;
    // Below the track's running end, which is 32-bit: the offset fits.
    const auto offset = static_cast<std::uint32_t>(melody.position());
    std::uint8_t head[eventHeadSize];
    if (!readAll(melody, head))
        return false;
    if (head[1] != extendedEvent) {
        MldEvent event { track, offset, EventForm::Note, head[0], head[2], 0, head[1], 0 };
        if constexpr (Visitor::readsNoteExtension) {
            // Looked at where it lies rather than read, so that the walk moves on once, as for
            // a visitor that does not need it.
            if (noteExtension > 0 && melody.position() < melody.size())
                event.extension = melody.data()[melody.position()];
        }
        visitor.event(event);
        melody.seekBy(noteExtension);
        return true;
    }
    if (head[2] >= firstLongStatus) {
        std::uint8_t length[longLengthSize];
        if (!readAll(melody, length))
            return false;
        visitor.event(
            MldEvent { track, offset, EventForm::LongExtended, head[0], head[2], 0, head[1], 0 });
        melody.seekBy(bigEndianWord(length));
        return true;
    }
    std::uint8_t data[1];
    if (!readAll(melody, data))
        return false;
    visitor.event(MldEvent {
        track, offset, EventForm::ShortExtended, head[0], head[2], data[0], head[1], 0 });
    return true;
}

// The event whose bytes begin at `head`, read as readEvent reads it: its form and fields (all
// but its track and offset), and its size as its lengths say. The caller has checked that its
// head is in the file, and the byte after it, or the two after it when it is a long extended
// event; `extensionThere`: a note's first further byte is in the file too.
inline std::uint64_t eventAt(
    const std::uint8_t *head, std::uint16_t noteExtension, bool extensionThere, MldEvent &event)
{
    using namespace mld;
    event.delta = head[0];
    event.second = head[1];
    event.status = head[2];
    event.data = 0;
    event.extension = 0;
    if (head[1] != extendedEvent) {
        event.form = EventForm::Note;
        // A note's further bytes are skipped unchecked: the first may lie past the end.
        if (noteExtension > 0 && extensionThere)
            event.extension = head[eventHeadSize];
        return eventHeadSize + noteExtension;
    }
    if (head[2] >= firstLongStatus) {
        event.form = EventForm::LongExtended;
        return eventHeadSize + longLengthSize + bigEndianWord(head + eventHeadSize);
    }
    event.form = EventForm::ShortExtended;
    event.data = head[eventHeadSize];
    return eventHeadSize + 1;
}

// The most bytes at an event's start that eventAt reads: its head, then a long extended event's
// length.
constexpr std::uint64_t mostEventAtBytes = mld::eventHeadSize + mld::longLengthSize;

// readEvent on the melody's bytes in memory, for a second pass over events that a walk has
// read: the event at `position`, its offset, form and fields as readEvent gives them (all but
// its track), and `position` moved past it, as far as its lengths say. False, as there, when
// the end of the file cuts the event short.
inline bool readEventAt(const std::uint8_t *bytes, std::uint64_t size, std::uint16_t noteExtension,
    std::uint64_t &position, MldEvent &event)
{
    using namespace mld;
    if (position >= size || size - position < eventHeadSize)
        return false;
    const std::uint8_t *head = bytes + position;
    const std::uint64_t left = size - position - eventHeadSize;
    if (head[1] == extendedEvent && left < (head[2] >= firstLongStatus ? longLengthSize : 1))
        return false;
    event.offset = static_cast<std::uint32_t>(position);
    position += eventAt(head, noteExtension, left > 0, event);
    return true;
}

// Walks `melody` from its start to the end of its last track (of its header, for a visitor that
// reads no tracks), or to the first structure fault. Offsets are 32-bit and wrap, so that a huge
// track length can lead back into the file; the walk does not check that events end inside their
// track: a 3-byte read may reach into the next chunk and a skip may run past the chunk's end, and
// the position is put back on the chunk boundary after every track.
template <typename Visitor> WalkEnd readMelody(MemoryStream &melody, Visitor &visitor)
{
    using namespace mld;
    const auto stop = [](StructureFault fault, unsigned track, std::uint64_t offset) {
        return WalkEnd { fault, track, offset };
    };
    std::uint16_t noteExtension = 0;

    visitor.headerStart();
    std::uint8_t header[headerSize];
    if (!readAll(melody, header))
        return stop(StructureFault::ShortHeader, 0, 0);
    if (!tagIs(header, melodyTag))
        return stop(StructureFault::NotMelody, 0, 0);
    const std::uint8_t trackCount = header[trackCountOffset];
    visitor.headerRead(trackCount);

    std::uint32_t runningEnd = bigEndianWord(header + headerLengthOffset) + headerLengthBase;
    if (runningEnd > melody.size())
        return stop(StructureFault::HeaderPastEnd, 0, 0);
    visitor.subChunksStart();

    while (melody.position() < runningEnd) {
        const std::uint64_t start = melody.position();
        std::uint8_t subChunk[subChunkHeaderSize];
        if (!readAll(melody, subChunk))
            return stop(StructureFault::ShortSubChunk, 0, start);
        const std::uint16_t length = bigEndianWord(subChunk + tagSize);
        visitor.subChunk(subChunk, length);
        if (tagIs(subChunk, noteTag)) {
            if (length != noteDataLength)
                return stop(StructureFault::NoteLength, 0, start);
            std::uint8_t value[noteDataLength];
            if (!readAll(melody, value))
                return stop(StructureFault::ShortNoteData, 0, start);
            noteExtension = bigEndianWord(value);
            visitor.noteExtension(noteExtension);
        } else {
            // A length that runs past the header's end reaches into the tracks, which are no
            // part of the sub-chunk: its data stops at the header's end.
            const std::uint64_t at = melody.position();
            const std::uint64_t held
                = at < runningEnd ? std::min<std::uint64_t>(length, runningEnd - at) : 0;
            visitor.subChunkData(
                subChunk, held > 0 ? melody.data() + at : nullptr, static_cast<std::size_t>(held));
            melody.seekBy(length);
        }
    }
    melody.seek(runningEnd);
    if constexpr (!Visitor::readsTracks)
        return WalkEnd {};

    for (unsigned track = 1; track <= trackCount; ++track) {
        visitor.trackStart(track);
        const std::uint32_t trackStart = runningEnd;
        std::uint8_t trackHeader[trackHeaderSize];
        if (!readAll(melody, trackHeader))
            return stop(StructureFault::ShortTrackHeader, track, trackStart);
        if (!tagIs(trackHeader, trackTag))
            return stop(StructureFault::NotTrack, track, trackStart);
        runningEnd
            += bigEndianLong(trackHeader + tagSize) + static_cast<std::uint32_t>(trackHeaderSize);
        if (runningEnd > melody.size())
            return stop(StructureFault::TrackPastEnd, track, trackStart);

        visitor.trackEvents(track, melody.position(), runningEnd);
        while (melody.position() < runningEnd) {
            const std::uint64_t offset = melody.position();
            if (!readEvent(melody, track, noteExtension, visitor))
                return stop(StructureFault::ShortEvent, track, offset);
        }
        melody.seek(runningEnd); // back on the chunk boundary, wherever the events stopped
    }
    return WalkEnd {};
}

} // namespace tolvane
