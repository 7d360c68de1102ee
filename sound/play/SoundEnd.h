#pragma once

// Where a play's sound ends, for a user that does not play it (--list): the play's end, or, when
// a note still sounds there, the end of the last gate (PlaySequence::soundsUntilSeconds, which
// this equals). Mostly found by one quick read of the tracks: when the play does not jump back,
// or its stretch after its last jump back is longer than any gate, only the notes struck in its
// last gate's length of ticks can sound past its end, each key's last strike giving its end;
// otherwise, by playing.

#include "LoopReportTime.h"
#include "MemoryStream.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::sound {

// `melody` holds the bytes that `report` and `clock` were reported from, and `places` are where
// each track's events lie in that walk (track 1 first). Nothing for a play with no end, or one that
// cannot be played. A loop for ever ends its notes at its last pass's end, and a loop of no length
// stops them: such a play's sound ends at its end.
std::optional<double> soundsUntilSeconds(MemoryStream &melody, const LoopReport &report,
    const MelodyClock &clock, const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places);

} // namespace tolvane::sound
