#pragma once

// The loop report's clock: the timebase-tempo events that the report's walk collected, from
// every track, turned into the one clock that all tracks share, and the play of a melody
// whose first track's loop points send every track back.

#include "LoopReport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// Ticks per beat of FF Cx: 6 << (x & 7) for x below 8, 15 << (x & 7) from 8; nothing for x = 7
// and x = 15, which name no timebase.
std::optional<unsigned> timebaseOf(std::uint8_t status);

// One timebase-tempo event as the walk met it.
struct TempoEvent {
    std::uint64_t tick;
    unsigned track;
    std::uint32_t offset;
    std::uint8_t status; // 0xC0 to 0xCF
    std::uint8_t tempo;
};

// Seconds at a tick, for every track alike. A tempo event rules from its tick until the next
// one; at one tick, the last in walk order (the highest track) rules. Each span between two
// tempo events is its whole ticks times one tick's length, so no rounding adds up.
class MelodyClock {
public:
    // `events` in walk order: track by track, each in file order.
    explicit MelodyClock(std::vector<TempoEvent> events);

    // Nothing when a tick before `tick` has no known tempo. Tick 0 is 0 seconds whatever the
    // tempo.
    std::optional<double> secondsAt(std::uint64_t tick) const;

    // Why secondsAt(tick) is nothing, e.g. "no tempo event before tick 48".
    std::string unknownWhy(std::uint64_t tick) const;

private:
    struct Span {
        TempoEvent event; // the event that rules from its tick
        std::optional<double> tickSeconds; // nothing: no timebase, or tempo 0
        double startSeconds;
    };
    std::vector<Span> m_spans; // one per tick, in tick order
    // Times are known up to this tick, it included; none after it.
    std::optional<std::uint64_t> m_knownUntil; // nothing: known at every tick
};

// Adds the seconds of every row, the loops with their times and passes, and the melody's
// timing to `report`, whose rows, warnings and walk end are in place. `lengthTick` is where
// the longest track ends.
void timeLoops(LoopReport &report, const MelodyClock &clock, std::uint64_t lengthTick);

} // namespace tolvane
