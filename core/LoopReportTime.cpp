#include "LoopReportTime.h"

#include "LoopNumbering.h"
#include "MldFormat.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {

namespace {

    constexpr unsigned steeringTrack = 1; // only the first track's loop points send playback back
    constexpr double secondsPerMinute = 60.0;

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

MelodyClock::Stretch MelodyClock::stretchAt(std::uint64_t tick) const
{
    constexpr std::uint64_t largestTick = ~std::uint64_t { 0 };
    if (m_spans.empty() || tick < m_spans.front().event.tick)
        return Stretch { 0, m_spans.empty() ? largestTick : m_spans.front().event.tick, 0.0, 0.0 };
    const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), tick,
        [](std::uint64_t value, const Span &span) { return value < span.event.tick; });
    const Span &span = *(after - 1);
    const std::uint64_t until = after == m_spans.end() ? largestTick : after->event.tick;
    if (tick == 0 && span.event.tick == 0 && until > 0 && !span.tickSeconds)
        return Stretch { 0, 1, 0.0, 0.0 }; // tick 0 alone is known
    return Stretch { span.event.tick, until, span.startSeconds, span.tickSeconds.value_or(0.0) };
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

    // Plays the first track's loop points step by step, as the stepper takes them and sets the play
    // time: the length plus the bodies played again, or the time of a loop of no length plus the
    // bodies played again before it.
    void play(const LoopReport &report, const MelodyClock &clock, MelodyTiming &timing)
    {
        PlayStepper stepper(report);
        for (;;) {
            const PlayStep step = stepper.next();
            switch (step.kind) {
            case PlayStepKind::Start:
            case PlayStepKind::Jump:
            case PlayStepKind::Pass:
                continue;
            case PlayStepKind::TooManySteps:
                // A length the clock cannot time is the first reason: the play would stay
                // untimed however few loop points it met.
                if (!timing.lengthSeconds) {
                    timing.unknownWhy = clock.unknownWhy(timing.lengthTick);
                    return;
                }
                timing.unknownWhy = "the play meets loop points more than "
                    + std::to_string(PlayStepper::mostSteps)
                    + " times: the play time is not counted";
                return;
            case PlayStepKind::EndingLoop: {
                timing.endingLoop = step.loop;
                const LoopRow &end = report.rows[report.loops[step.loop].endRow];
                const std::optional<double> at = clock.secondsAt(end.tick);
                if (at && stepper.bodiesKnown())
                    timing.playSeconds = *at + stepper.bodies();
                else
                    timing.unknownWhy = clock.unknownWhy(end.tick);
                return;
            }
            case PlayStepKind::Forever:
                timing.foreverLoop = step.loop;
                return;
            case PlayStepKind::End:
                if (timing.lengthSeconds && stepper.bodiesKnown())
                    timing.playSeconds = *timing.lengthSeconds + stepper.bodies();
                else
                    timing.unknownWhy = clock.unknownWhy(timing.lengthTick);
                return;
            }
        }
    }

} // namespace

PlayStepper::PlayStepper(const LoopReport &report)
    : m_report(report)
    , m_startStep(report.loops.size())
    , m_jumps(report.loops.size(), 0)
{
    // A loop point that steers the play: in track 1, before its end-of-track event, in a loop
    // whose start and end both are.
    const auto steers = [&](std::size_t row) {
        return report.rows[row].track == steeringTrack && !report.rows[row].afterTrackEnd;
    };
    for (std::size_t i = 0; i < report.loops.size(); ++i) {
        const LoopSpan &loop = report.loops[i];
        if (steers(loop.startRow) && steers(loop.endRow)) {
            m_steps.push_back(Step { loop.startRow, i, true });
            m_steps.push_back(Step { loop.endRow, i, false });
        }
    }
    std::sort(
        m_steps.begin(), m_steps.end(), [](const Step &a, const Step &b) { return a.row < b.row; });
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        if (m_steps[i].isStart)
            m_startStep[m_steps[i].loop] = i;
    }
}

PlayStep PlayStepper::next()
{
    if (m_final)
        return *m_final;
    if (m_next >= m_steps.size()) {
        m_final = PlayStep { PlayStepKind::End };
        return *m_final;
    }
    if (++m_taken > mostSteps) {
        m_final = PlayStep { PlayStepKind::TooManySteps };
        return *m_final;
    }
    const Step &step = m_steps[m_next];
    if (step.isStart) {
        m_jumps[step.loop] = 0;
        ++m_next;
        return PlayStep { PlayStepKind::Start, step.loop, step.row };
    }
    const LoopSpan &loop = m_report.loops[step.loop];
    if (m_report.rows[loop.startRow].tick == m_report.rows[loop.endRow].tick) {
        m_final = PlayStep { PlayStepKind::EndingLoop, step.loop, step.row };
        return *m_final;
    }
    if (loop.countField == 0)
        return PlayStep { PlayStepKind::Forever, step.loop, step.row };
    if (m_jumps[step.loop] < loop.countField) {
        ++m_jumps[step.loop];
        jumpBack(step.loop);
        return PlayStep { PlayStepKind::Jump, step.loop, step.row };
    }
    ++m_next;
    return PlayStep { PlayStepKind::Pass, step.loop, step.row };
}

void PlayStepper::repeatForever()
{
    if (!m_final && m_next < m_steps.size() && !m_steps[m_next].isStart
        && m_report.loops[m_steps[m_next].loop].countField == 0)
        jumpBack(m_steps[m_next].loop);
}

void PlayStepper::jumpBack(std::size_t loop)
{
    const std::optional<double> &body = m_report.loops[loop].lengthSeconds;
    if (body)
        m_bodies += *body;
    else
        m_bodiesKnown = false;
    m_next = m_startStep[loop] + 1; // just after the start: it is not passed again
}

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
