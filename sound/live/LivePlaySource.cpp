/*
 * Turns the segments of a live play into one stream of timed MIDI messages. The constructor lays
 * the segments end to end on the clock, and next() then works through them in order, scaling
 * channel volumes by the play's gain. Messages that come in groups, the silence between segments
 * and the steps of a fade, wait in a queue that next() empties before it reads another event,
 * which keeps the stream in time order.
 */
#include "LivePlaySource.h"

#include <algorithm>
#include <cmath>

namespace tolvane::sound {

LivePlaySource::LivePlaySource(LivePlay &play)
    : m_play(play)
{
    double clock = 0.0;
    for (const LiveSegment &segment : play.segments()) {
        clock += segment.silenceBefore;
        // With a segment from 0 to 10 and then, after 2 seconds of silence, one from 30 to 35, the
        // clock spans are 0 to 10 and 12 to 17.
        Placed placed { clock, std::nullopt };
        if (segment.end) {
            clock += *segment.end - segment.start;
            placed.clockEnd = clock;
        }
        m_placed.push_back(placed);
    }
    m_end = clock;
}

double LivePlaySource::playSecondsAt(double seconds) const
{
    const std::vector<LiveSegment> &segments = m_play.segments();
    // Searched from the back, so a time in the silence between two segments belongs to the earlier
    // one and is held at its end: with the spans 0 to 10 and 12 to 17, 11 gives 10, and 13 gives
    // 31 if the second starts at 30.
    for (std::size_t i = m_placed.size(); i-- > 0;) {
        if (seconds >= m_placed[i].clockStart || i == 0) {
            const double into = std::max(0.0, seconds - m_placed[i].clockStart);
            const double at = segments[i].start + into;
            return segments[i].end ? std::min(at, *segments[i].end) : at;
        }
    }
    return 0.0;
}

double LivePlaySource::level(double clockSeconds) const
{
    return m_play.gainAt(playSecondsAt(clockSeconds));
}

void LivePlaySource::queue(
    double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    m_queued.push_back({ seconds, shortMessage(status, data1, data2) });
}

void LivePlaySource::queueSilence(double seconds)
{
    struct Queue final : LiveOutput {
        LivePlaySource *source;
        double seconds;
        void send(std::uint32_t message) override
        {
            source->m_queued.push_back({ seconds, message });
        }
    } into;
    into.source = this;
    into.seconds = seconds;
    silence(into);
}

bool LivePlaySource::openSegment()
{
    if (m_segment >= m_placed.size())
        return false;
    // The end is there to read: after a segment without one, next() moves m_segment past the last.
    if (m_segment > 0) // the last segment's notes and settings end where it does
        queueSilence(*m_placed[m_segment - 1].clockEnd);
    m_events = std::make_unique<LiveEvents>(m_play, m_segment);
    // A channel gets no fade steps until this segment has set its volume.
    m_volumes = {};
    m_held.reset();
    const std::optional<double> fadeStart = m_play.segments()[m_segment].fadeStart;
    m_nextFadeStep = fadeStart
        ? m_placed[m_segment].clockStart + (*fadeStart - m_play.segments()[m_segment].start)
        : HUGE_VAL;
    return true;
}

void LivePlaySource::queueFadeSteps(double untilSeconds)
{
    // Every step up to the next event, and none past the segment's end.
    const std::optional<double> end = m_placed[m_segment].clockEnd;
    while (m_nextFadeStep <= untilSeconds && (!end || m_nextFadeStep < *end)) {
        // Each step scales the volume the play asked for, not the last one sent, so gains don't
        // compound: 100 at gains 0.5 and 0.25 gives 50, then 25.
        const double gain = level(m_nextFadeStep);
        for (unsigned channel = 0; channel < midi::channels; ++channel) {
            if (m_volumes[channel])
                queue(m_nextFadeStep, static_cast<std::uint8_t>(midi::controlChange | channel),
                    midi::channelVolume,
                    static_cast<std::uint8_t>(std::lround(*m_volumes[channel] * gain)));
        }
        m_nextFadeStep += fadeStepSeconds;
    }
}

bool LivePlaySource::next(LiveMessage &message)
{
    for (;;) {
        if (!m_queued.empty()) {
            message = m_queued.front();
            m_queued.pop_front();
            return true;
        }
        if (!m_events) {
            if (!openSegment())
                return false;
        }
        if (!m_held) {
            SoundEvent event;
            bool found = false;
            while (m_events->next(event)) {
                if (event.kind == SoundEventKind::Channel) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                // The segment's end: the fade's steps up to it, then the next segment.
                const std::optional<double> end = m_placed[m_segment].clockEnd;
                queueFadeSteps(end ? *end : HUGE_VAL);
                m_events.reset();
                ++m_segment;
                if (!end)
                    m_segment = m_placed.size(); // nothing plays after a segment without end
                continue;
            }
            // Held while the fade steps due up to its time go out first; later passes of the loop
            // find it here instead of reading another event.
            m_held = event;
        }
        const double at = m_placed[m_segment].clockStart + m_held->seconds;
        queueFadeSteps(at);
        if (!m_queued.empty())
            continue;
        const SoundEvent event = *m_held;
        m_held.reset();
        const unsigned channel = event.status & 0x0Fu;
        std::uint8_t data2 = midi::dataBytes(event.status) == 2 ? event.data2 : std::uint8_t { 0 };
        if ((event.status & 0xF0) == midi::controlChange && event.data1 == midi::channelVolume) {
            // Kept unscaled, for the fade steps to work from.
            m_volumes[channel] = data2;
            data2 = static_cast<std::uint8_t>(std::lround(data2 * level(at)));
        }
        message = { at, shortMessage(event.status, event.data1, data2) };
        return true;
    }
}

} // namespace tolvane::sound
