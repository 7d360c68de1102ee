#pragma once

// A melody's play saved as a MIDI file: the melody and its loop-count file read as a run reads
// them, played as its loop points say, and the file saved all or nothing (a fresh file renamed
// over the name, never written through a link), the melody untouched. No run log, no copy.

#include "MldReader.h"
#include "TimedMelody.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tolvane::sound {

struct MidiExportOptions {
    // The passes of a loop that plays for ever, unrolled; nothing: one pass, marked for the
    // players that loop.
    std::optional<unsigned> passes;
    double maxSeconds = 60 * 60.0; // a longer play is not written
};

enum class MidiOutcome {
    Written,
    StructureError, // the walk stopped at `end`
    Unplayable, // `why`: a time the clock does not know, or loops past counting
    TooLong, // `playSeconds` is past the limit
    TooLarge, // its track would pass the 4 GiB that a MIDI track's length field can say
};

struct MidiExport {
    MidiOutcome outcome = MidiOutcome::Written;
    WalkEnd end;
    std::string why;
    // The play time, the loop's first pass included; the file goes on past it while a note
    // struck before it rings on to its gate's end.
    std::optional<double> playSeconds;
    std::optional<double> loopStartSeconds; // a loop for ever, marked: where it begins
    bool playsForever = false; // a loop for ever, marked or unrolled
    std::map<std::string, std::uint64_t> notCarried; // by kind
};

// Plays `melody` and, unless it is malformed, unplayable or too long, saves its MIDI file as
// `midiName`. Raises std::system_error for a file that cannot be saved (naming it),
// std::bad_alloc.
MidiExport exportMidi(
    TimedMelody &melody, const std::string &midiName, const MidiExportOptions &options);
// The same for the melody `melodyName` (a full name), read first; raises also for a file that
// cannot be read.
MidiExport exportMidi(
    const std::string &melodyName, const std::string &midiName, const MidiExportOptions &options);

} // namespace tolvane::sound
