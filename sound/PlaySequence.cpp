/*
 * Plans the play first, then produces its events on demand. The constructor works out whether the
 * play can run and when it ends, places a cursor at each track's first event and queues the
 * starting volumes. After that, next() hands out the queue and runs step() whenever it is empty;
 * each step takes the earliest cursor and either plays its event or, at a loop point the stepper
 * names, takes the turn. The steps share one stepper turn fetched ahead, the total of bodies
 * played again, the sounding notes, and a snapshot of the cursors per loop start, which a jump
 * puts back.
 */
#include "PlaySequence.h"

#include <algorithm>

namespace tolvane::sound {

namespace {

    constexpr unsigned steeringTrack = 1;
    constexpr std::uint8_t startVolume = 126; // a voice's level before its first FF E2: 63
    constexpr unsigned bendStep = 256; // FF E4's coarse steps: 32 is the middle, 8192
    constexpr std::uint8_t nullParameter = 127;

    // Keeps the event the reader read, for a cursor.
    struct Keep : MldVisitor {
        static constexpr bool readsNoteExtension = true;
        // Must be set before the read, since event() writes through it unchecked.
        MldEvent *into;
        void event(const MldEvent &event) { *into = event; }
    };

    // Where each track's events lie.
    struct TrackPlaces : MldVisitor {
        // In track order: entry i belongs to track i + 1, which the constructor relies on when it
        // numbers the cursors.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> places;
        void trackEvents(unsigned, std::uint64_t eventsStart, std::uint32_t runningEnd)
        {
            places.emplace_back(eventsStart, runningEnd);
        }
    };

    // A time in a pass of the loop for ever: the ticks from its start on the clock, then the
    // bodies played again in the pass, in this order in the plan and in the play alike.
    double passSecondsAt(const MelodyClock &clock, std::uint64_t startTick, std::uint64_t tick, double passBodies)
    {
        // With the start at 2.0 s, the tick at 5.0 s and a 3.0 s body played again, the time in
        // the pass is 5.0 - 2.0 + 3.0 = 6.0 s.
        return clock.secondsAt(tick).value_or(0.0) - clock.secondsAt(startTick).value_or(0.0) + passBodies;
    }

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
    // Runs before any event is queued, so a play that cannot be timed gives no events at all:
    // next() is false from the first call.
    plan(options.foreverPasses);
    if (!m_problem.empty()) {
        m_finished = true;
        return;
    }

