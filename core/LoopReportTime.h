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

// A track's tick as players count it: each event's delta time, plus 256 times the value of an
// FF DC event just before it in the track.
struct TrackTicks {
    std::uint64_t tick = 0; // of the event last passed
    std::uint32_t highDelta = 0; // what an FF DC left for the next event

    void pass(std::uint8_t delta, bool isHighDelta, std::uint8_t data)
    {
        // The high byte an FF DC left for this event; 0 almost always, so no branch.
        tick += delta + highDelta;
        highDelta = isHighDelta ? static_cast<std::uint32_t>(data) << 8 : 0;
    }
};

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

    // The stretch of ticks that one tempo rules, for a user that asks the time of many ticks
    // in turn: secondsAt(tick) is seconds(tick) for every tick from `from` up to `until`, that
    // excluded. Only for a tick whose time is known.
    struct Stretch {
        std::uint64_t from;
        std::uint64_t until; // the next tempo event's tick, or the largest tick
        double startSeconds;
        double tickSeconds;
        double seconds(std::uint64_t tick) const
        {
            return tick == from ? startSeconds
                                : startSeconds + static_cast<double>(tick - from) * tickSeconds;
        }
    };
    Stretch stretchAt(std::uint64_t tick) const;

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

// The play as the players that honour loop points play it, stepped loop point by loop point:
// only track 1's loop points steer (before its end-of-track event, in a loop whose start and
// end both are), and a jump back moves every track; an end with count field N >= 1 sends the
// play back to just after its start N times, field 0 for ever; a start and an end on one tick
// end the play there; a loop's count starts afresh each time its start is passed, so nested
// loops multiply. The report's play time and the sound of the play both follow these steps.
enum class PlayStepKind {
    Start, // a loop's start is passed
    Jump, // a loop's end sends the play back to just after its start
    Pass, // a loop's end is passed: its passes are played
    Forever, // a loop's end of count field 0: the play goes back for ever
    EndingLoop, // a loop of no length: the play ends at it
    End, // no loop point is left: the play runs on to the melody's end
    TooManySteps, // the play met more than PlayStepper::mostSteps loop points: given up
};

struct PlayStep {
    PlayStepKind kind;
    std::size_t loop = 0; // index into LoopReport::loops, for the steps at a loop point
    std::size_t row = 0; // the loop point's row, index into LoopReport::rows
};

class PlayStepper {
public:
    // Loop points met in a play before its figure is given up, a start or an end each time the
    // play passes it: nested loops multiply, 16 passes a level and 4 identifiers deep are
    // 65,536 passes of the innermost body.
    static constexpr std::uint64_t mostSteps = std::uint64_t { 1 } << 26;

    // `report` must outlive the stepper.
    explicit PlayStepper(const LoopReport &report);

    // The next step of the play. After End, EndingLoop or TooManySteps there is none: the
    // same step again. After Forever, repeatForever() plays the body once more; without it the
    // same Forever again.
    PlayStep next();
    // After a Forever step: back to just after that loop's start, as a jump.
    void repeatForever();

    // The bodies played again so far, one for each jump back (the last step's included): a
    // time in the play is its time in the melody plus these. Not known when a loop's body is
    // not.
    double bodies() const { return m_bodies; }
    bool bodiesKnown() const { return m_bodiesKnown; }

private:
    struct Step {
        std::size_t row;
        std::size_t loop; // index into LoopReport::loops
        bool isStart;
    };
    void jumpBack(std::size_t loop);

    const LoopReport &m_report;
    std::vector<Step> m_steps; // the steering loop points, in file order
    std::vector<std::size_t> m_startStep; // each loop's start, index into m_steps
    std::vector<unsigned> m_jumps; // jumps back of each loop since its start was passed
    std::size_t m_next = 0;
    std::uint64_t m_taken = 0;
    std::optional<PlayStep> m_final; // End, EndingLoop or TooManySteps, once met
    double m_bodies = 0.0;
    bool m_bodiesKnown = true;
};

// Adds the seconds of every row, the loops with their times and passes, and the melody's
// timing to `report`, whose rows, warnings and walk end are in place. `lengthTick` is where
// the longest track ends.
void timeLoops(LoopReport &report, const MelodyClock &clock, std::uint64_t lengthTick);

// A loop report and the clock its times come from, for a user that plays the melody.
struct TimedReport {
    LoopReport report;
    MelodyClock clock;
};

// As reportLoops, with the clock.
TimedReport reportLoopsTimed(MemoryStream &melody, const LoopCountTable &loopCounts);

} // namespace tolvane
