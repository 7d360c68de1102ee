#pragma once

// The melody as it plays: one sequence of timed MIDI-level events, with the loops unrolled
// as track 1's loop points say (core's PlayStepper steps through them) and every time taken from
// the report's clock. It is streamed, one event at a time, never held whole, so a play of any
// length takes the same memory; its consumers (the MIDI file, a synthesizer) pull from it.
//
// Every track is stepped with the one reader of the melody, one event at a time, and the
// tracks go together tick by tick, the lower track first at one tick: a loop point of track 1
// moves every track back to where they were when it passed the loop's start. Channel state
// (program, volume, pan, pitch bend and its range, modulation) goes on across a jump as a
// player's does. A note that sounds at the jump of a loop that ends goes on through it, until
// its gate ends, as a player's live note-off delay runs on over the rewind; at the jump of a
// loop for ever every note ends. At the play's end the notes that still sound ring on to their
// gates' ends, and the End event comes with the last of them.

#include "LoopReportTime.h"
#include "MemoryStream.h"
#include "MidiChannels.h"
#include "MidiMapping.h"
#include "MldReader.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tolvane::sound {

struct PlayOptions {
    // The passes of a loop that plays for ever, each unrolled; nothing: it loops on for as
    // long as the consumer pulls.
    std::optional<unsigned> foreverPasses = 1;
};

// What the play needs of the melody's walk besides the report: where each track's events lie,
// and what of them is left out. A visitor that goes along with the report's walk
// (reportLoopsTimed with it, LoopReporter.h), so that the melody is walked once.
class PlayTracks : public LeftOutCounter {
public:
    // The melody's own walk, for a report made without it.
    static PlayTracks of(MemoryStream &melody);

    void trackEvents(unsigned, std::uint64_t eventsStart, std::uint32_t runningEnd)
    {
        m_places.emplace_back(eventsStart, runningEnd);
    }
    // Each track's events' start and running end, track 1 first.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places() const { return m_places; }

private:
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_places;
};

class PlaySequence {
public:
    // `melody` holds the bytes that `timed` was reported from, and `tracks` saw in the same
    // walk; all outlive the sequence, which moves the melody's position as it reads.
    PlaySequence(MemoryStream &melody, const TimedReport &timed, const PlayTracks &tracks,
        PlayOptions options = {});
    // As above, walking the melody for its tracks.
    PlaySequence(MemoryStream &melody, const TimedReport &timed, PlayOptions options = {});

    // Why the melody cannot be played, e.g. "no tempo event before tick 48" or "the walk
    // stopped at a structure error"; "" when it can. Set before the first event, or when a play
    // without a bound passes back more than PlayStepper::mostSteps times.
    const std::string &problem() const { return m_problem; }

    // The play's end, the report's play time (the loop for ever's passes counted); nothing when
    // the play has no end (a for-ever loop without a bound on its passes) or cannot be played.
    // The End event comes there, or later while a note still sounds (soundsUntilSeconds).
    std::optional<double> endSeconds() const { return m_endSeconds; }
    // Where the play's sound ends: the End event's time, which is the play's end or, when a
    // note still sounds there, the end of the last gate. Known once the End event is handed
    // out; nothing before it, and for a play with no end.
    std::optional<double> soundsUntilSeconds() const { return m_soundsUntilSeconds; }
    // Plays the rest of the sequence, its events unused, for a consumer that needs the sound's
    // end before it plays: soundsUntilSeconds(), nothing for a play with no end or stopped at a
    // problem. Not for a play without a bound on its loop for ever, which runs on up to
    // PlayStepper::mostSteps.
    std::optional<double> playThrough();

    // A play with a loop for ever: where its first pass starts, and how long each pass is (the
    // passSeconds of every pass's LoopEnd); nothing for other plays.
    std::optional<double> foreverStartSeconds() const { return m_foreverStartSeconds; }
    std::optional<double> foreverPassSeconds() const { return m_foreverPassSeconds; }

    // The events of the melody that the play leaves out, counted by kind (see leftOut); empty
    // when it cannot be played.
    const std::map<std::string, std::uint64_t> &notCarried() const { return m_notCarried; }

    // The next event, in time order; false after End, and at a problem.
    bool next(SoundEvent &event);
    // The next events, in time order, as many as come at once: for a consumer of every event,
    // which need not copy each out. Valid until the next call; none after End, and at a problem.
    struct Events {
        const SoundEvent *first;
        const SoundEvent *last; // one past
        const SoundEvent *begin() const { return first; }
        const SoundEvent *end() const { return last; }
        bool empty() const { return first == last; }
    };
    Events nextEvents();

private:
    // A track's place: its next event, read ahead, with its tick.
    struct Cursor {
        unsigned track = 0;
        std::uint64_t position = 0; // after `event`
        std::uint32_t runningEnd = 0;
        TrackTicks ticks; // `ticks.tick` is the tick of `event`
        MldEvent event {};
        bool live = false; // `event` is there to play
    };
    // Every track's place just after a loop's start, and the tempo there.
    struct Snapshot {
        std::vector<Cursor> cursors;
        unsigned tempo = 0;
    };

    void plan(const std::optional<unsigned> &foreverPasses);
    bool fill(); // steps until an event is there to hand out; false after End, at a problem
    void step();
    // Plays `cursor`'s track on from its event at hand, up to an event at `stopTick` or later,
    // the track's end, or the loop point at `stepOffset`; true at that loop point, whose step
    // comes next.
    template <bool withNoteExtension>
    bool playRun(Cursor &cursor, std::uint64_t stopTick, std::uint64_t stepOffset);
    void advance(Cursor &cursor);
    Cursor *earliest();
    void fetchStep();
    void takeStep(std::uint64_t tick);
    void restore(std::size_t loop, double seconds);
    void beginPass(unsigned pass);
    void finish(double seconds);

    MemoryStream &m_melody;
    const LoopReport &m_report;
    const MelodyClock &m_clock;
    PlayStepper m_stepper;
    std::optional<unsigned> m_foreverPasses;
    std::string m_problem;
    std::optional<double> m_endSeconds;
    std::optional<double> m_soundsUntilSeconds;
    std::optional<double> m_foreverStartSeconds;
    std::optional<double> m_foreverPassSeconds;
    std::map<std::string, std::uint64_t> m_notCarried;

    std::vector<Cursor> m_cursors; // one per track, track 1 first
    std::map<std::size_t, Snapshot> m_snapshots; // by loop: the starts passed, not yet left
    PlayStep m_step { PlayStepKind::End };
    std::optional<std::size_t> m_foreverLoop;
    std::uint64_t m_lastForeverStart = 0; // which pass of its start begins the loop's first pass
    std::uint64_t m_foreverStarts = 0;
    unsigned m_pass = 1;
    std::uint64_t m_foreverStartTick = 0;

    SoundOut m_out; // the events of one step, handed out in turn
    PlayClock m_time;
    MidiChannels m_channels;
    std::size_t m_outNext = 0;
    bool m_finished = false;
};

} // namespace tolvane::sound
