#pragma once

// The play as a Standard MIDI File: format 0, one track, every channel in it. Times come from
// the sequence's seconds: each event's tick is its own time rounded once through the file's
// tempo map (30,720 ticks a beat), never a sum of rounded deltas, so the file's times stay
// within half a tick (at most 0.98 ms, at tempo 1) of the play's, however long it plays.
// The tempo events carry the melody's tempo, so that a sequencer shows its beats. The melody's
// title and copyright go along as the track's name and copyright notice.

#include "ByteChunks.h"
#include "PlaySequence.h"

#include <optional>
#include <string>

namespace tolvane::sound {

namespace smf {

    constexpr std::uint16_t ticksPerBeat = 30720; // each MLD timebase divides it
    constexpr char loopStartMarker[] = "loopStart";
    constexpr char loopEndMarker[] = "loopEnd";

} // namespace smf

struct MidiFileOptions {
    // A loop that plays for ever is marked for players that loop: controller 111 and the
    // marker "loopStart" at its first pass's start, the marker "loopEnd" at its end. Off, its
    // passes are written as they come, unmarked.
    bool markLoop = true;
    // A track's length field has 32 bits: a longer play is not written.
    std::uint64_t mostTrackBytes = 0xFFFFFFFF;
    // The melody's "copy" and "titl" sub-chunks' bytes as stored (MelodyInfo): the copyright
    // notice (meta 0x02) and the sequence name (meta 0x03) at tick 0, first in the track, in
    // Shift-JIS as Japanese MIDI files carry them; nothing: no such event.
    std::optional<std::string> copyright = std::nullopt;
    std::optional<std::string> title = std::nullopt;
};

// What was written: the play's end, and where a marked loop for ever begins and ends.
struct WrittenPlay {
    // Up to the End event; else the sequence stopped at a problem, or the track grew past
    // MidiFileOptions::mostTrackBytes (`tooLarge`).
    bool complete = false;
    bool tooLarge = false;
    double endSeconds = 0.0;
    std::optional<double> loopStartSeconds;
    std::optional<double> loopEndSeconds;
};

// Where the file's bytes go as they are made: one after the other, and at the end the track's
// length field over the bytes held for it. A file of any length is so streamed to its save,
// never held whole.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    virtual void append(const std::uint8_t *data, std::size_t size) = 0;
    virtual void overwrite(std::uint64_t offset, const std::uint8_t *data, std::size_t size) = 0;
};

// Writes the whole play into `out`, up to its End event. When the sequence stops at a
// problem (PlaySequence::problem) or the track is too large, nothing in `out` is usable.
WrittenPlay writeMidiFile(PlaySequence &sequence, MidiOutput &out, MidiFileOptions options = {});
// The same into memory.
WrittenPlay writeMidiFile(PlaySequence &sequence, ByteChunks &out, MidiFileOptions options = {});

} // namespace tolvane::sound
