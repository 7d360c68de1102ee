/*
 * Turns a melody's settings and notes into a list of MIDI channel and tempo events ordered by
 * time. PlayClock gives the seconds of a tick, MidiChannels decides which messages are needed, and
 * SoundOut stamps and stores them. Values already sent are remembered so that a repeat sends
 * nothing, and note ends wait in a heap until expireNotesUntil or endAllNotes takes them out.
 * SoundOut never lets time run back, so ends that are due must be taken out before later events
 * are sent, or their note-offs come late.
 */
#include "MidiChannels.h"

#include <algorithm>
#include <functional>

namespace tolvane::sound {

namespace {

    constexpr std::uint8_t startVolume = 126; // a voice's level before its first FF E2: 63
    constexpr unsigned bendStep = 256; // FF E4's coarse steps: 32 is the middle, 8192
    constexpr std::uint8_t nullParameter = 127;

} // namespace

void SoundOut::emit(SoundEvent event)
{
    // A time before the last event's is raised to it, which keeps the list sorted: after an event
    // at 2.0 s, one for 1.5 s is stored at 2.0 s.
    event.seconds = std::max(event.seconds, lastSeconds);
    lastSeconds = event.seconds;
    placeInPass(event);
    events.push_back(event);
}

void SoundOut::placeInPass(SoundEvent &event)
{
    event.inPass = clock->pass();
    if (event.inPass) {
        // Pass time is kept from running back on its own, apart from the play's seconds; an event
        // whose inPass is 0 gets none.
        event.passSeconds = std::max(clock->passSeconds(), lastPassSeconds);
        lastPassSeconds = event.passSeconds;
    }
}

void SoundOut::channel(double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // Filled in place: a whole event built beside it and copied in waited on its own stores.
    SoundEvent &event = events.emplace_back();
    event.seconds = std::max(seconds, lastSeconds);
    lastSeconds = event.seconds;
    event.kind = SoundEventKind::Channel;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    placeInPass(event);
}

void MidiChannels::control(
    double seconds, unsigned channel, std::uint8_t controller, std::uint8_t value)
{
    // The entry is wider than a data byte so that -1 can stand for "not sent yet": it equals no
    // value, and the first one goes out.
    std::int16_t &known = m_settings[channel].controllers[controller];
    if (known == value)
        return;
    known = value;
    m_out.channel(
        seconds, static_cast<std::uint8_t>(midi::controlChange | channel), controller, value);
}

// After this the next setting of each kind is sent even if its value has not changed. Banks, the
// tempo and sounding notes are kept.
void MidiChannels::forgetSettings()
{
    for (Settings &state : m_settings) {
        state.controllers.fill(-1);
        state.program = -1;
        state.bend = -1;
        state.bendRange = -1;
    }
}

double PlayClock::at(std::uint64_t tick)
{
    // The clock's stretch gives the same seconds as its secondsAt, without a search per tick.
    if (tick < m_stretch.from || tick >= m_stretch.until)
        m_stretch = m_clock.stretchAt(tick);
    const double seconds = m_stretch.seconds(tick);
    // Asking for a time also updates the pass time, which is reckoned from the clock's seconds
    // before `bodies` is added.
    if (m_pass != 0)
        m_passSeconds = inPass(seconds, m_passStart, m_passBodies);
    return seconds + bodies;
}

// Starts the pass's own time at zero. With pass number 0, at() and addPassBody leave the pass time
// alone.
void PlayClock::beginPass(unsigned pass, std::uint64_t startTick)
{
    m_pass = pass;
    // A start tick for which the clock has no seconds counts as 0.0.
    m_passStart = m_clock.secondsAt(startTick).value_or(0.0);
    m_passBodies = 0.0;
    m_passSeconds = 0.0;
}

void PlayClock::addPassBody(double seconds)
{
    if (m_pass != 0)
        m_passBodies += seconds;
}

// Sends what a setting event changes on its channel. Tracks count from 1, and the caller must pass
// only those whose channel lies within m_settings.
void MidiChannels::playSetting(
    unsigned track, std::uint8_t status, std::uint8_t data, std::uint64_t tick)
{
    if (mld::isMarker(status, data))
        return;
    if (status < mld::masterVolumeStatus || status == mld::highDeltaStatus
        || status == mld::noOperationStatus || status == mld::endOfTrackStatus
        || status == mld::loopPointStatus)
        return; // nothing of these sounds
    const double seconds = m_time.at(tick);
    // Track 3 with voice 1 gives (3 - 1) x 4 + 1 = 9, the drum channel.
    const auto channel
        = static_cast<std::uint8_t>((track - 1) * midi::voicesPerTrack + (data >> mld::voiceShift));
    const auto value = static_cast<std::uint8_t>(data & mld::valueMask);
    const auto controlStatus = static_cast<std::uint8_t>(midi::controlChange | channel);
    Settings &state = m_settings[channel];
    switch (status) {
    case mld::masterVolumeStatus:
    case mld::masterPanStatus: {
        const std::uint8_t controller
            = status == mld::masterVolumeStatus ? midi::channelVolume : midi::pan;
        // The whole data byte is the level here, with no voice bits taken off, cut to 127: 200
        // becomes 127. It goes out on the same controller as a voice's own volume or pan, so the
        // later of the two holds.
        const std::uint8_t level = std::min(data, midi::largestValue);
        for (unsigned each = 0; each < m_channelCount; ++each)
            control(seconds, each, controller, level);
        return;
    }
    case mld::programStatus: {
        const std::uint8_t program = midiProgram(m_bank[channel], value);
        if (state.program != program) {
            state.program = program;
            m_out.channel(
                seconds, static_cast<std::uint8_t>(midi::programChange | channel), program);
        }
        return;
    }
    case mld::bankStatus:
        m_bank[channel] = value; // takes effect with the voice's next FF E0
        return;
    case mld::volumeStatus:
        // Doubled to spread the value over MIDI's range: 63 becomes 126, the level that start()
        // sends.
        control(seconds, channel, midi::channelVolume, static_cast<std::uint8_t>(2 * value));
        return;
    case mld::panStatus:
        control(seconds, channel, midi::pan, static_cast<std::uint8_t>(2 * value));
        return;
    case mld::pitchBendStatus: {
        const auto bend
            = static_cast<std::int32_t>(std::min<unsigned>(bendStep * value, midi::largestBend));
        if (state.bend != bend) {
            state.bend = bend;
            // A bend is sent as its low seven bits, then its high seven: value 32 gives 8192, sent
            // as 0 and 64. The limit above keeps the second byte within 127.
            m_out.channel(seconds, static_cast<std::uint8_t>(midi::pitchBend | channel),
                static_cast<std::uint8_t>(bend & 0x7F), static_cast<std::uint8_t>(bend >> 7));
        }
        return;
    }
    case mld::bendRangeStatus:
        if (state.bendRange == value)
            return;
        state.bendRange = value;
        // Registered parameter 0, the pitch bend range, in semitones; then none selected.
        m_out.channel(seconds, controlStatus, midi::rpnMsb, 0);
        m_out.channel(seconds, controlStatus, midi::rpnLsb, 0);
        m_out.channel(seconds, controlStatus, midi::dataEntry, value);
        m_out.channel(seconds, controlStatus, midi::dataEntryLsb, 0);
        // With no parameter selected, a later data entry message cannot change the bend range by
        // accident.
        m_out.channel(seconds, controlStatus, midi::rpnMsb, nullParameter);
        m_out.channel(seconds, controlStatus, midi::rpnLsb, nullParameter);
        return;
    case mld::modulationStatus:
        control(seconds, channel, midi::modulationWheel, static_cast<std::uint8_t>(2 * value));
        return;
    default:
        break;
    }
    // A tempo is matched by mask and not as a case, because the status also carries the timebase
    // and so takes several values. Data 0 is no tempo.
    if ((status & mld::statusKindMask) == mld::timebaseTempoStatus && timebaseOf(status)
        && data != 0)
        setTempo(data, seconds);
}

// Starts a note, or moves the end of one that sounds already. `slot` is channel x keys + key. A
// key struck to end at tick 100, then again at tick 50 to end at 150, gives one note-on and one
// note-off, at 150; the end at 100 stays in the heap and is passed over when it comes up.
void MidiChannels::strike(
    unsigned slot, std::uint64_t endTick, std::uint64_t tick, std::uint8_t extension)
{
    const unsigned channel = slot / keys;
    const auto key = static_cast<std::uint8_t>(slot % keys);
    std::optional<Expiry> &sounding = m_sounding[slot];
    // The end is made here and stored from here, not read back from `sounding`: a read of what
    // was just stored piece by piece waited on those stores.
    std::uint64_t order = m_noteOrder;
    if (sounding) {
        // The same key again while it sounds: it sounds on, until the new gate ends.
        order = std::get<1>(*sounding);
    } else {
        m_out.channel(m_time.at(tick), static_cast<std::uint8_t>(midi::noteOn | channel), key,
            midiVelocity(m_noteExtension > 0, extension));
        // Counted up for new notes only, so no two notes share an order and an old end cannot be
        // taken for that of a later note on the same key.
        ++m_noteOrder;
    }
    // Made in place, each from the same three values: an end built once and copied in was
    // loaded in one piece from its parts just stored, and waited on them.
    sounding.emplace(endTick, order, slot);
    // A restrike leaves its former end in the heap, so keys struck again and again would fill it
    // with ends that no longer count.
    if (m_expiries.size() >= 4 * slots) {
        // Mostly ends passed over: keep only those that count.
        m_expiries.erase(std::remove_if(m_expiries.begin(), m_expiries.end(),
                             [&](const Expiry &each) { return !current(each); }),
            m_expiries.end());
        // Taking entries out of the middle breaks the heap order, which push_heap and pop_heap
        // need.
        std::make_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    }
    m_expiries.emplace_back(endTick, order, slot);
    // std::greater brings the smallest entry to the front: the earliest end tick and, among equal
    // ticks, the note struck first.
    std::push_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
}

// An end counts only while it equals the one held for its slot; an empty slot equals none. A
// restrike with the same end tick leaves two equal entries, but the first one taken out clears the
// slot, so only one note-off is sent.
bool MidiChannels::current(const Expiry &expiry) const
{
    return m_sounding[std::get<2>(expiry)] == expiry;
}

// The heap must not be empty, and a caller that needs the front has to copy it first.
void MidiChannels::popExpiry()
{
    std::pop_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    m_expiries.pop_back();
}

// Ends at `tick` itself are included. Called before that tick's strikes, it lets a key that ends
// there sound anew with its own note-on.
void MidiChannels::expireNotesUntil(std::uint64_t tick) { endNotes(tick, std::nullopt); }

// The largest tick takes in every end, and all the note-offs get the one time given, whatever
// gates were left.
void MidiChannels::endAllNotes(double seconds) { endNotes(~std::uint64_t { 0 }, seconds); }

void MidiChannels::endNotes(std::uint64_t untilTick, std::optional<double> seconds)
{
    // The front is the earliest end, so the first one after untilTick stops the search.
    while (!m_expiries.empty() && std::get<0>(m_expiries.front()) <= untilTick) {
        const Expiry expiry = m_expiries.front();
        popExpiry();
        if (!current(expiry))
            continue;
        const unsigned slot = std::get<2>(expiry);
        m_sounding[slot].reset();
        // Without a fixed time a note-off gets the time of its own end: expiring up to tick 200
        // puts a note that ended at 150 at the seconds of tick 150.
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
    // Sets the remembered values to -1; start()'s volumes would otherwise be compared with values
    // never sent.
    forgetSettings();
}

// Belongs before all other events: later on, SoundOut would move these messages from 0 s up to the
// last event's time.
void MidiChannels::start()
{
    for (unsigned channel = 0; channel < m_channelCount; ++channel)
        control(0.0, channel, midi::channelVolume, startVolume);
}

// Records a change of tempo for the listener of the events; the seconds that m_time gives are not
// altered here. Tempo 0 and the tempo already in force send nothing.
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