    TrackPlaces places;
    melody.seek(0);
    readMelody(melody, places);
    for (std::size_t i = 0; i < places.places.size(); ++i) {
        Cursor cursor;
        cursor.track = static_cast<unsigned>(i + 1);
        cursor.position = places.places[i].first;
        cursor.runningEnd = places.places[i].second;
        cursor.live = true;
        // Reads the first event ahead, so that earliest() has a tick to compare. Tracks are pushed
        // in order, which puts track 1 at the front, where takeTurn() looks for it.
        advance(cursor);
        m_cursors.push_back(cursor);
    }
    const unsigned tracks = m_report.trackCount.value_or(0);
    // A report with 6 tracks still gives 4 x 4 = 16 channels; one with 2 tracks gives 8. A missing
    // track count gives none.
    m_channelCount = std::min(tracks, midi::tracksWithChannels) * midi::voicesPerTrack;
    for (unsigned channel = 0; channel < m_channelCount; ++channel)
        emitChannel(momentAt(0), static_cast<std::uint8_t>(midi::controlChange | channel), midi::channelVolume,
            startVolume);
    // The first turn has to be there before the first step, which compares track 1's event with
    // it.
    fetchTurn();
}

// The for-ever loop's first pass begins at the last pass of its start before its end is first
// met; its time, each pass's length, and the play's end, where it has one.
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
    // A stepper of its own: the turns are run through here once in advance, and m_stepper stays at
    // the beginning for the play itself.
    PlayStepper stepper(m_report);
    unsigned passes = 0;
    std::uint64_t startTick = 0;
    double passBodies = 0.0;
    for (;;) {
        const PlayTurn turn = stepper.next();
        // Another loop that jumps back over this start makes the play pass it again before the end
        // is met. Each such pass overwrites the start time and clears the bodies, so the last one
        // stands, and its count tells takeTurn() which start opens pass 1.
        if (turn.kind == PlayTurnKind::Start && turn.loop == *m_foreverLoop && passes == 0) {
            ++m_lastForeverStart;
            startTick = m_report.rows[turn.row].tick;
            m_foreverStartSeconds = m_clock.secondsAt(startTick).value_or(0.0) + stepper.bodies();
            passBodies = 0.0;
        }
        // Bodies added before the loop's start do no harm, as the start sets the sum back to zero.
        if (turn.kind == PlayTurnKind::Jump && passes == 0)
            passBodies += m_report.loops[turn.loop].lengthSeconds.value_or(0.0);
        if (turn.kind == PlayTurnKind::TooManySteps) {
            m_problem = "the loops pass back more than " + std::to_string(PlayStepper::mostSteps)
                + " times: the play is not played";
            m_foreverStartSeconds.reset();
            return;
        }
        if (turn.kind != PlayTurnKind::Forever)
            continue;
        const std::uint64_t endTick = m_report.rows[m_report.loops[turn.loop].endRow].tick;
        const std::optional<double> at = m_clock.secondsAt(endTick);
        if (!at || !stepper.bodiesKnown()) {
            m_problem = m_clock.unknownWhy(endTick);
            m_foreverStartSeconds.reset();
            return;
        }
        // Measured at the first end only; later passes repeat the same ticks and bodies.
        if (passes == 0)
            m_foreverPassSeconds = passSecondsAt(m_clock, startTick, endTick, passBodies);
        if (!foreverPasses)
            return; // no end
        // With 3 passes the end is met three times and the stepper sent back twice, so the third
        // end's bodies include both repeats. A bound of 0 plays like 1, here and in takeTurn(),
        // because the count is compared after a pass is done.
        if (++passes >= *foreverPasses) {
            m_endSeconds = *at + stepper.bodies();
            return;
        }
        stepper.repeatForever();
    }
}

