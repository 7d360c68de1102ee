#include "PlaySequence.h"

#include <algorithm>
#include <functional>

namespace tolvane::sound {

namespace {

    constexpr unsigned steeringTrack = 1;
    constexpr std::uint8_t startVolume = 126; // a voice's level before its first FF E2: 63
    constexpr unsigned bendStep = 256; // FF E4's coarse steps: 32 is the middle, 8192
    constexpr std::uint8_t nullParameter = 127;

    // Keeps the event the reader read, for a cursor. Field by field: a copy of the whole
    // struct, just built byte by byte, waited on those stores (a third of the play's time).
    struct Keep : MldVisitor {
        static constexpr bool readsNoteExtension = true;
        MldEvent *into;
        void event(const MldEvent &event)
        {
            into->track = event.track;
            into->offset = event.offset;
            into->form = event.form;
            into->delta = event.delta;
            into->status = event.status;
            into->data = event.data;
            into->second = event.second;
            into->extension = event.extension;
        }
    };

    // Where each track's events lie, and what of them is left out.
    struct TrackPlaces : LeftOutCounter {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> places;
        void trackEvents(unsigned, std::uint64_t eventsStart, std::uint32_t runningEnd)
        {
            places.emplace_back(eventsStart, runningEnd);
        }
    };

} // namespace

PlaySequence::PlaySequence(MemoryStream &melody, const TimedReport &timed, PlayOptions options)
    : m_melody(melody)
    , m_report(timed.report)
    , m_clock(timed.clock)
    , m_stepper(timed.report)
    , m_foreverPasses(options.foreverPasses)
{
    if (!m_report.end.complete()) {
        m_problem = "the walk stopped at a structure error";
        m_finished = true;
        return;
    }
    plan(options.foreverPasses);
    if (!m_problem.empty()) {
        m_finished = true;
        return;
    }

    TrackPlaces places;
    melody.seek(0);
    readMelody(melody, places);
    m_notCarried = places.counts();
    for (std::size_t i = 0; i < places.places.size(); ++i) {
        Cursor cursor;
        cursor.track = static_cast<unsigned>(i + 1);
        cursor.position = places.places[i].first;
        cursor.runningEnd = places.places[i].second;
        cursor.live = true;
        advance(cursor);
        m_cursors.push_back(cursor);
    }
    const unsigned tracks = m_report.trackCount.value_or(0);
    m_channelCount = std::min(tracks, midi::tracksWithChannels) * midi::voicesPerTrack;
    forgetChannelState();
    for (unsigned channel = 0; channel < m_channelCount; ++channel)
        emitControl(0.0, channel, midi::channelVolume, startVolume);
    fetchTurn();
}

// The for-ever loop's first pass begins at the last pass of its start before its end is first
// met; the play's end, where it has one.
void PlaySequence::plan(const std::optional<unsigned> &foreverPasses)
{
    const MelodyTiming &timing = m_report.timing;
    m_foreverLoop = timing.foreverLoop;
    if (!m_foreverLoop) {
        if (!timing.playSeconds)
            m_problem = timing.unknownWhy;
        m_endSeconds = timing.playSeconds;
        return;
    }
    PlayStepper stepper(m_report);
    unsigned passes = 0;
    for (;;) {
        const PlayTurn turn = stepper.next();
        if (turn.kind == PlayTurnKind::Start && turn.loop == *m_foreverLoop && passes == 0)
            ++m_lastForeverStart;
        if (turn.kind == PlayTurnKind::TooManySteps) {
            m_problem = "the loops pass back more than " + std::to_string(PlayStepper::mostSteps)
                + " times: the play is not played";
            return;
        }
        if (turn.kind != PlayTurnKind::Forever)
            continue;
        const std::uint64_t endTick = m_report.rows[m_report.loops[turn.loop].endRow].tick;
        const std::optional<double> at = m_clock.secondsAt(endTick);
        if (!at || !stepper.bodiesKnown()) {
            m_problem = m_clock.unknownWhy(endTick);
            return;
        }
        if (!foreverPasses)
            return; // no end
        if (++passes >= *foreverPasses) {
            m_endSeconds = *at + stepper.bodies();
            return;
        }
        stepper.repeatForever();
    }
}

bool PlaySequence::next(SoundEvent &event)
{
    while (m_outNext == m_out.size()) {
        m_out.clear();
        m_outNext = 0;
        if (m_finished)
            return false;
        step();
    }
    event = m_out[m_outNext++];
    return true;
}

double PlaySequence::secondsAt(std::uint64_t tick)
{
    // Every tick played is known: the plan checked the time of the play's end. The clock's
    // stretch gives the same seconds as its secondsAt, without a search for each tick.
    if (tick < m_stretch.from || tick >= m_stretch.until)
        m_stretch = m_clock.stretchAt(tick);
    return m_stretch.seconds(tick) + m_bodies;
}

void PlaySequence::emit(SoundEvent event)
{
    event.seconds = std::max(event.seconds, m_lastSeconds);
    m_lastSeconds = event.seconds;
    m_out.push_back(event);
}

void PlaySequence::emitChannel(double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    SoundEvent event;
    event.seconds = seconds;
    event.kind = SoundEventKind::Channel;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    emit(event);
}

void PlaySequence::emitControl(double seconds, unsigned channel, std::uint8_t controller, std::uint8_t value)
{
    std::int16_t &known = m_channelState[channel].controllers[controller];
    if (known == value)
        return;
    known = value;
    emitChannel(seconds, static_cast<std::uint8_t>(midi::controlChange | channel), controller, value);
}

void PlaySequence::forgetChannelState()
{
    for (ChannelState &state : m_channelState) {
        state.controllers.fill(-1);
        state.program = -1;
        state.bend = -1;
        state.bendRange = -1;
    }
}

void PlaySequence::advance(Cursor &cursor)
{
    if (!cursor.live)
        return;
    if (cursor.position >= cursor.runningEnd) {
        cursor.live = false;
        return;
    }
    m_melody.seek(cursor.position);
    Keep keep;
    keep.into = &cursor.event;
    // The walk of the report read the same bytes to their end: no event is cut short here.
    if (!readEvent(m_melody, cursor.track, m_report.noteExtension, keep)) {
        cursor.live = false;
        return;
    }
    cursor.position = m_melody.position();
    const MldEvent &event = cursor.event;
    const bool shortEvent = event.form == EventForm::ShortExtended;
    cursor.ticks.pass(event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
    // Players stop reading a track at its end-of-track event.
    if (shortEvent && event.status == mld::endOfTrackStatus)
        cursor.live = false;
}

PlaySequence::Cursor *PlaySequence::earliest()
{
    Cursor *first = nullptr;
    for (Cursor &cursor : m_cursors) {
        if (cursor.live && (!first || cursor.ticks.tick < first->ticks.tick))
            first = &cursor;
    }
    return first;
}

void PlaySequence::fetchTurn()
{
    m_bodies = m_stepper.bodies();
    m_turn = m_stepper.next();
}

void PlaySequence::step()
{
    Cursor *cursor = earliest();
    if (!cursor) {
        // Every track has ended: the play ends with the longest, as the report's does.
        const std::uint64_t end = m_report.timing.lengthTick;
        expireNotesUntil(end);
        finish(secondsAt(end));
        return;
    }
    // This track's events go on until another track's next event, which comes first at a
    // later tick, or at the same tick in a higher track.
    const Cursor *other = nullptr;
    for (const Cursor &each : m_cursors) {
        if (&each != cursor && each.live && (!other || each.ticks.tick < other->ticks.tick))
            other = &each;
    }
    const auto before = [&] {
        return !other || cursor->ticks.tick < other->ticks.tick
            || (cursor->ticks.tick == other->ticks.tick && cursor->track < other->track);
    };
    constexpr std::size_t mostAtOnce = 4096; // events handed out per step, at most about
    do {
        const std::uint64_t tick = cursor->ticks.tick;
        // A note that ends at a tick ends before the events at that tick.
        expireNotesUntil(tick);
        const bool atTurn = m_turn.kind != PlayTurnKind::End && m_turn.kind != PlayTurnKind::TooManySteps;
        if (cursor->track == steeringTrack && atTurn
            && cursor->event.offset == m_report.rows[m_turn.row].offset) {
            takeTurn(tick);
            return;
        }
        play(cursor->event, tick);
        advance(*cursor);
    } while (cursor->live && before() && m_out.size() < mostAtOnce);
}

void PlaySequence::takeTurn(std::uint64_t tick)
{
    const double seconds = secondsAt(tick);
    const std::size_t loop = m_turn.loop;
    Cursor &steering = m_cursors.front();
    SoundEvent mark;
    mark.seconds = seconds;
    mark.loop = loop;
    switch (m_turn.kind) {
    case PlayTurnKind::Start:
        advance(steering);
        if (m_foreverLoop == loop && ++m_foreverStarts == m_lastForeverStart) {
            mark.kind = SoundEventKind::LoopStart;
            mark.pass = 1;
            emit(mark);
            forgetChannelState();
        }
        m_snapshots[loop] = Snapshot { m_cursors, m_tempo };
        break;
    case PlayTurnKind::Pass:
        advance(steering);
        m_snapshots.erase(loop);
        break;
    case PlayTurnKind::Jump:
        endAllNotes(seconds);
        mark.kind = SoundEventKind::Jump;
        emit(mark);
        restore(loop, seconds);
        break;
    case PlayTurnKind::Forever:
        endAllNotes(seconds);
        mark.kind = SoundEventKind::LoopEnd;
        mark.pass = m_pass;
        emit(mark);
        if (m_foreverPasses && m_pass >= *m_foreverPasses) {
            finish(seconds);
            return;
        }
        m_stepper.repeatForever();
        mark.kind = SoundEventKind::Jump;
        emit(mark);
        restore(loop, seconds);
        mark.kind = SoundEventKind::LoopStart;
        mark.pass = ++m_pass;
        emit(mark);
        forgetChannelState();
        break;
    case PlayTurnKind::EndingLoop:
        finish(seconds);
        return;
    case PlayTurnKind::End:
    case PlayTurnKind::TooManySteps:
        break;
    }
    fetchTurn();
    if (m_turn.kind == PlayTurnKind::TooManySteps) {
        // Only a play without a bound gets here: the plan counted every other one.
        m_problem = "the loops pass back more than " + std::to_string(PlayStepper::mostSteps)
            + " times: the play stops";
        m_finished = true;
    }
}

void PlaySequence::restore(std::size_t loop, double seconds)
{
    const auto found = m_snapshots.find(loop);
    if (found == m_snapshots.end()) {
        m_problem = "a loop's start was not passed before its end";
        m_finished = true;
        return;
    }
    m_cursors = found->second.cursors;
    if (found->second.tempo != m_tempo && found->second.tempo != 0) {
        m_tempo = found->second.tempo;
        SoundEvent tempo;
        tempo.seconds = seconds;
        tempo.kind = SoundEventKind::Tempo;
        tempo.tempo = m_tempo;
        emit(tempo);
    }
    // The starts after this one are passed again before they are needed.
    const std::size_t startRow = m_report.loops[loop].startRow;
    for (auto it = m_snapshots.begin(); it != m_snapshots.end();) {
        if (m_report.loops[it->first].startRow > startRow)
            it = m_snapshots.erase(it);
        else
            ++it;
    }
}

void PlaySequence::play(const MldEvent &event, std::uint64_t tick)
{
    if (leftOut(event) != LeftOut::Nothing)
        return;
    if (event.form == EventForm::Note) {
        playNote(event, tick);
        return;
    }
    if (event.form != EventForm::ShortExtended || mld::isMarker(event.status, event.data))
        return;
    if (event.status < mld::masterVolumeStatus || event.status == mld::highDeltaStatus
        || event.status == mld::noOperationStatus || event.status == mld::endOfTrackStatus
        || event.status == mld::loopPointStatus)
        return; // nothing of these sounds
    const double seconds = secondsAt(tick);
    const auto channel = static_cast<std::uint8_t>(
        (event.track - 1) * midi::voicesPerTrack + (event.data >> mld::voiceShift));
    const auto value = static_cast<std::uint8_t>(event.data & mld::valueMask);
    const auto control = static_cast<std::uint8_t>(midi::controlChange | channel);
    ChannelState &state = m_channelState[channel];
    switch (event.status) {
    case mld::masterVolumeStatus:
    case mld::masterPanStatus: {
        const std::uint8_t controller
            = event.status == mld::masterVolumeStatus ? midi::channelVolume : midi::pan;
        const std::uint8_t level = std::min(event.data, midi::largestValue);
        for (unsigned each = 0; each < m_channelCount; ++each)
            emitControl(seconds, each, controller, level);
        return;
    }
    case mld::programStatus: {
        const std::uint8_t program = midiProgram(m_bank[channel], value);
        if (state.program != program) {
            state.program = program;
            emitChannel(seconds, static_cast<std::uint8_t>(midi::programChange | channel), program);
        }
        return;
    }
    case mld::bankStatus:
        m_bank[channel] = value; // takes effect with the voice's next FF E0
        return;
    case mld::volumeStatus:
        emitControl(seconds, channel, midi::channelVolume, static_cast<std::uint8_t>(2 * value));
        return;
    case mld::panStatus:
        emitControl(seconds, channel, midi::pan, static_cast<std::uint8_t>(2 * value));
        return;
    case mld::pitchBendStatus: {
        const auto bend = static_cast<std::int32_t>(std::min<unsigned>(bendStep * value, midi::largestBend));
        if (state.bend != bend) {
            state.bend = bend;
            emitChannel(seconds, static_cast<std::uint8_t>(midi::pitchBend | channel),
                static_cast<std::uint8_t>(bend & 0x7F), static_cast<std::uint8_t>(bend >> 7));
        }
        return;
    }
    case mld::bendRangeStatus:
        if (state.bendRange == value)
            return;
        state.bendRange = value;
        // Registered parameter 0, the pitch bend range, in semitones; then none selected.
        emitChannel(seconds, control, midi::rpnMsb, 0);
        emitChannel(seconds, control, midi::rpnLsb, 0);
        emitChannel(seconds, control, midi::dataEntry, value);
        emitChannel(seconds, control, midi::dataEntryLsb, 0);
        emitChannel(seconds, control, midi::rpnMsb, nullParameter);
        emitChannel(seconds, control, midi::rpnLsb, nullParameter);
        return;
    case mld::modulationStatus:
        emitControl(seconds, channel, midi::modulationWheel, static_cast<std::uint8_t>(2 * value));
        return;
    default:
        break;
    }
    if ((event.status & mld::statusKindMask) == mld::timebaseTempoStatus && timebaseOf(event.status)
        && event.data != 0 && event.data != m_tempo) {
        m_tempo = event.data;
        SoundEvent tempo;
        tempo.seconds = seconds;
        tempo.kind = SoundEventKind::Tempo;
        tempo.tempo = m_tempo;
        emit(tempo);
    }
}

void PlaySequence::playNote(const MldEvent &event, std::uint64_t tick)
{
    const unsigned channel = (event.track - 1) * midi::voicesPerTrack + (event.second >> mld::voiceShift);
    const bool hasExtension = m_report.noteExtension > 0;
    const std::uint8_t key = midiKey(channel, event.second, hasExtension ? event.extension : 0);
    const unsigned slot = channel * keys + key;
    const std::uint64_t endTick = tick + event.status; // the gate time
    std::optional<Expiry> &sounding = m_sounding[slot];
    if (sounding) {
        // The same key again while it sounds: it sounds on, until the new gate ends.
        if (std::get<0>(*sounding) == endTick)
            return;
        std::get<0>(*sounding) = endTick;
    } else {
        emitChannel(secondsAt(tick), static_cast<std::uint8_t>(midi::noteOn | channel), key,
            midiVelocity(hasExtension, event.extension));
        sounding = Expiry { endTick, m_noteOrder++, slot };
    }
    if (m_expiries.size() >= 4 * slots) {
        // Mostly ends passed over: keep only those that count.
        m_expiries.erase(std::remove_if(m_expiries.begin(), m_expiries.end(),
                             [&](const Expiry &expiry) { return !current(expiry); }),
            m_expiries.end());
        std::make_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    }
    m_expiries.push_back(*sounding);
    std::push_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
}

bool PlaySequence::current(const Expiry &expiry) const
{
    return m_sounding[std::get<2>(expiry)] == expiry;
}

void PlaySequence::popExpiry()
{
    std::pop_heap(m_expiries.begin(), m_expiries.end(), std::greater<Expiry>());
    m_expiries.pop_back();
}

void PlaySequence::expireNotesUntil(std::uint64_t tick)
{
    while (!m_expiries.empty() && std::get<0>(m_expiries.front()) <= tick) {
        const Expiry expiry = m_expiries.front();
        popExpiry();
        if (!current(expiry))
            continue;
        const unsigned slot = std::get<2>(expiry);
        m_sounding[slot].reset();
        emitChannel(secondsAt(std::get<0>(expiry)), static_cast<std::uint8_t>(midi::noteOff | (slot / keys)),
            static_cast<std::uint8_t>(slot % keys), 0);
    }
}

void PlaySequence::endAllNotes(double seconds)
{
    while (!m_expiries.empty()) {
        const Expiry expiry = m_expiries.front();
        popExpiry();
        if (!current(expiry))
            continue;
        const unsigned slot = std::get<2>(expiry);
        m_sounding[slot].reset();
        emitChannel(seconds, static_cast<std::uint8_t>(midi::noteOff | (slot / keys)),
            static_cast<std::uint8_t>(slot % keys), 0);
    }
}

void PlaySequence::finish(double seconds)
{
    endAllNotes(seconds);
    SoundEvent end;
    end.seconds = seconds;
    end.kind = SoundEventKind::End;
    emit(end);
    m_finished = true;
}

} // namespace tolvane::sound
