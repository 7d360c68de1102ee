#include "LoopReportTime.h"

#include "LoopNumbering.h"
#include "MldFormat.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {

namespace {

    constexpr unsigned steeringTrack = 1; // only the first track's loop points send playback back
    constexpr double secondsPerMinute = 60.0;
    // Loop points met in a play before its figure is given up, a start or an end each time the
    // play passes it: nested loops multiply, 16 passes a level and 4 identifiers deep are 65,536
    // passes of the innermost body.
    constexpr std::uint64_t mostSteps = std::uint64_t { 1 } << 26;

    std::string statusText(std::uint8_t status)
    {
        char text[8];
        std::snprintf(text, sizeof text, "FF %02X", static_cast<unsigned>(status));
        return text;
    }

} // namespace

std::optional<unsigned> timebaseOf(std::uint8_t status)
{
    using namespace mld;
    const unsigned shift = status & timebaseShiftMask;
    if (shift == timebaseShiftMask)
        return std::nullopt;
    return ((status & secondSeries) ? secondSeriesBase : firstSeriesBase) << shift;
}

MelodyClock::MelodyClock(std::vector<TempoEvent> events)
{
    // Players step all tracks together, tick by tick and track by track: at one tick the
    // highest track's event is the last to be read, and it rules.
    std::stable_sort(events.begin(), events.end(),
        [](const TempoEvent &a, const TempoEvent &b) { return a.tick < b.tick; });
    for (const TempoEvent &event : events) {
        if (!m_spans.empty() && m_spans.back().event.tick == event.tick)
            m_spans.pop_back();
        const std::optional<unsigned> timebase = timebaseOf(event.status);
        std::optional<double> tickSeconds;
        if (timebase && event.tempo != 0)
            tickSeconds = secondsPerMinute / (static_cast<double>(*timebase) * event.tempo);
        m_spans.push_back(Span { event, tickSeconds, 0.0 });
    }
    // Before the first tempo event players assume a tempo of their own: no time is known
    // after tick 0 unless the first event is on it.
    if (m_spans.empty() || m_spans.front().event.tick != 0) {
        m_knownUntil = 0;
        return;
    }
    double seconds = 0.0;
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        Span &span = m_spans[i];
        span.startSeconds = seconds;
        if (!span.tickSeconds) {
            m_knownUntil = span.event.tick;
            return;
        }
        if (i + 1 < m_spans.size()) {
            const std::uint64_t ticks = m_spans[i + 1].event.tick - span.event.tick;
            seconds += static_cast<double>(ticks) * *span.tickSeconds;
        }
    }
}

std::optional<double> MelodyClock::secondsAt(std::uint64_t tick) const
{
    if (m_knownUntil && tick > *m_knownUntil)
        return std::nullopt;
    if (tick == 0)
        return 0.0;
    // The last span that starts at or before the tick.
    const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), tick,
        [](std::uint64_t value, const Span &span) { return value < span.event.tick; });
    const Span &span = *(after - 1);
    if (tick == span.event.tick)
        return span.startSeconds; // an event that names no tempo rules only after its tick
    return span.startSeconds + static_cast<double>(tick - span.event.tick) * *span.tickSeconds;
}

std::string MelodyClock::unknownWhy(std::uint64_t tick) const
{
    if (m_spans.empty() || m_spans.front().event.tick != 0) {
        const std::uint64_t firstTempo = m_spans.empty() ? tick : m_spans.front().event.tick;
        return "no tempo event before tick " + std::to_string(std::min(tick, firstTempo));
    }
    for (const Span &span : m_spans) {
        if (span.tickSeconds)
            continue;
        const TempoEvent &event = span.event;
        const std::string what = timebaseOf(event.status) ? "has tempo 0" : "names no timebase";
        return "the tempo event " + statusText(event.status) + " at tick "
            + std::to_string(event.tick) + " (track " + std::to_string(event.track) + ", offset "
            + hexText(event.offset) + ") " + what + ": no time after it is known";
    }
    return "";
}

namespace {

