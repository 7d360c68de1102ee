#pragma once

// tolvane-cli --list: a melody's loop report, as a table for a person or as one line of JSON
// for a script. Text is ASCII (numbers and fixed words); only the JSON carries the file name.

#include "LoopReport.h"
#include "MelodyInfo.h"
#include "SeamCheck.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::cli {

// An aligned table with a header line, one row per marker and loop point with its time, then
// the line where a structure error stopped the walk, one "loop: " line per loop, the melody's
// length and play time (when its header was read) and, when its notes sound past it, where they
// sound until (`soundsUntil`, SoundEnd.h), then one "warning: " line per warning, and one per
// finding of `seams` (one for each loop, or none: not checked); every line ends in "\n".
std::string loopListText(const LoopReport &report, const sound::LoopSeams &seams = {},
    const std::optional<double> &soundsUntil = std::nullopt);

// One JSON object, without a line break. `fileName` must be UTF-8; should it not be, each
// broken sequence becomes U+FFFD rather than the encoder raising. `notCarried` counts, by
// kind, the events that a MIDI file of the melody leaves out; each loop's "seam" is from `seams`
// (null for a loop that does not jump back, and for every loop when `seams` is empty).
// "title", "copyright" and "date" are `info`'s texts as UTF-8 (infoTextUtf8), null when absent;
// "soundsUntil" is `soundsUntil` (null when not given).
std::string loopListJson(const std::string &fileName, const LoopReport &report,
    const std::map<std::string, std::uint64_t> &notCarried, const sound::LoopSeams &seams = {},
    const MelodyInfo &info = {}, const std::optional<double> &soundsUntil = std::nullopt);

// The warning lines of `seams`' findings, without "warning: ", e.g. "track 1, offset 0x1F3:
// loop 0 (id 0): channel 3 comes back with program 24, not 9: ...".
std::vector<std::string> seamWarnings(const LoopReport &report, const sound::LoopSeams &seams);

// The object of a FILE that could not be read: {"file": ..., "error": ...}, without a line
// break. Both texts as for loopListJson's name.
std::string loopListJsonError(const std::string &fileName, const std::string &message);

// Seconds as m:ss.mmm, rounded to the millisecond: "1:02.500". Minutes go past 59; a time
// below zero keeps its sign, and one that is no number is "-".
std::string timeText(double seconds);

// The closing line: "length 0:04.000, plays 0:06.000", with ", sounds until 0:06.125" when
// `soundsUntil` is later than the play's end, or "length 0:04.000, plays for ever: the loop of id
// 0 in track 1 (end at offset 0x25) has count field 0"; a figure that cannot be known is "-", the
// first with the reason in brackets. Without a line break.
std::string timingLine(
    const LoopReport &report, const std::optional<double> &soundsUntil = std::nullopt);

// The line that ends the rows after a structure error, e.g. "structure error in track 2 at
// offset 0x41: ...", without a line break.
std::string structureErrorLine(const WalkEnd &end);

} // namespace tolvane::cli
