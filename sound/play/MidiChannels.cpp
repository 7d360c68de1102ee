/*
 * Turns voice settings, master settings, tempos and note gates, all given in ticks, into MIDI
 * events timed in seconds. PlayClock works out the time of a tick, MidiChannels decides which
 * events are needed, and SoundOut appends them in time order. A sounding note is held by its slot
 * (channel and key), and its end waits in a heap with the earliest on top. Ends that are due must
 * be expired before a strike at the same tick, or the strike only prolongs the old note.
 */
#include "MidiChannels.h"

#include <algorithm>
#include <bitset>
#include <functional>

namespace tolvane::sound {

namespace {

    constexpr std::uint8_t nullParameter = 127;

} // namespace

// Times never run backwards: after an event at 2.0, one asked for at 1.9 is put at 2.0.
void SoundOut::emit(SoundEvent event)
{
    event.seconds = std::max(event.seconds, lastSeconds);
    lastSeconds = event.seconds;
    placeInPass(event);
    events.push_back(event);
}

// Pass 0 means outside any pass, and the event's passSeconds is then left alone. Within a pass its
// time is held from running backwards separately from the play's time.
void SoundOut::placeInPass(SoundEvent &event)
{
    event.inPass = clock->pass();
    if (event.inPass) {
        event.passSeconds = std::max(clock->passSeconds(), lastPassSeconds);
        lastPassSeconds = event.passSeconds;
    }
}

// Follows the same rules as emit() and shares its lastSeconds, so channel and tempo events form
// one ordered list.
void SoundOut::channel(double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // Filled in place, so that no whole event is built beside it and copied in.
    SoundEvent &event = events.emplace_back();
    event.seconds = std::max(seconds, lastSeconds);
    lastSeconds = event.seconds;
    event.kind = SoundEventKind::Channel;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    placeInPass(event);
}

// Sends a controller only when its value changes. Voice and master settings share this table, so
// either one repeating the other's value sends nothing.
void MidiChannels::control(
    double seconds, unsigned channel, std::uint8_t controller, std::uint8_t value)
{
    std::int16_t &known = m_settings[channel].controllers[controller];
    if (known == value)
        return;
    known = value;
    m_out.channel(
        seconds, static_cast<std::uint8_t>(midi::controlChange | channel), controller, value);
}

// No controller value equals -1, so the next value of each controller is sent even if it is the
// same as before. Sounding notes are not touched.
void MidiChannels::forgetSettings()
{
    for (Settings &state : m_settings) {
        state.controllers.fill(-1);
        state.program = -1;
        state.bend = -1;
        state.bendRange = -1;
    }
}

// Adds `bodies`, the time spent in repeats, to the clock's time: a tick at 3.0 with 4.0 of repeats
// comes at 7.0. Within a pass it also moves m_passSeconds on, so the call matters beyond its
// result.
double PlayClock::at(std::uint64_t tick)
{
    // The clock's stretch gives the same seconds as its secondsAt, without a search per tick.
    if (tick < m_stretch.from || tick >= m_stretch.until)
        m_stretch = m_clock.stretchAt(tick);
    const double seconds = m_stretch.seconds(tick);
    if (m_pass != 0)
        m_passSeconds = inPass(seconds, m_passStart, m_passBodies);
    return seconds + bodies;
}

// The pass's own sum of repeats starts again from zero, while `bodies` runs on. A start tick that
// the clock cannot time counts as 0.0.
void PlayClock::beginPass(unsigned pass, std::uint64_t startTick)
{
    m_pass = pass;
    m_passStart = m_clock.secondsAt(startTick).value_or(0.0);
    m_passBodies = 0.0;
    m_passSeconds = 0.0;
}

void PlayClock::addPassBody(double seconds)
{
    if (m_pass != 0)
        m_passBodies += seconds;
}

// Only the Controller kind goes through control() and is dropped when unchanged; program, bend and
// bend range are sent each time.
void MidiChannels::set(const VoiceSetting &setting, std::uint64_t tick)
{
    const double seconds = m_time.at(tick);
    const std::uint8_t channel = setting.channel;
    Settings &state = m_settings[channel];
    switch (setting.kind) {
    case VoiceSetting::Kind::Controller:
        control(seconds, channel, setting.controller, static_cast<std::uint8_t>(setting.value));
        return;
    case VoiceSetting::Kind::Program:
        state.program = static_cast<std::int16_t>(setting.value);
        m_out.channel(seconds, static_cast<std::uint8_t>(midi::programChange | channel),
            static_cast<std::uint8_t>(setting.value));
        return;
    case VoiceSetting::Kind::Bend:
        state.bend = setting.value;
        // Fourteen bits go out as two sevens, low first: 10000 becomes 16 and 78, as 78 * 128 + 16
        // = 10000.
        m_out.channel(seconds, static_cast<std::uint8_t>(midi::pitchBend | channel),
            static_cast<std::uint8_t>(setting.value & 0x7F),
            static_cast<std::uint8_t>(setting.value >> 7));
        return;
    case VoiceSetting::Kind::BendRange: {
        state.bendRange = static_cast<std::int16_t>(setting.value);
        // Registered parameter 0, the pitch bend range, in semitones; then none selected.
        const auto status = static_cast<std::uint8_t>(midi::controlChange | channel);
        const auto range = static_cast<std::uint8_t>(setting.value);
        // These bypass control(), so the whole sequence goes out even when the range is the same
        // as before.
        m_out.channel(seconds, status, midi::rpnMsb, 0);
        m_out.channel(seconds, status, midi::rpnLsb, 0);
        m_out.channel(seconds, status, midi::dataEntry, range);
        m_out.channel(seconds, status, midi::dataEntryLsb, 0);
        m_out.channel(seconds, status, midi::rpnMsb, nullParameter);
        m_out.channel(seconds, status, midi::rpnLsb, nullParameter);
        return;
    }
    case VoiceSetting::Kind::Bank:
        m_bank[channel] = static_cast<std::uint8_t>(setting.value);
        return;
    }
}

void MidiChannels::playSetting(std::uint8_t status, std::uint8_t data, std::uint64_t tick)
{
    if (const std::optional<MasterSetting> master = masterSetting(status, data)) {
        const double seconds = m_time.at(tick);
        // One time serves all channels, so a master change lands on them together; channels
        // already at that level are skipped by control().
        for (unsigned each = 0; each < m_channelCount; ++each)
            control(seconds, each, master->controller, master->level);
        return;
    }
    if ((status & mld::statusKindMask) == mld::timebaseTempoStatus && timebaseOf(status)
        && data != 0)
        setTempo(data, m_time.at(tick));
}

// Starts a note, or prolongs the one already sounding in its slot without a second note-on. `slot`
// indexes the arrays unchecked, so it must be a real slot, not noSlot.
void MidiChannels::strike(
    unsigned slot, std::uint64_t endTick, std::uint64_t tick, std::uint8_t extension)
{
    std::uint64_t order = m_noteOrder;
    if (m_soundsUntil[slot] != notSounding) {
        // The same key again while it sounds: it sounds on, until the new gate ends.
        order = m_soundOrder[slot];
    } else {
        m_out.channel(m_time.at(tick), static_cast<std::uint8_t>(midi::noteOn | slot / keys),
            static_cast<std::uint8_t>(slot % keys), midiVelocity(m_noteExtension > 0, extension));
        // Counts note-ons only. The number tells successive notes in one slot apart and, among
        // ends at the same tick, puts the note struck first ahead.
        ++m_noteOrder;
    }
    // The earlier end stays in the heap and merely stops being current: a note due to end at 480
    // and struck again until 960 still has its 480 entry, which endNotes() later passes over.
    m_soundsUntil[slot] = endTick;
    m_soundOrder[slot] = order;
    if (m_expiries.size() >= 4 * slots) {
        // Mostly ends passed over: keep only those that count.
        m_expiries.erase(std::remove_if(m_expiries.begin(), m_expiries.end(),
                             [&](const Expiry &each) { return !current(each); }),
            m_expiries.end());
        // Removing entries breaks the heap's layout, so it is rebuilt before the push below.
        std::make_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    }
    pushExpiry(endTick, order, slot);
}

// The tick alone would not do: a note of order 5 until 100 is cut to 50 by a new strike, then a
// note of order 9 sounds until 100. The old entry (100, 5) must not end it.
bool MidiChannels::current(const Expiry &expiry) const
{
    const unsigned slot = std::get<2>(expiry);
    return m_soundsUntil[slot] == std::get<0>(expiry) && m_soundOrder[slot] == std::get<1>(expiry);
}

void MidiChannels::pushExpiry(std::uint64_t endTick, std::uint64_t order, unsigned slot)
{
    m_expiries.emplace_back(endTick, order, slot);
    std::push_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    // The top may be an end that no longer counts, so m_nextEnd can be earlier than the first real
    // end but not later.
    m_nextEnd = std::get<0>(m_expiries.front());
}

void MidiChannels::popExpiry()
{
    std::pop_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    m_expiries.pop_back();
    m_nextEnd = m_expiries.empty() ? notSounding : std::get<0>(m_expiries.front());
}

void MidiChannels::expireNotesUntil(std::uint64_t tick) { endNotes(tick, std::nullopt); }

// The largest tick takes in every end, and all the notes stop at `seconds` whatever their gates.
void MidiChannels::endAllNotes(double seconds) { endNotes(~std::uint64_t { 0 }, seconds); }

// Lets notes sound on across a jump back with the rest of their gates: in a jump from 960 to 480,
// an end at 1000 moves to 520, still 40 ticks away.
void MidiChannels::carryNotesBack(std::uint64_t fromTick, std::uint64_t toTick)
{
    expireNotesUntil(fromTick);
    // Every end left is past fromTick, and toTick is not past it (a loop's start comes before
    // its end). Each note that sounds keeps its one current end, moved back; the ends passed
    // over go, so that none of them could pass for a moved one.
    const std::uint64_t back = fromTick - toTick;
    if (back == 0)
        return;
    // A note struck again with the same end has two equal entries, both current; the mark keeps
    // just one.
    std::bitset<slots> carried;
    std::size_t kept = 0;
    for (const Expiry &expiry : m_expiries) {
        const unsigned slot = std::get<2>(expiry);
        if (carried[slot] || !current(expiry))
            continue;
        carried[slot] = true;
        // Packs the kept entries into the front of the same vector; `kept` never gets ahead of the
        // entry being read.
        m_expiries[kept++] = Expiry { std::get<0>(expiry) - back, std::get<1>(expiry), slot };
    }
    m_expiries.resize(kept);
    for (const Expiry &expiry : m_expiries)
        m_soundsUntil[std::get<2>(expiry)] = std::get<0>(expiry);
    std::make_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    m_nextEnd = m_expiries.empty() ? notSounding : std::get<0>(m_expiries.front());
}

void MidiChannels::endNotes(std::uint64_t untilTick, std::optional<double> seconds)
{
    // Inclusive, so a gate that ends at `untilTick` ends now and its key can be struck afresh at
    // that tick.
    while (!m_expiries.empty() && std::get<0>(m_expiries.front()) <= untilTick) {
        const Expiry expiry = m_expiries.front();
        popExpiry();
        if (!current(expiry))
            continue;
        const unsigned slot = std::get<2>(expiry);
        // Once the slot is cleared, a duplicate of this end fails current(), so the note gets a
        // single note-off.
        m_soundsUntil[slot] = notSounding;
        m_out.channel(seconds ? *seconds : m_time.at(std::get<0>(expiry)),
            static_cast<std::uint8_t>(midi::noteOff | (slot / keys)),
            static_cast<std::uint8_t>(slot % keys), 0);
    }
}

MidiChannels::MidiChannels(
    PlayClock &time, SoundOut &out, unsigned channelCount, std::uint16_t noteExtension)
    : m_time(time)
    , m_out(out)
    , m_channelCount(channelCount)
    , m_noteExtension(noteExtension)
{
    forgetSettings();
    m_soundsUntil.fill(notSounding);
    // Every note's slot, as the play would work it out note by note.
    for (unsigned row = 0; row < noteSlotTracks; ++row) {
        // The low byte of the index is the note's second byte and the high byte its octave: 0x0241
        // is octave 2, second 0x41. Row 0 is track 1.
        for (unsigned index = 0; index < m_noteSlots[row].size(); ++index)
            m_noteSlots[row][index] = noteSlot(row + 1, static_cast<std::uint8_t>(index & 0xFF),
                static_cast<std::uint8_t>(index >> 8));
    }
}

// Builds just enough of a note event for leftOut() to judge it. Tracks count from 1; the bits of
// `second` from voiceShift up pick the voice within the track's channels.
std::uint16_t MidiChannels::noteSlot(unsigned track, std::uint8_t second, std::uint8_t octave)
{
    MldEvent note {};
    note.track = track;
    note.form = EventForm::Note;
    note.second = second;
    if (leftOut(note) != LeftOut::Nothing)
        return noSlot;
    const unsigned channel = (track - 1) * midi::voicesPerTrack + (second >> mld::voiceShift);
    return static_cast<std::uint16_t>(channel * keys + midiKey(channel, second, octave));
}

// Goes through control(), so a later setting of the same volume is not sent again.
void MidiChannels::start()
{
    for (unsigned channel = 0; channel < m_channelCount; ++channel)
        control(0.0, channel, midi::channelVolume, startVolume);
}

// A tempo of zero or one already in force sends nothing, so repeated tempo settings leave a single
// event.
void MidiChannels::setTempo(unsigned tempo, double seconds)
{
    if (tempo == m_tempo || tempo == 0)
        return;
    m_tempo = tempo;
    SoundEvent event;
    event.seconds = seconds;
    event.kind = SoundEventKind::Tempo;
    event.tempo = tempo;
    m_out.emit(event);
}

} // namespace tolvane::sound