    std::optional<double> difference(std::optional<double> to, std::optional<double> from)
    {
        if (!to || !from)
            return std::nullopt;
        return *to - *from;
    }

    // A loop point that steers the play: in track 1, before its end-of-track event, in a loop
    // whose start and end both are.
    struct Step {
        std::size_t row;
        std::size_t loop; // index into LoopReport::loops
        bool isStart;
    };

    std::vector<Step> steeringSteps(const LoopReport &report)
    {
        const auto steers = [&](std::size_t row) {
            return report.rows[row].track == steeringTrack && !report.rows[row].afterTrackEnd;
        };
        std::vector<Step> steps;
        for (std::size_t i = 0; i < report.loops.size(); ++i) {
            const LoopSpan &loop = report.loops[i];
            if (steers(loop.startRow) && steers(loop.endRow)) {
                steps.push_back(Step { loop.startRow, i, true });
                steps.push_back(Step { loop.endRow, i, false });
            }
        }
        std::sort(
            steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.row < b.row; });
        return steps;
    }

    // Plays the first track's loop points as the players that honour them do: an end sends
    // playback (every track) back to its start field times, field 0 for ever; a start and an end
    // on one tick end the play there; a loop's count starts afresh each time its start is passed.
    void play(const LoopReport &report, const MelodyClock &clock, MelodyTiming &timing)
    {
        const std::vector<Step> steps = steeringSteps(report);
        std::vector<std::size_t> startStep(report.loops.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].isStart)
                startStep[steps[i].loop] = i;
        }
        std::vector<unsigned> jumps(report.loops.size(), 0);
        double bodies = 0.0; // the bodies played again
        bool bodiesKnown = true;
        std::uint64_t taken = 0;
        for (std::size_t i = 0; i < steps.size();) {
            if (++taken > mostSteps) {
                timing.unknownWhy = "the play meets loop points more than "
                    + std::to_string(mostSteps) + " times: the play time is not counted";
                return;
            }
            const Step &step = steps[i];
            if (step.isStart) {
                jumps[step.loop] = 0;
                ++i;
                continue;
            }
            const LoopSpan &loop = report.loops[step.loop];
            const LoopRow &start = report.rows[loop.startRow];
            const LoopRow &end = report.rows[loop.endRow];
            if (start.tick == end.tick) {
                timing.endingLoop = step.loop;
                const std::optional<double> at = clock.secondsAt(end.tick);
                if (at && bodiesKnown)
                    timing.playSeconds = *at + bodies;
                else
                    timing.unknownWhy = clock.unknownWhy(end.tick);
                return;
            }
            if (loop.countField == 0) {
                timing.foreverLoop = step.loop;
                return;
            }
            if (jumps[step.loop] < loop.countField) {
                ++jumps[step.loop];
                if (loop.lengthSeconds)
                    bodies += *loop.lengthSeconds;
                else
                    bodiesKnown = false;
                i = startStep[step.loop] + 1; // just after the start: it is not passed again
                continue;
            }
            ++i;
        }
        if (timing.lengthSeconds && bodiesKnown)
            timing.playSeconds = *timing.lengthSeconds + bodies;
        else
            timing.unknownWhy = clock.unknownWhy(timing.lengthTick);
    }

} // namespace

void timeLoops(LoopReport &report, const MelodyClock &clock, std::uint64_t lengthTick)
{
    for (LoopRow &row : report.rows)
        row.seconds = clock.secondsAt(row.tick);
    for (LoopSpan &loop : report.loops)
        loop.lengthSeconds
            = difference(report.rows[loop.endRow].seconds, report.rows[loop.startRow].seconds);

    MelodyTiming &timing = report.timing;
    timing.lengthTick = lengthTick;
    if (!report.end.complete()) {
        // The tracks' ends and the loops after the stop are unread.
        timing.unknownWhy = "the walk stopped at a structure error";
        return;
    }
    timing.lengthSeconds = clock.secondsAt(lengthTick);
    if (!timing.lengthSeconds)
        timing.unknownWhy = clock.unknownWhy(lengthTick);
    play(report, clock, timing);
}

} // namespace tolvane
