#include "LivePlay.h"

#include "PlayLength.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvane::sound {

namespace {

    // A loop whose body lies inside `outer`'s: its points lie between the outer one's.
    bool nestedIn(const LoopReport &report, std::size_t inner, std::size_t outer)
    {
        const LoopSpan &in = report.loops[inner];
        const LoopSpan &out = report.loops[outer];
        return in.startRow > out.startRow && in.endRow < out.endRow;
    }

} // namespace

std::string liveTimeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Whole tenths, rounded down, as a clock shows the time passed; a small margin keeps a time
    // that is a whole tenth in the clock's sums (0.3 as 0.29999...) on it.
    const double tenths = std::floor(seconds * 10 + 1e-6);
    char text[48];
    if (tenths < 9e15) {
        const auto whole = static_cast<long long>(tenths);
        std::snprintf(
            text, sizeof text, "%lld:%02lld.%lld", whole / 600, whole / 10 % 60, whole % 10);
    } else {
        std::snprintf(
            text, sizeof text, "%.0f:%04.1f", std::floor(seconds / 60), std::fmod(seconds, 60));
    }
    return text;
}

std::string liveStatusText(const LiveStatus &status)
{
    std::string text = liveTimeText(status.seconds);
    if (status.length)
        text += " / " + liveTimeText(*status.length);
    if (status.fading)
        return text + "  fading out";
    if (status.loop) {
        text += "  loop " + std::to_string(*status.loop) + " pass " + std::to_string(status.pass);
        if (status.passes)
            text += " of " + std::to_string(*status.passes);
    }
    return text;
}

LivePlay::LivePlay(TimedMelody &melody, const LiveRequest &request)
    : m_melody(melody)
    , m_passes(request.passes)
{
    m_foreverLoop = melody.report().timing.foreverLoop;
    survey();
    if (m_problem.empty())
        plan(request);
}

// The play once through (a loop for ever once): where it ends, where it jumps back, and the
// passes of its loops.
void LivePlay::survey()
{
    if (!m_melody.complete()) {
        m_problem = "the walk stopped at a structure error";
        return;
    }
    PlaySequence sequence = m_melody.play(PlayOptions { 1 });
    std::vector<JumpSeen> jumps;
    SoundEvent event;
    std::optional<double> end;
    while (sequence.next(event)) {
        if (event.kind == SoundEventKind::Jump)
            jumps.push_back(JumpSeen { event.seconds, event.loop, event.inPass != 0 });
        else if (event.kind == SoundEventKind::End)
            end = event.seconds;
    }
    if (!sequence.problem().empty()) {
        m_problem = sequence.problem();
        return;
    }
    for (const JumpSeen &jump : jumps) {
        m_jumps.push_back(jump.seconds);
        if (!jump.inForever)
            ++m_introJumps;
    }
    addFinitePasses(jumps);
    if (!m_foreverLoop) {
        // The End event comes where the sound ends: the play's end, or a note's gate past it.
        m_playEnd = sequence.endSeconds();
        m_soundEnd = end;
        if (!m_playEnd || !m_soundEnd)
            m_problem = "the play cannot be timed";
        return;
    }
    m_foreverStart = sequence.foreverStartSeconds();
    m_foreverPass = sequence.foreverPassSeconds();
    if (!m_foreverStart || !m_foreverPass || *m_foreverPass <= 0) {
        m_problem = "the loop for ever cannot be timed";
        return;
    }
    // The jump from the first pass into the second; every later pass jumps as the first.
    m_jumps.push_back(*m_foreverStart + *m_foreverPass);
}

// Each finite loop's passes, from its jumps: a loop of n passes jumps n - 1 times in each run
// (an outer loop plays it again as a fresh run). A pass lasts the loop's body on the clock plus
// the bodies of the loops inside it that jump back in it, as the play's clock sums them.
void LivePlay::addFinitePasses(const std::vector<JumpSeen> &jumps)
{
    const LoopReport &report = m_melody.report();
    std::vector<unsigned> seen(report.loops.size(), 0);
    for (std::size_t i = 0; i < jumps.size(); ++i) {
        const std::size_t loop = jumps[i].loop;
        const std::optional<unsigned> passes = report.loops[loop].passes;
        if (loop == m_foreverLoop || !passes || *passes < 2)
            continue;
        const unsigned inRun = seen[loop]++ % (*passes - 1); // the jump's place in its run
        if (inRun != 0)
            continue;
        double length = report.loops[loop].lengthSeconds.value_or(0.0);
        for (std::size_t back = i; back-- > 0 && nestedIn(report, jumps[back].loop, loop);)
            length += report.loops[jumps[back].loop].lengthSeconds.value_or(0.0);
        const double first = jumps[i].seconds - length;
        m_spans.push_back(
            PassSpan { first, jumps[i].seconds, loop, 1, passes, jumps[i].inForever });
        // The run's later passes, each from a jump of the loop: as many as the play makes.
        unsigned pass = 2;
        for (std::size_t next = i; next < jumps.size() && pass <= *passes; ++next) {
            if (jumps[next].loop != loop)
                continue;
            m_spans.push_back(PassSpan { jumps[next].seconds, jumps[next].seconds + length, loop,
                pass++, passes, jumps[next].inForever });
        }
    }
}

