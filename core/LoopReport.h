#pragma once

// What a melody's loops will do: every loop marker and loop point in file order, as the same
// reader that the patcher uses meets them, and warnings where players will not loop as the
// melody means. A marker is shown as the loop point a run would write in its place, so the
// rows of a melody and of its patched copy agree. Every row also gets its time from the
// melody's start, each loop its times and passes, and the melody its length and its play time
// as the players that honour loop points play it. Nothing is written, nothing is logged.

#include "LoopCounts.h"
#include "MemoryStream.h"
#include "MldReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

enum class LoopWhat {
    Marker, // 0xFF 0xE7 with data 22 or 23: a run rewrites it
    LoopPoint, // 0xFF 0xDD and a loop byte: read back as it is
};

struct LoopRow {
    unsigned track; // from 1
    std::uint32_t offset; // of the event's delta time
    std::uint64_t tick; // the track's delta times up to and including the event's own
    LoopWhat what;
    // For a marker, the byte a run would write; for a loop point, its own.
    std::uint8_t loopByte;
    // For an end marker, the loop-count table's whole entry (the .lpd line's value minus 1),
    // of which the loop byte keeps 4 bits; 0 otherwise.
    std::uint8_t count;
    // The track's end-of-track event (0xFF 0xDF) when the row comes after one.
    std::optional<std::uint32_t> afterTrackEnd;
    // From the melody's start, on the clock all tracks share; nothing where a tick before the
    // row's has no known tempo.
    std::optional<double> seconds;
};

// A start and the end that closes it, paired as the warnings pair them: an end closes the
// latest open start of its identifier in its own track, in file order.
struct LoopSpan {
    std::size_t startRow; // index into LoopReport::rows
    std::size_t endRow;
    std::optional<double> lengthSeconds; // of its body: the end's time minus the start's
    std::uint8_t countField; // the end's
    // The body's plays: the count field + 1; nothing for field 0, which loops for ever.
    std::optional<unsigned> passes;
};

// How long the melody is and how long it plays. Every figure is nothing where it cannot be
// known; `unknownWhy` then says why, in words.
struct MelodyTiming {
    // The time of the last event of the longest track: its end-of-track event where it has
    // one, else its last event.
    std::uint64_t lengthTick = 0;
    std::optional<double> lengthSeconds;
    // The length plus, for each jump back of a loop in track 1, that loop's body; or the time
    // of a loop of no length that ends the play.
    std::optional<double> playSeconds;
    std::optional<std::size_t> foreverLoop; // index into LoopReport::loops: count field 0
    std::optional<std::size_t> endingLoop; // the loop of no length that ends the play
    std::string unknownWhy;

    bool playsForever() const { return foreverLoop.has_value(); }
};

struct LoopWarning {
    unsigned track;
    std::uint32_t offset;
    std::string message; // ASCII
};

struct LoopReport {
    std::optional<unsigned> trackCount; // nothing when the header could not be read
    std::uint16_t noteExtension = 0; // the note extension the walk used
    std::vector<LoopRow> rows; // in the order the walk met them
    WalkEnd end; // where the walk ended; rows stop there
    std::vector<LoopWarning> warnings; // in file order of the rows and events they name
    std::vector<LoopSpan> loops; // in the order of their ends
    MelodyTiming timing;
};

// Walks `melody` (from its start; its bytes stay as they are) with `loopCounts` standing for
// the melody's loop-count file.
LoopReport reportLoops(MemoryStream &melody, const LoopCountTable &loopCounts);

// The report of a melody file and its loop-count file, read as a run reads them. Raises
// what PatchFile raises before its walk: std::system_error naming the file that cannot be
// opened or read, std::bad_alloc.
LoopReport reportLoopsOfFile(const std::string &fileName);

// A number as the report's texts write offsets: "0x1D".
std::string hexText(std::uint64_t value);

// Why the walk stopped, in words, e.g. "the track's length reaches past the end of the file".
std::string structureFaultText(StructureFault fault);

} // namespace tolvane
