#pragma once

// tolvane-cli --list: a melody's loop report, as a table for a person or as one line of JSON
// for a script. Text is ASCII (numbers and fixed words); only the JSON carries the file name.

#include "LoopReport.h"

#include <string>

namespace tolvane::cli {

// An aligned table with a header line, one row per marker and loop point, then the line where
// a structure error stopped the walk, then one "warning: " line per warning; every line ends
// in "\n".
std::string loopListText(const LoopReport &report);

// One JSON object, without a line break. `fileName` must be UTF-8; should it not be, each
// broken sequence becomes U+FFFD rather than the encoder raising.
std::string loopListJson(const std::string &fileName, const LoopReport &report);

// The line that ends the rows after a structure error, e.g. "structure error in track 2 at
// offset 0x41: ...", without a line break.
std::string structureErrorLine(const WalkEnd &end);

} // namespace tolvane::cli
