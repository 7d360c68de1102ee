#pragma once

// The loop report's warnings: where players will not loop as the melody means, or will read
// it differently from one another. Each names the track and offset of the row or event it is
// about.

#include "LoopPairing.h"
#include "LoopReport.h"
#include "LoopReportTime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

// An FF DC event: the newest player adds its value times 256 to the next event's delta.
struct HighDelta {
    unsigned track;
    std::uint32_t offset;
    std::uint8_t value;
    std::size_t rowsBefore; // the rows the walk met before it, for the warnings' order
};

// The warnings about `report`'s rows (timed by `clock`), about the starts and ends `pairing`
// left over and its loops of no length, and about every FF DC event, in file order: a row's
// own after the FF DC events met before it.
std::vector<LoopWarning> warnAboutLoops(const LoopReport &report, const LoopPairing &pairing,
    const std::vector<HighDelta> &highDeltas, const MelodyClock &clock);

} // namespace tolvane
