#pragma once

// How a melody's loop rows pair up into loops: a start and the end that closes it. The loop
// report lists the loops and times them; its warnings name the starts and ends left over.

#include "LoopReport.h"

#include <cstddef>
#include <vector>

namespace tolvane {

// A start that no end closes.
struct UnclosedStart {
    std::size_t row; // index into the rows
    // A later start of its identifier took its place before an end came; else none came
    // after it.
    bool supplanted;
};

struct LoopPairing {
    std::vector<LoopSpan> loops; // in the order of their ends; no times yet
    std::vector<UnclosedStart> unclosedStarts;
    // Ends with no open start of their identifier in their track.
    std::vector<std::size_t> unmatchedEnds;
};

// Pairs `rows`, as the walk that ended at `end` met them, by identifier in file order, each
// track on its own: an end closes the latest open start of its identifier in its own track.
// Rows whose kind is neither start nor end pair with nothing. After a structure error, a start
// in the track where the walk stopped is not unclosed for want of an end: its end may lie in
// the part that was not read.
LoopPairing pairLoops(const std::vector<LoopRow> &rows, const WalkEnd &end);

} // namespace tolvane