void LivePlay::plan(const LiveRequest &request)
{
    if (m_foreverLoop) {
        m_playOptions.foreverPasses
            = request.passes && request.fadeSeconds <= 0 ? request.passes : std::nullopt;
        if (request.passes) {
            m_playEnd = playLength(*m_foreverStart, *request.passes, *m_foreverPass);
            m_length = *m_playEnd + request.fadeSeconds;
            if (request.fadeSeconds > 0)
                m_fadeStart = m_playEnd;
        }
    } else {
        m_length = std::max(*m_soundEnd, *m_playEnd) + request.tailSeconds;
    }
    const auto segment = [this](double silence, double start, std::optional<double> end) {
        if (m_length)
            end = end ? std::min(*end, *m_length) : m_length;
        const bool fades = m_fadeStart && (!end || *end > *m_fadeStart);
        m_segments.push_back(
            LiveSegment { silence, start, end, fades ? m_fadeStart : std::nullopt });
    };
    const auto around = [&](double silence, double jump) {
        segment(silence, std::max(0.0, jump - request.beforeSeconds), jump + request.afterSeconds);
    };
    if (request.allSeams) {
        for (std::size_t i = 0; i < m_jumps.size(); ++i) {
            if (m_length && m_jumps[i] >= *m_length)
                break;
            around(i == 0 ? 0.0 : request.gapSeconds, m_jumps[i]);
        }
        if (m_segments.empty())
            m_problem = "the play never jumps back";
    } else if (request.seam) {
        if (const std::optional<double> jump = jumpAt(*request.seam)) {
            around(0.0, *jump);
        } else {
            unsigned count = 0;
            while (jumpAt(count + 1))
                ++count;
            m_problem = count == 0 ? std::string("the play never jumps back")
                                   : "the play jumps back " + std::to_string(count)
                    + (count == 1 ? " time" : " times") + ", not " + std::to_string(*request.seam);
        }
    } else if (m_length && request.fromSeconds >= *m_length) {
        m_problem = "the play starts at " + liveTimeText(request.fromSeconds) + ", past its end at "
            + liveTimeText(*m_length);
    } else {
        segment(0.0, request.fromSeconds, std::nullopt);
    }
}

// The time of the play's `jump`-th jump back: a loop for ever's passes all jump as its first.
std::optional<double> LivePlay::jumpAt(unsigned jump) const
{
    if (jump == 0)
        return std::nullopt;
    std::optional<double> seconds;
    if (jump <= m_jumps.size()) {
        seconds = m_jumps[jump - 1];
    } else if (m_foreverLoop) {
        const std::size_t perPass = m_jumps.size() - m_introJumps;
        const std::size_t later = jump - 1 - m_introJumps;
        seconds = m_jumps[m_introJumps + later % perPass]
            + static_cast<double>(later / perPass) * *m_foreverPass;
    }
    if (seconds && m_length && *seconds >= *m_length)
        return std::nullopt;
    return seconds;
}

// Of the passes of finite loops that hold `seconds`, the shortest: the innermost loop's.
std::optional<LivePlay::PassSpan> LivePlay::innermost(double seconds, bool inForever) const
{
    std::optional<PassSpan> found;
    for (const PassSpan &span : m_spans) {
        if (span.inForever != inForever || seconds < span.start || seconds >= span.end)
            continue;
        if (!found || span.end - span.start < found->end - found->start)
            found = span;
    }
    return found;
}

LiveStatus LivePlay::status(double seconds) const
{
    LiveStatus status;
    status.seconds = seconds;
    status.length = m_length;
    if (m_fadeStart && seconds >= *m_fadeStart) {
        status.fading = true;
        return status;
    }
    std::optional<PassSpan> span;
    if (m_foreverLoop && seconds >= *m_foreverStart) {
        const double into = seconds - *m_foreverStart;
        const double before = std::floor(into / *m_foreverPass);
        span = innermost(seconds - before * *m_foreverPass, true);
        if (!span)
            span = PassSpan { 0, 0, *m_foreverLoop, static_cast<unsigned>(before) + 1, m_passes,
                true };
    } else {
        span = innermost(seconds, false);
    }
    if (span) {
        status.loop = span->loop;
        status.pass = span->pass;
        status.passes = span->passes;
    }
    return status;
}

double LivePlay::gainAt(double seconds) const
{
    if (!m_fadeStart || !m_length || seconds <= *m_fadeStart)
        return 1.0;
    if (seconds >= *m_length)
        return 0.0;
    return (*m_length - seconds) / (*m_length - *m_fadeStart);
}

} // namespace tolvane::sound
