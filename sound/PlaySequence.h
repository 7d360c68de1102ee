#pragma once

// The melody as it plays: one sequence of timed MIDI-level events, with the loops unrolled
// as track 1's loop points say (core's PlayStepper turns them) and every time taken from the
// report's clock. It is streamed, one event at a time, never held whole, so a play of any
// length takes the same memory; its consumers (the MIDI file, a synthesizer) pull from it.
//
// Every track is stepped with the one reader of the melody, one event at a time, and the
// tracks go together tick by tick, the lower track first at one tick: a loop point of track 1
// moves every track back to where they were when it passed the loop's start. Channel state
// (program, volume, pan, pitch bend and its range, modulation) goes on across a jump as a
// player's does; a note that sounds at a jump is ended there, and so is one at the play's end.

#include "LoopReportTime.h"
#include "MemoryStream.h"
#include "MidiMapping.h"
#include "MldReader.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tolvane::sound {

enum class SoundEventKind {
    Channel, // a MIDI channel message: `status` and its data bytes (midi::dataBytes)
    Tempo, // the melody's tempo from here on, `tempo` beats per minute: a MIDI file's beats
    LoopStart, // a pass of the loop that plays for ever begins here
    LoopEnd, // a pass of the loop that plays for ever ends here (its notes ended just before)
    Jump, // the play jumps back here to just after a loop's start (the for-ever loop's too)
    End, // the play ends here: the last event
};

struct SoundEvent {
    // From the play's start, on the report's clock: the melody's time of the event's tick plus
    // the bodies played again before it. Never less than the event before.
    double seconds = 0.0;
    SoundEventKind kind = SoundEventKind::End;
    std::uint8_t status = 0; // Channel: the status byte, the channel (0 to 15) in its low bits
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    unsigned tempo = 0; // Tempo: 1 to 255 beats per minute (FF Cx's tempo)
    unsigned pass = 0; // LoopStart, LoopEnd: the for-ever loop's pass, from 1
    std::size_t loop = 0; // Jump, LoopStart, LoopEnd: index into LoopReport::loops
    // Every event from a pass's LoopStart up to the next pass's (its LoopEnd, the jump back and
    // what the jump ends included): the for-ever loop's pass, from 1; 0 outside the loop.
    unsigned inPass = 0;
    // In a pass: the time since its LoopStart, summed afresh in each pass (its ticks on the
    // clock, plus the bodies played again inside it), so that every pass gives its events the
    // same times to the bit, whatever the passes before it added up to.
    double passSeconds = 0.0;
};

struct PlayOptions {
    // The passes of a loop that plays for ever, each unrolled; nothing: it loops on for as
    // long as the consumer pulls.
    std::optional<unsigned> foreverPasses = 1;
};

class PlaySequence {
public:
    // `melody` holds the bytes that `timed` was reported from; both outlive the sequence,
    // which moves the melody's position as it reads.
    PlaySequence(MemoryStream &melody, const TimedReport &timed, PlayOptions options = {});

    // Why the melody cannot be played, e.g. "no tempo event before tick 48" or "the walk
    // stopped at a structure error"; "" when it can. Set before the first event, or when a play
    // without a bound passes back more than PlayStepper::mostSteps times.
    const std::string &problem() const { return m_problem; }

    // The time of the End event; nothing when the play has no end (a for-ever loop without a
    // bound on its passes) or cannot be played.
    std::optional<double> endSeconds() const { return m_endSeconds; }

    // A play with a loop for ever: where its first pass starts, and how long each pass is (the
    // passSeconds of every pass's LoopEnd); nothing for other plays.
    std::optional<double> foreverStartSeconds() const { return m_foreverStartSeconds; }
    std::optional<double> foreverPassSeconds() const { return m_foreverPassSeconds; }

    // The next event, in time order; false after End, and at a problem.
    bool next(SoundEvent &event);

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
    using Expiry = std::tuple<std::uint64_t, std::uint64_t, unsigned>; // end tick, order, key
    // When an event happens: SoundEvent::seconds and SoundEvent::passSeconds.
    struct Moment {
        double seconds;
        double passSeconds;
    };
    static constexpr unsigned keys = 128;

    void plan(const std::optional<unsigned> &foreverPasses);
    void step();
    void advance(Cursor &cursor);
    Cursor *earliest();
    void fetchTurn();
    void takeTurn(std::uint64_t tick);
    void restore(std::size_t loop, Moment at);
    void play(const MldEvent &event, std::uint64_t tick);
    void playNote(const MldEvent &event, std::uint64_t tick);
    void expireNotesUntil(std::uint64_t tick);
    void endAllNotes(Moment at);
    void finish(Moment at);
    Moment momentAt(std::uint64_t tick) const;
    void beginPass(std::uint64_t startTick);
    void emit(SoundEvent event, Moment at);
    void emitChannel(Moment at, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);

    MemoryStream &m_melody;
    const LoopReport &m_report;
    const MelodyClock &m_clock;
    PlayStepper m_stepper;
    std::optional<unsigned> m_foreverPasses;
    std::string m_problem;
    std::optional<double> m_endSeconds;
    std::optional<double> m_foreverStartSeconds;
    std::optional<double> m_foreverPassSeconds;

    std::vector<Cursor> m_cursors; // one per track, track 1 first
    std::map<std::size_t, Snapshot> m_snapshots; // by loop: the starts passed, not yet left
    PlayTurn m_turn { PlayTurnKind::End };
    double m_bodies = 0.0; // the stepper's, as of the turn before m_turn
    unsigned m_tempo = 0; // the tempo last emitted; 0 before the first
    unsigned m_channelCount = 0; // 4 per track of the first four
    std::optional<std::size_t> m_foreverLoop;
    std::uint64_t m_lastForeverStart = 0; // which pass of its start begins the loop's first pass
    std::uint64_t m_foreverStarts = 0;
    unsigned m_pass = 1;
    unsigned m_inPass = 0; // the pass the events are in, 0 before the first
    std::uint64_t m_passStartTick = 0; // the for-ever loop's start
    double m_passBodies = 0.0; // the bodies played again in this pass so far

    std::array<std::uint8_t, midi::channels> m_bank {}; // FF E1's bits, for FF E0
    std::array<std::optional<Expiry>, midi::channels * keys> m_sounding {}; // by channel x 128 + key
    std::set<Expiry> m_expiries;
    std::uint64_t m_noteOrder = 0;

    std::vector<SoundEvent> m_out; // the events of one step, handed out in turn
    std::size_t m_outNext = 0;
    double m_lastSeconds = 0.0;
    double m_lastPassSeconds = 0.0;
    bool m_finished = false;
};

} // namespace tolvane::sound