bool PlaySequence::next(SoundEvent &event)
{
    // A loop and not a single test, because a step can queue nothing, as a bank change does. The
    // finished flag is looked at only once the queue is empty, so the End event queued by the last
    // step is still handed out.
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

PlaySequence::Moment PlaySequence::momentAt(std::uint64_t tick) const
{
    // Every tick played is known: the plan checked the time of the play's end.
    const double seconds = m_clock.secondsAt(tick).value_or(0.0) + m_bodies;
    return Moment { seconds, m_inPass ? passSecondsAt(m_clock, m_passStartTick, tick, m_passBodies) : 0.0 };
}

void PlaySequence::beginPass(std::uint64_t startTick)
{
    // Takes the number from m_pass, so a caller must raise that first. The last pass time is
    // cleared as well; otherwise emit() would hold the new pass's events at the time the old pass
    // ended.
    m_inPass = m_pass;
    m_passStartTick = startTick;
    m_passBodies = 0.0;
    m_lastPassSeconds = 0.0;
}

void PlaySequence::emit(SoundEvent event, Moment at)
{
    // Keeps the times from running backwards: a moment of 3.9 s after an event at 4.0 s comes out
    // as 4.0 s.
    event.seconds = std::max(at.seconds, m_lastSeconds);
    m_lastSeconds = event.seconds;
    event.inPass = m_inPass;
    if (m_inPass) {
        event.passSeconds = std::max(at.passSeconds, m_lastPassSeconds);
        m_lastPassSeconds = event.passSeconds;
    }
    m_out.push_back(event);
}

void PlaySequence::emitChannel(Moment at, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    SoundEvent event;
    event.kind = SoundEventKind::Channel;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    emit(event, at);
}

void PlaySequence::advance(Cursor &cursor)
{
    if (!cursor.live)
        return;
    if (cursor.position >= cursor.runningEnd) {
        cursor.live = false;
        return;
    }
    // All cursors share one stream, so each read first goes to its own track's place and the new
    // position is saved afterwards.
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
    // The cursor's tick is a running sum, so every event read has to be counted here once, played
    // or not; a missed delta would shift the rest of the track.
    cursor.ticks.pass(event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
    // Players stop reading a track at its end-of-track event.
    if (shortEvent && event.status == mld::endOfTrackStatus)
        cursor.live = false;
}

PlaySequence::Cursor *PlaySequence::earliest()
{
    // The strict comparison below keeps the first cursor found at equal ticks: with tracks 1 and 3
    // both at tick 96, track 1 goes first.
    Cursor *first = nullptr;
    for (Cursor &cursor : m_cursors) {
        if (cursor.live && (!first || cursor.ticks.tick < first->ticks.tick))
            first = &cursor;
    }
    return first;
}

void PlaySequence::fetchTurn()
{
    // Read before next() moves the stepper: the events up to the coming turn still belong to the
    // total from before it.
    m_bodies = m_stepper.bodies();
    m_turn = m_stepper.next();
}

void PlaySequence::step()
{
    Cursor *cursor = earliest();
    if (!cursor) {
        // Every track has ended: the play ends with the longest, as the report's does.
        const std::uint64_t end = m_report.timing.lengthTick;
        // Notes whose gates end by the last tick end at their own times; finish() then cuts the
        // ones that would go on longer.
        expireNotesUntil(end);
        finish(momentAt(end));
        return;
    }
    const std::uint64_t tick = cursor->ticks.tick;
    // A note that ends at a tick ends before the events at that tick.
    expireNotesUntil(tick);
    const bool atTurn = m_turn.kind != PlayTurnKind::End && m_turn.kind != PlayTurnKind::TooManySteps;
    // The event's offset in the melody identifies the loop point, since several events can share
    // one tick.
    if (cursor->track == steeringTrack && atTurn
        && cursor->event.offset == m_report.rows[m_turn.row].offset) {
        // A jump replaces m_cursors, so the cursor pointer must not be used after this call.
        takeTurn(tick);
        return;
    }
    // Played before the cursor moves on, because advance() reads the next event over this one.
    play(cursor->event, tick);
    advance(*cursor);
}

void PlaySequence::takeTurn(std::uint64_t tick)
{
    // Taken before the turn changes the pass or the bodies, so everything that happens on the old
    // side of a jump has the same time.
    const Moment at = momentAt(tick);
    const std::size_t loop = m_turn.loop;
    Cursor &steering = m_cursors.front();
    SoundEvent mark;
    mark.loop = loop;
    switch (m_turn.kind) {
    case PlayTurnKind::Start:
        advance(steering);
        // Only starts of the for-ever loop are counted. If the plan found that the second one
        // begins the first pass, the first goes by without a mark.
        if (m_foreverLoop == loop && ++m_foreverStarts == m_lastForeverStart) {
            beginPass(tick);
            mark.kind = SoundEventKind::LoopStart;
            mark.pass = 1;
            emit(mark, momentAt(tick));
        }
        // Saved after track 1 has moved past the start, so a jump back goes on with the body and
        // does not meet the start again.
        m_snapshots[loop] = Snapshot { m_cursors, m_tempo };
        break;
    case PlayTurnKind::Pass:
        advance(steering);
        m_snapshots.erase(loop);
        break;
    case PlayTurnKind::Jump:
        // Has to come before restore(), which sets the ticks back: after a jump from tick 480 to
        // 96, a note due to end at 500 would otherwise sound for 404 more ticks.
        endAllNotes(at);
        mark.kind = SoundEventKind::Jump;
        emit(mark, at);
        restore(loop, at);
        // The clock falls back to the loop's start, and the added body makes up for it, so the
        // time in the pass runs on.
        if (m_inPass)
            m_passBodies += m_report.loops[loop].lengthSeconds.value_or(0.0);
        break;
    case PlayTurnKind::Forever:
        endAllNotes(at);
        mark.kind = SoundEventKind::LoopEnd;
        mark.pass = m_pass;
        emit(mark, at);
        if (m_foreverPasses && m_pass >= *m_foreverPasses) {
            finish(at);
            return;
        }
        // Sends the stepper round again; the fetchTurn() at the end then picks up the turns and
        // bodies of the new pass.
        m_stepper.repeatForever();
        mark.kind = SoundEventKind::Jump;
        emit(mark, at);
        restore(loop, at);
        // Raised only after the jump and the restored tempo are queued, as those still count to
        // the pass that ended.
        ++m_pass;
        beginPass(m_passStartTick);
        mark.kind = SoundEventKind::LoopStart;
        mark.pass = m_pass;
        // Built by hand because m_bodies is not yet renewed: momentAt() would leave out the body
        // that is about to be repeated.
        emit(mark, Moment { at.seconds, 0.0 });
        break;
    case PlayTurnKind::EndingLoop:
        finish(at);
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

void PlaySequence::restore(std::size_t loop, Moment at)
{
    const auto found = m_snapshots.find(loop);
    if (found == m_snapshots.end()) {
        m_problem = "a loop's start was not passed before its end";
        m_finished = true;
        return;
    }
    // Copied, so the snapshot remains for the loop's further jumps.
    m_cursors = found->second.cursors;
    // If the tempo was 120 at the start and the body made it 150, the jump sends 120 again. A
    // saved 0 means no tempo had been sent by then, so there is none to go back to.
    if (found->second.tempo != m_tempo && found->second.tempo != 0) {
        m_tempo = found->second.tempo;
        SoundEvent tempo;
        tempo.kind = SoundEventKind::Tempo;
        tempo.tempo = m_tempo;
        emit(tempo, at);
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
    if (!notCarriedKind(event).empty())
        return;
    if (event.form == EventForm::Note) {
        playNote(event, tick);
        return;
    }
    if (event.form != EventForm::ShortExtended || mld::isMarker(event.status, event.data))
        return;
    const Moment at = momentAt(tick);
    // Voice 2 of track 3 is channel (3 - 1) x 4 + 2 = 10.
    const auto channel = static_cast<std::uint8_t>(
        (event.track - 1) * midi::voicesPerTrack + (event.data >> mld::voiceShift));
    const auto value = static_cast<std::uint8_t>(event.data & mld::valueMask);
    const auto control = static_cast<std::uint8_t>(midi::controlChange | channel);
    switch (event.status) {
    case mld::masterVolumeStatus:
    case mld::masterPanStatus: {
        const std::uint8_t controller
            = event.status == mld::masterVolumeStatus ? midi::channelVolume : midi::pan;
        const std::uint8_t level = std::min(event.data, midi::largestValue);
        // Uses the same controller as the voices' own settings, so it replaces their levels until
        // a voice sets its own again.
        for (unsigned each = 0; each < m_channelCount; ++each)
            emitChannel(at, static_cast<std::uint8_t>(midi::controlChange | each), controller, level);
        return;
    }
    case mld::programStatus:
        emitChannel(at, static_cast<std::uint8_t>(midi::programChange | channel),
            midiProgram(m_bank[channel], value));
        return;
    case mld::bankStatus:
        m_bank[channel] = value; // takes effect with the voice's next FF E0
        return;
    case mld::volumeStatus:
        emitChannel(at, control, midi::channelVolume, static_cast<std::uint8_t>(2 * value));
        return;
    case mld::panStatus:
        emitChannel(at, control, midi::pan, static_cast<std::uint8_t>(2 * value));
        return;
    case mld::pitchBendStatus: {
        // A value of 32 gives 8192, sent as the low seven bits 0 and the high seven bits 64.
        const unsigned bend = std::min<unsigned>(bendStep * value, midi::largestBend);
        emitChannel(at, static_cast<std::uint8_t>(midi::pitchBend | channel),
            static_cast<std::uint8_t>(bend & 0x7F), static_cast<std::uint8_t>(bend >> 7));
        return;
    }
    case mld::bendRangeStatus:
        // Registered parameter 0, the pitch bend range, in semitones; then none selected.
        emitChannel(at, control, midi::rpnMsb, 0);
        emitChannel(at, control, midi::rpnLsb, 0);
        // Data entry goes to whichever parameter is selected, so the selection must come first.
        // Deselecting it afterwards keeps a later data entry from changing the bend range.
        emitChannel(at, control, midi::dataEntry, value);
        emitChannel(at, control, midi::dataEntryLsb, 0);
        emitChannel(at, control, midi::rpnMsb, nullParameter);
        emitChannel(at, control, midi::rpnLsb, nullParameter);
        return;
    case mld::modulationStatus:
        emitChannel(at, control, midi::modulationWheel, static_cast<std::uint8_t>(2 * value));
        return;
    default:
        break;
    }
    // A tempo of 0 is passed over, as 0 in m_tempo means none sent yet; a repeat of the current
    // tempo sends nothing.
    if ((event.status & mld::statusKindMask) == mld::timebaseTempoStatus && timebaseOf(event.status)
        && event.data != 0 && event.data != m_tempo) {
        m_tempo = event.data;
        SoundEvent tempo;
        tempo.kind = SoundEventKind::Tempo;
        tempo.tempo = m_tempo;
        emit(tempo, at);
    }
}

void PlaySequence::playNote(const MldEvent &event, std::uint64_t tick)
{
    const unsigned channel = (event.track - 1) * midi::voicesPerTrack + (event.second >> mld::voiceShift);
    const bool hasExtension = m_report.noteExtension > 0;
    const std::uint8_t key = midiKey(channel, event.second, hasExtension ? event.extension : 0);
    // Channel 2, key 60 is slot 2 x 128 + 60 = 316; dividing by 128 gives the channel back, and
    // the remainder the key.
    const unsigned slot = channel * keys + key;
    const std::uint64_t endTick = tick + event.status; // the gate time
    std::optional<Expiry> &sounding = m_sounding[slot];
    // Struck at tick 0 and again at 24, each with a gate of 48, a key gets one note-on and ends at
    // 72. The set is sorted by end tick, so the entry is taken out under its old value before the
    // tick changes. A key struck just as its gate ends is a new note, as step() has already
    // expired the old one.
    if (sounding) {
        // The same key again while it sounds: it sounds on, until the new gate ends.
        m_expiries.erase(*sounding);
        std::get<0>(*sounding) = endTick;
        m_expiries.insert(*sounding);
        return;
    }
    emitChannel(momentAt(tick), static_cast<std::uint8_t>(midi::noteOn | channel), key,
        midiVelocity(hasExtension, event.extension));
    // The order number keeps notes with the same end tick in the order they were struck.
    sounding = Expiry { endTick, m_noteOrder++, slot };
    m_expiries.insert(*sounding);
}

void PlaySequence::expireNotesUntil(std::uint64_t tick)
{
    // The set begins with the earliest end, so the loop can stop at the first later one. Each
    // note-off gets the time of its own end tick, not of the event that brought the play here.
    while (!m_expiries.empty() && std::get<0>(*m_expiries.begin()) <= tick) {
        const Expiry expiry = *m_expiries.begin();
        m_expiries.erase(m_expiries.begin());
        const unsigned slot = std::get<2>(expiry);
        m_sounding[slot].reset();
        emitChannel(momentAt(std::get<0>(expiry)), static_cast<std::uint8_t>(midi::noteOff | (slot / keys)),
            static_cast<std::uint8_t>(slot % keys), 0);
    }
}

void PlaySequence::endAllNotes(Moment at)
{
    for (const Expiry &expiry : m_expiries) {
        const unsigned slot = std::get<2>(expiry);
        // Clearing the slot too lets the same key strike afresh after the jump instead of
        // extending a note that has ended.
        m_sounding[slot].reset();
        emitChannel(at, static_cast<std::uint8_t>(midi::noteOff | (slot / keys)),
            static_cast<std::uint8_t>(slot % keys), 0);
    }
    m_expiries.clear();
}

void PlaySequence::finish(Moment at)
{
    // Comes before the End event, so that no note-off follows it.
    endAllNotes(at);
    SoundEvent end;
    end.kind = SoundEventKind::End;
    emit(end, at);
    m_finished = true;
}

} // namespace tolvane::sound
