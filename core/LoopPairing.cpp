#include "LoopPairing.h"

#include "LoopNumbering.h"

#include <array>
#include <optional>

namespace tolvane {

LoopPairing pairLoops(const std::vector<LoopRow> &rows, const WalkEnd &end)
{
    LoopPairing pairing;
    // The open starts of the track being read, by identifier.
    std::array<std::optional<std::size_t>, lastLoopId + 1> openStart;
    const auto leaveOpenStarts = [&] {
        for (std::optional<std::size_t> &start : openStart) {
            if (start)
                pairing.unclosedStarts.push_back(UnclosedStart { *start, false });
            start.reset();
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The walk reads the tracks one after another: a track whose rows are over was read
        // to its end.
        if (i > 0 && rows[i].track != rows[i - 1].track)
            leaveOpenStarts();
        const std::uint8_t id = loopIdOf(rows[i].loopByte);
        const std::uint8_t kind = loopKindOf(rows[i].loopByte);
        if (kind == loopKindStart) {
            if (openStart[id])
                pairing.unclosedStarts.push_back(UnclosedStart { *openStart[id], true });
            openStart[id] = i;
        } else if (kind == loopKindEnd) {
            if (!openStart[id]) {
                pairing.unmatchedEnds.push_back(i);
                continue;
            }
            const std::uint8_t field = countFieldOf(rows[i].loopByte);
            pairing.loops.push_back(LoopSpan { *openStart[id], i, std::nullopt, field,
                field == 0 ? std::nullopt : std::optional<unsigned>(field + 1u) });
            openStart[id].reset();
        }
    }
    // The last track's rows end where the walk did: at a structure error in that track, the
    // rest of it is unread.
    if (end.complete() || (!rows.empty() && rows.back().track != end.track))
        leaveOpenStarts();
    return pairing;
}

} // namespace tolvane
