#include "PlaySequence.h"

#include <algorithm>

namespace tolvane::sound {

namespace {

    constexpr unsigned steeringTrack = 1;

    // A track's next event, its tick passed: false at the track's running end, and at its
    // end-of-track event, after which players read no further.
    inline bool readNext(const std::uint8_t *bytes, std::uint64_t size, std::uint16_t noteExtension,
        std::uint32_t runningEnd, std::uint64_t &position, TrackTicks &ticks, MldEvent &event)
    {
        if (position >= runningEnd || !readEventAt(bytes, size, noteExtension, position, event))
            return false;
        const bool shortEvent = event.form == EventForm::ShortExtended;
        ticks.pass(event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
        return !(shortEvent && event.status == mld::endOfTrackStatus);
    }

} // namespace

PlayTracks PlayTracks::of(MemoryStream &melody)
{
    PlayTracks tracks;
    melody.seek(0);
    readMelody(melody, tracks);
    return tracks;
}

PlaySequence::PlaySequence(MemoryStream &melody, const TimedReport &timed, PlayOptions options)
    : PlaySequence(melody, timed, PlayTracks::of(melody), options)
{
}

PlaySequence::PlaySequence(
    MemoryStream &melody, const TimedReport &timed, const PlayTracks &tracks, PlayOptions options)
    : m_melody(melody)
    , m_report(timed.report)
    , m_clock(timed.clock)
    , m_stepper(timed.report)
    , m_foreverPasses(options.foreverPasses)
    , m_time(timed.clock)
    , m_channels(m_time, m_out,
          std::min(timed.report.trackCount.value_or(0), midi::tracksWithChannels)
              * midi::voicesPerTrack,
          timed.report.noteExtension)
{
    m_out.clock = &m_time;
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

    m_notCarried = tracks.counts();
    for (std::size_t i = 0; i < tracks.places().size(); ++i) {
        Cursor cursor;
        cursor.track = static_cast<unsigned>(i + 1);
        cursor.position = tracks.places()[i].first;
        cursor.runningEnd = tracks.places()[i].second;
        cursor.live = true;
        advance(cursor);
        m_cursors.push_back(cursor);
    }
    m_channels.start();
    fetchStep();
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
    PlayStepper stepper(m_report);
    unsigned passes = 0;
    double passBodies = 0.0;
    for (;;) {
        const PlayStep step = stepper.next();
        if (step.kind == PlayStepKind::Start && step.loop == *m_foreverLoop && passes == 0) {
            ++m_lastForeverStart;
            m_foreverStartTick = m_report.rows[step.row].tick;
            m_foreverStartSeconds
                = m_clock.secondsAt(m_foreverStartTick).value_or(0.0) + stepper.bodies();
            passBodies = 0.0;
        }
        if (step.kind == PlayStepKind::Jump && passes == 0)
            passBodies += m_report.loops[step.loop].lengthSeconds.value_or(0.0);
        if (step.kind == PlayStepKind::TooManySteps) {
            m_problem = "the play meets loop points more than "
                + std::to_string(PlayStepper::mostSteps) + " times: the play is not played";
            m_foreverStartSeconds.reset();
            return;
        }
        if (step.kind == PlayStepKind::End || step.kind == PlayStepKind::EndingLoop) {
            // The report met the loop for ever on this same way: never so.
            m_problem = "the loop for ever is not reached";
            return;
        }
        if (step.kind != PlayStepKind::Forever)
            continue;
        const std::uint64_t endTick = m_report.rows[m_report.loops[step.loop].endRow].tick;
        const std::optional<double> at = m_clock.secondsAt(endTick);
        if (!at || !stepper.bodiesKnown()) {
            m_problem = m_clock.unknownWhy(endTick);
            m_foreverStartSeconds.reset();
            return;
        }
        if (passes == 0)
            m_foreverPassSeconds = PlayClock::inPass(
                *at, m_clock.secondsAt(m_foreverStartTick).value_or(0.0), passBodies);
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
    if (m_outNext == m_out.events.size() && !fill())
        return false;
    event = m_out.events[m_outNext++];
    return true;
}

PlaySequence::Events PlaySequence::nextEvents()
{
    if (m_outNext == m_out.events.size() && !fill())
        return Events { nullptr, nullptr };
    const SoundEvent *first = m_out.events.data() + m_outNext;
    m_outNext = m_out.events.size();
    return Events { first, m_out.events.data() + m_outNext };
}

bool PlaySequence::fill()
{
    while (m_outNext == m_out.events.size()) {
        m_out.events.clear();
        m_outNext = 0;
        if (m_finished)
            return false;
        step();
    }
    return true;
}

void PlaySequence::advance(Cursor &cursor)
{
    if (!cursor.live)
        return;
    cursor.event.track = cursor.track;
    cursor.live = readNext(m_melody.data(), m_melody.size(), m_report.noteExtension,
        cursor.runningEnd, cursor.position, cursor.ticks, cursor.event);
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

void PlaySequence::fetchStep()
{
    m_time.bodies = m_stepper.bodies();
    m_step = m_stepper.next();
}

void PlaySequence::step()
{
    Cursor *cursor = earliest();
    if (!cursor) {
        // Every track has ended: the play ends with the longest, as the report's does.
        const std::uint64_t end = m_report.timing.lengthTick;
        m_channels.expireNotesUntil(end);
        finish(m_time.at(end));
        return;
    }
    // This track's events go on until another track's next event, which comes first at a
    // later tick, or at the same tick in a higher track.
    const Cursor *other = nullptr;
    for (const Cursor &each : m_cursors) {
        if (&each != cursor && each.live && (!other || each.ticks.tick < other->ticks.tick))
            other = &each;
    }
    // The events of this track go on while their tick is below this one: up to another track's
    // next event at a later tick, and up to it at the same tick when that track is lower.
    std::uint64_t stopTick = ~std::uint64_t { 0 };
    if (other) {
        stopTick = other->ticks.tick;
        if (cursor->track < other->track && stopTick != ~std::uint64_t { 0 })
            ++stopTick;
    }
    // The offset of the loop point of the next step, when this is the track that steers.
    constexpr std::uint64_t noStep = ~std::uint64_t { 0 };
    const bool atStep
        = m_step.kind != PlayStepKind::End && m_step.kind != PlayStepKind::TooManySteps;
    const std::uint64_t stepOffset
        = cursor->track == steeringTrack && atStep ? m_report.rows[m_step.row].offset : noStep;
    // Most melodies' notes have no further bytes: their run is built for it.
    const bool atLoopPoint = m_report.noteExtension == 0
        ? playRun<false>(*cursor, stopTick, stepOffset)
        : playRun<true>(*cursor, stopTick, stepOffset);
    if (atLoopPoint)
        takeStep(cursor->ticks.tick);
}

template <bool withNoteExtension>
bool PlaySequence::playRun(Cursor &cursor, std::uint64_t stopTick, std::uint64_t stepOffset)
{
    constexpr std::size_t mostAtOnce = 4096; // events handed out per call of step(), about
    // The track's place is kept in locals while it plays, and stored back when it stops, so that
    // an event is never read back from the cursor it was just stored into.
    const std::uint8_t *bytes = m_melody.data();
    const std::uint64_t size = m_melody.size();
    const std::uint16_t noteExtension = withNoteExtension ? m_report.noteExtension : 0;
    const std::uint32_t runningEnd = cursor.runningEnd;
    const MidiChannels::NoteSlots &noteSlots = m_channels.noteSlots(cursor.track);
    // Below this, an event is read without the checks of the file's end (every byte that
    // eventAt reads of it, and a note's first further byte, is in the file), and is not the
    // loop point of the step: most events of a track are read so.
    const std::uint64_t quickEnd = std::min<std::uint64_t>(
        { runningEnd, size > mostEventAtBytes ? size - mostEventAtBytes : 0, stepOffset });
    std::uint64_t position = cursor.position;
    TrackTicks ticks = cursor.ticks;
    MldEvent event = cursor.event;
    if constexpr (!withNoteExtension)
        event.extension = 0; // as every event of such a melody reads: said so, the compiler knows

    // The events are handed out in batches of about mostAtOnce. Up to freeRunEnd, the tick below
    // which no note ends, the track is not stopped and no note ends: one test an event.
    bool batchFull = false;
    const auto findFreeRunEnd
        = [&] { return batchFull ? 0 : std::min(stopTick, m_channels.nextNoteEnd()); };
    std::uint64_t freeRunEnd = findFreeRunEnd();
    // The next event, at `ticks.tick`: false when the track stops before it. A note that ends
    // at its tick ends before it.
    const auto nextEventPlays = [&] {
        if (ticks.tick < freeRunEnd)
            return true;
        if (ticks.tick >= stopTick || batchFull)
            return false;
        m_channels.expireNotesUntil(ticks.tick);
        batchFull = m_out.events.size() >= mostAtOnce;
        freeRunEnd = findFreeRunEnd();
        return true;
    };

    // The event at hand is the earliest of all tracks: it plays, unless the step comes first.
    if (m_channels.nextNoteEnd() <= ticks.tick) {
        m_channels.expireNotesUntil(ticks.tick);
        batchFull = m_out.events.size() >= mostAtOnce;
        freeRunEnd = findFreeRunEnd();
    }
    bool eventToPlay = true;
    bool atLoopPoint = event.offset == stepOffset;
    while (!atLoopPoint) {
        if (m_channels.play(event, ticks.tick, noteSlots)) {
            batchFull = m_out.events.size() >= mostAtOnce;
            freeRunEnd = findFreeRunEnd();
        }
        if (position < quickEnd) {
            event.offset = static_cast<std::uint32_t>(position);
            position += eventAt(bytes + position, noteExtension, true, event);
            const bool shortEvent = event.form == EventForm::ShortExtended;
            ticks.pass(event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
            eventToPlay = !(shortEvent && event.status == mld::endOfTrackStatus);
            if (!eventToPlay || !nextEventPlays())
                break;
        } else {
            eventToPlay = readNext(bytes, size, noteExtension, runningEnd, position, ticks, event);
            if (!eventToPlay || !nextEventPlays())
                break;
            atLoopPoint = event.offset == stepOffset;
        }
    }
    cursor.position = position;
    cursor.ticks = ticks;
    cursor.event = event;
    cursor.live = eventToPlay;
    return atLoopPoint;
}

void PlaySequence::takeStep(std::uint64_t tick)
{
    const double seconds = m_time.at(tick);
    const std::size_t loop = m_step.loop;
    Cursor &steering = m_cursors.front();
    SoundEvent mark;
    mark.seconds = seconds;
    mark.loop = loop;
    switch (m_step.kind) {
    case PlayStepKind::Start:
        advance(steering);
        if (m_foreverLoop == loop && ++m_foreverStarts == m_lastForeverStart) {
            beginPass(1);
            mark.kind = SoundEventKind::LoopStart;
            mark.pass = 1;
            m_out.emit(mark);
            m_channels.forgetSettings();
        }
        m_snapshots[loop] = Snapshot { m_cursors, m_channels.tempo() };
        break;
    case PlayStepKind::Pass:
        advance(steering);
        m_snapshots.erase(loop);
        break;
    case PlayStepKind::Jump:
        // A loop that ends: what sounds goes on through the jump, each note to its gate's end.
        m_channels.carryNotesBack(tick, m_report.rows[m_report.loops[loop].startRow].tick);
        mark.kind = SoundEventKind::Jump;
        m_out.emit(mark);
        restore(loop, seconds);
        m_time.addPassBody(m_report.loops[loop].lengthSeconds.value_or(0.0));
        break;
    case PlayStepKind::Forever:
        // A loop for ever ends every note at its jump, as a player that loops must: else a
        // pass would ring into the next, and no two passes would be alike.
        m_channels.endAllNotes(seconds);
        mark.kind = SoundEventKind::LoopEnd;
        mark.pass = m_pass;
        m_out.emit(mark);
        if (m_foreverPasses && m_pass >= *m_foreverPasses) {
            finish(seconds);
            return;
        }
        m_stepper.repeatForever();
        mark.kind = SoundEventKind::Jump;
        m_out.emit(mark);
        restore(loop, seconds);
        beginPass(++m_pass);
        mark.kind = SoundEventKind::LoopStart;
        mark.pass = m_pass;
        m_out.emit(mark);
        m_channels.forgetSettings();
        break;
    case PlayStepKind::EndingLoop:
        // A loop of no length stops the play where it is, and what sounds with it.
        m_channels.endAllNotes(seconds);
        finish(seconds);
        return;
    case PlayStepKind::End:
    case PlayStepKind::TooManySteps:
        break;
    }
    fetchStep();
    if (m_step.kind == PlayStepKind::TooManySteps) {
        // Only a play without a bound gets here: the plan counted every other one.
        m_problem = "the play meets loop points more than " + std::to_string(PlayStepper::mostSteps)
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
    m_channels.setTempo(found->second.tempo, seconds);
    // The starts after this one are passed again before they are needed.
    const std::size_t startRow = m_report.loops[loop].startRow;
    for (auto it = m_snapshots.begin(); it != m_snapshots.end();) {
        if (m_report.loops[it->first].startRow > startRow)
            it = m_snapshots.erase(it);
        else
            ++it;
    }
}

void PlaySequence::beginPass(unsigned pass)
{
    m_time.beginPass(pass, m_foreverStartTick);
    m_out.lastPassSeconds = 0.0;
}

void PlaySequence::finish(double seconds)
{
    // The notes that still sound ring on to their gates' ends; the End comes with the last.
    m_channels.endNotesAtTheirGates();
    SoundEvent end;
    end.seconds = seconds;
    end.kind = SoundEventKind::End;
    m_out.emit(end);
    m_soundsUntilSeconds = m_out.lastSeconds;
    m_finished = true;
}

std::optional<double> PlaySequence::playThrough()
{
    while (!nextEvents().empty()) { }
    return m_soundsUntilSeconds;
}

} // namespace tolvane::sound
