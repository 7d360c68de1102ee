/*
 * Plays a melody through from its beginning and hands out only the part that belongs to one
 * segment. Events before the start go to a tracker that keeps each channel's latest settings;
 * those settings come out first, at time 0, followed by the remaining events with the start
 * subtracted. The constructor does all the skipping, and next() empties the pending list before it
 * reads the sequence again.
 */
#include "LiveEvents.h"

#include "LivePlay.h"

namespace tolvane::sound {

namespace {

    constexpr std::uint8_t nullParameter = 127;

    // `data2` defaults to 0 for program changes, which carry a single data byte.
    SoundEvent channelEvent(
        double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0)
    {
        SoundEvent event;
        event.seconds = seconds;
        event.kind = SoundEventKind::Channel;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        return event;
    }

} // namespace

// A setting not sent yet differs from one sent with any value, even the synthesizer's default. The
// selected registered parameter is not compared.
bool ChannelState::operator==(const ChannelState &other) const
{
    return program == other.program && volume == other.volume && pan == other.pan
        && modulation == other.modulation && bendRange == other.bendRange && bend == other.bend;
}

void ChannelTracker::play(const SoundEvent &event)
{
    if (event.kind != SoundEventKind::Channel)
        return;
    // The low four bits name the channel and the high four the message: 0xB3 is a control change
    // on channel 3.
    const unsigned channel = event.status & 0x0F;
    ChannelState &state = m_states[channel];
    switch (event.status & 0xF0) {
    case midi::programChange:
        state.program = event.data1;
        break;
    case midi::pitchBend:
        // The low seven bits come first: data bytes 0 and 64 give 64 << 7 = 8192, the middle.
        state.bend = static_cast<std::uint16_t>(event.data1 | event.data2 << 7);
        break;
    case midi::controlChange:
        switch (event.data1) {
        case midi::channelVolume:
            state.volume = event.data2;
            break;
        case midi::pan:
            state.pan = event.data2;
            break;
        case midi::modulationWheel:
            state.modulation = event.data2;
            break;
        case midi::rpnMsb:
            m_parameterMsb[channel] = event.data2;
            break;
        case midi::rpnLsb:
            m_parameterLsb[channel] = event.data2;
            break;
        case midi::dataEntry:
            // Data entry acts on the parameter selected last, so the selection is kept between
            // events. After the null selection (127, 127) a data entry changes nothing here.
            if (m_parameterMsb[channel] == 0 && m_parameterLsb[channel] == 0)
                state.bendRange = event.data2; // registered parameter 0: the bend range
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

std::vector<SoundEvent> ChannelTracker::events(double seconds) const
{
    std::vector<SoundEvent> events;
    for (unsigned channel = 0; channel < midi::channels; ++channel) {
        const ChannelState &state = m_states[channel];
        const auto control = static_cast<std::uint8_t>(midi::controlChange | channel);
        if (state.program)
            events.push_back(channelEvent(
                seconds, static_cast<std::uint8_t>(midi::programChange | channel), *state.program));
        if (state.volume)
            events.push_back(channelEvent(seconds, control, midi::channelVolume, *state.volume));
        if (state.pan)
            events.push_back(channelEvent(seconds, control, midi::pan, *state.pan));
        if (state.modulation)
            events.push_back(
                channelEvent(seconds, control, midi::modulationWheel, *state.modulation));
        // The order matters: select parameter 0, enter the range, then select none, so that a
        // later stray data entry cannot alter it.
        if (state.bendRange) {
            for (const auto &[controller, value] :
                { std::pair<std::uint8_t, std::uint8_t> { midi::rpnMsb, 0 }, { midi::rpnLsb, 0 },
                    { midi::dataEntry, *state.bendRange }, { midi::dataEntryLsb, 0 },
                    { midi::rpnMsb, nullParameter }, { midi::rpnLsb, nullParameter } })
                events.push_back(channelEvent(seconds, control, controller, value));
        }
        if (state.bend)
            events.push_back(
                channelEvent(seconds, static_cast<std::uint8_t>(midi::pitchBend | channel),
                    static_cast<std::uint8_t>(*state.bend & 0x7F),
                    static_cast<std::uint8_t>(*state.bend >> 7)));
    }
    return events;
}

LiveEvents::LiveEvents(LivePlay &play, std::size_t segment)
    : m_sequence(play.melody().play(play.playOptions()))
    , m_start(play.segments().at(segment).start)
    , m_end(play.segments().at(segment).end)
{
    ChannelTracker tracker;
    SoundEvent event;
    bool first = false;
    // The event that ends this loop is already taken from the sequence, so it must be kept below
    // or it would be lost.
    while ((first = m_sequence.next(event)) && event.seconds < m_start)
        tracker.play(event);
    m_startStates = tracker.states();
    m_pending = tracker.events(0.0);
    if (first && !(m_end && event.seconds >= *m_end)) {
        event.seconds -= m_start;
        m_pending.push_back(event);
    } else {
        // The settings in m_pending are still handed out, since next() looks there before it heeds
        // m_done.
        m_done = true;
    }
}

bool LiveEvents::next(SoundEvent &event)
{
    if (m_pendingNext < m_pending.size()) {
        event = m_pending[m_pendingNext++];
        return true;
    }
    // The end is exclusive: in a segment from 10 to 14, an event at 12.5 comes out at 2.5 and one
    // at 14 ends it. m_done stays set, so later calls read nothing more from the sequence.
    if (m_done || !m_sequence.next(event) || (m_end && event.seconds >= *m_end)) {
        m_done = true;
        return false;
    }
    event.seconds -= m_start;
    return true;
}

} // namespace tolvane::sound
