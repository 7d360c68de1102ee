#include "LoopPairing.h"

#include "LoopNumbering.h"

#include <array>
#include <optional>

namespace tolvane {

LoopPairing pairLoops(const std::vector<LoopRow> &rows, const WalkEnd &end)
{
    LoopPairing pairing;
    std::array<std::optional<std::size_t>, lastLoopId + 1> openStart;
    for (std::size_t i = 0; i < rows.size(); ++i) {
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
    if (end.complete()) {
        for (const std::optional<std::size_t> &start : openStart) {
            if (start)
                pairing.unclosedStarts.push_back(UnclosedStart { *start, false });
        }
    }
    return pairing;
}

} // namespace tolvane
